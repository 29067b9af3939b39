#include "shapes/kaleido/QuoRtTri.h"

#include "engine/TQuoStr.h"

QuoRtTri::QuoRtTri(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoRtTri::Layout() {
    if (!record) return;
    const int side = LayoutSquare();
    const int x = record->originX, y = record->originY;
    corners[0] = {x, y + side};
    corners[1] = {x + side, y + side};
    corners[2] = {x + side, y};
    SetLatticeLetter('t');
}

void QuoRtTri::Randomize() {
    RandomizeCell(false, false, 2);
}

void QuoRtTri::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int side = record->block.Width();
    const TPoint bottomLeft = corners[0], rightAngle = corners[1], topRight = corners[2];
    const TPoint middle = {record->originX + side / 2, record->originY + side - side / 2};
    const int mode = record->block.SplitMode();
    if (mode <= 0) {
        Line(w, kYellow, bottomLeft, rightAngle);
        Line(w, kYellow, rightAngle, topRight);
        Line(w, kYellow, topRight, bottomLeft);
    } else {
        Line(w, kRed, rightAngle, middle);
        const COLORREF bottomHalf = mode == 1 ? kYellow : kGreen;
        const COLORREF rightHalf = mode == 1 ? kGreen : kYellow;
        for (const COLORREF colour : {kYellow, kGreen}) {
            if (bottomHalf == colour) {
                Line(w, colour, bottomLeft, rightAngle);
                Line(w, colour, middle, bottomLeft);
            }
            if (rightHalf == colour) {
                Line(w, colour, rightAngle, topRight);
                Line(w, colour, middle, topRight);
            }
        }
    }
    DrawOutsideNotice(w);
}

void QuoRtTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    const Frame frame = BeginBuild(source, tableMode, antialias, side, side, mode == 0 ? 2 : 0, -1);
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false, Fold(side, mode));
    CommitBuild();
}
