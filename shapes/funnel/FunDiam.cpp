/*
 * Builds a funnel of nested diamonds in a square cell and draws its guides. Layout settles the
 * side and the four corners, which DrawGuides later reads in the same order. For each sample,
 * Mapping reflects and folds the whole pixel first, then adds the sample offset, gauges the result
 * against the diamond edge of its quadrant and scales it about the centre.
 */
#include "shapes/funnel/FunDiam.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

namespace {
constexpr float kSin45 = 0.70710677f;
}

void FunDiam::Layout() {
    if (!record) return;
    const int s = LayoutSquare();
    const int x = record->originX, y = record->originY;
    // The order left, top, right, bottom is relied on by DrawGuides; side 100 at the origin gives
    // (0, 50), (50, 0), (100, 50), (50, 100).
    points[0] = {x, y + s / 2};
    points[1] = {x + s / 2, y};
    points[2] = {x + s, y + s / 2};
    points[3] = {x + s / 2, y + s};
    UpdateOutside(22, 88);
    record->latticeLetter = 'd';
    CheckCellChange();
}

void FunDiam::Randomize() {
    RandomizeCell(false, false, 15, 4);
    Layout();
}

FunDiam::Mapping FunDiam::MappingOf(int side, int band, int split, bool doubled) {
    Mapping m;
    m.side = side;
    m.split = split;
    m.doubled = doubled;
    // Half the side times the sine of 45 degrees is the distance from the centre to a diamond's
    // edge, about 35.36 for side 100.
    m.levels = FunLevels::Nested(float(side), float(band), 0.5f * kSin45, float(side / 2));
    return m;
}

TShapeFrame::Point FunDiam::Mapping::operator()(int column, int row, float dx, float dy) const {
    const int w = side, h = side / 2;
    const bool top = row <= h;
    const bool left = column <= h;
    int col = column, r = row;
    // A pixel in a corner outside the diamond is reflected across the nearest edge: with side 100,
    // (10, 20) becomes (30, 40). For an even side the result stays in the same quadrant, so top
    // and left still hold for the folds below.
    if (doubled) {
        if (top && left && column < h - row) {
            col = h - row;
            r = h - column;
        } else if (top && !left && w - column <= h - row) {
            col = row - h + w;
            r = column - h;
        } else if (!top && !left && column - h >= w - row) {
            col = h - row + w;
            r = h - column + w;
        } else if (!top && left && column < row - h) {
            col = row - h;
            r = column - h + w;
        }
    }
    // The folds of FunSplit::Fold on whole columns and rows.
    using S = FunSplit;
    // The middle column counts as left and mirrors onto itself; with side 100, column 70 becomes
    // 30.
    if ((split == S::kRightOntoLeft && !left) || (split == S::kLeftOntoRight && left)) col = 2 * h - col;
    if ((split == S::kBottomOntoTop && !top) || (split == S::kTopOntoBottom && top)) r = 2 * h - r;

    // Adding the offset after the folds keeps its direction unmirrored in reflected pixels.
    float x = float(col) + dx, y = float(r) + dy;
    const float c = float(h);
    const float fromCentreX = x - c, up = c - y;
    const float sx = col >= h ? 1.0f : -1.0f;
    const float sy = r <= h ? 1.0f : -1.0f;
    // The signs point the normal at the quadrant's own edge: 20 right of and 10 above the centre
    // gives 30 x 0.7071, about 21.2.
    const float g = std::fabs((sx * fromCentreX + sy * up) * kSin45);
    float mapped = 0.0f;
    if (levels.Map(g, mapped)) {
        if (g > 0.0f) {
            x = c + fromCentreX * mapped / g;
            y = c - up * mapped / g;
        } else {
            // With a gauge of 0 there is no ratio to scale by, so the point goes straight up from
            // the centre row and keeps its x.
            y = c - mapped;
        }
    }
    return {x, y};
}

void FunDiam::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, TileAnchor::kBottomRight);
    if (!frame.Usable()) return;
    // The block's split mode selects the half that is folded, while the record's split field only
    // switches the corner reflection on.
    const Mapping mapping =
        MappingOf(side, record->block.BandWidth(), record->block.SplitMode(), record->split != 0);
    FillLevels(frame, side, side, mapping.levels.Count() >= 2, mapping);
}

// The diamond split as Build folds it, the inner diamond where the outer band
// ends, and the nested diamonds inside it.
void FunDiam::DrawGuides(BrvImgUt::DibPainter& w) {
    using P = TOverlayPen;
    using Segment = TOverlayPen::Segment;
    const TPoint left = points[0], top = points[1], right = points[2], bottom = points[3];
    const int split = record->block.SplitMode();
    if (split == FunSplit::kNone) {
        P::Polyline(w, P::kYellow, points, 4, true);
    } else if (FunSplit::Vertical(split)) {
        // Each half runs unbroken from one end of the split line to the other, round its outer
        // corner.
        const Segment leftHalf[2] = {{bottom, left}, {left, top}};
        const Segment rightHalf[2] = {{top, right}, {right, bottom}};
        P::SplitOutline(w, top, bottom, FunSplit::KeepsFirstHalf(split), leftHalf, rightHalf);
    } else {
        const Segment topHalf[2] = {{right, top}, {top, left}};
        const Segment bottomHalf[2] = {{left, bottom}, {bottom, right}};
        P::SplitOutline(w, left, right, FunSplit::KeepsFirstHalf(split), topHalf, bottomHalf);
    }

    const int band = record->block.BandWidth();
    TPoint level[4] = {{left.x + band, left.y},
                       {top.x, top.y + band},
                       {right.x - band, right.y},
                       {bottom.x, bottom.y - band}};
    P::Polyline(w, P::kYellow, level, 4, true);
    FunOverlay::WalkLevels(record->block.Width(), band, [&](int inset, int nextSide) {
        // Each corner slides along its own axis towards the centre, and the walk ends once
        // opposite corners meet or cross.
        level[0].x += inset;
        level[1].y += inset;
        level[2].x -= inset;
        level[3].y -= inset;
        if (!(level[0].x < level[2].x && level[1].y < level[3].y)) return false;
        if (nextSide > 0) P::Polyline(w, P::kBlue, level, 4, true);
        return true;
    });
}
