/*
 * Moves each sample of the cell by the reflection of a surface described by one table row, with
 * one profile for each axis. Layout limits the block's values and notes the row; MappingOf works
 * out each axis's scaled profile from the block and the table, and Build fills the frame with it.
 * Waves and parabolas act on each coordinate separately, whereas a saddle needs both at once and
 * is taken apart by a helper class so that the work can still be done by column and row. The
 * overlay draws its guides from the same table and block.
 */
#include "shapes/mirror3d/M3DFunHs.h"

#include "engine/TM3DStr.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kTwoPi = 6.2831853f;
// A slope angle of pi/4 or more would send the reflected ray along the
// picture (tan 2 beta without bound); the saddle's angles stop just short of
// it, at the single-precision pi/4 - 0.001.
constexpr float kSaddleLimit = 0.78439814f;

// NaN has to be caught first: every comparison with it is false, so clamp would hand it on to the
// wave numbers and spacings.
float LimitedTilt(float tilt) {
    if (std::isnan(tilt)) return 0.0f;
    return std::clamp(tilt, -1.0f, 1.0f);
}

bool IsWave(const TFunHsAxis& axis) {
    return axis.kind == TFunHsAxis::kSine || axis.kind == TFunHsAxis::kCosine;
}

// Replaces an angle at or beyond pi/4 by the limit of the same sign. At that limit tan 2 beta is
// about 500, so the displacement stays finite.
float SaddleAngle(float beta) {
    if (double(beta) >= TM3DObj::kQuarterPi) return kSaddleLimit;
    if (double(beta) <= -TM3DObj::kQuarterPi) return -kSaddleLimit;
    return beta;
}
} // namespace

// Each axis lists kind, waves, modifier, invert and chirp. Code 2404, for example, has one
// inverted sine wave on axis 0 and one cosine wave on axis 1, both with the amplitude halved by
// modifier 2020. A wave count of 0 on a wave takes the wavelength from the record.
const std::array<TFunHsSurface, 8> M3DFunHs::kSurfaces = {{
    {2404, {{1, 1, 2020, 1, 0}, {2, 1, 2020, 0, 0}}},
    {2408, {{2, 2, 2028, 0, 0}, {1, 2, 2028, 1, 0}}},
    {2414, {{1, 0, 2028, 0, 1}, {0, 0, 0, 0, 0}}},
    {2418, {{1, 0, 2026, 0, 1}, {2, 22, 2121, 0, 0}}},
    {2424, {{1, 0, 2044, 0, 1}, {1, 0, 2044, 0, 1}}},
    {2434, {{8, 1, 0, 0, 0}, {8, 1, 0, 0, 0}}},
    {2438, {{8, 1, 0, 1, 0}, {8, 1, 0, 1, 0}}},
    {2442, {{7, 1, 1011, 0, 0}, {7, 1, 1011, 0, 0}}},
}};

int M3DFunHs::RowOf(int code) {
    for (std::size_t i = 0; i < kSurfaces.size(); ++i)
        if (kSurfaces[i].code == code) return int(i);
    return -1;
}

void M3DFunHs::Layout() {
    if (!record) return;
    LayoutBox();
    record->surfaceRow = RowOf(record->block.TypeCode());
    // Cleared before the early return, so that a code without a table row does not keep the flags
    // of an earlier layout.
    record->chirpFlags[0] = record->chirpFlags[1] = 0;
    if (record->surfaceRow < 0) return;
    // The raised wavelength and the limited tilt are written back to the block, so the mapping and
    // the overlay start from the same values.
    if (record->block.Wavelength() < 10) record->block.SetWavelength(10);
    const TFunHsSurface& surface = kSurfaces[std::size_t(record->surfaceRow)];
    for (int i = 0; i < 2; ++i)
        if (IsWave(surface.axes[i]) && surface.axes[i].waves == 0 && surface.axes[i].chirp != 0)
            record->chirpFlags[i] = 1;
    record->block.SetTilt(LimitedTilt(record->block.Tilt()));
    CheckCellChange();
}

