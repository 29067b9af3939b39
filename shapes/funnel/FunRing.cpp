#include "shapes/funnel/FunRing.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunRing::Layout() {
    if (!record) return;
    const int side = LayoutSquare();
    const int x = record->originX, y = record->originY, band = record->block.BandWidth();
    points[0] = {x, y};
    points[1] = {x + side, y + side};
    points[2] = {x + band, y + band};
    points[3] = {x + side - band, y + side - band};
    UpdateOutside(20, 86);
    record->latticeLetter = 'o';
    CheckCellChange();
}

void FunRing::Randomize() {
    RandomizeCell(false, false, 15, 4);
    Layout();
}

FunRing::Mapping FunRing::MappingOf(int side, int band, int split) {
    Mapping m;
    m.side = float(side);
    m.band = float(band);
    m.split = split;
    m.levels = FunLevels::Nested(m.side, m.band, 0.5f, m.side / 2.0f);
    return m;
}

TShapeFrame::Point FunRing::Mapping::operator()(int column, int row, float dx, float dy) const {
    float x = float(column) + dx, y = float(row) + dy;
    const float c = side / 2.0f;
    if (x >= band && x < side - band && y >= band && y < side - band) {
        const float ax = x - c, ay = y - c;
        const float g = std::sqrt(ax * ax + ay * ay);
        float mapped = 0.0f;
        if (levels.Map(g, mapped)) {
            if (g > 0.0f) {
                x = c + ax * mapped / g;
                y = c + ay * mapped / g;
            } else {
                y = c - mapped;
            }
        }
    }
    FunSplit::Fold(split, c, c, x, y);
    return {x, y};
}

void FunRing::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width(), split = record->block.SplitMode();
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, side, side, FunSplit::TileAnchor(split));
    if (!frame.Usable()) return;
    const Mapping mapping = MappingOf(side, record->block.BandWidth(), split);
    if (mapping.levels.Count() < 2) {
        FillIdentity(frame, side, side);
        return;
    }
    frame.Fill(side, side, mapping);
    CommitBuild();
}

void FunRing::DrawOverlay(BrvImgUt::DibPainter& w) {
    FunOverlay::Draw(w, *this, FunOverlay::kRing);
    DrawOutsideNote(w);
}
