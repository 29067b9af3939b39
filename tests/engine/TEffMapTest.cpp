// Maps: the functions against complex arithmetic, the polar reading of w with
// its folded modulus, the fixed points and axes of the warp, the kept tables
// (replayed, rebuilt in place, reallocated), tile mode with its scale, shift
// and wrap-around, values that are not finite, and banded building.
#include "engine/TEffMap.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TTileSampler.h"
#include "imagelib/DibBlit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;
using Complex = std::complex<double>;

namespace {

// Checks the map warp at two levels. The static functions of TEffMap are compared with numbers
// worked out apart from them, and whole warps go through TEffView::ResampleToOutput and are read
// back as kept coordinates or as pixels. The MapTest fixture begins an effect in SetUp, so a test
// needs only to set the scene's map code and warp. Some tests then write their own coordinates
// into the kept tables and warp again; this works only while the same code and size make the warp
// a replay, which the build count confirms.
constexpr double kPi = 3.14159265358979323846;

// The channels come back as blue, green, red and as ints, so a failed comparison prints numbers
// instead of characters.
std::array<int, 3> Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

// Blue = 5 x, green = 5 y, red 100: every pixel tells where it is.
void PaintCoded(TDibImg& img, int w, int h) {
    // A fatal assertion returns only from this helper; the calling test carries on, so a failed
    // Create shows up there as further failures.
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.PixelAt(x, y);
            // The product is cut to a byte: column 51 gives 255 and column 52 gives 4. Because 5
            // is odd, the values stay distinct for 256 columns, enough for the 160 wide pictures
            // below, while the 600 row target repeats.
            p[0] = std::uint8_t(5 * x);
            p[1] = std::uint8_t(5 * y);
            p[2] = 100;
        }
}

bool SameBits(const TDibImg& a, const TDibImg& b) {
    // The sizes are compared first, so memcmp runs only when both pictures have the same width and
    // height.
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.bits, b.bits, std::size_t(a.ImageSize())) == 0;
}

// Fixture with a running effect on a coded 40 x 40 picture. A test sets the scene's mapCode,
// warps, and reads the result with Coord or Pixel.
class MapTest : public ::testing::Test {
  protected:
    // With 40 columns the centre is column 20 and one unit of z is 10 pixels: x = 30 gives a = 1
    // and x = 5 gives a = -1.5. The expected positions below rest on this side.
    static constexpr int kSide = 40;

    MapTest() : opts(nullptr), view(1, &opts, nullptr, ' ') {}

    void SetUp() override {
        opts.outputWidth = kSide;
        opts.outputHeight = kSide;
        PaintCoded(picture, kSide, kSide);
        auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(11), std::int16_t(1), false);
        record->split = 1;
        // The move leaves the local pointer empty, so the next line has to fetch the record
        // through the view.
        view.SetPendingRecord(std::move(record));
        ASSERT_NE(view.BeginEffect(view.PendingRecord(), &picture, 2, 2, true, 0), nullptr);
        // Level 0 means one sample a pixel, so a replay at a whole source position gives exactly
        // that source pixel.
        view.scene->mapAntialias = 0;
        PaintCoded(target, kSide, kSide);
    }

    // The kept source position of target pixel (x, y from the top).
    std::array<float, 2> Coord(int x, int y) const {
        const MappingTables& t = view.map.Tables();
        // The tables count rows from the bottom, so the target row is flipped: y = 20 of 40 rows
        // reads table row 19. The source row stored in the entry is not flipped; it counts as
        // PixelAt does.
        const float* c = t.CoordAt(x, t.Height() - 1 - y);
        return {c[0], c[1]};
    }
    // Warps the target in place over all of it.
    void InPlace() { view.ResampleToOutput(&target, &target, false, false); }

    // Declared before the view, which is given its address: members are destroyed in reverse
    // order, so the options outlive the view.
    TOptBlock opts;
    TEffView view;
    TDibImg picture;
    // Source and destination of InPlace. Each warp overwrites it, so a test that compares pixels
    // after a second warp paints it again first.
    TDibImg target;
};

} // namespace

// --- the functions ---

struct FunctionCase {
    // Also serves as the name of the test case, so each code may appear only once in the list.
    int code;
    // The expected w for a z that is already formed. The factor of ScaleOf and the offset of
    // ShiftOf are not part of it: 5501 is plain -conj(z) here although its scale is 1.21.
    std::function<Complex(Complex)> reference;
};