void M3DFunHs::Randomize() {
    if (!record) return;
    RandomizeCell(true);
    TM3DParams& b = record->block;
    b.SetWavelength(20 + Random(50));
    b.SetAmplitude(int(16 + Random(16)));
    b.SetMirrorHeight(15 + Random(15));
    b.SetOrientation(int(Random(2)));
    // The cast to int comes before the subtraction so that the tilt can go below zero.
    b.SetTilt(float(int(Random(61)) - 30) / 30.0f);
    Layout();
}

// Works from the block and the table alone, looking up the row and limiting the tilt again instead
// of reading what Layout stored. For a code without a row both axes stay kNone, and the mapping
// returns each sample unmoved.
M3DFunHs::Mapping M3DFunHs::MappingOf(const TM3DStr& r) {
    Mapping m;
    m.mirrorHeight = float(r.block.MirrorHeight());
    m.tilt = LimitedTilt(r.block.Tilt());
    m.axis0AlongX = r.block.Orientation() != 0;
    const int row = RowOf(r.block.TypeCode());
    if (row < 0) return m;
    const TFunHsSurface& surface = kSurfaces[std::size_t(row)];
    const float width = float(r.block.Width()), height = float(r.block.Height());
    const float amplitude = float(r.block.Amplitude());
    for (int i = 0; i < 2; ++i) {
        const TFunHsAxis& d = surface.axes[i];
        Axis& a = m.axes[i];
        a.kind = d.kind;
        if (d.kind == TFunHsAxis::kNone) continue;
        // True when this axis runs along x. With axis0AlongX set, axis 0 gives true and takes the
        // width, and axis 1 gives false and takes the height; otherwise they swap.
        const bool alongX = (i == 0) == m.axis0AlongX;
        const int size = alongX ? r.block.Width() : r.block.Height();
        a.size = alongX ? width : height;
        // Integer division, so the centre of a 101 pixel axis is 50, as it is in the overlay.
        a.half = float(size / 2);
        // A fixed count divides the cell: 22 waves over 200 pixels give a wavelength of 9. Over 30
        // pixels they would give 1, which the next line replaces by 10; this also keeps lambda
        // from being zero in the divisions below.
        int wavelength = d.waves != 0 ? size / d.waves : r.block.Wavelength();
        if (wavelength < 2) wavelength = 10;
        const float lambda = float(wavelength);
        if (d.kind == TFunHsAxis::kParabola) {
            a.amplitude = amplitude / lambda;
        } else {
            a.waveNumber = kTwoPi / lambda;
            // Scaling by the wavelength keeps the steepness the same for short and long waves,
            // because the wave number divides by it again. An amplitude of 20 gives a peak slope
            // of 2 pi * 20 / 171, about 0.73, at any wavelength, before the modifier.
            a.amplitude = amplitude * lambda / 171.0f;
        }
        // Above 2000 the modifier divides by tenths and above 1000 it multiplies by tenths: 2028
        // divides by 2.8, and 1011 multiplies by 1.1. A modifier of 0 leaves the amplitude alone.
        // The larger range has to be tested first, as it also passes the second test.
        if (d.modifier > 2000)
            a.amplitude /= float(d.modifier - 2000) / 10.0f;
        else if (d.modifier > 1000)
            a.amplitude *= float(d.modifier - 1000) / 10.0f;
        if (d.invert != 0) a.amplitude = -a.amplitude;
        a.chirped = IsWave(d) && d.waves == 0 && d.chirp != 0;
    }
    return m;
}

