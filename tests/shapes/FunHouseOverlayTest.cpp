// The fun-house mirrors' guide overlay seen as pixels: the yellow box, each
// axis's red profile where its curve or lines belong (the "Fuzzy Waves"
// wave stretched to a quarter of the cell), the light-blue centre ticks of a
// chirped wave, the mirror height in blue and the amplitude in green; a code
// without a table row shows the box alone; and drawing leaves the record as
// it was.
#include "OverlayProbeEnv.h"

#include "engine/TM3DStr.h"
#include "imagelib/DibPainter.h"
#include "shapes/TOverlayPen.h"
#include "shapes/mirror3d/M3DFunHs.h"

#include <array>
#include <string>
#include <vector>

namespace {

using P = TOverlayPen;

using overlaytest::Probe;

// The point at t of the cubic curve through four control points.
TPoint CurvePoint(const std::array<int, 8>& p, double t) {
    // The four weights are the cubic Bernstein polynomials and add up to 1 for t from 0 to 1, so
    // the point stays within the control points' range.
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
    // Adding 0.5 before the cast rounds to the nearest pixel only for coordinates that are not
    // negative; the cell's origin at (80, 70) keeps them so.
    return {int(a * p[0] + b * p[2] + c * p[4] + d * p[6] + 0.5),
            int(a * p[1] + b * p[3] + c * p[5] + d * p[7] + 0.5)};
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores. A nonzero orientation lays axis 0 along x, zero lays it along y.
struct FunHouseCase {
    const char* name;
    std::int16_t code;
    int orientation;
};

const FunHouseCase kCases[] = {
    {"StretchSqueeze", 2404, 1}, {"SqueezeStretchAcross", 2408, 0},
    {"Waves", 2414, 1},          {"WavesAcross", 2414, 0},
    {"FuzzyWaves", 2418, 1},     {"WavyGrid", 2424, 0},
    {"Concave", 2434, 0},        {"Convex", 2438, 1},
    {"Saddle", 2442, 0},         {"SaddleAcross", 2442, 1},
};

class FunHouseOverlay : public overlaytest::OverlayProbeEnv {
  protected:
    // Width and height differ, so a profile laid along the wrong axis misses its probes. The
    // amplitude of 24 is read two ways below: as a percentage of a wave for the profiles and as
    // pixels for the green line.
    static constexpr int kCellWidth = 240, kCellHeight = 160, kAmplitude = 24, kMirrorHeight = 30;
    static constexpr int kWavelength = 40;

    // The record goes to the view before the shape is made, and Layout runs before any test reads
    // the surface row, the chirp flags or the box.
    std::unique_ptr<M3DFunHs> LaidOut(std::int16_t code, int orientation) {
        TM3DParams block;
        block.SetOrigin(80, 70);
        block.SetWidth(kCellWidth);
        block.SetHeight(kCellHeight);
        block.SetTilt(0.0f);
        block.SetMirrorHeight(kMirrorHeight);
        block.SetWavelength(kWavelength);
        block.SetAmplitude(kAmplitude);
        block.SetOrientation(orientation);
        auto record = std::make_unique<TM3DStr>(block, code, false);
        record->built = 1;
        view->SetPendingRecord(std::move(record));
        auto shape = std::make_unique<M3DFunHs>(engine.get(), view);
        shape->Layout();
        return shape;
    }

    // The red profile of one axis, from the record's geometry.
    static std::vector<Probe> AxisProbes(const TM3DStr& r, const TRect& box, int axis, const TFunHsAxis& d) {
        if (d.kind == TFunHsAxis::kNone) return {};
        const int width = r.block.Width(), height = r.block.Height();
        const int cx = box.left + width / 2, cy = box.top + height / 2;
        // With orientation 1, axis 0 runs along x and axis 1 along y; with orientation 0 they
        // change places.
        const bool alongX = (axis == 0) == (r.block.Orientation() != 0);
        const int f = alongX ? width : height;
        int l = d.waves != 0 ? f / d.waves : r.block.Wavelength();
        // The amplitude is a percentage of the wave length: 24 on a wavelength of 40 is 24 / 2.5 =
        // 9.6, which rounds to 10. Rounding comes before the sign flip, so an inverted profile is
        // the exact mirror image.
        int o = int(float(r.block.Amplitude()) / (100.0f / float(l)) + 0.5f);
        if (d.invert) o = -o;
        const bool wave = d.kind == TFunHsAxis::kSine || d.kind == TFunHsAxis::kCosine;
        if (wave && d.waves == 0) {
            // Lines one wavelength apart (tilt 0), ticks on a chirped axis.
            std::vector<Probe> probes;
            // The first line lies one wavelength, 40 pixels, in from the box's edge. It is probed
            // a third of the way across, away from the centre lines that carry the height and
            // amplitude probes.
            const int first = r.block.Wavelength();
            probes.push_back({alongX ? TPoint{box.left + first, box.top + height / 3}
                                     : TPoint{box.left + width / 3, box.top + first},
                              P::kRed, "first wave line"});
            if (d.chirp)
                probes.push_back({alongX ? TPoint{cx, box.top - 5} : TPoint{box.left - 5, cy}, P::kLightBlue,
                                  "centre tick"});
            return probes;
        }
        // Four control points stored as x, y pairs, in the order CurvePoint reads them: start, two
        // handles, end.
        std::array<int, 8> curve{};
        if (wave) {
            // The swing o still comes from the old wave length when it is multiplied by six; only
            // then does l become a quarter of the cell, 60 pixels for a width of 240.
            if (r.block.TypeCode() == 2418) {
                o *= 6;
                l = f / 4;
            }
            // Both handles sit at the middle of the wave, one on each side of the centre line, so
            // the curve starts and ends on that line and crosses it halfway. Along x it rises
            // first, since y grows downward.
            curve = alongX ? std::array<int, 8>{box.left,         cy,     box.left + l / 2, cy - o,
                                                box.left + l / 2, cy + o, box.left + l,     cy}
                           : std::array<int, 8>{cx,     box.top,         cx + o, box.top + l / 2,
                                                cx - o, box.top + l / 2, cx,     box.top + l};
        } else if (d.kind == TFunHsAxis::kParabola) {
            // The two handles coincide at o / 2 from the centre line. They carry three quarters of
            // the weight at t = 0.5, so the curve's peak is only about 3/8 of o away.
            curve = alongX ? std::array<int, 8>{box.left, cy, cx, cy + o / 2, cx, cy + o / 2, box.right, cy}
                           : std::array<int, 8>{cx, box.top, cx - o / 2, cy, cx - o / 2, cy, cx, box.bottom};
        } else {
            // The remaining kinds hang from an edge of the box instead of the centre line: down
            // the left edge when alongX holds, otherwise along the top edge, bulging inward for a
            // positive o.
            curve = alongX ? std::array<int, 8>{box.left,     box.top, box.left + o, cy,
                                                box.left + o, cy,      box.left,     box.bottom}
                           : std::array<int, 8>{box.left, box.top,     cx,        box.top + o,
                                                cx,       box.top + o, box.right, box.top};
        }
        // On a wave these two points lie on opposite sides of the centre line, about 0.28 o before
        // the crossing and 0.29 o after it, so a flipped curve misses both.
        return {{CurvePoint(curve, 0.25), P::kRed, "profile curve at a quarter"},
                {CurvePoint(curve, 0.8), P::kRed, "profile curve at four fifths"}};
    }
};

class FunHouseOverlayCodes : public FunHouseOverlay, public ::testing::WithParamInterface<FunHouseCase> {};

TEST_P(FunHouseOverlayCodes, ProfilesHeightAndAmplitudeLieWhereTheyBelong) {
    auto shape = LaidOut(GetParam().code, GetParam().orientation);
    const TM3DStr& r = *shape->Record();
    // The row indexes kSurfaces below, so a code without one has to stop the test here.
    ASSERT_GE(r.surfaceRow, 0);
    Draw(*shape);
    const TRect box = shape->Box();
    const int cx = box.left + kCellWidth / 2, cy = box.top + kCellHeight / 2;
    // The edge-hung profiles run along the left or top edge, so these yellow probes take the
    // bottom and right ones.
    std::vector<Probe> probes = {{{box.left + kCellWidth / 5, box.bottom}, P::kYellow, "box's bottom edge"},
                                 {{box.right, box.top + kCellHeight / 5}, P::kYellow, "box's right edge"}};
    if (GetParam().orientation != 0) {
        // Three quarters of the length is still on the line but short of its end: 22 of 30 pixels
        // for the height, 18 of 24 for the amplitude.
        probes.push_back({{cx, cy + kMirrorHeight * 3 / 4}, P::kBlue, "mirror height, downward"});
        probes.push_back({{cx, cy - kAmplitude * 3 / 4}, P::kGreen, "amplitude, upward"});
    } else {
        probes.push_back({{cx + kMirrorHeight * 3 / 4, cy}, P::kBlue, "mirror height, to the right"});
        probes.push_back({{cx - kAmplitude * 3 / 4, cy}, P::kGreen, "amplitude, to the left"});
    }
    const TFunHsSurface& surface = M3DFunHs::kSurfaces[std::size_t(r.surfaceRow)];
    for (int axis = 0; axis < 2; ++axis) {
        const std::vector<Probe> profile = AxisProbes(r, box, axis, surface.axes[axis]);
        probes.insert(probes.end(), profile.begin(), profile.end());
    }
    ExpectProbes(probes);
    // The comparison works both ways: a chirped axis must leave light blue somewhere, and without
    // one a single light-blue pixel fails the test.
    const bool chirped = surface.axes[0].chirp != 0 || surface.axes[1].chirp != 0;
    EXPECT_EQ(Count(P::kLightBlue) > 0, chirped) << "centre ticks only for a chirped wave";
}

INSTANTIATE_TEST_SUITE_P(EveryCode, FunHouseOverlayCodes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FunHouseCase>& info) { return info.param.name; });

TEST_F(FunHouseOverlay, ACodeWithoutARowShowsTheBoxAlone) {
    auto shape = LaidOut(2401, 1);
    ASSERT_EQ(shape->Record()->surfaceRow, -1);
    Draw(*shape);
    // Without this check the zero counts below would also hold for an overlay that draws nothing.
    EXPECT_GT(Count(P::kYellow), 0);
    for (const COLORREF other : {P::kRed, P::kBlue, P::kGreen, P::kLightBlue})
        EXPECT_EQ(Count(other), 0);
}

// The layout settles the chirp flags; the overlay only reads the record.
TEST_F(FunHouseOverlay, DrawingLeavesTheRecordAsItWas) {
    auto shape = LaidOut(2424, 1);
    TM3DStr& r = *shape->Record();
    ASSERT_EQ(r.chirpFlags[0], 1);
    // The flags are cleared after Layout has set the first one, so a Draw that worked them out
    // again would show up as a 1.
    r.chirpFlags[0] = r.chirpFlags[1] = 0;
    // This has to be a copy, because r refers to the live record that Draw works from.
    const TM3DParams block = r.block;
    Draw(*shape);
    EXPECT_EQ(r.chirpFlags[0], 0);
    EXPECT_EQ(r.chirpFlags[1], 0);
    EXPECT_EQ(r.block, block);
}

} // namespace