// The instantiated suite is called Codes/MapFunctions, so the plain tests named MapFunctions
// further down form a separate suite without parameters.
class MapFunctions : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(MapFunctions, MatchComplexArithmetic) {
    const FunctionCase& c = GetParam();
    // One point in each quadrant and none on an axis, so a wrong sign in either part of a function
    // shows.
    for (auto [a, b] : {std::pair{0.3f, -0.7f}, {-1.2f, 0.4f}, {0.9f, 1.1f}, {-0.2f, -0.25f}}) {
        float re, im;
        TEffMap::Evaluate(c.code, a, b, re, im);
        const Complex w = c.reference(Complex(a, b));
        // Absolute below |w| = 1 and relative above it, because Evaluate returns floats: |w| = 5
        // allows an error of 5e-4.
        const double tolerance = 1e-4 * std::max(1.0, std::abs(w));
        EXPECT_NEAR(re, w.real(), tolerance) << c.code << " at " << a << "," << b;
        EXPECT_NEAR(im, w.imag(), tolerance) << c.code << " at " << a << "," << b;
    }
}

// The last entry uses a code that no map has and expects the mirror function for it.
INSTANTIATE_TEST_SUITE_P(
    Codes, MapFunctions,
    ::testing::Values(FunctionCase{5501, [](Complex z) { return -std::conj(z); }},
                      FunctionCase{5511, [](Complex z) { return z * z - 1.0; }},
                      FunctionCase{5513, [](Complex z) { return z * z * z + 1.0; }},
                      FunctionCase{5517, [](Complex z) { return Complex(1, 1) / z; }},
                      // The conjugate of cos z: only |arg w| is read.
                      FunctionCase{5522, [](Complex z) { return std::conj(std::cos(z)); }},
                      FunctionCase{5524, [](Complex z) { return std::sin(z * z); }},
                      // tan with the imaginary part stretched by 1.11.
                      FunctionCase{5526,
                                   [](Complex z) { return std::tan(Complex(z.real(), 1.11 * z.imag())); }},
                      FunctionCase{5531, [](Complex z) { return (z - 1.0) / (z + 1.0); }},
                      // e^(1/z) with its real and imaginary parts exchanged.
                      FunctionCase{5555,
                                   [](Complex z) {
                                       const Complex e = std::exp(1.0 / z);
                                       return Complex(e.imag(), e.real());
                                   }},
                      FunctionCase{5562, [](Complex z) { return z / (z * z + z - Complex(0, 1)); }},
                      FunctionCase{5564, [](Complex z) { return (z - 1.0) / (z * z + Complex(0, 1)); }},
                      FunctionCase{1234, [](Complex z) { return -std::conj(z); }}),
    [](const auto& info) { return std::to_string(info.param.code); });

TEST(MapFunctions, ScalesAndShiftsFormZ) {
    EXPECT_FLOAT_EQ(TEffMap::ScaleOf(5501), 1.21f);
    EXPECT_FLOAT_EQ(TEffMap::ScaleOf(5528), 0.5f);
    // An unknown code is evaluated as the mirror map but keeps the scale 1, not the 1.21 of 5501.
    EXPECT_FLOAT_EQ(TEffMap::ScaleOf(4242), 1.0f);
    EXPECT_FLOAT_EQ(TEffMap::ShiftOf(5537), -0.26f);
    EXPECT_FLOAT_EQ(TEffMap::ShiftOf(5562), -0.69f);
    EXPECT_FLOAT_EQ(TEffMap::ShiftOf(5564), -0.16f);
    EXPECT_FLOAT_EQ(TEffMap::ShiftOf(5511), 0.0f);
}

