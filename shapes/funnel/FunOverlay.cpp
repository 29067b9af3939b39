#include "shapes/funnel/FunOverlay.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/TOverlayPen.h"
#include "shapes/funnel/FunEqTri.h"
#include "shapes/funnel/FunWedge.h"
#include "shapes/funnel/TFunObj.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace {
using P = TOverlayPen;

struct Segment {
    TPoint a, b;
};

void Halves(BrvImgUt::DibPainter& w, TPoint splitFrom, TPoint splitTo, bool firstKept,
            std::span<const Segment> first, std::span<const Segment> second) {
    P::Line(w, P::kRed, splitFrom, splitTo);
    for (const Segment& s : firstKept ? first : second)
        P::Line(w, P::kYellow, s.a, s.b);
    for (const Segment& s : firstKept ? second : first)
        P::Line(w, P::kGreen, s.a, s.b);
}

// Rounded to the nearest integer, halves away from zero.
int Nearest(float v) {
    return TruncToInt(v < 0.0f ? v - 0.5f : v + 0.5f);
}

void EqTriangle(BrvImgUt::DibPainter& w, COLORREF color, int left, float cy, float side) {
    const int base = TruncToInt(cy + (side / 2.0f) / FunEqTri::kTan60);
    const int apexX = left + TruncToInt(side) / 2;
    const int apexY = base - TruncToInt(FunEqTri::kSin60 * side + 0.5f);
    const TPoint tri[3] = {{left, base}, {apexX, apexY}, {left + TruncToInt(side), base}};
    P::Polyline(w, color, tri, 3, true);
}
} // namespace

void FunOverlay::Draw(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind) {
    if (!shape.Record()) return;
    Outline(w, shape, kind);
    Inner(w, shape, kind);
    Nested(w, shape, kind);
}

