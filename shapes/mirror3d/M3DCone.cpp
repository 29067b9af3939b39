/*
 * Reflects a cell in a cone by moving each sample to a new distance from the cell's centre.
 * MappingOf reduces the block's settings to a few constants, and the mapping's call operator
 * applies them to one sample at a time. Layout only places the box and the apex used by the
 * overlay.
 */
#include "shapes/mirror3d/M3DCone.h"

#include "engine/TM3DStr.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"
#include "shapes/mirror3d/M3DRadial.h"

#include <algorithm>
#include <cmath>

void M3DCone::Layout() {
    if (!record) return;
    LayoutBox();
    apex = {box.left + record->block.Width() / 2, box.top + record->block.Height() / 2};
    CheckCellChange();
}

void M3DCone::Randomize() {
    if (!record) return;
    RandomizeCell(true);
    record->block.SetWavelength(50 + Random(20));
    record->block.SetAmplitude(int(25 + Random(5)));
    record->block.SetMirrorHeight(15 + Random(15));
    Layout();
}

M3DCone::Mapping M3DCone::MappingOf(const TM3DStr& r) {
    Mapping m;
    const std::int16_t width = r.block.Width(), height = r.block.Height();
    m.cx = float(width) / 2.0f;
    m.cy = float(height) / 2.0f;
    m.mirrorHeight = float(r.block.MirrorHeight());
    const float reach = std::max(100.0f, float(std::min(width, height)) / 2.0f);
    m.apexHeight = float(r.block.Amplitude()) * reach / 60.0f;
    m.slope = float(r.block.Wavelength()) / 40.0f;
    // The ratio equals amplitude / 60, since reach cancels out: amplitude 30 gives 0.5, and
    // amplitudes below 12 are held at 0.2. One tangent therefore serves the whole cell.
    const float alpha = std::atan(std::max(0.2f, m.apexHeight / reach));
    m.tangent = ReflectionTangent(alpha);
    return m;
}

TShapeFrame::Point M3DCone::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    const float r = M3DRadial::Distance(cx, cy, x, y);
    // The height term falls linearly with r: with mirrorHeight 20, apexHeight 60 and slope 1.5 it
    // reaches zero near r = 53.3 and is negative beyond.
    return M3DRadial::Place(cx, cy, x, y, r, (mirrorHeight + apexHeight - slope * r) * tangent + r);
}

void M3DCone::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    BuildBox<M3DCone>(source, tableMode, antialias, 'r');
}

void M3DCone::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    using P = TOverlayPen;
    DrawBoxOutline(w);
    const int amplitude = record->block.Amplitude();
    const TPoint profile[3] = {{box.left, apex.y}, {apex.x, apex.y - amplitude}, {box.right, apex.y}};
    P::Polyline(w, P::kRed, profile, 3, false);
    P::Line(w, P::kBlue, apex, {apex.x, apex.y + record->block.MirrorHeight()});
    P::Line(w, P::kGreen, apex, {apex.x - record->block.Wavelength(), apex.y});
    DrawOutsideNotice(w);
}
