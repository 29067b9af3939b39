/*
 * Maps a square cell as seen in a spherical mirror. Layout turns the record's width and curvature
 * into a bulge and a sphere radius, and Build makes the sample mapping from them. Build reads the
 * radius from the record, so a layout has to come before it; DrawOverlay also needs the halfSide
 * that Layout leaves in the shape. Randomize draws new values and then lays out.
 */
#include "shapes/mirror3d/M3DSphr.h"

#include "engine/TM3DStr.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"
#include "shapes/mirror3d/M3DRadial.h"

#include <algorithm>
#include <cmath>

void M3DSphr::Layout() {
    if (!record) return;
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) side = std::min(PictureWidth(), PictureHeight()) - 2;
        CentreIfRequested(side, side);
    }
    side = std::max(side, 10);
    record->block.SetWidth(side);
    SetBox(side, side);
    const float curvature = LimitedCurvature();
    halfSide = float(side) * 0.5f;
    // The bulge is at least 2. Side 200 at curvature 0.4 gives halfSide 100, bulge 40 and radius
    // 145.
    const float bulge = std::max(2.0f, curvature * halfSide);
    record->bulge = TruncToInt(bulge + 0.5f);
    record->sphereRadius = CapRadius(halfSide, bulge);
    // Marks the cell as one-sided. This has to come before CheckCellChange, which then takes the
    // width for the height too.
    record->flagByte = 0;
    CheckCellChange();
}

void M3DSphr::Randomize() {
    if (!record) return;
    RandomizeCell(false);
    record->block.SetCurvature(float(31 + Random(17)) / 100.0f);
    record->block.SetMirrorHeight(4 + Random(16));
    Layout();
}

M3DSphr::Mapping M3DSphr::MappingOf(int side, float radius, int mirrorHeight, bool doubled) {
    Mapping m;
    m.half = float(side) / 2.0f;
    m.radius = radius;
    m.height = float(mirrorHeight);
    m.doubled = doubled;
    const float rim = CapAngle(std::asin(std::min(1.0f, m.half / radius)));
    m.rimReach = Landing(m.height, radius, rim, m.half);
    // With half 100, radius 145 and height 10 the rim's ray lands at about 1124, so outerScale is
    // about 11.24.
    m.outerScale = m.half > 0.0f ? m.rimReach / m.half : 1.0f;
    return m;
}

TShapeFrame::Point M3DSphr::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    const float r = M3DRadial::Distance(half, half, x, y);
    if (r < half) {
        const float theta = CapAngle(std::asin(std::min(1.0f, r / radius)));
        return M3DRadial::Place(half, half, x, y, r, Landing(height, radius, theta, r));
    }
    if (!doubled) return {x, y};
    // The corners continue linearly from the rim, so there is no jump at r = half: in the example
    // of MappingOf, r = 120 gives 20 * 11.24 + 1124, about 1349.
    return M3DRadial::Place(half, half, x, y, r, (r - half) * outerScale + rimReach);
}

void M3DSphr::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, 'o', side, side);
    if (!frame.Usable()) return;
    frame.Fill(side, side,
               MappingOf(side, record->sphereRadius, record->block.MirrorHeight(), record->split != 0));
    CommitBuild();
}

void M3DSphr::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    using P = TOverlayPen;
    const int side = record->block.Width();
    const int cx = box.left + side / 2, cy = box.top + side / 2;
    const int h = record->block.MirrorHeight(), bulge = record->bulge;
    P::Ellipse(w, P::kYellow, box);
    P::Ellipse(w, P::kRed, {box.left, cy - bulge, box.right, cy + bulge});
    P::Line(w, P::kBlue, {cx, cy}, {cx, cy + h});
    const float radius = record->sphereRadius;
    const float rim = CapAngle(std::asin(std::min(1.0f, halfSide / radius)));
    // The green circle has the mapping's rimReach as its radius and so shows how far out the cap
    // reaches.
    const int reach = TruncToInt(Landing(float(h), radius, rim, halfSide) + 0.5f);
    P::Ellipse(w, P::kGreen, {cx - reach, cy - reach, cx + reach, cy + reach});
    DrawOutsideNotice(w);
}
