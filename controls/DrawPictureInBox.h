#pragma once
// Paints a picture of the image library into a box: the picture fitted into
// the box keeping its aspect and centred (the image library's own halftone
// reduction), the margins around it in the margin colour.
#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;
namespace BrvImgUt {
class TDibImg;
}

// The box's client picture: the box size, margin colour around the fitted
// picture. A null image for an empty box or a picture without pixels.
QImage PictureInBox(const BrvImgUt::TDibImg& picture, const QSize& box, const QColor& margin);

// Draws PictureInBox at rect's corner; true when there was a picture to draw.
bool DrawPictureInBox(QPainter& painter, const QRect& rect, const BrvImgUt::TDibImg* picture,
                      const QColor& margin);