void FunOverlay::Outline(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind) {
    const TFunStr& record = *shape.Record();
    const int split = record.block.SplitMode();
    const TRect bounds = shape.Bounds();
    const int width = record.block.Width(), height = record.block.Height();
    switch (kind) {
    case kBox:
    case kRct: {
        if (split == 0) {
            const TPoint box[4] = {{bounds.left, bounds.top},
                                   {bounds.right, bounds.top},
                                   {bounds.right, bounds.bottom},
                                   {bounds.left, bounds.bottom}};
            P::Polyline(w, P::kYellow, box, 4, true);
        } else if (split == 1 || split == 3) {
            const int xm = bounds.left + width / 2;
            const Segment left[3] = {{{xm, bounds.bottom}, {bounds.left, bounds.bottom}},
                                     {{bounds.left, bounds.bottom}, {bounds.left, bounds.top}},
                                     {{bounds.left, bounds.top}, {xm, bounds.top}}};
            const Segment right[3] = {{{xm, bounds.top}, {bounds.right, bounds.top}},
                                      {{bounds.right, bounds.top}, {bounds.right, bounds.bottom}},
                                      {{bounds.right, bounds.bottom}, {xm, bounds.bottom}}};
            Halves(w, {xm, bounds.top}, {xm, bounds.bottom}, split == 1, left, right);
        } else {
            const int ym = bounds.top + (kind == kRct ? height : width) / 2;
            const Segment top[3] = {{{bounds.right, ym}, {bounds.right, bounds.top}},
                                    {{bounds.right, bounds.top}, {bounds.left, bounds.top}},
                                    {{bounds.left, bounds.top}, {bounds.left, ym}}};
            const Segment bottom[3] = {{{bounds.left, ym}, {bounds.left, bounds.bottom}},
                                       {{bounds.left, bounds.bottom}, {bounds.right, bounds.bottom}},
                                       {{bounds.right, bounds.bottom}, {bounds.right, ym}}};
            Halves(w, {bounds.left, ym}, {bounds.right, ym}, split == 2, top, bottom);
        }
        break;
    }
    case kRing:
    case kOval: {
        if (split == 0) {
            P::Ellipse(w, P::kYellow, bounds);
        } else if (split == 1 || split == 3) {
            const TPoint topPoint{bounds.left + width / 2, bounds.top},
                bottomPoint{bounds.left + width / 2, bounds.bottom};
            P::Arc(w, split == 1 ? P::kYellow : P::kGreen, bounds, topPoint, bottomPoint);
            P::Arc(w, split == 1 ? P::kGreen : P::kYellow, bounds, bottomPoint, topPoint);
            P::Line(w, P::kRed, topPoint, bottomPoint);
        } else {
            const int ym = bounds.top + (kind == kOval ? height : width) / 2;
            const TPoint rightPoint{bounds.right, ym}, leftPoint{bounds.left, ym};
            P::Arc(w, split == 2 ? P::kYellow : P::kGreen, bounds, rightPoint, leftPoint);
            P::Arc(w, split == 2 ? P::kGreen : P::kYellow, bounds, leftPoint, rightPoint);
            P::Line(w, P::kRed, leftPoint, rightPoint);
        }
        break;
    }
    case kDiam: {
        const TPoint l = shape.Point(0), t = shape.Point(1), rt = shape.Point(2), bt = shape.Point(3);
        if (split == 0) {
            const TPoint d[4] = {l, t, rt, bt};
            P::Polyline(w, P::kYellow, d, 4, true);
        } else if (split == 1 || split == 3) {
            const Segment left[2] = {{bt, l}, {l, t}};
            const Segment right[2] = {{t, rt}, {rt, bt}};
            Halves(w, t, bt, split == 1, left, right);
        } else {
            const Segment top[2] = {{rt, t}, {t, l}};
            const Segment bottom[2] = {{l, bt}, {bt, rt}};
            Halves(w, l, rt, split == 2, top, bottom);
        }
        break;
    }
    case kEqTri: {
        const TPoint bl = shape.Point(0), apex = shape.Point(1), br = shape.Point(2);
        if (split == 0) {
            const TPoint t[3] = {bl, apex, br};
            P::Polyline(w, P::kYellow, t, 3, true);
        } else {
            const TPoint foot{apex.x, bl.y};
            const Segment left[2] = {{foot, bl}, {bl, apex}};
            const Segment right[2] = {{apex, br}, {br, foot}};
            Halves(w, apex, foot, split == 1, left, right);
        }
        break;
    }
    case kRtTri: {
        const TPoint bl = shape.Point(0), ra = shape.Point(1), tr = shape.Point(2);
        if (split == 0) {
            const TPoint t[3] = {bl, ra, tr};
            P::Polyline(w, P::kYellow, t, 3, true);
        } else {
            const TPoint mid{record.originX + width / 2, record.originY + width / 2};
            if (split == 1) {
                const Segment kept[2] = {{mid, bl}, {bl, ra}};
                const Segment other[2] = {{ra, tr}, {tr, mid}};
                Halves(w, ra, mid, true, kept, other);
            } else {
                const Segment kept[2] = {{mid, tr}, {tr, ra}};
                const Segment other[2] = {{ra, bl}, {bl, mid}};
                Halves(w, ra, mid, true, kept, other);
            }
        }
        break;
    }
    }
}

