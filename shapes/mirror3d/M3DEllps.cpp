/*
 * Bends each sample along its ray from the cell centre, as if seen in a cap whose radius differs
 * between the two axes. Layout turns the block's curvature and mirror height into a bulge, two cap
 * radii and two reaches, and stores them in the record. MappingOf only copies those stored values,
 * so Layout has to follow a change to the block before a mapping is taken. The mapping then blends
 * the two axes by direction, and the overlay draws the stored bulge.
 */
#include "shapes/mirror3d/M3DEllps.h"

#include "engine/TM3DStr.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"
#include "shapes/mirror3d/M3DRadial.h"

#include <algorithm>
#include <cmath>

namespace {
// The polar radius of the ellipse with semi-axes (along x, along y) in the
// direction whose sine and cosine are s and c.
float Polar(float alongX, float alongY, float s, float c) {
    return alongX * alongY / std::sqrt(alongX * alongX * s * s + alongY * alongY * c * c);
}
} // namespace

void M3DEllps::Layout() {
    if (!record) return;
    LayoutBox();
    const float curvature = LimitedCurvature();
    const float a = float(record->block.Width()) * 0.5f, b = float(record->block.Height()) * 0.5f;
    // The bulge follows the mean half-axis but stays within 0.8 of the shorter one and is at least
    // 2. With a = 50, b = 30 and a curvature of 0.4 it is 0.4 * 80 / 2 = 16, below the limit of
    // 24.
    const float bulge = std::max(2.0f, std::min({0.8f * a, 0.8f * b, curvature * (a + b) / 2.0f}));
    record->bulge = TruncToInt(bulge + 0.5f);
    const float h = float(record->block.MirrorHeight());
    record->radiusX = CapRadius(a, bulge);
    record->reachX = Landing(h, record->radiusX, CapAngle(std::asin(std::min(1.0f, a / record->radiusX))), a);
    record->radiusY = CapRadius(b, bulge);
    record->reachY = Landing(h, record->radiusY, CapAngle(std::asin(std::min(1.0f, b / record->radiusY))), b);
    record->sphereRadius = (record->radiusX + record->radiusY) / 2.0f;
    CheckCellChange();
}

void M3DEllps::Randomize() {
    if (!record) return;
    RandomizeCell(true);
    record->block.SetCurvature(float(31 + Random(20)) / 100.0f);
    record->block.SetMirrorHeight(4 + Random(16));
    Layout();
}

M3DEllps::Mapping M3DEllps::MappingOf(const TM3DStr& r) {
    Mapping m;
    m.a = float(r.block.Width()) / 2.0f;
    m.b = float(r.block.Height()) / 2.0f;
    m.height = float(r.block.MirrorHeight());
    m.radiusX = r.radiusX;
    m.radiusY = r.radiusY;
    m.reachX = r.reachX;
    m.reachY = r.reachY;
    m.doubled = r.split != 0;
    m.capSine = std::sin(kCapAngle);
    // Taken at run time, as the landing of every other angle is, so the
    // compiler's own cosine and tangent of the constant cannot stand in.
    volatile float capAngle = kCapAngle;
    const float theta = capAngle;
    m.capCosine = std::cos(theta);
    m.capTangent = std::tan(2.0f * theta);
    return m;
}

TShapeFrame::Point M3DEllps::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    const float r = M3DRadial::Distance(a, b, x, y);
    // The centre has no direction, and the divisions below would fail on a zero r, so the sample
    // stays where it is.
    if (!(r > 0.0f)) return {a, b};
    const float c = (x - a) / r, s = (b - y) / r;
    const float rim = Polar(a, b, s, c);
    const float reach = Polar(reachX, reachY, s, c);
    const float radius = Polar(radiusX, radiusY, s, c);
    float w;
    if (r < rim) {
        const float theta = std::asin(std::min(1.0f, r / radius));
        if (double(theta) < 0.7853981633974483) {
            w = Landing(height, radius, theta, r);
        } else {
            // Past the cap angle the reach runs straight out to the rim's.
            const float q = radius * capSine;
            const float p = Landing(height, radius, capCosine, capTangent, q);
            // A straight line from p at distance q to the reach at the rim, so there is no jump at
            // either end. With q = 30, p = 40, rim = 50 and reach = 80, a sample at r = 40 lands
            // at 60.
            w = rim - q != 0.0f ? (r - q) / (rim - q) * (reach - p) + p : reach;
        }
    } else {
        if (!doubled) return {x, y};
        // Doubled cells carry on outside the ellipse in the rim's proportion, which meets the
        // inner part at r = rim. With rim 50 and reach 80, r = 60 lands at 96.
        w = reach / rim * (r - rim) + reach;
    }
    return M3DRadial::Place(a, b, x, y, r, w);
}

void M3DEllps::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    BuildBox<M3DEllps>(source, tableMode, antialias, 'o');
}

void M3DEllps::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    using P = TOverlayPen;
    const int width = record->block.Width(), height = record->block.Height();
    const int cx = box.left + width / 2, cy = box.top + height / 2;
    const int bulge = record->bulge;
    P::Ellipse(w, P::kYellow, box);
    P::Ellipse(w, P::kRed, {box.left, cy - bulge, box.right, cy + bulge});
    P::Line(w, P::kBlue, {cx, cy}, {cx, cy + record->block.MirrorHeight()});
    P::Ellipse(w, P::kGreen, {box.left, box.top, cx + width / 2, cy + height / 2});
    DrawOutsideNotice(w);
}
