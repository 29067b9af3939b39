/*
 * Lays out an equilateral triangle from one stored width, and maps the samples of its cell through
 * the mirror polygons. SideOf and HeightOf are the common source of size for the layout, the
 * vertex scaling and the Build, which keeps polygons and triangle in step. A Build adds framing
 * polygons where there is room, prepares the lines, and lets Cell::Start fold samples into the
 * triangle before the search.
 */
#include "shapes/mirror/TMirEqTri.h"

#include "engine/MappingTables.h"
#include "engine/TMirStr.h"
#include "platform/CheckedMath.h"
#include "shapes/mirror/TMirPattern.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
// Framing polygons are only added to a record with room for all three.
constexpr int kFramingRoom = 8;
} // namespace

TMirEqTri::TMirEqTri(TEngine* engine, TEffView* view)
    : TMirObj(engine, view), sin60(float(std::sin(double(float(kPi / 3.0))))) {}

int TMirEqTri::SideOf(int width) {
    // An even side puts the apex on a whole pixel column: 51 becomes 50, and 15 becomes 20.
    const int side = std::max(width, kMinSide);
    return side - side % 2;
}

int TMirEqTri::HeightOf(int side) const {
    // Adding 0.5 before truncating rounds to the nearest pixel: side 100 gives 87.1, so 87.
    return TruncToInt(float(side) * sin60 + 0.5f);
}

void TMirEqTri::LayoutCustom() {
    if (!record) return;
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            // The width is tried first, and the picture's height decides if the triangle would be
            // too tall. A fit width of 400 needs height 346; in a picture 300 high the side
            // becomes trunc(300 / sin 60 + 0.5) = 346.
            int height = TruncToInt(float(FitWidth()) * sin60 + 0.5f);
            if (height > PictureHeight()) {
                side = TruncToInt(float(PictureHeight()) / sin60 + 0.5f);
            } else {
                side = TruncToInt(float(height) / sin60 + 0.5f);
            }
            record->block.SetWidth(side);
            record->block.SetHeight(side);
        }
        CentreIfRequested(side, HeightOf(side));
    }
    // Outside the branch, so a width changed since the first layout is corrected too.
    side = SideOf(side);
    record->block.SetWidth(side);
    triangleHeight = HeightOf(side);
    const std::int64_t left = record->originX, top = record->originY;
    corners[0] = {record->originX, ClampToInt32(top + triangleHeight)};
    corners[1] = {ClampToInt32(left + side / 2), record->originY};
    corners[2] = {ClampToInt32(left + side), ClampToInt32(top + triangleHeight)};
    // Repeats the first corner; the overlay's outline is drawn with a count of 3.
    corners[3] = corners[0];
    outside = OutsideTest(record->originX, record->originY, ClampToInt32(left + side),
                          ClampToInt32(top + triangleHeight));
}

void TMirEqTri::ScaleVertices() {
    if (!record) return;
    const int side = SideOf(record->block.Width());
    ScaleVerticesBox(float(side), float(HeightOf(side)), 2);
}

void TMirEqTri::AddVertex(int x, int y) {
    if (!record) return;
    const int side = SideOf(record->block.Width());
    AppendVertex(x, y, float(side), float(HeightOf(side)));
}

void TMirEqTri::LoadPattern() {
    if (!record) return;
    LayoutCustom();
    LoadPatternRows(MirEqTriPatterns, float(record->block.Width()), float(triangleHeight));
}

void TMirEqTri::DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {
    if (!record) return;
    PrepareOverlay(closeOpen);
    DrawOutline(w, 3);
    DrawPolygons(w);
    DrawOutsideNotice(w);
}

void TMirEqTri::AddPolygon(std::initializer_list<TPoint> points) {
    StartPolygon();
    // StartPolygon may leave no polygon open, and then currentPolygon must not be written to.
    if (!record->polygonOpen) return;
    record->polygons[record->currentPolygon].SetStyle(0);
    // Going through AddVertex stores these points in the same scaled form as the others, so
    // ScaleVertices treats them alike.
    for (const TPoint& point : points)
        AddVertex(point.x, point.y);
    ClosePolygon();
}

