/*
 * Reflects a cell in a cylindrical cap, which moves samples along one axis and leaves the other
 * coordinate alone. Orientation 0 curves across the width, any other value across the height.
 * Layout derives the bulge and radius and stores them in the record; MappingOf combines that
 * radius with a half size given by the caller, and Build evaluates the two axes separately. The
 * overlay shows the same geometry, using the box and half size of the last Layout.
 */
#include "shapes/mirror3d/M3DCyl.h"

#include "engine/TM3DStr.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"

#include <algorithm>
#include <cmath>

void M3DCyl::Layout() {
    if (!record) return;
    LayoutBox();
    const float curvature = LimitedCurvature();
    halfCross =
        float(record->block.Orientation() == 0 ? record->block.Width() : record->block.Height()) * 0.5f;
    // A half size of 100 with a curvature of 0.45 gives a bulge of 45. The floor of 2 keeps a tiny
    // or flat cell from passing a zero bulge to CapRadius, which gets the unrounded value while
    // the record keeps the rounded one.
    const float bulge = std::max(2.0f, curvature * halfCross);
    record->bulge = TruncToInt(bulge + 0.5f);
    record->sphereRadius = CapRadius(halfCross, bulge);
    CheckCellChange();
}

void M3DCyl::Randomize() {
    if (!record) return;
    RandomizeCell(true);
    record->block.SetCurvature(float(30 + Random(30)) / 100.0f);
    record->block.SetMirrorHeight(Random(20));
    record->block.SetOrientation(int(Random(2)));
    // The bulge and radius depend on the curvature and orientation just drawn, so the layout has
    // to come last.
    Layout();
}

M3DCyl::Mapping M3DCyl::MappingOf(const TM3DStr& r, float halfCross) {
    Mapping m;
    m.width = float(r.block.Width());
    m.height = float(r.block.Height());
    m.mirrorHeight = float(r.block.MirrorHeight());
    m.radius = r.sphereRadius;
    // The mapping divides by half, so an empty cell falls back to 1.
    m.half = halfCross > 0.0f ? halfCross : 1.0f;
    m.acrossWidth = r.block.Orientation() == 0;
    // The landing distance at the rim is computed once, as the starting value for samples beyond
    // it. The ratio is capped at 1 because asin has no result above that.
    m.rimReach =
        Landing(m.mirrorHeight, m.radius, CapAngle(std::asin(std::min(1.0f, m.half / m.radius))), m.half);
    return m;
}

TShapeFrame::Point M3DCyl::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    const float centre = (acrossWidth ? width : height) / 2.0f;
    const float along = acrossWidth ? x : y;
    const float t = std::fabs(along - centre);
    float w;
    if (t < half)
        w = Landing(mirrorHeight, radius, CapAngle(std::asin(std::min(1.0f, t / radius))), t);
    else
        w = (t - half) * rimReach / half + rimReach;
    // The distance is applied on the sample's own side, which keeps the result symmetric: with
    // centre 100 and w 55, a sample left of the centre goes to 45 and one right of it to 155.
    const float moved = along < centre ? centre - w : centre + w;
    return acrossWidth ? TShapeFrame::Point{moved, y} : TShapeFrame::Point{x, moved};
}

void M3DCyl::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, 'r', width, height);
    if (!frame.Usable()) return;
    // A stored record is rebuilt without a Layout: the half size comes from
    // the block.
    const float half = float(record->block.Orientation() == 0 ? width : height) * 0.5f;
    // Only the half size is recomputed here; the radius is still read from the record, where
    // Layout stores it.
    const Mapping mapping = MappingOf(*record, half);
    // The mirror moves a sample along one axis by what its place on that
    // axis gives: x depends on the column and x offset alone, y on the row
    // and y offset.
    frame.FillByLines(
        height, width, [&](int column, float dx) { return mapping(column, 0, dx, 0.0f).x; },
        [&](int row, float dy) { return mapping(0, row, 0.0f, dy).y; },
        [](float x, float y) {
            return TShapeFrame::Point{x, y};
        });
    CommitBuild();
}

void M3DCyl::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    using P = TOverlayPen;
    const int width = record->block.Width(), height = record->block.Height();
    const int cx = box.left + width / 2, cy = box.top + height / 2;
    const int h = record->block.MirrorHeight(), bulge = record->bulge;
    DrawBoxOutline(w);
    const float radius = record->sphereRadius;
    const float rim = CapAngle(std::asin(std::min(1.0f, halfCross / radius)));
    // How far a sample at the rim lands past the cell's edge, rounded: a landing distance of 130
    // with a half size of 100 gives 30. The green brackets below extend the cell by this amount on
    // both sides of the curved axis.
    const int reach = TruncToInt((Landing(float(h), radius, rim, halfCross) - halfCross) + 0.5f);
    if (record->block.Orientation() == 0) {
        P::Ellipse(w, P::kRed, {box.left, cy - bulge, box.right, cy + bulge});
        P::Line(w, P::kBlue, {cx, cy}, {cx, cy + h});
        const TPoint left[4] = {{box.left, box.top},
                                {box.left - reach, box.top},
                                {box.left - reach, box.bottom},
                                {box.left, box.bottom}};
        const TPoint right[4] = {{box.right, box.top},
                                 {box.right + reach, box.top},
                                 {box.right + reach, box.bottom},
                                 {box.right, box.bottom}};
        P::Polyline(w, P::kGreen, left, 4, false);
        P::Polyline(w, P::kGreen, right, 4, false);
    } else {
        P::Ellipse(w, P::kRed, {cx - bulge, box.top, cx + bulge, box.bottom});
        P::Line(w, P::kBlue, {cx, cy}, {cx + h, cy});
        const TPoint above[4] = {{box.left, box.top},
                                 {box.left, box.top - reach},
                                 {box.right, box.top - reach},
                                 {box.right, box.top}};
        const TPoint below[4] = {{box.left, box.bottom},
                                 {box.left, box.bottom + reach},
                                 {box.right, box.bottom + reach},
                                 {box.right, box.bottom}};
        P::Polyline(w, P::kGreen, above, 4, false);
        P::Polyline(w, P::kGreen, below, 4, false);
    }
    DrawOutsideNotice(w);
}