TEST(MapFunctions, VanishingDenominatorsStayFinite) {
    // z = -1 for (z-1)/(z+1), z = i for (z+i)/(z-i), z = 0 for the others.
    const std::array<std::array<float, 3>, 6> points = {
        {{5531, -1, 0}, {5566, 0, 0.5f}, {5517, 0, 0}, {5533, 0.5f, 0}, {5555, 0, 0}, {5526, 0.7853982f, 0}}};
    for (const auto& p : points) {
        float re, im;
        // The code travels in the float array with its point; whole numbers this small are exact
        // in a float, so the cast gives back the same code.
        TEffMap::Evaluate(int(p[0]), p[1], p[2], re, im);
        // Only finiteness is asked for here; which value a pole gives is left open.
        EXPECT_TRUE(std::isfinite(re) && std::isfinite(im)) << p[0];
    }
    float re, im;
    TEffMap::Evaluate(5533, 0, 0, re, im); // 16 and -32, not 4 and -8
    // The values -1 at z = 0 and 15 / 9 = 5 / 3 at z = 1, together with the pole at z = 0.5 above,
    // fit (4 z^2 + 1) / (4 z^2 - 1).
    EXPECT_FLOAT_EQ(re, -1.0f);
    TEffMap::Evaluate(5533, 1, 0, re, im);
    EXPECT_FLOAT_EQ(re, 15.0f / 9.0f);
}

// --- polar reading ---

struct PolarCase {
    // Becomes part of the test name, so it has to be unique and made of letters and digits.
    const char* name;
    float re, im;
    // Expected angle and modulus. f is |arg w| / pi, so w and its conjugate read the same: both 45
    // and -45 degrees give 0.25. p is the modulus folded into 0 to 1.
    float f, p;
};

class MapPolar : public ::testing::TestWithParam<PolarCase> {};

TEST_P(MapPolar, AngleAndFoldedModulus) {
    const PolarCase& c = GetParam();
    float f, p;
    TEffMap::Polar(c.re, c.im, f, p);
    EXPECT_NEAR(f, c.f, 1e-6);
    // Wider than the angle's tolerance. For 1.0001 the fold gives 1 - 0.0001 / 2.1416 = 0.999953,
    // and the table's rounded 0.99995 must still match.
    EXPECT_NEAR(p, c.p, 1e-5);
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kPiF = float(kPi);

// The bands join without a jump: the modulus rises to 1 at 1, falls to 0 at pi and rises to 1
// again at pi squared. In numbers, 2 reads 1 - 1 / 2.1416 = 0.533 and 5 reads 1.858 / 6.728 =
// 0.276. Zero has no angle and is given 0.5, the middle.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapPolar,
    ::testing::Values(PolarCase{"positiveReal", 0.5f, 0, 0, 0.5f},
                      PolarCase{"negativeReal", -0.5f, 0, 1, 0.5f},
                      PolarCase{"imaginaryUp", 0, 0.25f, 0.5f, 0.25f},
                      PolarCase{"imaginaryDown", 0, -0.25f, 0.5f, 0.25f}, PolarCase{"zero", 0, 0, 0.5f, 0},
                      PolarCase{"firstQuadrant", 0.5f, 0.5f, 0.25f, float(std::sqrt(0.5))},
                      PolarCase{"fourthQuadrant", 0.5f, -0.5f, 0.25f, float(std::sqrt(0.5))},
                      PolarCase{"thirdQuadrant", -0.5f, -0.5f, 0.75f, float(std::sqrt(0.5))},
                      // (1, pi] runs backwards: 2 lies at 1 - (2 - 1) / (pi - 1).
                      PolarCase{"firstBand", 2, 0, 0, float(1 - 1 / (kPi - 1))},
                      PolarCase{"justAboveOne", 1.0001f, 0, 0, 0.99995f},
                      // (pi, pi^2] runs forwards.
                      PolarCase{"secondBand", 0, -5, 0.5f, float((5 - kPi) / (kPi * kPi - kPi))},
                      PolarCase{"piSquared", float(kPi* kPi), 0, 0, 1},
                      PolarCase{"infinite", kInf, 1, TEffMap::kFallbackAngle, TEffMap::kFallbackModulus},
                      PolarCase{"notANumber", 1, kNaN, TEffMap::kFallbackAngle, TEffMap::kFallbackModulus}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MapPolarModulus, PiFoldsBackToZeroAndHugeValuesStayInRange) {
    float f, p;
    // Pi as a float lies slightly above pi, so either band may catch it. Both must give about 0,
    // since one ends there and the next begins there.
    TEffMap::Polar(kPiF, 0, f, p);
    EXPECT_NEAR(p, 0.0f, 1e-6);
    // The squares and the modulus itself, about 4.24e38, are beyond the float limit of about
    // 3.4e38. The angle must still be that of -45 degrees and the folded modulus must stay within
    // its range.
    TEffMap::Polar(3e38f, -3e38f, f, p);
    EXPECT_NEAR(f, 0.25f, 1e-6);
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 1.0f);
}

