/*
 * Mirrors polygons inside one right-angled half of a square cell and deals with the pixels of the
 * other half. The orientation selects the lattice letter, the outline, the framing polygon and the
 * diagonal test, so these switches must keep describing the same triangle. Build completes the
 * polygon list, scales it and maps, while Cell decides for each pixel whether it is searched or
 * left fixed.
 */
#include "shapes/mirror/TMirTri.h"

#include "engine/TMirStr.h"
#include "shapes/mirror/TMirPattern.h"

namespace {
enum Corner { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };
} // namespace

TMirTri::TMirTri(TEngine* engine, TEffView* view) : TMirObj(engine, view) {}

char TMirTri::LatticeFor(int orientation) {
    switch (orientation) {
    case 1:
        return 'w';
    case 2:
        return 't';
    case 3:
        return 'u';
    default:
        return 'v';
    }
}

void TMirTri::LayoutCustom() {
    if (!record) return;
    const int side = LayoutSquare();
    // The triangle's own corner of the square must show too.
    const std::int64_t cx = std::int64_t(record->originX) + side / 2;
    const std::int64_t cy = std::int64_t(record->originY) + side / 2;
    const int width = OutputWidth(), height = OutputHeight();
    // These tests can only raise the flag that LayoutSquare has set, not clear it. With originX
    // -40 and side 100, cx is 10, and 10 - 20 < 0 marks orientation 0 as outside.
    switch (record->orientation) {
    case 0:
        if (cx - 20 < 0 || cy - 20 < 0) outside = true;
        break;
    case 1:
        if (cx + 86 > width || cy - 20 < 0) outside = true;
        break;
    case 2:
        if (cx + 86 > width || cy + 44 > height) outside = true;
        break;
    case 3:
        if (cx - 20 < 0 || cy + 44 > height) outside = true;
        break;
    default:
        break;
    }
}

void TMirTri::ScaleVertices() {
    if (!record) return;
    const float side = float(record->block.Width());
    ScaleVerticesBox(side, side, 2);
    latticeLetter = LatticeFor(record->orientation);
}

void TMirTri::AddVertex(int x, int y) {
    if (!record) return;
    const float side = float(record->block.Width());
    AppendVertex(x, y, side, side);
}

void TMirTri::LoadPattern() {
    if (!record) return;
    LayoutCustom();
    const float side = float(record->block.Width());
    LoadPatternRows(MirTriPatterns, side, side);
}

void TMirTri::DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {
    if (!record) return;
    PrepareOverlay(closeOpen);
    const TPoint tl = corners[kTopLeft], tr = corners[kTopRight];
    const TPoint br = corners[kBottomRight], bl = corners[kBottomLeft];
    switch (record->orientation) {
    case 1:
        Line(w, kYellow, tl, tr);
        Line(w, kYellow, tr, br);
        Line(w, kYellow, br, tl);
        break;
    case 2:
        Line(w, kYellow, tr, br);
        Line(w, kYellow, br, bl);
        Line(w, kYellow, bl, tr);
        break;
    case 3:
        Line(w, kYellow, tl, br);
        Line(w, kYellow, br, bl);
        Line(w, kYellow, bl, tl);
        break;
    default:
        Line(w, kYellow, tl, tr);
        Line(w, kYellow, tr, bl);
        Line(w, kYellow, bl, tl);
        break;
    }
    DrawPolygons(w);
    DrawOutsideNotice(w);
}

void TMirTri::AddFramingPolygon() {
    StartPolygon();
    // StartPolygon may leave no polygon open, and then there is nothing for the style and vertices
    // to go into.
    if (!record->polygonOpen) return;
    record->polygons[record->currentPolygon].SetStyle(0);
    const int side = record->block.Width();
    SetSquareCorners(side);
    const TPoint tl = corners[kTopLeft], tr = corners[kTopRight];
    const TPoint br = corners[kBottomRight], bl = corners[kBottomLeft];
    // The hypotenuse's two ends, then the far corner of the other half.
    TPoint points[3];
    // Edge 1 of a polygon is its mirror line, so the hypotenuse has to come first; the third point
    // fixes which side gets reflected. For orientation 0 and side 100 the points are (100, 0), (0,
    // 100) and (100, 100) relative to the box.
    switch (record->orientation) {
    case 1:
        points[0] = tl, points[1] = br, points[2] = bl;
        break;
    case 2:
        points[0] = tr, points[1] = bl, points[2] = tl;
        break;
    case 3:
        points[0] = tl, points[1] = br, points[2] = tr;
        break;
    default:
        points[0] = tr, points[1] = bl, points[2] = br;
        break;
    }
    for (const TPoint& point : points)
        AddVertex(point.x, point.y);
    ClosePolygon();
}

// The diagonal decides what is inside, and an outside pixel is reflected across it. For
// orientation 0 and side 100, pixel (70, 60) has the sum 130 and folds to (100 - 60 - 1, 100 - 70
// - 1) = (39, 29). Pixels with x = y count as outside for orientations 1 and 3: 3 folds them onto
// themselves, 1 moves them one column right.
bool TMirTri::FoldPixel(int side, int orientation, int x, int y, int& foldedX, int& foldedY) {
    bool inside = false;
    switch (orientation) {
    case 1:
        inside = x > y;
        foldedX = y + 1;
        foldedY = x;
        break;
    case 2:
        inside = x + y > side;
        foldedX = side - y;
        foldedY = side - x;
        break;
    case 3:
        inside = y > x;
        foldedX = y;
        foldedY = x;
        break;
    default:
        inside = x + y < side;
        foldedX = side - y - 1;
        foldedY = side - x - 1;
        break;
    }
    if (inside) {
        foldedX = x;
        foldedY = y;
    }
    return inside;
}

TMirMapping::StartKind TMirTri::Cell::Start(int x, int y, float dx, float dy,
                                            TMirMapping::Point& start) const {
    int fx = x, fy = y;
    // FoldPixel stands first in the condition because it also fills fx and fy, which a split cell
    // needs for outside pixels. Without the split flag such a pixel is Fixed and start is not
    // written.
    if (!FoldPixel(side_, orientation_, x, y, fx, fy) && !split_) return TMirMapping::StartKind::Fixed;
    start = {float(fx) + dx, float(fy) + dy};
    return TMirMapping::StartKind::Search;
}

void TMirTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    KeepSoundPolygons();
    if (record->polygonOpen) ClosePolygon();
    DefaultPivot();
    latticeLetter = LatticeFor(record->orientation);
    // Closing the open polygon comes first so the framing one gets its own entry, and
    // ScaleVertices comes after so that it too receives cell pixels.
    if (record->UsablePolygonCount() < kPolygons) AddFramingPolygon();
    ScaleVertices();
    const int side = record->block.Width();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, latticeLetter);
    if (!frame.tables) return;
    PrepareForMapping();
    MapAndCommit(frame, side, side, Cell(side, record->orientation, record->block.SplitFlag() != 0));
}
