#pragma once
// Preview box of the "Add Images From Directory" dialog: the picture of the
// selected row fitted in on black, or the box's paper when it holds none or
// its show flag is clear.
#include "controls/BvPanel.h"

#include <memory>

class TEngine;
namespace BrvImgUt {
class TDibImg;
}

class AFDImgBox : public BvPanel {
    Q_OBJECT
  public:
    explicit AFDImgBox(TEngine* engine, QWidget* parent = nullptr);
    ~AFDImgBox() override;

    TEngine* engine;
    std::unique_ptr<BrvImgUt::TDibImg> picture;
    bool showFlag = true;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
