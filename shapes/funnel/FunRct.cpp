/*
 * Fills a rectangle by folding each point for the split and then scaling it out from the centre
 * into the outer band. MappingOf builds two tables in step, one per axis, from the proportion that
 * Layout stored, so that value must be current before Build. The mapping picks the table of the
 * axis that governs the point. The guides walk the same shrinking bands, but move their outlines
 * by whole pixels.
 */
#include "shapes/funnel/FunRct.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/funnel/FunOverlay.h"
#include "shapes/funnel/FunSplit.h"

#include <cmath>

void FunRct::Layout() {
    if (!record) return;
    LayoutOrientedSides(88, 'r', [this](float longSide, float shortSide) {
        // The ratio is the shorter side over the longer, 0.5 for 200 by 100, whichever way the
        // rectangle lies.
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
    // The loop below reckons along the longer side only; these references send its results to the
    // right axis, so one loop serves both orientations.
    FunLevels& along = horizontal ? m.xLevels : m.yLevels;
    FunLevels& across = horizontal ? m.yLevels : m.xLevels;
    // If either first entry is refused, both tables are emptied, so that Build finds fewer than
    // two levels instead of one table without its partner.
    if (!along.Add(side / 2.0f) || !across.Add(q * side / 2.0f)) {
        m.xLevels = m.yLevels = FunLevels();
        return m;
    }
    float sumX = m.xBand, sumY = m.yBand;
    while (along.Count() < FunLevels::kMaxLevels && sumX < float(m.width / 2) && sumY < float(m.height / 2)) {
        const float next = side - 2.0f * band;
        const float nextBand = next > 0.0f ? band * next / side : 0.0f;
        // Both tables are asked before either is changed, which keeps them equally long, with
        // entry k describing the same rectangle in each. For 200 by 100 with band 20 the entries
        // run 100, 80, 64 along and 50, 40, 32 across. A side that is no longer positive is
        // refused here too.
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
    // The centre is a whole number, 50 for a width of 101, and matches the point where DrawGuides
    // puts the cut.
    const float cx = float(width / 2), cy = float(height / 2);
    // The fold comes before the levels, so the band test and the gauge below already see the
    // folded point.
    FunSplit::Fold(split, cx, cy, x, y);
    if (x >= xBand && x < float(width) - xBand && y >= yBand && y < float(height) - yBand) {
        const float fromCentreX = x - cx, fromCentreY = y - cy;
        // Scaling the x offset by height / width compares the point with the rectangle's
        // diagonals. In 200 by 100, the offset (72, 20) gives 36 >= 20, so x governs and g is 72.
        const bool alongX = std::fabs(fromCentreX) * float(height) / float(width) >= std::fabs(fromCentreY);
        const float g = alongX ? std::fabs(fromCentreX) : std::fabs(fromCentreY);
        float mapped = 0.0f;
        if ((alongX ? xLevels : yLevels).Map(g, mapped)) {
            // With x entries 100, 80, 64, a gauge of 72 lies halfway through level 1 and maps to
            // 90. The scale is then 1.25, and the offset (72, 20) becomes (90, 25), still on the
            // same ray.
            const float scale = g > 0.0f ? mapped / g : 0.0f;
            if (alongX) {
                x = fromCentreX < 0.0f ? cx - mapped : cx + mapped;
                // The exact centre passes the alongX test with g = 0: it moves right by mapped and
                // keeps its y, as there is no ray to scale.
                if (g > 0.0f) y = cy + fromCentreY * scale;
            } else {
                // No zero check is needed in this branch: it is reached only when the y offset is
                // greater than the scaled x offset, so g is positive.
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
                                         FunSplit::AnchorOf(record->block.SplitMode()));
    if (!frame.Usable()) return;
    const Mapping mapping = MappingOf(*record);
    FillLevels(frame, height, width, mapping.xLevels.Count() >= 2, mapping);
}

// The rectangle split as Build folds it, the inner rectangle where the outer
// band ends, and the nested rectangles inside it.
void FunRct::DrawGuides(BrvImgUt::DibPainter& w) {
    const int width = record->block.Width(), height = record->block.Height();
    FunOverlay::SplitRectangle(w, bounds, record->block.SplitMode(),
                               {bounds.left + width / 2, bounds.top + height / 2});
    FunOverlay::Rectangle(w, TOverlayPen::kYellow, InnerBounds());
    DrawNestedRectangles(w);
}

// The bands run along the longer side and, in the rectangle's proportion,
// across the shorter one; they stay fractional from level to level and
// each move is its band rounded, so the rectangles stay similar.
void FunRct::DrawNestedRectangles(BrvImgUt::DibPainter& w) const {
    const bool horizontal = record->orientationLetter != 'V';
    float s = float(horizontal ? record->block.Width() : record->block.Height());
    float b = float(record->block.BandWidth());
    // The walk starts from the corners held in points[2] and points[3], so its first move is
    // already the second band: 200 by 100 with band 20 moves by 16 and 8, then by 13 and 6 (12.8
    // and 6.4 rounded).
    float left = float(points[2].x), top = float(points[2].y);
    float right = float(points[3].x), bottom = float(points[3].y);
    for (int i = 0; i < FunLevels::kMaxLevels && s > 0.0f; ++i) {
        const float next = s - 2.0f * b;
        const float bandAlong = b * next / s, bandAcross = bandAlong * record->aspectRatio;
        const int moveX = TruncToInt((horizontal ? bandAlong : bandAcross) + 0.5f);
        const int moveY = TruncToInt((horizontal ? bandAcross : bandAlong) + 0.5f);
        left += float(moveX);
        right -= float(moveX);
        top += float(moveY);
        bottom -= float(moveY);
        // The test comes before drawing, so an outline that the moves have closed or turned inside
        // out ends the walk unseen.
        if (!(left < right && top < bottom)) break;
        if (next > 0.0f)
            FunOverlay::Rectangle(w, TOverlayPen::kBlue,
                                  {TruncToInt(left), TruncToInt(top), TruncToInt(right), TruncToInt(bottom)});
        // The unrounded side and band are passed on, so the rounding of one move does not alter
        // the size of later bands.
        s = next;
        b = bandAlong;
    }
}
