#include "shapes/kaleido/QuoTriStar8.h"

#include "engine/TQuoStr.h"
#include "platform/CheckedMath.h"

#include <cmath>

QuoTriStar8::QuoTriStar8(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

char QuoTriStar8::LetterOf(int splitMode) {
    switch (splitMode) {
    case 2: return 'u';
    case 3: return 'v';
    case 4: return 'w';
    default: return 't';
    }
}

int QuoTriStar8::PivotCode(int splitMode) { return splitMode == 1 || splitMode == 3 ? 0 : 2; }

void QuoTriStar8::Layout() {
    if (!record) return;
    SetSquareCorners(LayoutSquare());
    SetLatticeLetter(LetterOf(record->block.SplitMode()));
}

void QuoTriStar8::Randomize() { RandomizeCell(false, false, 4); }

void QuoTriStar8::DrawStarLines(BrvImgUt::DibPainter& w, int x0, int y0, int side, int splitMode, int redT,
                                const int* greenT, int greenCount) {
    const int n = side;
    const TPoint topLeft = {x0, y0}, topRight = {x0 + n, y0}, bottomRight = {x0 + n, y0 + n},
                 bottomLeft = {x0, y0 + n};
    // The star's corner, the ends of the opposite diagonal, and the point at
    // distance t along that diagonal.
    TPoint corner, diagonalFrom, diagonalTo;
    TPoint (*along)(int, int, int, int);
    switch (FoldMode(splitMode)) {
    case 1:
        corner = bottomRight, diagonalFrom = bottomLeft, diagonalTo = topRight;
        along = [](int x, int y, int s, int t) { return TPoint{x + t, y + s - t}; };
        break;
    case 2:
        corner = bottomLeft, diagonalFrom = topLeft, diagonalTo = bottomRight;
        along = [](int x, int y, int s, int t) { return TPoint{x + t, y + t}; };
        break;
    case 3:
        corner = topLeft, diagonalFrom = bottomLeft, diagonalTo = topRight;
        along = [](int x, int y, int s, int t) { return TPoint{x + s - t, y + t}; };
        break;
    default:
        corner = topRight, diagonalFrom = topLeft, diagonalTo = bottomRight;
        along = [](int x, int y, int s, int t) { return TPoint{x + s - t, y + s - t}; };
        break;
    }
    Line(w, kRed, along(x0, y0, n, redT), corner);
    Line(w, kYellow, diagonalFrom, diagonalTo);
    Line(w, kYellow, diagonalTo, corner);
    Line(w, kYellow, corner, diagonalFrom);
    for (int i = 0; i < greenCount; ++i) Line(w, kGreen, along(x0, y0, n, greenT[i]), corner);
}

void QuoTriStar8::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int n = record->block.Width();
    // Where the 22.5- and 67.5-degree lines meet the other diagonal.
    const int e = TruncToInt(float(n) - (float(n) / float(std::sqrt(2.0)) + 0.5f));
    const int green[2] = {n / 2, n - e};
    DrawStarLines(w, record->originX, record->originY, n, record->block.SplitMode(), e, green, 2);
    DrawOutsideNotice(w);
}

void QuoTriStar8::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    const Frame frame = BeginBuild(source, tableMode, antialias, side, side, -1, PivotCode(mode));
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true, Fold(side, mode));
    CommitBuild();
}
