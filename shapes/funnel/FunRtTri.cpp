#include "shapes/funnel/FunRtTri.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr float kRoot2 = 1.4142135f;
}

void FunRtTri::Layout() {
    if (!record) return;
    const int s = LayoutSquare();
    const int x = record->originX, y = record->originY;
    points[0] = {x, y + s};
    points[1] = {x + s, y + s};
    points[2] = {x + s, y};
    points[3] = {};
    UpdateOutside(22, 88);
    record->latticeLetter = 't';
    CheckCellChange();
}

void FunRtTri::Randomize() {
    RandomizeCell(false, false, 11, 2);
    Layout();
}

FunRtTri::Mapping FunRtTri::MappingOf(int side, int band, int split) {
    Mapping m;
    m.side = side;
    m.split = split;
    m.band = float(band);
    m.insets[0] = 0.0f;
    m.insets[1] = float(band);
    m.count = 2;
    float leg = float(side), b = float(band);
    while (m.count < FunLevels::kMaxLevels) {
        const float nextLeg = leg - b * kTwoPlusRoot2;
        const float nextBand = b * nextLeg / leg;
        const float next = m.insets[m.count - 1] + nextBand;
        if (!(next < float(side) && nextBand > 1.0f && nextLeg > 1.0f)) break;
        m.insets[m.count++] = next;
        leg = nextLeg;
        b = nextBand;
    }
    return m;
}

TShapeFrame::Point FunRtTri::Mapping::operator()(int column, int row, float dx, float dy) const {
    const int w = side;
    int col = column, r = row;
    if (col + r < w) {
        const int reflected = w - r;
        r = w - col;
        col = reflected;
    }
    if ((FunSplit::TriangleKeepsFirst(split) && col > r) || (FunSplit::TriangleKeepsSecond(split) && col < r))
        std::swap(col, r);
    float x = float(col) + dx, y = float(r) + dy;
    const float fw = float(w);
    const float toRight = fw - x, toBottom = fw - y, toHypotenuse = std::fabs(fw - x - y) / kRoot2;
    enum { kRight, kBottom, kHypotenuse } edge = toHypotenuse <= toRight ? kHypotenuse : kRight;
    float g = std::min(toHypotenuse, toRight);
    if (toBottom < g) {
        edge = kBottom;
        g = toBottom;
    }
    int n = 0;
    while (n + 1 < count && insets[n + 1] < g)
        ++n;
    if (n == 0) return {x, y};
    const float depth = n + 1 < count ? std::max(1.0f, insets[n + 1] - insets[n]) : 1.0f;
    // The innermost level counts as one pixel deep; the core beyond it would
    // reach past the outer band, so its depth stays inside the band.
    const float e =
        std::clamp((n % 2 == 0 ? g - insets[n] : insets[n] + depth - g) / depth * band, 0.0f, band);
    const float legG = fw - g * kTwoPlusRoot2, legE = fw - e * kTwoPlusRoot2;
    // The incentre has no edge of its own: it stays at the inset corner.
    const float ratio = legG > 1e-6f ? legE / legG : 0.0f;
    switch (edge) {
    case kRight:
        return {fw - e, (fw - e) - ((fw - g) - y) * ratio};
    case kBottom:
        return {(fw - e) - ((fw - g) - x) * ratio, fw - e};
    default: {
        const float fromCornerY = y - (fw - g), fromCornerX = x - (fw - g - legG);
        const float q = legG > 1e-6f ? std::sqrt(fromCornerY * fromCornerY + fromCornerX * fromCornerX) /
                                           (legG * kRoot2) * legE
                                     : 0.0f;
        return {(fw - e) - legE + q, (fw - e) - q};
    }
    }
}

void FunRtTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width(), split = record->block.SplitMode();
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, side, side,
                   split == FunSplit::kNone ? TileAnchor::kBottomLeft : TileAnchor::kBottomRight);
    if (!frame.Usable()) return;
    frame.Fill(side, side, MappingOf(side, record->block.BandWidth(), split));
    CommitBuild();
}

namespace {
// The inset, along a leg, of an acute corner of the triangle a band b inside
// this one: the corner's angle is 45 degrees, so the inset is b / tan 22.5
// degrees, b (1 + sqrt 2).
int AcuteCornerInset(int band) {
    return TruncToInt(float(band) * FunRtTri::kOnePlusRoot2 + 0.5f);
}
} // namespace

// The triangle split along the line from its right angle to the square's
// centre as Build folds it, the inner triangle where the outer band ends,
// and the nested triangles inside it.
void FunRtTri::DrawGuides(BrvImgUt::DibPainter& w) {
    using P = TOverlayPen;
    const int width = record->block.Width(), band = record->block.BandWidth();
    const TPoint bottomLeft = points[0], rightAngle = points[1], topRight = points[2];
    if (record->block.SplitMode() == FunSplit::kNone) {
        P::Polyline(w, P::kYellow, points, 3, true);
    } else {
        const TPoint middle{record->originX + width / 2, record->originY + width / 2};
        // Split 1 keeps the bottom-left half, the others the top-right one.
        const P::Segment keptBelow[2] = {{middle, bottomLeft}, {bottomLeft, rightAngle}};
        const P::Segment mirroredAbove[2] = {{rightAngle, topRight}, {topRight, middle}};
        const P::Segment keptAbove[2] = {{middle, topRight}, {topRight, rightAngle}};
        const P::Segment mirroredBelow[2] = {{rightAngle, bottomLeft}, {bottomLeft, middle}};
        if (FunSplit::TriangleKeepsFirst(record->block.SplitMode()))
            P::SplitOutline(w, rightAngle, middle, true, keptBelow, mirroredAbove);
        else
            P::SplitOutline(w, rightAngle, middle, true, keptAbove, mirroredBelow);
    }

    const int inset = AcuteCornerInset(band);
    const TPoint inner[3] = {{record->originX + inset, bounds.bottom - band},
                             {bounds.right - band, bounds.bottom - band},
                             {bounds.right - band, record->originY + inset}};
    P::Polyline(w, P::kYellow, inner, 3, true);
    DrawNestedTriangles(w, inset);
}

// Each level's leg is the last one less its band and the acute corners'
// inset, its band shrinks in the same proportion; the legs move by the
// inset, the right-angle sides by the band.
void FunRtTri::DrawNestedTriangles(BrvImgUt::DibPainter& w, int inset) const {
    int s = record->block.Width(), b = record->block.BandWidth();
    int left = record->originX + inset, top = record->originY + inset;
    int right = bounds.right - b, bottom = bounds.bottom - b;
    for (int i = 0; i < FunLevels::kMaxLevels && s > 0; ++i) {
        const int leg = s - b - inset;
        const int nextBand = FunOverlay::Nearest(float(b) * float(leg) / float(s));
        const int nextInset = AcuteCornerInset(nextBand);
        left += nextInset;
        top += nextInset;
        right -= nextBand;
        bottom -= nextBand;
        if (!(left < right && top < bottom) || leg <= 0) break;
        const TPoint corners[3] = {{left, bottom}, {right, bottom}, {right, top}};
        TOverlayPen::Polyline(w, TOverlayPen::kBlue, corners, 3, true);
        s = leg;
        b = nextBand;
        inset = nextInset;
    }
}
