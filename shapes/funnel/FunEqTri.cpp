/*
 * Builds a funnel of nested equilateral triangles, apex up, that share one incentre. Layout makes
 * the side even, derives the height from it and limits the band; Build and DrawGuides read those
 * values back from the record. For each sample, Mapping first brings points outside the triangle
 * into it when the cell is doubled, then folds the split, and last scales the point about the
 * incentre by its level.
 */
#include "shapes/funnel/FunEqTri.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <algorithm>
#include <cmath>

namespace {
// Equal to kCos30 in value but used for the reflections, while kCos30 belongs to the gauge.
constexpr float kHalfRoot3 = 0.8660254f;
constexpr float kTan30 = 0.57735026f;
constexpr float kCos30 = 0.8660254f;
} // namespace

int FunEqTri::HeightOf(int side) {
    // Adding a half before truncating rounds to the nearest pixel: side 100 gives 87.
    return TruncToInt(kSin60 * float(side) + 0.5f);
}

void FunEqTri::Layout() {
    if (!record) return;
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            // The side whose height fills the fitting height, then cut to the fitting width: a
            // height of 433 gives 500, which a width of 400 reduces to 400.
            side = TruncToInt(float(FitHeight()) / kSin60 + 0.5f);
            side = std::min(side, FitWidth());
        }
        side = EvenSide(side);
        CentreIfRequested(side, HeightOf(side));
        // Widened to 64 bits so that the product with the percentage cannot overflow an int.
        record->block.SetBandWidth(std::int64_t(side) * BandWidthPercent() / 100);
    }
    // Repeated because later layouts skip the block above and take the side straight from the
    // record.
    side = EvenSide(side);
    record->block.SetWidth(side);
    const int h = HeightOf(side);
    record->triangleHeight = h;
    int band = record->block.BandWidth();
    // A band of half the side or more would leave no inner triangle, so it drops to a quarter: at
    // side 100, 60 becomes 25 and 49 stays. The lower limit of 1 also catches tiny sides, where
    // the quarter is 0.
    if (band >= side / 2) band = side / 4;
    record->block.SetBandWidth(std::max(band, 1));
    const int x = record->originX, y = record->originY;
    points[0] = {x, y + h};
    points[1] = {x + side / 2, y};
    points[2] = {x + side, y + h};
    points[3] = {};
    SetBounds(side, h);
    UpdateOutside(20, 88);
    record->latticeLetter = 'e';
    CheckCellChange();
}

void FunEqTri::Randomize() {
    RandomizeCell(false, true, 15, 2);
    Layout();
}

FunEqTri::Mapping FunEqTri::MappingOf(int side, int height, int band, int split, bool doubled) {
    Mapping m;
    m.side = side;
    m.height = height;
    m.split = split;
    m.doubled = doubled;
    // The factor is the inradius per unit of side, about 28.87 for side 100.
    m.levels = FunLevels::Nested(float(side), float(band), 0.5f / kTan60, float(side) / 2.0f);
    return m;
}

TShapeFrame::Point FunEqTri::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float w = float(side), h = float(height);
    float x = float(column) + dx, y = float(row) + dy;
    if (doubled) {
        const float a = float(side / 2);
        const float slope = h / (w / 2.0f);
        const float z = h - y;
        // Left of the apex and above the slanted edge, the point is reflected across that edge:
        // with side 100 and height 87, (10, 37) goes to about (38.3, 53.3). The new x waits in nx
        // because y still needs the old one.
        if (x <= a && slope * x < z) {
            const float nx = -x / 2.0f + z * kHalfRoot3;
            y = h - x * kHalfRoot3 - z / 2.0f;
            x = nx;
        } else if ((x > a && x <= w && slope * (w - x) <= z) || (x > w && slope * (x - w) < z)) {
            // The same reflection across the right edge, measured leftwards from the bottom right
            // corner; u is negative for points beyond the base.
            const float u = w - x;
            x = w + u / 2.0f - z * kHalfRoot3;
            y = h - u * kHalfRoot3 - z / 2.0f;
        } else if (x > w) {
            // The remaining part is a half triangle that is turned into place, its top right
            // corner (1.5 sides, 0) landing on the bottom left corner of the base triangle.
            const float p = x - float(side + side / 2);
            const float nx = -p / 2.0f + y * kHalfRoot3;
            y = h - p * kHalfRoot3 - y / 2.0f;
            x = nx;
        }
    }
    // Tests x after the doubling, so reflected samples are folded too; at side 100, x = 70 becomes
    // 30.
    if ((FunSplit::TriangleKeepsFirst(split) && x > w / 2.0f) ||
        (FunSplit::TriangleKeepsSecond(split) && x < w / 2.0f))
        x = w - x;

    const float cx = w / 2.0f, cy = h - (w / 2.0f) / kTan60;
    const float fromCentreX = x - cx, below = y - cy;
    // Distance from the incentre towards the edge of the point's sector: the base when the point
    // lies low enough, otherwise the slanted edge on its side. An offset of (20, 15) gives 15, and
    // (20, -10) gives 17.32 + 5 = 22.32. On the sector line both forms agree, so the gauge does
    // not jump.
    const float g = below >= 0.0f && below >= std::fabs(fromCentreX) * kTan30
                        ? below
                        : std::fabs(fromCentreX) * kCos30 - below * 0.5f;
    float mapped = 0.0f;
    if (levels.Map(g, mapped)) {
        if (g > 0.0f) {
            x = cx + fromCentreX * mapped / g;
            y = cy + below * mapped / g;
        } else {
            y = cy - mapped;
        }
    }
    return {x, y};
}

void FunEqTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width(), h = record->triangleHeight;
    const bool doubled = record->split != 0;
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, h, TileAnchor::kTileSixth);
    if (!frame.Usable()) return;
    // The doubled tile is half as wide again as the triangle, 150 columns for side 100, at the
    // same height.
    const int columns = doubled ? side + side / 2 : side;
    const Mapping mapping = MappingOf(side, h, record->block.BandWidth(), record->block.SplitMode(), doubled);
    FillLevels(frame, h, columns, mapping.levels.Count() >= 2, mapping);
}

namespace {
// The triangle of side `side`, apex up, its base's left end at x = left,
// about the incentre (at height cy) that all the nested triangles share.
void DrawEqTriangle(BrvImgUt::DibPainter& w, COLORREF color, int left, float cy, float side) {
    // The base lies one inradius below the incentre, which keeps every nested triangle centred on
    // the same point.
    const int base = TruncToInt(cy + (side / 2.0f) / FunEqTri::kTan60);
    const int apexY = base - TruncToInt(FunEqTri::kSin60 * side + 0.5f);
    const TPoint corners[3] = {
        {left, base}, {left + TruncToInt(side) / 2, apexY}, {left + TruncToInt(side), base}};
    TOverlayPen::Polyline(w, color, corners, 3, true);
}
} // namespace

// The triangle split down from its apex as Build folds it, the inner triangle
// where the outer band ends, and the nested triangles inside it.
void FunEqTri::DrawGuides(BrvImgUt::DibPainter& w) {
    using P = TOverlayPen;
    const TPoint bottomLeft = points[0], apex = points[1], bottomRight = points[2];
    if (record->block.SplitMode() == FunSplit::kNone) {
        P::Polyline(w, P::kYellow, points, 3, true);
    } else {
        // The middle of the base, where the split line from the apex ends.
        const TPoint foot{apex.x, bottomLeft.y};
        const P::Segment leftHalf[2] = {{foot, bottomLeft}, {bottomLeft, apex}};
        const P::Segment rightHalf[2] = {{apex, bottomRight}, {bottomRight, foot}};
        P::SplitOutline(w, apex, foot, FunSplit::TriangleKeepsFirst(record->block.SplitMode()), leftHalf,
                        rightHalf);
    }

    const int width = record->block.Width(), band = record->block.BandWidth();
    const float cy = float(bottomLeft.y) - (float(width) / 2.0f) / kTan60;
    int left = bottomLeft.x + band;
    // Moving the left end in by the band and shortening the side by two bands keeps the middle:
    // width 100 and band 10 give 10 to 90.
    DrawEqTriangle(w, P::kYellow, left, cy, float(width - 2 * band));
    FunOverlay::WalkLevels(width, band, [&](int inset, int nextSide) {
        left += inset;
        const int side = nextSide - 2 * inset;
        // The walk stops as soon as less than one pixel of side is left.
        if (side < 1) return false;
        if (nextSide > 0) DrawEqTriangle(w, P::kBlue, left, cy, float(side));
        return true;
    });
}
