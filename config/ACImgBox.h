#pragma once
// Picture preview box of the image selection: the chosen gallery picture,
// fitted in on black, or the number of gallery pictures; a click returns to
// the number.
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

    // The box takes the picture; null clears it. Either way the read the
    // box waited for is over.
    void SetPicture(std::unique_ptr<BrvImgUt::TDibImg> picture);
    BrvImgUt::TDibImg* Picture() const { return picture.get(); }

    TEngine* engine = nullptr;
    int imageCount = 0;
    bool showPicture = false;
    // A picture is being read for the box. Until it comes the box shows the
    // picture it holds, or black: the count would read as a message about
    // the gallery, flashing between two pictures.
    bool reading = false;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // The empty state: the box's paper and the gallery's count.
    void PaintCount(QPaintEvent* event);

    std::unique_ptr<BrvImgUt::TDibImg> picture;
};
