#include "shapes/kaleido/QuoDiam.h"

#include "engine/TQuoStr.h"

QuoDiam::QuoDiam(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

int QuoDiam::PivotCode(int splitMode) {
    if (splitMode == 1 || splitMode == 3) return 8;
    if (splitMode == 2 || splitMode == 4) return 7;
    return 0;
}

void QuoDiam::Layout() {
    if (!record) return;
    const int side = LayoutSquare();
    const int half = side / 2;
    const int x = record->originX, y = record->originY;
    corners[0] = {x, y + half};
    corners[1] = {x + half, y};
    corners[2] = {x + side, y + half};
    corners[3] = {x + half, y + side};
    SetLatticeLetter('d');
}

void QuoDiam::Randomize() {
    RandomizeCell(false, false, 4);
}

void QuoDiam::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const TPoint left = corners[0], top = corners[1], right = corners[2], bottom = corners[3];
    const int mode = record->block.SplitMode();
    if (mode == 1 || mode == 3) {
        Line(w, kRed, top, bottom);
        const COLORREF leftSide = mode == 1 ? kYellow : kGreen;
        for (const COLORREF colour : {kYellow, kGreen}) {
            if (leftSide == colour) {
                Line(w, colour, top, left);
                Line(w, colour, left, bottom);
            } else {
                Line(w, colour, top, right);
                Line(w, colour, right, bottom);
            }
        }
    } else if (mode == 2 || mode == 4) {
        Line(w, kRed, left, right);
        const COLORREF upperSide = mode == 2 ? kYellow : kGreen;
        for (const COLORREF colour : {kYellow, kGreen}) {
            if (upperSide == colour) {
                Line(w, colour, left, top);
                Line(w, colour, top, right);
            } else {
                Line(w, colour, right, bottom);
                Line(w, colour, bottom, left);
            }
        }
    } else {
        Line(w, kYellow, left, top);
        Line(w, kYellow, top, right);
        Line(w, kYellow, right, bottom);
        Line(w, kYellow, bottom, left);
    }
    DrawOutsideNotice(w);
}

void QuoDiam::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    // Also a library record takes the pivot of its split mode.
    const Frame frame = BeginBuild(source, tableMode, antialias, side, side, -1, PivotCode(mode));
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false, Fold(side, mode));
    CommitBuild();
}
