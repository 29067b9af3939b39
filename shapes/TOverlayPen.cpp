/*
 * Draws guide overlays through a DibPainter and formats the numbers shown in them. Outlines and
 * curves all end in Line, which sets the pen anew for each segment: Ellipse goes through Arc, Arc
 * through Polyline, and Bezier calls Line itself. Filled boxes and text go to the painter
 * directly. The class keeps no state between calls, and drawing on an inactive painter does
 * nothing.
 */
#include "shapes/TOverlayPen.h"

#include "imagelib/DibPainter.h"
#include "platform/CheckedMath.h"
#include "platform/UiStyle.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Shared by TextSize and Text, so that a measured label matches the drawn one.
QFont OverlayFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // Qt accepts only pixel sizes above 0.
    font.setPixelSize(UiFontHeight > 0 ? UiFontHeight : 1);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void SetPen(BrvImgUt::DibPainter& w, COLORREF color) {
    QPen pen(QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
    pen.setWidth(std::max(1, UiLineWidth));
    // Flat caps end a line at its end points instead of half a pen width beyond.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    w.Painter().setPen(pen);
}

// Segments enough for a smooth curve of this size, bounded for huge boxes.
int SegmentsFor(double rx, double ry) {
    // About one segment per four pixels of the circle on the longer half-axis: 100 by 50 gives 628
    // / 4 = 157. A radius of 10 would give 15 and is raised to 16.
    const double around = 2.0 * 3.14159 * std::max(std::fabs(rx), std::fabs(ry));
    return std::clamp(TruncToInt(around / 4.0), 16, 720);
}
} // namespace

void TOverlayPen::Line(BrvImgUt::DibPainter& w, COLORREF color, TPoint a, TPoint b) {
    if (!w.IsActive()) return;
    SetPen(w, color);
    w.Line(a.x, a.y, b.x, b.y);
}

void TOverlayPen::Polyline(BrvImgUt::DibPainter& w, COLORREF color, const TPoint* points, int count,
                           bool closed) {
    for (int i = 0; i + 1 < count; ++i)
        Line(w, color, points[i], points[i + 1]);
    // With two points the closing line would only retrace the first.
    if (closed && count > 2) Line(w, color, points[count - 1], points[0]);
}

void TOverlayPen::SplitOutline(BrvImgUt::DibPainter& w, TPoint splitFrom, TPoint splitTo, bool firstYellow,
                               std::span<const Segment> first, std::span<const Segment> second) {
    Line(w, kRed, splitFrom, splitTo);
    for (const Segment& s : firstYellow ? first : second)
        Line(w, kYellow, s.a, s.b);
    for (const Segment& s : firstYellow ? second : first)
        Line(w, kGreen, s.a, s.b);
}

void TOverlayPen::Ellipse(BrvImgUt::DibPainter& w, COLORREF color, TRect box) {
    // Equal start and end points make Arc draw a full turn.
    const TPoint start{box.right, (box.top + box.bottom) / 2};
    Arc(w, color, box, start, start);
}

