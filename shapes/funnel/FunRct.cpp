#include "shapes/funnel/FunRct.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunRct::Layout() {
    if (!record) return;
    int w = 0, h = 0;
    LayoutSides(w, h);
    const float band = float(record->block.BandWidth());
    const float fw = float(w), fh = float(h);
    if (w >= h) {
        record->orientationLetter = 'H';
        record->xBandWidth = band;
        record->aspectRatio = fh / fw;
        record->yBandWidth = (fh - (fw - 2.0f * band) * record->aspectRatio) / 2.0f;
    } else {
        record->orientationLetter = 'V';
        record->yBandWidth = band;
        record->aspectRatio = fw / fh;
        record->xBandWidth = (fw - (fh - 2.0f * band) * record->aspectRatio) / 2.0f;
    }
    const int insetX = w >= h ? TruncToInt(band) : TruncToInt(record->xBandWidth + 0.5f);
    const int insetY = w >= h ? TruncToInt(record->yBandWidth + 0.5f) : TruncToInt(band);
    const int x = record->originX, y = record->originY;
    points[0] = {x, y};
    points[1] = {x + w, y + h};
    points[2] = {x + insetX, y + insetY};
    points[3] = {x + w - insetX, y + h - insetY};
    SetBounds(w, h);
    UpdateOutside(20, 88);
    record->latticeLetter = 'r';
    CheckCellChange();
}

void FunRct::Randomize() {
    RandomizeCell(true, false, 15, 4);
    Layout();
}

FunRct::Mapping FunRct::MappingOf(const TFunStr& r) {
    Mapping m;
    m.width = r.block.Width();
    m.height = r.block.Height();
    m.xBand = r.xBandWidth;
    m.yBand = r.yBandWidth;
    m.split = r.block.SplitMode();
    const bool horizontal = r.orientationLetter != 'V';
    const float q = r.aspectRatio;
    float side = float(horizontal ? m.width : m.height);
    float band = float(r.block.BandWidth());
    FunLevels& along = horizontal ? m.xLevels : m.yLevels;
    FunLevels& across = horizontal ? m.yLevels : m.xLevels;
    if (!along.Add(side / 2.0f) || !across.Add(q * side / 2.0f)) {
        m.xLevels = m.yLevels = FunLevels();
        return m;
    }
    float sumX = m.xBand, sumY = m.yBand;
    while (along.Count() < FunLevels::kMaxLevels && sumX < float(m.width / 2) && sumY < float(m.height / 2)) {
        const float next = side - 2.0f * band;
        const float nextBand = next > 0.0f ? band * next / side : 0.0f;
        if (!along.Accepts(next / 2.0f) || !across.Accepts(q * next / 2.0f)) break;
        along.Add(next / 2.0f);
        across.Add(q * next / 2.0f);
        (horizontal ? sumX : sumY) += nextBand;
        (horizontal ? sumY : sumX) += nextBand * q;
        side = next;
        band = nextBand;
    }
    return m;
}

TShapeFrame::Point FunRct::Mapping::operator()(int column, int row, float dx, float dy) const {
    float x = float(column) + dx, y = float(row) + dy;
    const float cx = float(width / 2), cy = float(height / 2);
    FunSplit::Fold(split, cx, cy, x, y);
    if (x >= xBand && x < float(width) - xBand && y >= yBand && y < float(height) - yBand) {
        const float ax = x - cx, ay = y - cy;
        const bool alongX = std::fabs(ax) * float(height) / float(width) >= std::fabs(ay);
        const float g = alongX ? std::fabs(ax) : std::fabs(ay);
        float mapped = 0.0f;
        if ((alongX ? xLevels : yLevels).Map(g, mapped)) {
            const float scale = g > 0.0f ? mapped / g : 0.0f;
            if (alongX) {
                x = ax < 0.0f ? cx - mapped : cx + mapped;
                if (g > 0.0f) y = cy + ay * scale;
            } else {
                y = ay < 0.0f ? cy - mapped : cy + mapped;
                x = cx + ax * scale;
            }
        }
    }
    return {x, y};
}

void FunRct::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int w = record->block.Width(), h = record->block.Height();
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, w, h, FunSplit::TileAnchor(record->block.SplitMode()));
    if (!frame.Usable()) return;
    const Mapping mapping = MappingOf(*record);
    if (mapping.xLevels.Count() < 2) {
        FillIdentity(frame, h, w);
        return;
    }
    frame.Fill(h, w, mapping);
    CommitBuild();
}

void FunRct::DrawOverlay(BrvImgUt::DibPainter& w) {
    FunOverlay::Draw(w, *this, FunOverlay::kRct);
    DrawOutsideNote(w);
}