// Returns where coordinate c lands: the gap between surface and picture times the reflection
// tangent of the slope angle, added to c. Where the surface is level the slope angle is zero. A
// kind without a profile of its own here returns c unchanged.
float M3DFunHs::Mapping::Wave(const Axis& a, float c) const {
    switch (a.kind) {
    case TFunHsAxis::kSine:
    case TFunHsAxis::kCosine: {
        float kk = a.waveNumber;
        if (a.chirped && a.half > 0.0f) {
            // n runs from -1 at the start of the axis through 0 at its centre to about 1 at the
            // end. With a tilt of 0.5 the wave number falls from 2 times its base at the start to
            // 1.5 at the centre and 1 at the end; with -0.5 it rises from 0.5 through 1 to 1.5.
            const float n = (c - a.half) / a.half;
            kk = tilt > 0.0f ? a.waveNumber + a.waveNumber * tilt * (1.0f - n)
                             : a.waveNumber - a.waveNumber * tilt * n;
        }
        const float slope = a.waveNumber * a.amplitude;
        if (a.kind == TFunHsAxis::kSine) {
            const float beta = std::atan(std::cos(kk * c) * slope);
            // For a positive amplitude the gap runs from mirrorHeight at the crest of the sine to
            // mirrorHeight plus twice the amplitude in the trough.
            return (a.amplitude + mirrorHeight - a.amplitude * std::sin(kk * c)) * ReflectionTangent(beta) +
                   c;
        }
        // The minus sign comes from the derivative of the cosine; the gap is formed as for the
        // sine.
        const float beta = std::atan(-std::sin(kk * c) * slope);
        return (a.amplitude + mirrorHeight - a.amplitude * std::cos(kk * c)) * ReflectionTangent(beta) + c;
    }
    case TFunHsAxis::kParabola: {
        // u is zero at the centre, so a sample there stays put, and it changes sign across it, so
        // the two halves move in opposite directions.
        const float u = (a.half - c) / 28.0f;
        const float beta = std::atan(u * a.amplitude / 14.0f);
        // Inversion turns the direction of the shift through the sign in beta, while the gap uses
        // the size of the amplitude only. Within the cell u * u is below half * half, so the gap
        // does not drop below mirrorHeight.
        const float depth = std::fabs(a.amplitude);
        return (a.half * a.half * depth + mirrorHeight - u * u * depth) * ReflectionTangent(beta) + c;
    }
    default:
        return c;
    }
}

TShapeFrame::Point M3DFunHs::Mapping::operator()(int column, int row, float dx, float dy) const {
    const float x = float(column) + dx, y = float(row) + dy;
    // p is the coordinate along axis 0 and q the one along axis 1; the return statement puts them
    // back into x and y.
    float p = axis0AlongX ? x : y;
    float q = axis0AlongX ? y : x;
    if (axes[0].kind == TFunHsAxis::kSaddle) {
        const Axis& a0 = axes[0];
        const Axis& a1 = axes[1];
        const float dp = p - a0.half, dq = q - a1.half;
        const float s0 = a0.half / 1.5f, s1 = a1.half / 1.5f;
        const float area0 = s0 * s0, area1 = s1 * s1;
        // A cell less than two pixels long on either axis has a half of 0 and so a zero area. Its
        // samples are returned unmoved instead of being divided by zero.
        if (area0 > 0.0f && area1 > 0.0f && a1.size > 0.0f) {
            // The aspect ratio flattens the saddle in cells that are long on axis 0. A square cell
            // divides the amplitude by 2.5, so 25 becomes 10.
            const float a7 = a0.amplitude / (a0.size / a1.size + 1.5f);
            // The surface rises along q and falls along p, which is why the two slope angles below
            // have opposite signs. At the edge of an axis the distance is 1.5 times s0 or s1, so
            // each squared term reaches 2.25.
            const float z = a7 * (dq * dq / area1 - dp * dp / area0);
            const float gap = a7 + mirrorHeight - z;
            const float beta0 = SaddleAngle(-std::atan(2.0f * a7 * dp / area0));
            const float beta1 = SaddleAngle(std::atan(2.0f * a7 * dq / area1));
            p += std::tan(2.0f * beta0) * gap;
            q += std::tan(2.0f * beta1) * gap;
        }
    } else {
        p = Wave(axes[0], p);
        if (axes[1].kind != TFunHsAxis::kSaddle) q = Wave(axes[1], q);
    }
    return axis0AlongX ? TShapeFrame::Point{p, q} : TShapeFrame::Point{q, p};
}

