/*
 * Works on the half of a square cell below its anti-diagonal. Layout stores the triangle as bottom
 * left, right angle, top right, and DrawOverlay depends on that order. Build spans the whole
 * square, since Fold brings the other half in across the hypotenuse.
 */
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
    // Subtracting the half keeps the point on the hypotenuse for an odd side too: side 25 gives
    // offsets 12 and 13, which add up to 25.
    const TPoint middle = {record->originX + side / 2, record->originY + side - side / 2};
    const int mode = record->block.SplitMode();
    if (mode <= 0) {
        DrawCornerOutline(w, 3);
    } else {
        // Mode 1 keeps this half, where x is at most y; higher modes keep the other.
        const Segment bottomHalf[] = {{bottomLeft, rightAngle}, {middle, bottomLeft}};
        const Segment rightHalf[] = {{rightAngle, topRight}, {middle, topRight}};
        SplitOutline(w, rightAngle, middle, mode == 1, bottomHalf, rightHalf);
    }
    DrawOutsideNotice(w);
}

void QuoRtTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side,
                                         mode == 0 ? TileAnchor::kBottomLeft : TileAnchor::kBottomRight, -1);
    if (!frame.tables) return;
    // With side 100, pixel (10, 20) reflects to (80, 90); mode 2 then swaps it to (90, 80).
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false, Fold(side, mode));
    CommitBuild();
}
