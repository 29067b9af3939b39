/*
 * Draws the sector lines of the 8-point star and supplies its fold when the base class builds the
 * tables.
 */
#include "shapes/kaleido/QuoTriStar8.h"

#include "engine/TQuoStr.h"
#include "platform/CheckedMath.h"

#include <cmath>

QuoTriStar8::QuoTriStar8(TEngine* engine, TEffView* view) : QuoTriStar(engine, view) {}

void QuoTriStar8::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int n = record->block.Width();
    // Where the 22.5- and 67.5-degree lines meet the other diagonal.
    const int e = TruncToInt(float(n) - (float(n) / float(std::sqrt(2.0)) + 0.5f));
    // e is close to n * (1 - 1 / sqrt(2)), so side 200 gives 58 and puts the green lines at 100
    // and 142.
    const int green[2] = {n / 2, n - e};
    DrawStarLines(w, record->originX, record->originY, n, record->block.SplitMode(), e, green, 2);
    DrawOutsideNotice(w);
}

void QuoTriStar8::FillTables(const TShapeFrame& frame, int side, int splitMode) {
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true, Fold(side, splitMode));
}
