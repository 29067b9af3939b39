/*
 * Moves samples along their rays from a ripple centre by the reflection of a round sine wave,
 * which the tilt can stretch or squeeze with distance. Layout limits the block's values and stores
 * the centre twice, relative to the cell for the mapping and in window coordinates for the
 * overlay, so it has to run before either is used. Build maps the samples in batches through Many,
 * which does the same sums as the single-sample operator. The overlay's rings come from a separate
 * integer walk outwards from the centre.
 */
#include "shapes/mirror3d/M3DRipl.h"

#include "engine/LaneMath.h"
#include "engine/TM3DStr.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"
#include "shapes/mirror3d/M3DRadial.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::int16_t kCentredRipple = 2300;
constexpr float kTwoPi = 6.2831853f;

float LimitedTilt(float tilt) {
    // Clamp would let NaN through, as every comparison with it is false.
    if (std::isnan(tilt)) return 0.0f;
    return std::clamp(tilt, -1.0f, 1.0f);
}
} // namespace

void M3DRipl::Layout() {
    if (!record) return;
    LayoutBox();
    TM3DParams& b = record->block;
    int px = b.RippleCentreX(), py = b.RippleCentreY();
    // The centre is held as percentages from 1 to 99. Each one outside that range falls back to 50
    // without touching the other.
    if (px < 1 || px > 99) px = 50;
    if (py < 1 || py > 99) py = 50;
    b.SetRippleCentre(px, py);
    const int width = b.Width(), height = b.Height();
    if (b.TypeCode() == kCentredRipple) {
        record->rippleCentreX = width / 2;
        record->rippleCentreY = height / 2;
    } else {
        // Rounded down to whole pixels: 25 percent of a width of 250 gives 62.
        record->rippleCentreX = TruncToInt(float(px) / 100.0f * float(width));
        record->rippleCentreY = TruncToInt(float(py) / 100.0f * float(height));
    }
    windowCentre = {box.left + record->rippleCentreX, box.top + record->rippleCentreY};
    if (b.Wavelength() < 2) b.SetWavelength(2);
    b.SetTilt(LimitedTilt(b.Tilt()));
    CheckCellChange();
}

void M3DRipl::Randomize() {
    if (!record) return;
    RandomizeCell(true);
    TM3DParams& b = record->block;
    const int m = std::max(1, std::min<int>(b.Width(), b.Height()) / 4);
    const int wavelength = 10 + int(Random(std::uint32_t(m)));
    b.SetWavelength(wavelength);
    const int n = std::min(15, wavelength / 4);
    const int amplitude = 15 + int(Random(std::uint32_t(std::max(1, n))));
    b.SetAmplitude(amplitude);
    b.SetMirrorHeight(15 + Random(std::uint32_t(std::max(2, n - amplitude))));
    b.SetTilt(float(int(Random(61)) - 30) / 30.0f);
    if (b.TypeCode() != kCentredRipple) b.SetRippleCentre(5 + int(Random(91)), 5 + int(Random(91)));
    Layout();
}

// Takes the record by non-const reference because it may raise the stored wavelength to 2. It
// reads the ripple centre that Layout left there.
M3DRipl::Mapping M3DRipl::MappingOf(TM3DStr& r) {
    Mapping m;
    if (r.block.Wavelength() < 2) r.block.SetWavelength(2);
    const int wavelength = r.block.Wavelength();
    const float width = float(r.block.Width()), height = float(r.block.Height());
    m.cx = float(r.rippleCentreX);
    m.cy = float(r.rippleCentreY);
    m.mirrorHeight = float(r.block.MirrorHeight());
    m.amplitude = float(r.block.Amplitude()) / AmplitudeScale(wavelength);
    m.waveNumber = kTwoPi / float(wavelength);
    const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, height}, {width, 0.0f}, {width, height}};
    m.farthest = 0.01f;
    for (const auto& c : corners)
        m.farthest = std::max(m.farthest, M3DRadial::Distance(m.cx, m.cy, c[0], c[1]));
    const float nearCorner = std::max(0.01f, M3DRadial::Distance(m.cx, m.cy, 0.0f, 0.0f));
    // The chirp is scaled by the distance to the top-left corner, whichever corner is farthest.
    // The floor of 0.01 above keeps the division valid when the centre lies on that corner.
    m.chirp = 2.0f / nearCorner * LimitedTilt(r.block.Tilt()) * m.waveNumber;
    return m;
}

TShapeFrame::Point M3DRipl::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    const float r = M3DRadial::Distance(cx, cy, x, y);
    // The chirp term vanishes at the farthest corner. With the centre in the middle, corners 100
    // away and a tilt of 0.5, the wave number is multiplied by 0 at the centre, 0.5 at r = 50 and
    // 1 at r = 100.
    const float phase = ((r - farthest) * chirp + waveNumber) * r;
    const float beta = std::atan(std::cos(phase) * waveNumber * amplitude);
    const float w = (mirrorHeight + amplitude - amplitude * std::sin(phase)) * ReflectionTangent(beta) + r;
    return M3DRadial::Place(cx, cy, x, y, r, w);
}

