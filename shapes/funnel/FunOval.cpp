/*
 * Fills an ellipse by carrying each point of an inner level along its ray from the centre into the
 * outer band, then folding it for the split. Layout stores the eccentricity and MappingOf turns it
 * back into the axis ratio, so the stored value must be current before Build. Levels are measured
 * along the major axis whichever way the oval lies, and the ratio converts them to the minor one.
 */
#include "shapes/funnel/FunOval.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunOval::Layout() {
    if (!record) return;
    LayoutOrientedSides(86, 'o', [this](float longSide, float shortSide) {
        record->eccentricity = std::sqrt(longSide * longSide - shortSide * shortSide) / longSide;
        const float e = record->eccentricity;
        // This equals shortSide / longSide: sides 100 and 80 give e = 0.6 and a ratio of 0.8.
        return std::sqrt(1.0f - e * e);
    });
}

void FunOval::Randomize() {
    RandomizeCell(true, false, 15, 4);
    Layout();
}

bool FunOval::MappingOf(const TFunStr& r, Mapping& m) {
    const float e = r.eccentricity;
    // The negated test rejects NaN as well. At e = 1 the minor ratio would be 0, and the gauge is
    // divided by it.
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
    // Bands are summed on both axes, and the table ends once either sum reaches its half axis. A
    // major side of 100 with band 10 gives the entries 50, 40, 32 and so on.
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
        const float fromCentreX = x - cx, fromCentreY = y - cy;
        const float k = minorRatio;
        // Dividing by k puts the minor offset in major-axis units, so g compares directly with the
        // table: in a horizontal oval with k = 0.8, the offset (0, 40) has g = 50.
        const float g = horizontal
                            ? std::sqrt(fromCentreX * fromCentreX * k * k + fromCentreY * fromCentreY) / k
                            : std::sqrt(fromCentreY * fromCentreY * k * k + fromCentreX * fromCentreX) / k;
        float mapped = 0.0f;
        if (levels.Map(g, mapped)) {
            if (g > 0.0f) {
                x = cx + fromCentreX * mapped / g;
                y = cy + fromCentreY * mapped / g;
            } else {
                // The exact centre has no ray to follow, so it goes straight up. mapped is a
                // major-axis length, hence the factor k when the vertical axis is the minor one.
                y = cy - (horizontal ? mapped * k : mapped);
            }
        }
    }
    // Folding comes last, so it acts on the carried position and also on points that the levels
    // left in place.
    FunSplit::Fold(split, cx, cy, x, y);
    return {x, y};
}

void FunOval::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, width, height,
                                         FunSplit::AnchorOf(record->block.SplitMode()));
    if (!frame.Usable()) return;
    Mapping mapping;
    // When MappingOf fails, the count is not read and the mapping counts as having no levels. Map
    // needs two entries, because the outer band lies between entries 0 and 1.
    const bool hasLevels = MappingOf(*record, mapping) && mapping.levels.Count() >= 2;
    FillLevels(frame, height, width, hasLevels, mapping);
}

// The ellipse split as Build folds it, the inner ellipse where the outer
// band ends, and the nested ellipses inside it, each moved inward alike on
// all four sides by the band of the width, whichever way the oval lies.
void FunOval::DrawGuides(BrvImgUt::DibPainter& w) {
    const int width = record->block.Width(), height = record->block.Height();
    FunOverlay::SplitEllipse(w, bounds, record->block.SplitMode(),
                             {bounds.left + width / 2, bounds.top + height / 2});
    TOverlayPen::Ellipse(w, TOverlayPen::kYellow, InnerBounds());
    FunOverlay::NestedBoxes(w, &TOverlayPen::Ellipse, InnerBounds(), width, record->block.BandWidth());
}
