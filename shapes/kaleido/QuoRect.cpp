/*
 * Handles a rectangular cell that is repeated whole or has one half mirrored onto the other.
 * Layout sets the corners clockwise from the top left, as DrawOverlay reads them. Build takes the
 * size and split mode from the record and commits only after Fold has filled the tables; when
 * BeginBuild yields no tables it stops before that.
 */
#include "shapes/kaleido/QuoRect.h"

#include "engine/TQuoStr.h"

QuoRect::QuoRect(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoRect::Layout() {
    if (!record) return;
    LayoutRectangle(true);
}

void QuoRect::Randomize() {
    RandomizeCell(true, false, 4);
}

void QuoRect::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const TPoint topLeft = corners[0], topRight = corners[1], bottomRight = corners[2],
                 bottomLeft = corners[3];
    const int mode = record->block.SplitMode();
    // The odd modes split at the middle column: 1 keeps the left half, 3 the right. At width 100,
    // mode 1 sends column 70 to 30, while column 50 stays put.
    if (mode == 1 || mode == 3) {
        const int mx = topLeft.x + record->block.Width() / 2;
        const TPoint top = {mx, topLeft.y}, bottom = {mx, bottomLeft.y};
        const Segment left[] = {{topLeft, top}, {topLeft, bottomLeft}, {bottomLeft, bottom}};
        const Segment right[] = {{top, topRight}, {topRight, bottomRight}, {bottom, bottomRight}};
        SplitOutline(w, top, bottom, mode == 1, left, right);
    } else if (mode == 2 || mode == 4) {
        // The same halving as in Fold, so the drawn axis lies on the row it mirrors about. Mode 2
        // keeps the upper half, mode 4 the lower.
        const int my = topLeft.y + record->block.Height() / 2;
        const TPoint left = {topLeft.x, my}, right = {topRight.x, my};
        const Segment upper[] = {{topLeft, topRight}, {topLeft, left}, {topRight, right}};
        const Segment lower[] = {{bottomLeft, bottomRight}, {left, bottomLeft}, {right, bottomRight}};
        SplitOutline(w, left, right, mode == 2, upper, lower);
    } else {
        DrawCornerOutline(w, 4);
    }
    DrawOutsideNotice(w);
}

void QuoRect::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, width, height, TileAnchor::kBottomRight, -1);
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false,
                       Fold(width, height, record->block.SplitMode()));
    CommitBuild();
}
