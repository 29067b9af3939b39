/*
 * Draws the sector lines of the 12-point star and supplies its fold when the base class builds the
 * tables.
 */
#include "shapes/kaleido/QuoTriStar12.h"

#include "engine/TQuoStr.h"
#include "platform/CheckedMath.h"

#include <cmath>

QuoTriStar12::QuoTriStar12(TEngine* engine, TEffView* view) : QuoTriStar(engine, view) {}

void QuoTriStar12::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int n = record->block.Width();
    const float t1 = float(std::tan(double(float(0.26179938779914941))));
    const float t2 = float(std::tan(double(float(0.52359877559829882))));
    // Where the 15- and 75-degree, and the 30- and 60-degree lines meet the
    // other diagonal.
    const int a = TruncToInt(float(n) * t1 / (1.0f + t1) + 0.5f);
    // A line of slope t through the corner meets the diagonal at n * t / (1 + t) from its end:
    // side 200 gives a = 42 and b = 73.
    const int b = TruncToInt(float(n) * t2 / (1.0f + t2) + 0.5f);
    const int green[4] = {b, n / 2, n - b, n - a};
    DrawStarLines(w, record->originX, record->originY, n, record->block.SplitMode(), a, green, 4);
    DrawOutsideNotice(w);
}

void QuoTriStar12::FillTables(const TShapeFrame& frame, int side, int splitMode) {
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true, Fold(side, splitMode));
}
