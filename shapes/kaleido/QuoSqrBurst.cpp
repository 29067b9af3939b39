/*
 * Draws and builds a square cell whose wedges spread from one corner, chosen by the split mode.
 * Layout must set the corners before DrawOverlay uses them, while Build reads the side and mode
 * from the record. PivotCode and the overlay each pick the corner by mode, so their cases must
 * stay in step.
 */
#include "shapes/kaleido/QuoSqrBurst.h"

#include "engine/TQuoStr.h"
#include "platform/CheckedMath.h"

#include <cmath>

QuoSqrBurst::QuoSqrBurst(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

int QuoSqrBurst::PivotCode(int splitMode) {
    // The corner the burst comes from.
    switch (splitMode) {
    case 1:
        return TileAnchor::kBottomRight;
    case 2:
        return TileAnchor::kBottomLeft;
    case 3:
        return TileAnchor::kTopLeft;
    // Mode 4 and an unsplit record both land here, as they do in the overlay's switch.
    default:
        return TileAnchor::kTopRight;
    }
}

void QuoSqrBurst::Layout() {
    if (!record) return;
    SetSquareCorners(LayoutSquare());
}

void QuoSqrBurst::Randomize() {
    RandomizeCell(false, false, 4);
}

void QuoSqrBurst::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int side = record->block.Width();
    // How far along the opposite side a line at 22.5 degrees to an edge ends: 41 for side 100.
    // Such lines halve the 45 degrees between the diagonal and an edge.
    const int d = TruncToInt(std::tan(0.39269908169872414) * side + 0.5);
    const int x0 = record->originX, y0 = record->originY;
    const TPoint topLeft = corners[0], topRight = corners[1], bottomRight = corners[2],
                 bottomLeft = corners[3];
    DrawCornerOutline(w, 4);
    switch (record->block.SplitMode()) {
    case 1:
        // The two red lines bound one wedge beside the diagonal, and the green line halves the
        // angle on the diagonal's other side. Each following case is this figure turned a further
        // quarter clockwise.
        Line(w, kRed, topLeft, bottomRight);
        Line(w, kRed, bottomRight, {x0 + side - d, y0});
        Line(w, kGreen, {x0, y0 + side - d}, bottomRight);
        break;
    case 2:
        Line(w, kRed, topRight, bottomLeft);
        Line(w, kRed, bottomLeft, {x0 + side, y0 + side - d});
        Line(w, kGreen, {x0 + d, y0}, bottomLeft);
        break;
    case 3:
        Line(w, kRed, topLeft, bottomRight);
        Line(w, kRed, topLeft, {x0 + d, y0 + side});
        Line(w, kGreen, {x0 + side, y0 + d}, topLeft);
        break;
    default:
        Line(w, kRed, topRight, bottomLeft);
        Line(w, kRed, topRight, {x0, y0 + d});
        Line(w, kGreen, {x0 + side - d, y0 + side}, topRight);
        break;
    }
    DrawOutsideNotice(w);
}

void QuoSqrBurst::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const int mode = record->block.SplitMode();
    // The pivot is the corner the overlay's lines meet in, so picture and guides share one centre.
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, -1, PivotCode(mode));
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true, Fold(side, mode));
    CommitBuild();
}