void FunOverlay::Inner(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind) {
    const TFunStr& record = *shape.Record();
    const int band = record.block.BandWidth(), width = record.block.Width();
    const TRect bounds = shape.Bounds();
    switch (kind) {
    case kBox:
    case kRct: {
        const TPoint p = shape.Point(2), q = shape.Point(3);
        const TPoint box[4] = {p, {q.x, p.y}, q, {p.x, q.y}};
        P::Polyline(w, P::kYellow, box, 4, true);
        break;
    }
    case kRing:
    case kOval:
        P::Ellipse(w, P::kYellow, {shape.Point(2).x, shape.Point(2).y, shape.Point(3).x, shape.Point(3).y});
        break;
    case kDiam: {
        const TPoint d[4] = {{shape.Point(0).x + band, shape.Point(0).y},
                             {shape.Point(1).x, shape.Point(1).y + band},
                             {shape.Point(2).x - band, shape.Point(2).y},
                             {shape.Point(3).x, shape.Point(3).y - band}};
        P::Polyline(w, P::kYellow, d, 4, true);
        break;
    }
    case kEqTri: {
        const TPoint bl = shape.Point(0);
        const float cy = float(bl.y) - (float(width) / 2.0f) / FunEqTri::kTan60;
        EqTriangle(w, P::kYellow, bl.x + band, cy, float(width - 2 * band));
        break;
    }
    case kRtTri: {
        const int l = TruncToInt(float(band) * 2.4142137f + 0.5f);
        const TPoint t[3] = {{record.originX + l, bounds.bottom - band},
                             {bounds.right - band, bounds.bottom - band},
                             {bounds.right - band, record.originY + l}};
        P::Polyline(w, P::kYellow, t, 3, true);
        break;
    }
    }
}

int FunOverlay::NestedSquareCount(int side, int band) {
    int count = 0;
    int left = band, right = side - band;
    int s = side, b = band;
    while (count < kMaxOutlines && s > 0) {
        const int next = s - 2 * b;
        const int nextBand = Nearest(float(b) * float(next) / float(s));
        left += nextBand;
        right -= nextBand;
        if (!(left < right)) break;
        if (next > 0) ++count;
        s = next;
        b = nextBand;
    }
    return count;
}

