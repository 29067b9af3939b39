#include "shapes/kaleido/QuoAltTri.h"

#include "engine/TQuoStr.h"

#include <algorithm>

QuoAltTri::QuoAltTri(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoAltTri::Layout() {
    if (!record) return;
    int width = record->block.Width();
    int height = record->block.Height();
    bool fit = false;
    if (BeginLayout(fit)) {
        if (fit) {
            width = FitWidth();
            height = FitHeight();
        }
        width = std::max(width, 20);
        height = std::max(height, 20);
        CentreIfRequested(width, height);
    }
    width = std::max(width, 20);
    height = std::max(height, 20);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    const int x = record->originX, y = record->originY;
    corners[0] = {x, y};
    corners[1] = {x + width, y};
    corners[2] = {x + width, y + height};
    corners[3] = {x, y + height};
    UpdateOutside(width, height);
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
    switch (record->block.SplitMode()) {
    case 1:
        Line(w, kRed, leftMid, rightMid);
        Line(w, kYellow, leftMid, bottomLeft);
        Line(w, kYellow, bottomLeft, bottomRight);
        Line(w, kYellow, bottomRight, leftMid);
        Line(w, kYellow, leftMid, topRight);
        Line(w, kYellow, topRight, rightMid);
        Line(w, kGreen, rightMid, bottomRight);
        Line(w, kGreen, topLeft, leftMid);
        Line(w, kGreen, topLeft, topRight);
        break;
    case 2:
        Line(w, kRed, leftMid, rightMid);
        Line(w, kYellow, topLeft, leftMid);
        Line(w, kYellow, topLeft, rightMid);
        Line(w, kYellow, rightMid, bottomRight);
        Line(w, kYellow, bottomLeft, bottomRight);
        Line(w, kYellow, bottomLeft, rightMid);
        Line(w, kGreen, topRight, rightMid);
        Line(w, kGreen, topLeft, topRight);
        Line(w, kGreen, leftMid, bottomLeft);
        break;
    case 3:
        Line(w, kRed, topMid, bottomMid);
        Line(w, kYellow, topMid, topRight);
        Line(w, kYellow, topRight, bottomRight);
        Line(w, kYellow, bottomRight, topMid);
        Line(w, kYellow, topMid, bottomLeft);
        Line(w, kYellow, bottomLeft, bottomMid);
        Line(w, kGreen, bottomMid, bottomRight);
        Line(w, kGreen, topLeft, topMid);
        Line(w, kGreen, topLeft, bottomLeft);
        break;
    case 4:
        Line(w, kRed, topMid, bottomMid);
        Line(w, kYellow, topLeft, topMid);
        Line(w, kYellow, topLeft, bottomMid);
        Line(w, kYellow, bottomMid, bottomRight);
        Line(w, kYellow, topRight, bottomRight);
        Line(w, kYellow, topRight, bottomMid);
        Line(w, kGreen, bottomLeft, bottomMid);
        Line(w, kGreen, topLeft, bottomLeft);
        Line(w, kGreen, topMid, topRight);
        break;
    default:
        Line(w, kYellow, topLeft, topRight);
        Line(w, kYellow, topRight, bottomRight);
        Line(w, kYellow, bottomRight, bottomLeft);
        Line(w, kYellow, bottomLeft, topLeft);
        break;
    }
    DrawOutsideNotice(w);
}

void QuoAltTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const Frame frame = BeginBuild(source, tableMode, antialias, width, height, 1, -1);
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, true,
                       Fold(width, height, record->block.SplitMode()));
    CommitBuild();
}
