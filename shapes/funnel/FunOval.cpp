#include "shapes/funnel/FunOval.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunOval::Layout() {
    if (!record) return;
    int w = 0, h = 0;
    LayoutSides(w, h);
    const float band = float(record->block.BandWidth());
    const float fw = float(w), fh = float(h);
    if (w >= h) {
        record->orientationLetter = 'H';
        record->xBandWidth = band;
        record->eccentricity = std::sqrt(fw * fw - fh * fh) / fw;
        const float e = record->eccentricity;
        record->yBandWidth = (fh - (fw - 2.0f * band) * std::sqrt(1.0f - e * e)) / 2.0f;
    } else {
        record->orientationLetter = 'V';
        record->yBandWidth = band;
        record->eccentricity = std::sqrt(fh * fh - fw * fw) / fh;
        const float e = record->eccentricity;
        record->xBandWidth = (fw - (fh - 2.0f * band) * std::sqrt(1.0f - e * e)) / 2.0f;
    }
    const int insetX = w >= h ? TruncToInt(band) : TruncToInt(record->xBandWidth + 0.5f);
    const int insetY = w >= h ? TruncToInt(record->yBandWidth + 0.5f) : TruncToInt(band);
    const int x = record->originX, y = record->originY;
    points[0] = {x, y};
    points[1] = {x + w, y + h};
    points[2] = {x + insetX, y + insetY};
    points[3] = {x + w - insetX, y + h - insetY};
    SetBounds(w, h);
    UpdateOutside(20, 86);
    record->latticeLetter = 'o';
    CheckCellChange();
}

void FunOval::Randomize() {
    RandomizeCell(true, false, 15, 4);
    Layout();
}

bool FunOval::MappingOf(const TFunStr& r, Mapping& m) {
    const float e = r.eccentricity;
    if (!(e >= 0.0f && e < 1.0f)) return false;
    m.width = float(r.block.Width());
    m.height = float(r.block.Height());
    m.xBand = r.xBandWidth;
    m.yBand = r.yBandWidth;
    m.minorRatio = std::sqrt(1.0f - e * e);
    m.horizontal = r.orientationLetter != 'V';
    m.split = r.block.SplitMode();
    float side = m.horizontal ? m.width : m.height;
    float band = float(r.block.BandWidth());
    m.levels = FunLevels();
    m.levels.Add(side / 2.0f);
    float sumMajor = m.horizontal ? m.xBand : m.yBand;
    float sumMinor = m.horizontal ? m.yBand : m.xBand;
    const float halfMajor = side / 2.0f, halfMinor = (m.horizontal ? m.height : m.width) / 2.0f;
    while (m.levels.Count() < FunLevels::kMaxLevels && sumMajor < halfMajor && sumMinor < halfMinor) {
        const float next = side - 2.0f * band;
        if (!(next > 0.0f)) break;
        const float nextBand = band * next / side;
        if (!m.levels.Add(next / 2.0f)) break;
        sumMajor += nextBand;
        sumMinor += nextBand * m.minorRatio;
        side = next;
        band = nextBand;
    }
    return true;
}

TShapeFrame::Point FunOval::Mapping::operator()(int column, int row, float dx, float dy) const {
    float x = float(column) + dx, y = float(row) + dy;
    const float cx = width / 2.0f, cy = height / 2.0f;
    if (x >= xBand && x < width - xBand && y >= yBand && y < height - yBand) {
        const float ax = x - cx, ay = y - cy;
        const float k = minorRatio;
        const float g =
            horizontal ? std::sqrt(ax * ax * k * k + ay * ay) / k : std::sqrt(ay * ay * k * k + ax * ax) / k;
        float mapped = 0.0f;
        if (levels.Map(g, mapped)) {
            if (g > 0.0f) {
                x = cx + ax * mapped / g;
                y = cy + ay * mapped / g;
            } else {
                y = cy - (horizontal ? mapped * k : mapped);
            }
        }
    }
    FunSplit::Fold(split, cx, cy, x, y);
    return {x, y};
}

void FunOval::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int w = record->block.Width(), h = record->block.Height();
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, w, h, FunSplit::TileAnchor(record->block.SplitMode()));
    if (!frame.Usable()) return;
    Mapping mapping;
    if (!MappingOf(*record, mapping) || mapping.levels.Count() < 2) {
        FillIdentity(frame, h, w);
        return;
    }
    frame.Fill(h, w, mapping);
    CommitBuild();
}

void FunOval::DrawOverlay(BrvImgUt::DibPainter& w) {
    FunOverlay::Draw(w, *this, FunOverlay::kOval);
    DrawOutsideNote(w);
}