void FunOverlay::Nested(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind) {
    const TFunStr& record = *shape.Record();
    const int width = record.block.Width();
    const int band = record.block.BandWidth();
    if (kind == kRct) {
        const bool horizontal = record.orientationLetter != 'V';
        float s = float(horizontal ? width : record.block.Height()), b = float(band);
        float left = float(shape.Point(2).x), top = float(shape.Point(2).y);
        float right = float(shape.Point(3).x), bottom = float(shape.Point(3).y);
        for (int i = 0; i < kMaxOutlines && s > 0.0f; ++i) {
            const float next = s - 2.0f * b;
            const float bandAlong = b * next / s, bandAcross = bandAlong * record.aspectRatio;
            const int moveX = TruncToInt((horizontal ? bandAlong : bandAcross) + 0.5f);
            const int moveY = TruncToInt((horizontal ? bandAcross : bandAlong) + 0.5f);
            left += float(moveX);
            right -= float(moveX);
            top += float(moveY);
            bottom -= float(moveY);
            if (!(left < right && top < bottom)) break;
            if (next > 0.0f) {
                const TPoint box[4] = {{TruncToInt(left), TruncToInt(top)},
                                       {TruncToInt(right), TruncToInt(top)},
                                       {TruncToInt(right), TruncToInt(bottom)},
                                       {TruncToInt(left), TruncToInt(bottom)}};
                P::Polyline(w, P::kBlue, box, 4, true);
            }
            s = next;
            b = bandAlong;
        }
        return;
    }
    if (kind == kRtTri) {
        const TRect bounds = shape.Bounds();
        int s = width, b = band;
        int l = TruncToInt(float(b) * 2.4142137f + 0.5f);
        int left = record.originX + l, top = record.originY + l, right = bounds.right - b,
            bottom = bounds.bottom - b;
        for (int i = 0; i < kMaxOutlines && s > 0; ++i) {
            const int leg = s - b - l;
            const int nextBand = Nearest(float(b) * float(leg) / float(s));
            const int nextL = TruncToInt(float(nextBand) * 2.4142137f + 0.5f);
            left += nextL;
            top += nextL;
            right -= nextBand;
            bottom -= nextBand;
            if (!(left < right && top < bottom) || leg <= 0) break;
            const TPoint t[3] = {{left, bottom}, {right, bottom}, {right, top}};
            P::Polyline(w, P::kBlue, t, 3, true);
            s = leg;
            b = nextBand;
            l = nextL;
        }
        return;
    }
    int s = width, b = band;
    TRect box{shape.Point(2).x, shape.Point(2).y, shape.Point(3).x, shape.Point(3).y};
    TPoint d[4] = {{shape.Point(0).x + band, shape.Point(0).y},
                   {shape.Point(1).x, shape.Point(1).y + band},
                   {shape.Point(2).x - band, shape.Point(2).y},
                   {shape.Point(3).x, shape.Point(3).y - band}};
    const TPoint bl = shape.Point(0);
    const float cy = float(bl.y) - (float(width) / 2.0f) / FunEqTri::kTan60;
    int triLeft = bl.x + band;
    int triSide = width - 2 * band;
    const bool smallStop = kind == kDiam || kind == kEqTri;
    for (int i = 0; i < kMaxOutlines; ++i) {
        if (smallStop ? s < 1 : s <= 0) break;
        const int next = s - 2 * b;
        const int nextBand = Nearest(float(b) * float(next) / float(s));
        switch (kind) {
        case kDiam:
            d[0].x += nextBand;
            d[1].y += nextBand;
            d[2].x -= nextBand;
            d[3].y -= nextBand;
            if (!(d[0].x < d[2].x && d[1].y < d[3].y)) return;
            if (next > 0) P::Polyline(w, P::kBlue, d, 4, true);
            break;
        case kEqTri:
            triLeft += nextBand;
            triSide = next - 2 * nextBand;
            if (triSide < 1) return;
            if (next > 0) EqTriangle(w, P::kBlue, triLeft, cy, float(triSide));
            break;
        default:
            box.left += nextBand;
            box.top += nextBand;
            box.right -= nextBand;
            box.bottom -= nextBand;
            if (!(box.left < box.right && box.top < box.bottom)) return;
            if (next > 0) {
                if (kind == kBox) {
                    const TPoint q[4] = {{box.left, box.top},
                                         {box.right, box.top},
                                         {box.right, box.bottom},
                                         {box.left, box.bottom}};
                    P::Polyline(w, P::kBlue, q, 4, true);
                } else {
                    P::Ellipse(w, P::kBlue, box);
                }
            }
            break;
        }
        s = next;
        b = nextBand;
    }
}

QStringList FunOverlay::WedgeLabel(const FunWedge& shape, bool cone, const QString& suffix) {
    const TFunStr& record = *shape.Record();
    QStringList lines;
    lines << QStringLiteral(" %1 %2 ")
                 .arg(shape.wedgeCount)
                 .arg(cone ? QStringLiteral("Cones") : QStringLiteral("Spikes"));
    lines << QStringLiteral(" ") + TOverlayPen::FormatSignificant(record.startAngleDegrees, 2) + suffix;
    if (record.replicate)
        lines << (cone ? QStringLiteral(" Replicate Base Cone  ") : QStringLiteral(" Replicate Base Spike "));
    if (shape.extend) lines << QStringLiteral(" Extend Beyond Box  ");
    return lines;
}

