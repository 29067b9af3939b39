/*
 * Draws lines, shapes, fills and text straight into a picture's own bytes. The constructor wraps
 * the bytes in an image without copying them, puts a painter on it and loads pen, brush and font
 * once, so a later change of these in the picture does not reach the painter. FillRect and the
 * background of Text go past the painter to DibBlit, which writes to the same picture. The picture
 * is held by reference, so it and its bytes must outlive this object.
 */
#include "imagelib/DibPainter.h"

#include "imagelib/DibBlit.h"

#include <QFontMetrics>
#include <QImage>
#include <QPolygon>

namespace BrvImgUt {

namespace {
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QFont FontOf(const TDibImg& picture) {
    if (picture.hasFont) return picture.font;
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}
} // namespace

DibPainter::DibPainter(TDibImg& picture) : picture_(picture) {
    // Without bytes no painter is made: IsActive stays false and the drawing calls return at once,
    // but Painter() must not be used then.
    if (!picture.bits) return;
    // The bytes are blue, green, red: Qt's BGR888. Memory row 0 is the
    // bottom row, so the logical y axis is flipped onto the image.
    image_ = std::make_unique<QImage>(picture.bits, picture.width, picture.height, picture.stride,
                                      QImage::Format_BGR888);
    painter_ = std::make_unique<QPainter>(image_.get());
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    // Aliased drawing puts pixel centres on whole coordinates, so logical
    // row y maps onto image row height - 1 - y.
    painter_->setTransform(QTransform(1, 0, 0, -1, 0, picture.height - 1));
    ApplyState();
}

DibPainter::~DibPainter() {
    if (painter_) painter_->end();
}

bool DibPainter::IsActive() const {
    return painter_ && painter_->isActive();
}

void DibPainter::ApplyState() {
    if (picture_.hasPen && picture_.penWidth >= 0) {
        QPen pen(ToQColor(picture_.penColor));
        // Qt takes width 0 as a cosmetic pen, so 0 is raised to 1; a negative width gets the black
        // default pen below.
        pen.setWidth(std::max(1, picture_.penWidth));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter_->setPen(pen);
    } else {
        painter_->setPen(QPen(Qt::black, 1));
    }
    painter_->setBrush(picture_.hasBrush ? QBrush(ToQColor(picture_.brushColor)) : QBrush(Qt::white));
    painter_->setFont(FontOf(picture_));
}

void DibPainter::Line(int x0, int y0, int x1, int y1) {
    if (!IsActive()) return;
    // A line without length would divide by zero below.
    if (x0 == x1 && y0 == y1) return;
    // The last pixel is left out, as LineTo does.
    const double dx = x1 - x0, dy = y1 - y0;
    const double length = std::max(std::abs(dx), std::abs(dy));
    // One step is taken off along the longer axis: (0, 0) to (10, 5) has length 10 and is drawn to
    // (9, 4.5).
    painter_->drawLine(QPointF(x0, y0), QPointF(x1 - dx / length, y1 - dy / length));
}

void DibPainter::Ellipse(int left, int top, int right, int bottom) {
    if (!IsActive() || right <= left || bottom <= top) return;
    // The outline is centred on this rectangle's edge, so left 0 and right 10 give width 9, and a
    // one-pixel pen covers columns 0 to 9.
    painter_->drawEllipse(QRectF(left, top, right - left - 1, bottom - top - 1));
}

void DibPainter::Polygon(const std::vector<TPoint>& points, bool winding) {
    if (!IsActive() || points.size() < 2) return;
    QPolygonF polygon;
    for (const TPoint& p : points)
        polygon << QPointF(p.x, p.y);
    painter_->drawPolygon(polygon, winding ? Qt::WindingFill : Qt::OddEvenFill);
}

void DibPainter::FillRect(int left, int top, int right, int bottom, COLORREF color) {
    if (!IsActive()) return;
    DibBlit::Fill(picture_, left, top, right, bottom, color);
}

void DibPainter::Text(int x, int y, const QString& text) {
    if (!IsActive()) return;
    const QFontMetrics metrics(painter_->font());
    if (!picture_.transparentBack)
        DibBlit::Fill(picture_, x, y, x + metrics.horizontalAdvance(text), y + metrics.height(),
                      picture_.backColor);
    painter_->save();
    // Glyphs are areas: the continuous flip puts logical y onto height - y.
    painter_->setTransform(QTransform(1, 0, 0, -1, 0, picture_.height));
    painter_->setPen(ToQColor(picture_.textColor));
    // drawText takes the baseline, not the top: y 10 with an ascent of 12 draws at 22.
    painter_->drawText(QPointF(x, y + metrics.ascent()), text);
    painter_->restore();
}

TPoint DibPainter::TextSize(const TDibImg& picture, const QString& text) {
    const QFontMetrics metrics(FontOf(picture));
    return {metrics.horizontalAdvance(text), metrics.height()};
}

} // namespace BrvImgUt