// --- fixed points and axes ---

TEST_F(MapTest, MirrorMapReadsTheLeftColumnOnTheNegativeAxisAndFoldsThePositiveAxis) {
    // This map gives w = (-a, b). Left of the centre w is therefore a positive real with angle 0,
    // which reads column 0; right of it the angle is pi.
    view.scene->mapCode = 5501;
    InPlace();
    // Row 20 is the real axis of a 40 x 40 rectangle.
    EXPECT_FLOAT_EQ(Coord(5, 20)[0], 0.0f);
    EXPECT_FLOAT_EQ(Coord(19, 20)[0], 0.0f);
    // Angle pi: x0 + sw = 40 reflects to 38.
    EXPECT_FLOAT_EQ(Coord(35, 20)[0], 38.0f);
    // The modulus reads the row: |w| = 1.21 |a| with a = 1.5 at x = 5.
    EXPECT_NEAR(Coord(5, 20)[1], (1.0f - (1.21f * 1.5f - 1.0f) / float(kPi - 1)) * 40.0f, 1e-3);
}

TEST_F(MapTest, AZeroOfTheFunctionReadsTheMiddleColumnOfTheFirstRow) {
    view.scene->mapCode = 5511; // z = 1 at (30, 20)
    InPlace();
    // z * z - 1 is 0 here. A zero reads the angle 0.5, half of 40 columns, and the modulus 0, the
    // first row.
    EXPECT_FLOAT_EQ(Coord(30, 20)[0], 20.0f);
    EXPECT_FLOAT_EQ(Coord(30, 20)[1], 0.0f);
    // Replayed with one sample, the pixel is exactly that source pixel.
    PaintCoded(target, kSide, kSide);
    // Same code and same size, so this warp replays the kept coordinates on the freshly painted
    // target.
    InPlace();
    EXPECT_EQ(Pixel(target, 30, 20), (std::array<int, 3>{100, 0, 100}));
}

TEST_F(MapTest, UnknownCodesAndTheHalfScaleMirrorBehaveLikeTheMirrorMap) {
    view.scene->mapCode = 9999;
    InPlace();
    const auto unknown = Coord(12, 7);
    view.scene->mapCode = 5528;
    InPlace();
    const auto half = Coord(12, 7);
    // The same angle; the modulus of a scaled z.
    EXPECT_FLOAT_EQ(unknown[0], half[0]);
    EXPECT_NE(unknown[1], half[1]);
}

