/*
 * Maps a square cell so that samples inside its outer band move along their ray from the centre to
 * the distance the level table gives. Layout and Build lean on the nested-square helpers, which
 * take the per-sample Mapping from here, and DrawGuides draws the same split and levels over the
 * picture.
 */
#include "shapes/funnel/FunBox.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunBox::Layout() {
    if (record) LayoutNestedSquare('r');
}

void FunBox::Randomize() {
    RandomizeCell(false, false, 15, 4);
    Layout();
}

FunBox::Mapping FunBox::MappingOf(int side, int band, int split) {
    return FunSquareLevels::Of<Mapping>(side, band, split);
}

TShapeFrame::Point FunBox::Mapping::operator()(int column, int row, float dx, float dy) const {
    float x = float(column) + dx, y = float(row) + dy;
    const float c = side / 2.0f;
    // Samples in the outer band skip the levels and keep their place, but are still folded below.
    if (x >= band && x < side - band && y >= band && y < side - band) {
        const float fromCentreX = x - c, fromCentreY = y - c;
        const bool alongX = std::fabs(fromCentreX) >= std::fabs(fromCentreY);
        const float g = alongX ? std::fabs(fromCentreX) : std::fabs(fromCentreY);
        float mapped = 0.0f;
        if (levels.Map(g, mapped)) {
            // With side 100, the point (80, 65) lies (30, 15) from the centre, so g is 30; a
            // mapped value of 40 moves it to (90, 70). At the centre g is 0 and the scale must not
            // divide by it.
            const float scale = g > 0.0f ? mapped / g : 0.0f;
            if (alongX) {
                x = fromCentreX < 0.0f ? c - mapped : c + mapped;
                if (g > 0.0f) y = c + fromCentreY * scale;
            } else {
                y = fromCentreY < 0.0f ? c - mapped : c + mapped;
                x = c + fromCentreX * scale;
            }
        }
    }
    FunSplit::Fold(split, c, c, x, y);
    return {x, y};
}

void FunBox::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    BuildNestedSquare<FunBox>(source, tableMode, antialias);
}

// The outline split as Build folds it, the inner square where the outer
// band ends, and the nested squares inside it.
void FunBox::DrawGuides(BrvImgUt::DibPainter& w) {
    const int side = record->block.Width(), band = record->block.BandWidth();
    FunOverlay::SplitRectangle(w, bounds, record->block.SplitMode(),
                               {bounds.left + side / 2, bounds.top + side / 2});
    FunOverlay::Rectangle(w, TOverlayPen::kYellow, InnerBounds());
    FunOverlay::NestedBoxes(w, &FunOverlay::Rectangle, InnerBounds(), side, band);
}
