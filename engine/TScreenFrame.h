#pragma once
// The output frame as the window paints it: a top-down 32-bit image made
// from the bottom-up 24-bit frame in one pass over row bands. The frame
// itself keeps its layout and its drawing semantics; only the way to the
// screen changes, so painting is a plain copy with no flip and no format
// conversion in the paint engine.
#include "imagelib/TDibImg.h"

#include <QImage>

class TScreenFrame {
  public:
    // Makes the image from frame (threads as TRowBands: 1 one loop, 0 by the
    // worker setting). The image's memory is kept between frames of one
    // size. False, leaving an empty image, when the frame has no pixels or
    // the image cannot be made.
    bool Update(const BrvImgUt::TDibImg& frame, int threads = 0);
    const QImage& Image() const { return image_; }

    // Row y (from the top) of frame as 32-bit pixels 0xffRRGGBB.
    static void ConvertRow(const BrvImgUt::TDibImg& frame, int y, std::uint32_t* out);

  private:
    QImage image_;
};