// Takes n samples from xs and ys and writes n points. The work goes through fixed stack buffers in
// runs of 512, so 1200 samples are done as 512, 512 and 176. The formulas have to stay in step
// with operator().
void M3DRipl::Mapping::Many(const float* xs, const float* ys, int n, TShapeFrame::Point* points) const {
    constexpr int kMany = 512;
    float r[kMany], slope[kMany], sine[kMany], beta[kMany], tangent[kMany];
    for (int first = 0; first < n; first += kMany) {
        const int count = std::min(kMany, n - first);
        const float* x = xs + first;
        const float* y = ys + first;
        for (int i = 0; i < count; ++i) {
            r[i] = M3DRadial::Distance(cx, cy, x[i], y[i]);
            const float phase = ((r[i] - farthest) * chirp + waveNumber) * r[i];
            slope[i] = std::cos(phase) * waveNumber * amplitude;
            sine[i] = std::sin(phase);
        }
        // The loop is split here so that the arc tangents, and then the tangents of the doubled
        // angles, are each taken over a whole run.
        LaneMath::Atan(slope, beta, count);
        for (int i = 0; i < count; ++i)
            tangent[i] = 2.0f * beta[i];
        LaneMath::Tan(tangent, tangent, count);
        for (int i = 0; i < count; ++i) {
            const float reflected = ReflectionTangent(beta[i], tangent[i]);
            const float w = (mirrorHeight + amplitude - amplitude * sine[i]) * reflected + r[i];
            points[first + i] = M3DRadial::Place(cx, cy, x[i], y[i], r[i], w);
        }
    }
}

void M3DRipl::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, 'r', width, height);
    if (!frame.Usable()) return;
    const Mapping mapping = MappingOf(*record);
    frame.FillMany(height, width, [&](const float* xs, const float* ys, int n, TShapeFrame::Point* points) {
        mapping.Many(xs, ys, n, points);
    });
    CommitBuild();
}

// Passes the square around each ring to the callback, from the centre outwards, and returns how
// many there were. RingCount uses it with an empty callback, so its count matches what the overlay
// draws.
template <class Ring> int M3DRipl::Rings(const Ring& ring) const {
    const int wavelength = std::max<int>(2, record->block.Wavelength());
    const float tilt = LimitedTilt(record->block.Tilt());
    int diameter = std::max(2, wavelength + TruncToInt(tilt * float(wavelength) + 0.5f));
    int spacing = wavelength;
    int x0 = windowCentre.x - (diameter >> 1), y0 = windowCentre.y - (diameter >> 1);
    // The final 1 keeps the divisor below above zero.
    const int farthest = std::max({box.right - windowCentre.x, windowCentre.x - box.left,
                                   windowCentre.y - box.top, box.bottom - windowCentre.y, 1});
    int drawn = 0;
    while (drawn < 99) {
        // Ends at the first ring that would span the box in either direction.
        if ((x0 <= box.left && x0 + diameter >= box.right) || (y0 <= box.top && y0 + diameter >= box.bottom))
            break;
        ring(TRect{x0, y0, x0 + diameter, y0 + diameter});
        ++drawn;
        // With a positive tilt the spacing grows while the diameter is below farthest and shrinks
        // after that. For farthest 100, diameter 30, spacing 20 and a tilt of 0.5 it grows by 7 to
        // 27, and the next diameter is 84.
        spacing += TruncToInt(float(farthest - diameter) / float(farthest) * float(spacing) * tilt + 0.5f);
        spacing = std::max(spacing, 1);
        x0 -= spacing;
        y0 -= spacing;
        diameter += 2 * spacing;
    }
    return drawn;
}

int M3DRipl::RingCount() const {
    if (!record) return 0;
    return Rings([](const TRect&) {});
}

void M3DRipl::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    using P = TOverlayPen;
    DrawBoxOutline(w);
    Rings([&](const TRect& square) { P::Ellipse(w, P::kRed, square); });
    P::Line(w, P::kBlue, windowCentre, {windowCentre.x, windowCentre.y + record->block.MirrorHeight()});
    P::Line(w, P::kGreen, windowCentre, {windowCentre.x, windowCentre.y - record->block.Amplitude()});
    const int cx = box.left + record->block.Width() / 2, cy = box.top + record->block.Height() / 2;
    // These ticks mark the middle of the cell, which need not be the ripple centre.
    P::Line(w, P::kLightBlue, {cx, box.bottom}, {cx, box.bottom + 8});
    P::Line(w, P::kLightBlue, {box.right, cy}, {box.right + 8, cy});
    DrawOutsideNotice(w);
}