void FunOverlay::DrawWedges(BrvImgUt::DibPainter& w, const FunWedge& shape, bool cone) {
    if (!shape.Record()) return;
    const TFunStr& record = *shape.Record();
    const TPoint c = shape.centrePoint;
    const float phi = record.startAngleDegrees * FunWedge::kDegree;
    const float h = record.halfWedgeAngle;
    const float k = record.halfWedgeTangent > 0.0f ? 1.0f / record.halfWedgeTangent : 1.0f;
    const float s = record.inward ? -1.0f : 1.0f;
    const auto at = [&](float d, float a) {
        return TPoint{c.x + TruncToInt(d * std::cos(a)), c.y - TruncToInt(d * std::sin(a))};
    };

    const TPoint square[4] = {shape.Point(0), shape.Point(1), shape.Point(2), shape.Point(3)};
    P::Polyline(w, P::kYellow, square, 4, true);
    P::Line(w, P::kRed, c, shape.sideEnds[0]);
    P::Line(w, P::kRed, c, shape.sideEnds[1]);

    // The outer level.
    if (record.flat) {
        P::Line(w, P::kOrange, shape.sideEnds[0], shape.sideEnds[1]);
    } else if (cone) {
        const int radius = TruncToInt(record.capDepth);
        const TRect box{shape.tipPoint.x - radius, shape.tipPoint.y - radius, shape.tipPoint.x + radius,
                        shape.tipPoint.y + radius};
        if (record.inward)
            P::Arc(w, P::kOrange, box, shape.sideEnds[1], shape.sideEnds[0]);
        else
            P::Arc(w, P::kOrange, box, shape.sideEnds[0], shape.sideEnds[1]);
    } else {
        const TPoint chevron[3] = {shape.sideEnds[0], shape.axisEnd, shape.sideEnds[1]};
        P::Polyline(w, P::kOrange, chevron, 3, false);
    }

    // Level 1 in yellow, the deeper ones in blue.
    float half = record.bandSlope * record.wedgeHalfWidth;
    const float cosH = std::cos(h);
    for (int level = 1; level <= kMaxOutlines && half > 0.0f; ++level) {
        const COLORREF color = level == 1 ? P::kYellow : P::kBlue;
        const float corner = cosH > 0.0f ? k * half / cosH : k * half;
        const TPoint a = at(corner, phi - h), b = at(corner, phi + h);
        if (cone) {
            const float radius = record.curveFactor * half;
            if (level > 1 && radius <= 0.0f) break;
            if (record.flat) {
                P::Line(w, color, a, b);
            } else {
                const TPoint centre = at(s * record.tiltFactor * half + k * half - s * radius, phi);
                const int rr = TruncToInt(radius);
                const TRect box{centre.x - rr, centre.y - rr, centre.x + rr, centre.y + rr};
                if (record.inward)
                    P::Arc(w, color, box, b, a);
                else
                    P::Arc(w, color, box, a, b);
            }
        } else {
            const float tipDistance = s * record.tiltFactor * half + k * half;
            if (level > 1 && tipDistance <= 0.0f) break;
            if (record.flat) {
                P::Line(w, color, a, b);
            } else {
                const TPoint chevron[3] = {a, level == 1 ? shape.bandPoint : at(tipDistance, phi), b};
                P::Polyline(w, color, chevron, 3, false);
            }
        }
        half *= record.bandSlope;
        if (!(record.bandSlope < 1.0f)) break;
    }

    // The label box, beside the wedge's axis.
    const QStringList lines = WedgeLabel(shape, cone, QString());
    int boxWidth = 0, boxHeight = 0;
    for (const QString& line : lines) {
        const TPoint size = P::TextSize(line);
        boxWidth = std::max(boxWidth, size.x);
        boxHeight += size.y;
    }
    boxWidth += 2;
    float direction = phi - 1.5707964f;
    if (direction < 0.0f) direction += 6.2831853f;
    const float distance = float(TruncToInt(float(boxWidth / 2) * 1.33f));
    const int bx = c.x + TruncToInt(distance * std::cos(direction));
    const int top = c.y - TruncToInt(distance * std::sin(direction)) - boxHeight / 2;
    P::FillRect(
        w, {bx - boxWidth / 2 - 2, top - 2, bx - boxWidth / 2 - 2 + boxWidth + 6, top - 2 + boxHeight + 6},
        P::kBlack);
    int y = top;
    for (const QString& line : lines) {
        const TPoint size = P::TextSize(line);
        P::Text(w, bx - size.x / 2, y, line, P::kSilver);
        y += size.y;
    }
}