TEST_F(MapTest, OverflowingFunctionsReadTheFallbackPoint) {
    // A tall, thin rectangle puts |b| far beyond what cosh and sinh can hold.
    PaintCoded(target, 2, 600);
    for (int code : {5522, 5524, 5526, 5555, 5511, 5513, 5533, 5537, 5562, 5564, 5566}) {
        // Each code has to get through its overflowing values and still leave usable coordinates;
        // the pixels are not looked at.
        view.scene->mapCode = std::int16_t(code);
        InPlace();
        ASSERT_TRUE(view.map.Tables().HasCoords());
    }
    view.scene->mapCode = 5522;
    InPlace();
    // The corner is far from the centre, so the cosine overflows. The fallback point lands in the
    // middle of the two columns, x = 1, on row 0.
    EXPECT_FLOAT_EQ(Coord(0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(Coord(0, 0)[1], 0.0f);
}

// --- kept tables ---

TEST_F(MapTest, TablesAreReplayedRebuiltInPlaceOrReallocated) {
    view.scene->mapCode = 5511;
    InPlace();
    ASSERT_EQ(view.map.BuildCount(), 1);
    // Kept to tell a rebuild in place from a new allocation: a new code at the same size must fill
    // the same memory.
    const float* coords = view.map.Tables().Coords();

    PaintCoded(target, kSide, kSide);
    InPlace();
    EXPECT_EQ(view.map.BuildCount(), 1);

    view.scene->mapCode = 5513;
    InPlace();
    EXPECT_EQ(view.map.BuildCount(), 2);
    EXPECT_EQ(view.map.Tables().Coords(), coords);

    // Another output rectangle.
    PaintCoded(target, kSide, kSide);
    view.scene->areaX = 3;
    view.scene->areaY = 4;
    view.scene->areaWidth = 20;
    view.scene->areaHeight = 10;
    view.ResampleToOutput(&target, &target, true, true);
    EXPECT_EQ(view.map.BuildCount(), 3);
    view.ResampleToOutput(&target, &target, true, true);
    EXPECT_EQ(view.map.BuildCount(), 3);
    // Pixels outside the output rectangle are untouched.
    EXPECT_EQ(Pixel(target, 2, 4)[0], 10);
    // Row 14 is the first one below rows 4 to 13 and still has its painted green 5 * 14.
    EXPECT_EQ(Pixel(target, 3, 14)[1], 70);

    // Another target size: new tables, and the level falls back.
    opts.qexOpts[QexOptsLayout::kMapAntialias] = 1;
    TDibImg bigger;
    PaintCoded(bigger, 48, 40);
    view.ResampleToOutput(&bigger, &bigger, false, false);
    EXPECT_EQ(view.map.BuildCount(), 4);
    EXPECT_EQ(view.map.Tables().Width(), 48);
    EXPECT_EQ(view.scene->mapAntialias, 1);
}

TEST_F(MapTest, TheLevelDecidesTheSamplesOfAReplay) {
    view.scene->mapCode = 5511;
    // Level 2 is set before the build because the test needs both sets of extra samples, SubA and
    // SubB.
    view.scene->mapAntialias = 2;
    InPlace();
    ASSERT_NE(view.map.Tables().SubB(), nullptr);
    // Point every pixel at source (1, 1) and its samples 1-4 at (2, 1),
    // samples 5-8 at (3, 1): blue 5, 10 and 15.
    auto& tables = const_cast<MappingTables&>(view.map.Tables());
    // A pixel has two floats in Coords and four pairs of offsets in each of SubA and SubB. The
    // offsets are in hundredths of a source pixel from the main position, so 100 moves a sample
    // from x = 1 to x = 2.
    for (std::int64_t i = 0; i < tables.PixelCount(); ++i) {
        tables.Coords()[2 * i] = 1.0f;
        tables.Coords()[2 * i + 1] = 1.0f;
        for (int k = 0; k < 4; ++k) {
            tables.SubA()[8 * i + 2 * k] = 100;
            tables.SubA()[8 * i + 2 * k + 1] = 0;
            tables.SubB()[8 * i + 2 * k] = 200;
            tables.SubB()[8 * i + 2 * k + 1] = 0;
        }
    }
    // Replays the edited tables at a given level. The target is painted again each time because
    // the previous replay overwrote the source pixels; any pixel would do, as all of them read the
    // same place.
    const auto replay = [&](std::uint8_t level, std::uint8_t coarse) {
        view.scene->mapAntialias = level;
        view.coarseLevel = coarse;
        PaintCoded(target, kSide, kSide);
        InPlace();
        return Pixel(target, 17, 9)[0];
    };
    // The coarse level is taken off the scene's level. Two levels average nine samples, 105 / 9
    // cut to 11; one level averages five, 45 / 5 = 9; none leaves the main sample, 5.
    EXPECT_EQ(replay(2, 0), (5 + 4 * 10 + 4 * 15) / 9);
    EXPECT_EQ(replay(2, 1), (5 + 4 * 10) / 5);
    EXPECT_EQ(replay(1, 0), (5 + 4 * 10) / 5);
    EXPECT_EQ(replay(1, 1), 5);
    EXPECT_EQ(replay(0, 0), 5);
    // Still the first build: a rebuild would have replaced the coordinates written above.
    EXPECT_EQ(view.map.BuildCount(), 1);
}

TEST_F(MapTest, WithoutTheCacheEveryFrameIsComputedAndNothingKept) {
    view.cacheEnabled = 0;
    opts.qexOpts[QexOptsLayout::kMapAntialias] = 2;
    view.scene->mapCode = 5511;
    InPlace();
    EXPECT_FALSE(view.map.Tables().HasCoords());
    EXPECT_EQ(view.map.BuildCount(), 0);
    // The level is still taken over from the options although no table is kept.
    EXPECT_EQ(view.scene->mapAntialias, 2);
}

TEST_F(MapTest, InPlaceReadsAnUntouchedCopy) {
    view.scene->mapCode = 5517;
    view.cacheEnabled = 0;
    TDibImg source, out;
    PaintCoded(source, kSide, kSide);
    PaintCoded(out, kSide, kSide);
    // A colour that differs from the painted source, so a pixel the warp failed to write would
    // show in the comparison.
    DibBlit::Fill(out, 0, 0, kSide, kSide, RGB(1, 2, 3));
    view.ResampleToOutput(&source, &out, false, false);
    // The target still holds the picture painted in SetUp, equal to source. If the warp read
    // pixels it had already overwritten, the result would differ from the one with a separate
    // source.
    InPlace();
    EXPECT_TRUE(SameBits(out, target));
}

TEST_F(MapTest, NothingHappensWithoutATargetOrARecord) {
    view.ResampleToOutput(&target, nullptr, false, false);
    // Without a current record the warp must stop before it builds tables or touches the target.
    view.currentRecord = nullptr;
    InPlace();
    EXPECT_FALSE(view.map.Tables().HasCoords());
    TDibImg original;
    PaintCoded(original, kSide, kSide);
    EXPECT_TRUE(SameBits(original, target));
}

TEST_F(MapTest, BandsBuildTheSameTablesAndPixelsAsOneLoop) {
    // At level 2 both sets of extra samples are filled, so the bands can be compared on all three
    // tables.
    view.scene->mapAntialias = 2;
    TDibImg one, banded;
    PaintCoded(one, 160, 120);
    PaintCoded(banded, 160, 120);
    for (int code : {5511, 5537, 5555}) {
        view.scene->mapCode = std::int16_t(code);
        view.map.threads = 1;
        view.ResampleToOutput(&one, &one, false, false);
        const MappingTables& t = view.map.Tables();
        const std::size_t n = std::size_t(t.PixelCount());
        // The tables are copied because Discard and the next build replace their contents, while t
        // goes on referring to the view's own tables object.
        const std::vector<float> coords(t.Coords(), t.Coords() + 2 * n);
        const std::vector<std::int16_t> subA(t.SubA(), t.SubA() + 8 * n), subB(t.SubB(), t.SubB() + 8 * n);
        // Without this the second warp would replay the tables of the first, as code and size are
        // the same, and the banded build would never run.
        view.map.Discard();
        view.map.threads = 5;
        view.ResampleToOutput(&banded, &banded, false, false);
        EXPECT_EQ(std::vector<float>(t.Coords(), t.Coords() + 2 * n), coords) << code;
        EXPECT_EQ(std::vector<std::int16_t>(t.SubA(), t.SubA() + 8 * n), subA) << code;
        EXPECT_EQ(std::vector<std::int16_t>(t.SubB(), t.SubB() + 8 * n), subB) << code;
        EXPECT_TRUE(SameBits(one, banded)) << code;
        // And the replays.
        view.ResampleToOutput(&banded, &banded, false, false);
        // Both pictures have been warped once and are equal by now, so the replay with five bands
        // and this one with a single loop start from the same pixels.
        view.map.threads = 1;
        view.ResampleToOutput(&one, &one, false, false);
        EXPECT_TRUE(SameBits(one, banded)) << code;
        view.map.Discard();
    }
}

// --- tile mode ---

class MapTileTest : public MapTest {
  protected:
    void SetUp() override {
        // Has to come first: it begins the effect, and the planes painted below belong to that
        // effect.
        MapTest::SetUp();
        // Planes of 2 x 2: plane p's pixel (x, y) is (50 p, x, y).
        for (int p = 0; p < 4; ++p) {
            TDibImg* plane = view.Plane(p);
            ASSERT_NE(plane, nullptr);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    std::uint8_t* px = plane->PixelAt(x, y);
                    px[0] = std::uint8_t(50 * p);
                    px[1] = std::uint8_t(x);
                    px[2] = std::uint8_t(y);
                }
        }
        ASSERT_TRUE(target.Create(8, 8, 0, 0));
        view.scene->mapCode = 5511;
        // A null source selects tile mode, in which the pixels come from the four planes instead
        // of a picture.
        view.ResampleToOutput(nullptr, &target, false, false);
        ASSERT_EQ(view.map.BuildCount(), 1);
        // Every pixel now reads source position (4, 2) of the 8 x 8 square:
        // tile position (2, 1) at the scale 4 / 8.
        auto& tables = const_cast<MappingTables&>(view.map.Tables());
        for (std::int64_t i = 0; i < tables.PixelCount(); ++i) {
            tables.Coords()[2 * i] = 4.0f;
            tables.Coords()[2 * i + 1] = 2.0f;
        }
    }
    // Replays the edited coordinates and returns plane times 50, column and row. The target is
    // never a source in tile mode, so it needs no repainting.
    std::array<int, 3> Read() {
        view.ResampleToOutput(nullptr, &target, false, false);
        return Pixel(target, 5, 6);
    }
};

TEST_F(MapTileTest, ReadsTheTileOfTheFourPlanes) {
    // Columns 2 and 3 of the tile belong to plane 1 in the upper half, so tile position (2, 1) is
    // its column 0, row 1.
    EXPECT_EQ(Read(), (std::array<int, 3>{50, 0, 1}));
    EXPECT_EQ(view.map.BuildCount(), 1);
}

TEST_F(MapTileTest, FollowsThePositionAndWrapsAroundTheTile) {
    view.scene->mapFollowPosition = 1;
    view.currentRecord->centred = 0;
    // Shift x = 1 - (8 - 4) / 2 = -1: tile column 1, plane 0.
    view.currentRecord->positionX = 1;
    // The vertical shift is 2 - (8 - 4) / 2 = 0, so the row stays 1.
    view.currentRecord->positionY = 2;
    EXPECT_EQ(Read(), (std::array<int, 3>{0, 1, 1}));
    // Shift -3: tile column -1 wraps to 3, row 1 + 0 -> plane 1.
    view.currentRecord->positionX = -1;
    EXPECT_EQ(Read(), (std::array<int, 3>{50, 1, 1}));
    // A centred effect is not followed.
    view.currentRecord->centred = 1;
    EXPECT_EQ(Read(), (std::array<int, 3>{50, 0, 1}));
    // Position and centring are applied while reading, so changing them leaves the kept tables
    // valid.
    EXPECT_EQ(view.map.BuildCount(), 1);
}

TEST_F(MapTileTest, FollowsTheZoom) {
    view.scene->mapFollowZoom = 1;
    view.currentRecord->zoomed = 1;
    view.currentRecord->zoom = 2.0f;
    // Scale 4 / 8 / 2: tile position (1, 0.5): plane 0, column 1, row 0.
    EXPECT_EQ(Read(), (std::array<int, 3>{0, 1, 0}));
    view.currentRecord->zoom = 0.0f; // no zoom to follow
    EXPECT_EQ(Read(), (std::array<int, 3>{50, 0, 1}));
    EXPECT_EQ(view.map.BuildCount(), 1);
}

TEST(TileSampler, WrapsAndBlendsAcrossPlaneBorders) {
    // The remainder operator of C++ gives -1 for -1 % 4, so negative positions need a correction,
    // and -4 must give 0 rather than 4.
    EXPECT_EQ(TTileSampler::Wrap(-1, 4), 3);
    EXPECT_EQ(TTileSampler::Wrap(-4, 4), 0);
    EXPECT_EQ(TTileSampler::Wrap(9, 4), 1);
    TDibImg planes[4];
    for (int p = 0; p < 4; ++p) {
        ASSERT_TRUE(planes[p].Create(2, 2, 0, 0));
        // RGB takes red first, so the plane's value goes into blue, which is out[0] below.
        DibBlit::Fill(planes[p], 0, 0, 2, 2, RGB(0, 0, 40 * p));
    }
    const TDibImg* const pointers[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    TTileSampler tile(pointers, 2, 2);
    ASSERT_TRUE(tile.Valid());
    int out[3];
    // The last column of plane 1 blends with the first of plane 0.
    tile.Sample(3, 0, 0.5f, 0.0f, out);
    EXPECT_EQ(out[0], 20);
    // The last row of plane 0 blends with the first of plane 2.
    tile.Sample(0, 1, 0.0f, 0.5f, out);
    EXPECT_EQ(out[0], 40);
    // The bottom-right corner of the tile reaches plane 0 diagonally.
    tile.Sample(3, 3, 0.5f, 0.5f, out);
    EXPECT_EQ(out[0], (120 + 80 + 40 + 0) / 4);
    const TDibImg* const missing[4] = {&planes[0], nullptr, &planes[2], &planes[3]};
    // A missing plane, or a plane size that is not the stated one, makes the sampler invalid.
    EXPECT_FALSE(TTileSampler(missing, 2, 2).Valid());
    EXPECT_FALSE(TTileSampler(pointers, 3, 2).Valid());
}
