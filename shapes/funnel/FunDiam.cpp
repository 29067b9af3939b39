#include "shapes/funnel/FunDiam.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"

#include <cmath>

namespace {
constexpr float kSin45 = 0.70710677f;
}

void FunDiam::Layout() {
    if (!record) return;
    const int s = LayoutSquare();
    const int x = record->originX, y = record->originY;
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
    m.levels = FunLevels::Nested(float(side), float(band), 0.5f * kSin45, float(side / 2));
    return m;
}

TShapeFrame::Point FunDiam::Mapping::operator()(int column, int row, float dx, float dy) const {
    const int w = side, h = side / 2;
    const bool top = row <= h;
    const bool left = column <= h;
    int col = column, r = row;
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
    if ((split == 1 && !left) || (split == 3 && left)) col = 2 * h - col;
    if ((split == 2 && !top) || (split == 4 && top)) r = 2 * h - r;

    float x = float(col) + dx, y = float(r) + dy;
    const float c = float(h);
    const float fromCentreX = x - c, up = c - y;
    const float sx = col >= h ? 1.0f : -1.0f;
    const float sy = r <= h ? 1.0f : -1.0f;
    const float g = std::fabs((sx * fromCentreX + sy * up) * kSin45);
    float mapped = 0.0f;
    if (levels.Map(g, mapped)) {
        if (g > 0.0f) {
            x = c + fromCentreX * mapped / g;
            y = c - up * mapped / g;
        } else {
            y = c - mapped;
        }
    }
    return {x, y};
}

void FunDiam::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, 0);
    if (!frame.Usable()) return;
    const Mapping mapping =
        MappingOf(side, record->block.BandWidth(), record->block.SplitMode(), record->split != 0);
    FillLevels(frame, side, side, mapping.levels.Count() >= 2, mapping);
}

void FunDiam::DrawOverlay(BrvImgUt::DibPainter& w) {
    FunOverlay::Draw(w, *this, FunOverlay::kDiam);
    DrawOutsideNotice(w);
}
