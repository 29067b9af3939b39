/*
 * Drives a kaleidoscope whose picture lies in the diamond joining the midpoints of a square cell's
 * sides. Layout leaves the four vertices in the order left, top, right, bottom, and DrawOverlay
 * relies on that order. Build needs only the side and split mode from the record, and Fold maps
 * each cell pixel back into the diamond. Without a record every step returns at once.
 */
#include "shapes/kaleido/QuoDiam.h"

#include "engine/TQuoStr.h"

QuoDiam::QuoDiam(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

int QuoDiam::PivotCode(int splitMode) {
    return TileAnchor::OfSplitCell(splitMode);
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
    // Modes 1 and 3 keep the left and right halves, modes 2 and 4 the upper and lower; the flag
    // says whether the first list is the half that Fold keeps.
    if (mode == 1 || mode == 3) {
        const Segment leftSide[] = {{top, left}, {left, bottom}};
        const Segment rightSide[] = {{top, right}, {right, bottom}};
        SplitOutline(w, top, bottom, mode == 1, leftSide, rightSide);
    } else if (mode == 2 || mode == 4) {
        const Segment upperSide[] = {{left, top}, {top, right}};
        const Segment lowerSide[] = {{right, bottom}, {bottom, left}};
        SplitOutline(w, left, right, mode == 2, upperSide, lowerSide);
    } else {
        DrawCornerOutline(w, 4);
    }
    DrawOutsideNotice(w);
}

void QuoDiam::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    // Also a library record takes the pivot of its split mode.
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, -1, PivotCode(mode));
    if (!frame.tables) return;
    // With side 100, corner pixel (10, 20) folds across the upper left edge to (30, 40); mode 3
    // then mirrors it to (70, 40).
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false, Fold(side, mode));
    CommitBuild();
}
