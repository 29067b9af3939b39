/*
 * Renders a library picture into an off-screen canvas of the box's size, then converts that to a
 * QImage for the painter. DrawPictureInBox relies on a null image from PictureInBox to report that
 * nothing was drawn.
 */
#include "controls/DrawPictureInBox.h"

#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"

#include <QPainter>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;

namespace {

constexpr short kScaleFit = 1;

} // namespace

QImage PictureInBox(const TDibImg& picture, const QSize& box, const QColor& margin) {
    if (!picture.HasPixels() || box.width() < 1 || box.height() < 1) return {};
    TDibImg canvas;
    if (!canvas.Create(box.width(), box.height(), 0, 0)) return {};
    const COLORREF marginRef = RGB(margin.red(), margin.green(), margin.blue());
    canvas.SetBrush(marginRef);
    TRect area{0, 0, box.width(), box.height()};
    // Margins first: the fitted picture leaves them as they are.
    TImgIO::DrawImage(canvas, nullptr, area, true, kScaleFit, false, true, 0);
    TImgIO::DrawImage(canvas, &picture, area, true, kScaleFit, false, false, 0);
    // The canvas keeps its rows bottom-up in blue, green, red order.
    const QImage bottomUp(canvas.bits, canvas.width, canvas.height, canvas.stride, QImage::Format_BGR888);
    // Flips vertically only, giving the top-down rows QImage expects.
    return bottomUp.mirrored(false, true);
}

bool DrawPictureInBox(QPainter& painter, const QRect& rect, const TDibImg* picture, const QColor& margin) {
    if (!picture) return false;
    const QImage image = PictureInBox(*picture, rect.size(), margin);
    if (image.isNull()) return false;
    // The image already has the box's size, so it is drawn unscaled; on a false return not even
    // the margin is painted.
    painter.drawImage(rect.topLeft(), image);
    return true;
}
