#pragma once
// Picture preview box of the image selection: the chosen gallery picture,
// or the number of gallery pictures; a click returns to the number.
#include "controls/BvPanel.h"

#include <memory>

class TEngine;
namespace BrvImgUt {
class TDibImg;
}

class ACImgBox : public BvPanel {
    Q_OBJECT
  public:
    explicit ACImgBox(QWidget* parent = nullptr);
    ~ACImgBox() override;

    // The box takes the picture; null clears it.
    void SetPicture(std::unique_ptr<BrvImgUt::TDibImg> picture);
    BrvImgUt::TDibImg* Picture() const { return picture.get(); }

    TEngine* engine = nullptr;
    int imageCount = 0;
    bool showPicture = false;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::unique_ptr<BrvImgUt::TDibImg> picture;
};