namespace {
// The saddle moves a sample along both directions by a gap that depends on
// both, but each direction's slope and each coordinate's share of the gap
// depend on that coordinate alone: those are worked out a column and a row
// for every sample offset, and each sample combines them in the mapping's
// order.
class Saddle {
  public:
    // What one column or row contributes: its coordinate, its squared share of the height, and the
    // tangent of twice its limited slope angle.
    struct Line {
        float value = 0.0f, square = 0.0f, slope = 0.0f;
    };

    // Keeps a reference, so the mapping must outlive this object. The constants repeat those of
    // the mapping's operator(), and the two have to be changed together.
    explicit Saddle(const M3DFunHs::Mapping& mapping) : mapping_(mapping) {
        const M3DFunHs::Axis& a0 = mapping.axes[0];
        const M3DFunHs::Axis& a1 = mapping.axes[1];
        const float s0 = a0.half / 1.5f, s1 = a1.half / 1.5f;
        area0_ = s0 * s0;
        area1_ = s1 * s1;
        valid_ = area0_ > 0.0f && area1_ > 0.0f && a1.size > 0.0f;
        // Leaves the factors at zero. P and Q divide by the areas, so they may be called only when
        // Valid() is true.
        if (!valid_) return;
        a7_ = a0.amplitude / (a0.size / a1.size + 1.5f);
        lift_ = a7_ + mapping.mirrorHeight;
    }

    bool Valid() const { return valid_; }

    // Line i of axis 0 (p) or of axis 1 (q) at a sample offset.
    Line P(int i, float offset) const {
        Line line;
        line.value = float(i) + offset;
        const float dp = line.value - mapping_.axes[0].half;
        line.square = dp * dp / area0_;
        line.slope = std::tan(2.0f * SaddleAngle(-std::atan(2.0f * a7_ * dp / area0_)));
        return line;
    }
    Line Q(int j, float offset) const {
        Line line;
        line.value = float(j) + offset;
        const float dq = line.value - mapping_.axes[1].half;
        line.square = dq * dq / area1_;
        line.slope = std::tan(2.0f * SaddleAngle(std::atan(2.0f * a7_ * dq / area1_)));
        return line;
    }
    // The moved sample of lines p and q, as (x, y).
    TShapeFrame::Point Combine(const Line& p, const Line& q) const {
        // The height needs both lines, so this is the part that cannot be worked out ahead by
        // column or row.
        const float z = a7_ * (q.square - p.square);
        const float gap = lift_ - z;
        const float pMoved = p.value + p.slope * gap, qMoved = q.value + q.slope * gap;
        return mapping_.axis0AlongX ? TShapeFrame::Point{pMoved, qMoved} : TShapeFrame::Point{qMoved, pMoved};
    }

  private:
    const M3DFunHs::Mapping& mapping_;
    bool valid_ = false;
    float area0_ = 0.0f, area1_ = 0.0f, a7_ = 0.0f, lift_ = 0.0f;
};
} // namespace

