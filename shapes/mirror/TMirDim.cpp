/*
 * Lays out a diamond touching the middle of each side of a square box, and builds its mirror
 * mapping. Stored vertices, new vertices and pattern rows are all scaled against the record's
 * width in both directions, so the box has to stay square. During a Build, Cell::Start uses
 * FoldPixel to choose where the polygon search of a sample begins.
 */
#include "shapes/mirror/TMirDim.h"

#include "engine/TMirStr.h"
#include "shapes/mirror/TMirPattern.h"

TMirDim::TMirDim(TEngine* engine, TEffView* view) : TMirObj(engine, view) {}

void TMirDim::LayoutCustom() {
    if (!record) return;
    const int side = LayoutSquare();
    const int half = side / 2;
    const int left = record->originX, top = record->originY;
    // Clockwise from the left tip: side 100 at (10, 20) gives (10, 70), (60, 20), (110, 70) and
    // (60, 120). The 64-bit sums are clamped, so a far origin cannot wrap.
    corners[0] = {left, ClampToInt32(std::int64_t(top) + half)};
    corners[1] = {ClampToInt32(std::int64_t(left) + half), top};
    corners[2] = {ClampToInt32(std::int64_t(left) + side), ClampToInt32(std::int64_t(top) + half)};
    corners[3] = {ClampToInt32(std::int64_t(left) + half), ClampToInt32(std::int64_t(top) + side)};
}

void TMirDim::ScaleVertices() {
    if (!record) return;
    const float side = float(record->block.Width());
    ScaleVerticesBox(side, side, 1);
}

void TMirDim::AddVertex(int x, int y) {
    if (!record) return;
    const float side = float(record->block.Width());
    AppendVertex(x, y, side, side);
}

void TMirDim::LoadPattern() {
    if (!record) return;
    // The layout comes first, so the rows are scaled to the width it leaves in the record.
    LayoutCustom();
    const float side = float(record->block.Width());
    LoadPatternRows(MirDimPatterns, side, side);
}

void TMirDim::DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {
    if (!record) return;
    PrepareOverlay(closeOpen);
    DrawOutline(w, 4);
    DrawPolygons(w);
    DrawOutsideNotice(w);
}

bool TMirDim::FoldPixel(int side, int x, int y, int& foldedX, int& foldedY) {
    // Each quadrant tests one slanted side and swaps the axes to reflect across it. With side 20,
    // pixel (2, 3) fails 2 >= 7 and folds to (7, 8).
    const int c = side / 2;
    const bool right = x > c;
    const bool bottom = y > c;
    bool inside = false;
    if (!right && !bottom) {
        inside = x >= c - y;
        foldedX = c - y;
        foldedY = c - x;
    } else if (right && !bottom) {
        inside = side - x > c - y;
        foldedX = y - c + side;
        foldedY = x - c;
    } else if (right) {
        inside = x - c < side - y;
        foldedX = c - y + side;
        foldedY = c - x + side;
    } else {
        inside = x >= y - c;
        foldedX = y - c + 1;
        foldedY = x - c + side;
    }
    // The branches above write the reflected pixel even for one inside, so its own position is put
    // back here.
    if (inside) {
        foldedX = x;
        foldedY = y;
    }
    return inside;
}

TMirMapping::StartKind TMirDim::Cell::Start(int x, int y, float dx, float dy,
                                            TMirMapping::Point& start) const {
    int fx = x, fy = y;
    // FoldPixel must stay on the left of the &&: a split cell also needs the folded position it
    // writes.
    if (!FoldPixel(side_, x, y, fx, fy) && !split_) return TMirMapping::StartKind::Fixed;
    start = {float(fx) + dx, float(fy) + dy};
    return TMirMapping::StartKind::Search;
}

void TMirDim::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    KeepSoundPolygons();
    if (record->polygonOpen) ClosePolygon();
    // Closing and scaling change the record before BeginBuild, so they hold even when no tables
    // come back.
    ScaleVertices();
    const int side = record->block.Width();
    DefaultPivot();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, 'd');
    if (!frame.tables) return;
    PrepareForMapping();
    MapAndCommit(frame, side, side, Cell(side, record->block.SplitFlag() != 0));
}
