/*
 * Fills a circle by moving each point of an inner level along its radius into the outer band, then
 * folding it for the split. One side and one band serve both axes, so the plain distance from the
 * centre is the gauge and no axis ratio is needed. The guides draw the split circle, the inner
 * edge of the band and the nested circles.
 */
#include "shapes/funnel/FunRing.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunRing::Layout() {
    if (record) LayoutNestedSquare('o');
}

void FunRing::Randomize() {
    RandomizeCell(false, false, 15, 4);
    Layout();
}

FunRing::Mapping FunRing::MappingOf(int side, int band, int split) {
    return FunSquareLevels::Of<Mapping>(side, band, split);
}

TShapeFrame::Point FunRing::Mapping::operator()(int column, int row, float dx, float dy) const {
    float x = float(column) + dx, y = float(row) + dy;
    const float c = side / 2.0f;
    // This square test only skips points that are surely in the outer band or beyond it; in the
    // square's corners it is Map that leaves a point where it is.
    if (x >= band && x < side - band && y >= band && y < side - band) {
        const float fromCentreX = x - c, fromCentreY = y - c;
        const float g = std::sqrt(fromCentreX * fromCentreX + fromCentreY * fromCentreY);
        float mapped = 0.0f;
        if (levels.Map(g, mapped)) {
            if (g > 0.0f) {
                // Multiplying by mapped / g keeps the direction and changes only the distance.
                // With entries 50, 40, 32, a point 36 from the centre is halfway through level 1
                // and lands at 45.
                x = c + fromCentreX * mapped / g;
                y = c + fromCentreY * mapped / g;
            } else {
                // At the exact centre g is 0 and gives no direction, so the point is sent straight
                // up instead of dividing by zero.
                y = c - mapped;
            }
        }
    }
    // The fold runs for every point, whether or not the levels moved it, and uses the same centre
    // c on both axes.
    FunSplit::Fold(split, c, c, x, y);
    return {x, y};
}

void FunRing::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    BuildNestedSquare<FunRing>(source, tableMode, antialias);
}

// The circle split as Build folds it, the inner circle where the outer band
// ends, and the nested circles inside it.
void FunRing::DrawGuides(BrvImgUt::DibPainter& w) {
    const int side = record->block.Width(), band = record->block.BandWidth();
    FunOverlay::SplitEllipse(w, bounds, record->block.SplitMode(),
                             {bounds.left + side / 2, bounds.top + side / 2});
    TOverlayPen::Ellipse(w, TOverlayPen::kYellow, InnerBounds());
    FunOverlay::NestedBoxes(w, &TOverlayPen::Ellipse, InnerBounds(), side, band);
}