void TOverlayPen::Arc(BrvImgUt::DibPainter& w, COLORREF color, TRect box, TPoint start, TPoint end) {
    if (!w.IsActive()) return;
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    if (!(rx > 0.0) || !(ry > 0.0)) return;
    // Dividing by the half-axes turns the ellipse into a unit circle, and the minus sign turns y
    // upwards. In a box from 0 to 100, the point (100, 50) has angle 0 and (50, 0) a quarter turn.
    double from = std::atan2(-(start.y - cy) / ry, (start.x - cx) / rx);
    double to = std::atan2(-(end.y - cy) / ry, (end.x - cx) / rx);
    double span = to - from;
    if (start == end) span = kTwoPi;
    // Keeps the direction counter-clockwise: from a quarter turn to 0 the difference is negative,
    // and one added turn makes it three quarters.
    while (span <= 0.0)
        span += kTwoPi;
    const int segments = std::max(2, TruncToInt(SegmentsFor(rx, ry) * span / kTwoPi));
    std::vector<TPoint> points;
    points.reserve(std::size_t(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const double a = from + span * i / segments;
        // Floor after adding a half rounds to the nearest pixel left of or above the origin too:
        // -2.7 gives -3, where truncation would give -2.
        points.push_back({TruncToInt(std::floor(cx + rx * std::cos(a) + 0.5)),
                          TruncToInt(std::floor(cy - ry * std::sin(a) + 0.5))});
    }
    Polyline(w, color, points.data(), int(points.size()), false);
}

int TOverlayPen::Bezier(BrvImgUt::DibPainter& w, const int p[8], int steps, COLORREF color) {
    if (steps < 4) return 0;
    int drawn = 0;
    TPoint previous;
    for (int i = 0; i < steps; ++i) {
        // Runs from 0 to 1 with both ends included, so the curve meets its first and last control
        // points.
        const double t = double(i) / double(steps - 1);
        double x[4] = {double(p[0]), double(p[2]), double(p[4]), double(p[6])};
        double y[4] = {double(p[1]), double(p[3]), double(p[5]), double(p[7])};
        // De Casteljau's scheme: each level blends neighbours, four values to three, two and one,
        // left in index 0. For x of 0, 0, 100, 100 at t = 0.5: 0, 50, 100, then 25, 75, then 50.
        // It overwrites the arrays, so they are filled anew for each t.
        for (int level = 3; level > 0; --level)
            for (int k = 0; k < level; ++k) {
                x[k] += (x[k + 1] - x[k]) * t;
                y[k] += (y[k + 1] - y[k]) * t;
            }
        const TPoint point{TruncToInt(x[0] + 0.5), TruncToInt(y[0] + 0.5)};
        if (i > 0) {
            Line(w, color, previous, point);
            ++drawn;
        }
        previous = point;
    }
    return drawn;
}

void TOverlayPen::FillRect(BrvImgUt::DibPainter& w, TRect box, COLORREF color) {
    if (!w.IsActive()) return;
    w.FillRect(box.left, box.top, box.right, box.bottom, color);
}

TPoint TOverlayPen::TextSize(const QString& text) {
    const QFontMetrics metrics(OverlayFont());
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void TOverlayPen::Text(BrvImgUt::DibPainter& w, int x, int y, const QString& text, COLORREF color) {
    if (!w.IsActive()) return;
    QPainter& painter = w.Painter();
    const QFont font = OverlayFont();
    const QFontMetrics metrics(font);
    // The transform, pen and font set below must not leak into later drawing.
    painter.save();
    // Glyphs are areas: the continuous flip puts logical y onto height - y.
    const int height = painter.device() ? painter.device()->height() : 0;
    painter.setTransform(QTransform(1, 0, 0, -1, 0, height));
    painter.setPen(QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
    painter.setFont(font);
    // drawText places the baseline, so the ascent is added to make y the top of the text.
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
    painter.restore();
}

QString TOverlayPen::FormatSignificant(double value, int digits) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    QString out;
    if (std::signbit(value)) out += '-';
    value = std::fabs(value);
    if (value == 0.0) return out + '0';
    digits = std::clamp(digits, 1, 18);
    char buffer[64];
    // The exponent is read after rounding, so a carry is already in it: 9.99 at two digits prints
    // as 1.0e+01.
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
    // buffer: d[.ddd]e[+-]xx
    QString mantissa;
    int exponent = 0;
    for (const char* p = buffer; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            mantissa += QChar(*p);
        } else if (*p == 'e') {
            exponent = std::atoi(p + 1);
            break;
        }
    }
    const int point = exponent + 1; // digits before the decimal point
    // At two digits, 27 gives "27", 0.5 gives "0.50", and 270 needs three places and becomes
    // "2.7e+02". Values below 0.1, such as 0.05, also take the exponent form: "5.0e-02".
    if (point >= 0 && point <= digits) {
        out += point <= 0 ? QStringLiteral("0") : mantissa.left(point);
        if (digits > std::max(point, 0)) {
            out += '.';
            if (point < 0) out += QString(-point, '0');
            out += mantissa.mid(std::max(point, 0));
        }
        return out;
    }
    out += mantissa.left(1);
    if (digits > 1) out += '.' + mantissa.mid(1);
    const int shown = exponent;
    out += shown < 0 ? QStringLiteral("e-") : QStringLiteral("e+");
    const int magnitude = std::abs(shown);
    out += magnitude < 10 ? QString("0%1").arg(magnitude) : QString::number(magnitude);
    return out;
}