void M3DFunHs::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, 'r', width, height);
    if (!frame.Usable()) return;
    const Mapping mapping = MappingOf(*record);
    // Built for every kind of surface, but used only when axis 0 is a saddle.
    const Saddle saddle(mapping);
    if (mapping.axes[0].kind != 7) {
        // Away from the saddle each axis moves a sample along its own
        // direction only: its x depends on its column and x offset alone,
        // its y on its row and y offset.
        frame.FillByLines(
            height, width, [&](int column, float dx) { return mapping(column, 0, dx, 0.0f).x; },
            [&](int row, float dy) { return mapping(0, row, 0.0f, dy).y; },
            [](float x, float y) {
                return TShapeFrame::Point{x, y};
            });
    } else if (!saddle.Valid()) {
        // The mapping itself leaves the samples of such a cell in place, so the plain fill needs
        // nothing from the helper.
        frame.Fill(height, width, mapping);
    } else if (mapping.axis0AlongX) {
        // Axis 0 runs along x, so columns supply the p lines and rows the q lines.
        frame.FillByLines(
            height, width, [&](int column, float dx) { return saddle.P(column, dx); },
            [&](int row, float dy) { return saddle.Q(row, dy); },
            [&](const Saddle::Line& p, const Saddle::Line& q) { return saddle.Combine(p, q); });
    } else {
        // Here columns run along axis 1. The lines arrive as q and p, and the last lambda swaps
        // them back into the order Combine expects.
        frame.FillByLines(
            height, width, [&](int column, float dx) { return saddle.Q(column, dx); },
            [&](int row, float dy) { return saddle.P(row, dy); },
            [&](const Saddle::Line& q, const Saddle::Line& p) { return saddle.Combine(p, q); });
    }
    CommitBuild();
}

// --- the guide overlay ------------------------------------------------------------

// The box; for a code with a table row, each axis's profile, the mirror's
// height in blue and the amplitude in green from the centre, and the
// outside note.
void M3DFunHs::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    using P = TOverlayPen;
    DrawBoxOutline(w);
    const int row = RowOf(record->block.TypeCode());
    if (row < 0) return;
    for (int i = 0; i < 2; ++i)
        DrawAxisProfile(w, i, kSurfaces[std::size_t(row)].axes[i]);
    const int cx = box.left + record->block.Width() / 2, cy = box.top + record->block.Height() / 2;
    const int h = record->block.MirrorHeight(), amplitude = record->block.Amplitude();
    // Both guide lines are drawn at right angles to axis 0: vertical when it runs along x,
    // horizontal otherwise.
    if (record->block.Orientation() != 0) {
        P::Line(w, P::kBlue, {cx, cy}, {cx, cy + h});
        P::Line(w, P::kGreen, {cx, cy}, {cx, cy - amplitude});
    } else {
        P::Line(w, P::kBlue, {cx, cy}, {cx + h, cy});
        P::Line(w, P::kGreen, {cx, cy}, {cx - amplitude, cy});
    }
    DrawOutsideNotice(w);
}

