#include "shapes/kaleido/QuoTriStar12.h"

#include "engine/TQuoStr.h"
#include "platform/CheckedMath.h"

#include <cmath>

QuoTriStar12::QuoTriStar12(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoTriStar12::Layout() {
    if (!record) return;
    SetSquareCorners(LayoutSquare());
    SetLatticeLetter(QuoTriStar8::LetterOf(record->block.SplitMode()));
}

void QuoTriStar12::Randomize() {
    RandomizeCell(false, false, 4);
}

void QuoTriStar12::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int n = record->block.Width();
    const float t1 = float(std::tan(double(float(0.26179938779914941))));
    const float t2 = float(std::tan(double(float(0.52359877559829882))));
    // Where the 15- and 75-degree, and the 30- and 60-degree lines meet the
    // other diagonal.
    const int a = TruncToInt(float(n) * t1 / (1.0f + t1) + 0.5f);
    const int b = TruncToInt(float(n) * t2 / (1.0f + t2) + 0.5f);
    const int green[4] = {b, n / 2, n - b, n - a};
    QuoTriStar8::DrawStarLines(w, record->originX, record->originY, n, record->block.SplitMode(), a, green,
                               4);
    DrawOutsideNotice(w);
}

void QuoTriStar12::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    const Frame frame =
        BeginBuild(source, tableMode, antialias, side, side, -1, QuoTriStar8::PivotCode(mode));
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true, Fold(side, mode));
    CommitBuild();
}
