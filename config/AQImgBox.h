#pragma once
// The about box's picture: drawn fitted into the box, and on a click cycled
// through colours every 100 ms, channel by channel, until a second click or
// 384 ticks.
#include "controls/BvPanel.h"

#include <QColor>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

class TEngine;
namespace BrvImgUt {
class TDibImg;
}

class AQImgBox : public BvPanel {
    Q_OBJECT
  public:
    static constexpr int kStepsPerPhase = 128;
    static constexpr int kTickLimit = 383;
    static constexpr int kTickMs = 100;
    static constexpr std::array<int, 3> kMultipliers{8, 2, 4};

    explicit AQImgBox(TEngine* engine, QWidget* parent = nullptr);
    ~AQImgBox() override;

    void ToggleAnimation();
    void AnimateTick();

    // The offset of one channel: multiplier x step, above 255 taken modulo
    // 255 (255 itself stays).
    static int ChannelOffset(int multiplier, int step);
    // A channel value moved by an offset and folded into 17 to 144.
    static std::uint8_t CycleValue(int base, int offset);

    TEngine* engine;
    QColor margin{0, 0, 0};
    // The picture on show and the copy the animation starts from; owned.
    std::unique_ptr<BrvImgUt::TDibImg> picture;
    std::unique_ptr<BrvImgUt::TDibImg> base;
    bool animating = false;
    int phase = 1;
    int ticks = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void RecolorFromBase(int blueOffset, int greenOffset, int redOffset);

    QTimer timer;
};