void TMirEqTri::AddFramingPolygons() {
    const int side = SideOf(record->block.Width());
    const int height = HeightOf(side);
    const std::int64_t left = record->originX, top = record->originY;
    // The first two points of each polygon below are the ends of one triangle side. With side 100
    // at (0, 0), the left one is (50, 0), (0, 87), (0, 0), the box corner beside the triangle.
    const TPoint bottomLeft{record->originX, ClampToInt32(top + height)};
    const TPoint apex{ClampToInt32(left + side / 2), record->originY};
    const TPoint bottomRight{ClampToInt32(left + side), ClampToInt32(top + height)};
    const TPoint topLeft{record->originX, record->originY};
    const TPoint topRight{ClampToInt32(left + side), record->originY};
    AddPolygon({apex, bottomLeft, topLeft});
    AddPolygon({apex, bottomRight, topRight});
    // The fourth point lies within the snapping distance of the first, so
    // the base polygon closes with three vertices.
    AddPolygon({bottomLeft,
                bottomRight,
                {bottomRight.x + 2, bottomRight.y + 2},
                {bottomLeft.x - 2, bottomLeft.y + 2}});
}

TMirEqTri::Cell::Cell(int side, int height, int tableWidth, bool split)
    : s_(float(side)), h_(float(height)), hs_(float(side / 2)), w_(float(tableWidth)), split_(split) {
    // Slopes of the left and right sides, as height gained per pixel of x. 1e8 stands in for a
    // vertical side and avoids dividing by zero.
    k1_ = hs_ <= 0.0f ? 1e8f : h_ / hs_;
    k2_ = hs_ == s_ ? 1e8f : h_ / (s_ - hs_);
    const double turn = double(float(-2.0 * kPi / 3.0));
    c_ = float(std::cos(turn));
    n_ = float(std::sin(turn));
}

TMirMapping::StartKind TMirEqTri::Cell::Start(int x, int y, float dx, float dy,
                                              TMirMapping::Point& start) const {
    float px = float(x) + dx;
    float py = float(y) + dy;
    // Height above the base, positive upward, so it can be compared directly with a side's slope
    // times the horizontal distance.
    const float u = h_ - py;
    bool inside = false;
    // R1 reflects across the right side, R2 across the left side, R3 turns
    // the extra half of a split cell about the bottom right corner.
    const auto r1 = [&] {
        const float w = s_ - px;
        start = {s_ - (w * c_ - u * n_), h_ + w * n_ + u * c_};
    };
    if (px <= hs_) {
        inside = px * k1_ >= u;
        // With side 100 and height 87, the point (10, 50) has u = 37 against 17.4 and lies
        // outside. The left side reflects it to about (27.0, 59.8), inside the triangle.
        if (!inside) start = {px * c_ - u * n_, h_ + px * n_ + u * c_};
    } else if (px <= s_) {
        inside = (s_ - px) * k2_ > u;
        if (!inside) r1();
    } else if ((px - s_) * k1_ < u) {
        r1();
    } else {
        start = {(px - w_) * c_ - py * n_, h_ + (px - w_) * n_ + py * c_};
    }
    if (inside) {
        start = {px, py};
        return TMirMapping::StartKind::Search;
    }
    // Without the split flag the start computed above goes unused, and the pixel keeps its own
    // position.
    return split_ ? TMirMapping::StartKind::Search : TMirMapping::StartKind::Fixed;
}

void TMirEqTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    KeepSoundPolygons();
    // An open polygon must be closed before AddFramingPolygons starts others.
    if (record->polygonOpen) ClosePolygon();
    DefaultPivot();
    const int side = SideOf(record->block.Width());
    const int height = HeightOf(side);
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, height, 'e');
    if (!frame.tables) return;
    // Added only once tables exist, so a refused Build leaves the record without them.
    // ScaleVertices and PrepareForMapping follow, so that they cover the new polygons as well.
    if (record->UsablePolygonCount() < kFramingRoom) AddFramingPolygons();
    ScaleVertices();
    PrepareForMapping();
    triangleHeight = height;
    MapAndCommit(frame, side, height,
                 Cell(side, height, frame.tables->Width(), record->block.SplitFlag() != 0));
}
