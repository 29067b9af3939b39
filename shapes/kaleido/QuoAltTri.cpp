#include "shapes/kaleido/QuoAltTri.h"

#include "engine/TQuoStr.h"

namespace {
using Segment = TOverlayPen::Segment;

// The overlay of a cell cut from the midpoint of its left side (fromFirst) or
// its right side to the far corners. A cut from the top or bottom midpoint is
// the same cell mirrored over its diagonal through the top left corner, so
// it draws these lines with the top right and bottom left corners swapped.
void CutOutline(BrvImgUt::DibPainter& w, bool fromFirst, TPoint topLeft, TPoint topRight, TPoint bottomRight,
                TPoint bottomLeft, TPoint leftMid, TPoint rightMid) {
    if (fromFirst) {
        const Segment yellow[] = {{leftMid, bottomLeft},
                                  {bottomLeft, bottomRight},
                                  {bottomRight, leftMid},
                                  {leftMid, topRight},
                                  {topRight, rightMid}};
        const Segment green[] = {{rightMid, bottomRight}, {topLeft, leftMid}, {topLeft, topRight}};
        TOverlayPen::SplitOutline(w, leftMid, rightMid, true, yellow, green);
    } else {
        const Segment yellow[] = {{topLeft, leftMid},
                                  {topLeft, rightMid},
                                  {rightMid, bottomRight},
                                  {bottomLeft, bottomRight},
                                  {bottomLeft, rightMid}};
        const Segment green[] = {{topRight, rightMid}, {topLeft, topRight}, {leftMid, bottomLeft}};
        TOverlayPen::SplitOutline(w, leftMid, rightMid, true, yellow, green);
    }
}
} // namespace

QuoAltTri::QuoAltTri(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoAltTri::Layout() {
    if (!record) return;
    LayoutRectangle(false);
}

void QuoAltTri::Randomize() {
    RandomizeCell(true, false, 4);
}

void QuoAltTri::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const TPoint topLeft = corners[0], topRight = corners[1], bottomRight = corners[2],
                 bottomLeft = corners[3];
    const int mx = topLeft.x + record->block.Width() / 2;
    const int my = topLeft.y + record->block.Height() / 2;
    const TPoint leftMid = {topLeft.x, my}, rightMid = {topRight.x, my};
    const TPoint topMid = {mx, topLeft.y}, bottomMid = {mx, bottomLeft.y};
    const int mode = record->block.SplitMode();
    if (mode == 1 || mode == 2) {
        CutOutline(w, mode == 1, topLeft, topRight, bottomRight, bottomLeft, leftMid, rightMid);
    } else if (mode == 3 || mode == 4) {
        CutOutline(w, mode == 3, topLeft, bottomLeft, bottomRight, topRight, topMid, bottomMid);
    } else {
        DrawCornerOutline(w, 4);
    }
    DrawOutsideNotice(w);
}

void QuoAltTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, width, height, TileAnchor::kTopLeft, -1);
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true,
                       Fold(width, height, record->block.SplitMode()));
    CommitBuild();
}