// In red: one wave of a wave with a fixed count, lines one wavelength apart
// for a wave of the record's wavelength, or the curve of a parabola or the
// saddle.
void M3DFunHs::DrawAxisProfile(BrvImgUt::DibPainter& w, int axis, const TFunHsAxis& d) const {
    using P = TOverlayPen;
    if (d.kind == TFunHsAxis::kNone) return;
    const int width = record->block.Width(), height = record->block.Height();
    const int cx = box.left + width / 2, cy = box.top + height / 2;
    const bool alongX = (axis == 0) == (record->block.Orientation() != 0);
    const int f = alongX ? width : height;
    int l = d.waves != 0 ? f / d.waves : record->block.Wavelength();
    // Keeps the division by l below from failing when the cell is shorter than its wave count.
    l = std::max(l, 1);
    // The depth drawn is the amplitude as a percentage of the wavelength, rounded: 20 at a
    // wavelength of 150 gives 30 pixels.
    int o = TruncToInt(float(record->block.Amplitude()) / (100.0f / float(l)) + 0.5f);
    if (d.invert) o = -o;
    if (IsWave(d) && d.waves != 0) {
        if (record->block.TypeCode() == kFuzzyWavesCode) {
            o *= 6;
            l = f / 4;
        }
        // Four points as x, y pairs. The two inner ones share the middle of the wave but lie on
        // opposite sides of the axis, which bends the curve one way and then the other.
        const std::array<int, 8> curve =
            alongX ? std::array<int, 8>{box.left,         cy,     box.left + l / 2, cy - o,
                                        box.left + l / 2, cy + o, box.left + l,     cy}
                   : std::array<int, 8>{cx,     box.top,         cx + o, box.top + l / 2,
                                        cx - o, box.top + l / 2, cx,     box.top + l};
        P::Bezier(w, curve.data(), 111, P::kRed);
    } else if (IsWave(d)) {
        DrawWaveLines(w, alongX, d.chirp != 0);
    } else if (d.kind == TFunHsAxis::kParabola) {
        const std::array<int, 8> curve =
            alongX ? std::array<int, 8>{box.left, cy, cx, cy + o / 2, cx, cy + o / 2, box.right, cy}
                   : std::array<int, 8>{cx, box.top, cx - o / 2, cy, cx - o / 2, cy, cx, box.bottom};
        P::Bezier(w, curve.data(), 111, P::kRed);
    } else if (d.kind == TFunHsAxis::kSaddle) {
        // One axis of the saddle is drawn from the left edge and the other from the top edge,
        // which keeps the two curves apart.
        const std::array<int, 8> curve =
            alongX
                ? std::array<int, 8>{box.left,     box.top, box.left + o, cy,
                                     box.left + o, cy,      box.left,     box.bottom}
                : std::array<int, 8>{box.left, box.top, cx, box.top + o, cx, box.top + o, box.right, box.top};
        P::Bezier(w, curve.data(), 111, P::kRed);
    }
}

// Lines across the box one spacing apart, at most 99. A chirped wave's
// spacing follows the tilt across the axis, and two light-blue ticks mark
// the axis's centre outside the box.
void M3DFunHs::DrawWaveLines(BrvImgUt::DibPainter& w, bool alongX, bool chirped) const {
    using P = TOverlayPen;
    const int width = record->block.Width(), height = record->block.Height();
    const int cx = box.left + width / 2, cy = box.top + height / 2;
    const int f = alongX ? width : height;
    const float tilt = LimitedTilt(record->block.Tilt());
    const int lambda = std::max<int>(1, record->block.Wavelength());
    int spacing = lambda;
    // The first spacing is the one for the start of the axis: a wavelength of 20 and a tilt of 0.5
    // give 10.
    if (chirped) spacing = std::max(1, lambda - TruncToInt(tilt * float(lambda) + 0.5f));
    int covered = spacing;
    for (int line = 0; line < 99 && covered < f; ++line) {
        if (alongX)
            P::Line(w, P::kRed, {box.left + covered, box.top}, {box.left + covered, box.bottom});
        else
            P::Line(w, P::kRed, {box.left, box.top + covered}, {box.right, box.top + covered});
        // The spacing returns to the wavelength at the centre and goes on changing beyond it. With
        // 20, a tilt of 0.5 and a 200 pixel axis it is 25 at position 150. The lower limit of 1
        // keeps the lines advancing, and f is at least 2 inside the loop, so its half is not zero.
        if (chirped)
            spacing = std::max(1, lambda + TruncToInt((float(covered) - float(f) / 2.0f) / (float(f) / 2.0f) *
                                                          float(lambda) * tilt +
                                                      0.5f));
        covered += spacing;
    }
    if (!chirped) return;
    if (alongX) {
        P::Line(w, P::kLightBlue, {cx, box.top}, {cx, box.top - 8});
        P::Line(w, P::kLightBlue, {cx, box.bottom}, {cx, box.bottom + 8});
    } else {
        P::Line(w, P::kLightBlue, {box.left, cy}, {box.left - 8, cy});
        P::Line(w, P::kLightBlue, {box.right, cy}, {box.right + 8, cy});
    }
}
