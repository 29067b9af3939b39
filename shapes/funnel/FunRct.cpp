#include "shapes/funnel/FunRct.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunRct::Layout() {
    if (!record) return;
    LayoutOrientedSides(88, 'r', [this](float longSide, float shortSide) {
        record->aspectRatio = shortSide / longSide;
        return record->aspectRatio;
    });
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
        const float fromCentreX = x - cx, fromCentreY = y - cy;
        const bool alongX = std::fabs(fromCentreX) * float(height) / float(width) >= std::fabs(fromCentreY);
        const float g = alongX ? std::fabs(fromCentreX) : std::fabs(fromCentreY);
        float mapped = 0.0f;
        if ((alongX ? xLevels : yLevels).Map(g, mapped)) {
            const float scale = g > 0.0f ? mapped / g : 0.0f;
            if (alongX) {
                x = fromCentreX < 0.0f ? cx - mapped : cx + mapped;
                if (g > 0.0f) y = cy + fromCentreY * scale;
            } else {
                y = fromCentreY < 0.0f ? cy - mapped : cy + mapped;
                x = cx + fromCentreX * scale;
            }
        }
    }
    return {x, y};
}

void FunRct::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, width, height,
                                         FunSplit::TileAnchor(record->block.SplitMode()));
    if (!frame.Usable()) return;
    const Mapping mapping = MappingOf(*record);
    FillLevels(frame, height, width, mapping.xLevels.Count() >= 2, mapping);
}

void FunRct::DrawOverlay(BrvImgUt::DibPainter& w) {
    FunOverlay::Draw(w, *this, FunOverlay::kRct);
    DrawOutsideNotice(w);
}
