/*
 * Renders small pictures through mapping tables and compares the resulting pixels with values
 * worked out by hand or by a reference renderer. A Fixture holds the source, the tables and four
 * planes, with a job pointing at them; a test changes the table entries or job fields it cares
 * about, calls Render and reads the planes back. Table row 0 is the bottom row of the image, which
 * is why rows are turned over both when filling the tables and when reading results. The
 * equivalence tests then repeat random jobs on each supported instruction set and several thread
 * counts, and demand identical bytes.
 */
#include "engine/TableRenderer.h"
#include "engine/MappingTables.h"
#include "engine/ReflectFold.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using BrvImgUt::TDibImg;
using Layout = TableRenderer::MirrorLayout;

namespace {

// Indexed by the number of samples that took part: their sum times entry n is the average.
// Expected values below multiply by the same float reciprocals, so their rounding matches the
// renderer's.
const std::array<float, 10> kReciprocals = {1.0f,        1.0f,        1.0f / 2.0f, 1.0f / 3.0f, 1.0f / 4.0f,
                                            1.0f / 5.0f, 1.0f / 6.0f, 1.0f / 7.0f, 1.0f / 8.0f, 1.0f / 9.0f};

// Channels are stored in the order blue, green, red, and each value is cut to its low eight bits.
void SetPixel(TDibImg& img, int x, int y, int b, int g, int r) {
    std::uint8_t* p = img.PixelAt(x, y);
    p[0] = std::uint8_t(b);
    p[1] = std::uint8_t(g);
    p[2] = std::uint8_t(r);
}

// Returns int so that tests can add pixels without wrapping, and a failure prints numbers instead
// of characters.
std::array<int, 3> Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

// A picture whose pixels all differ: blue = 10x + y, green = 100 + y, red = 200 - x.
TDibImg* MakeSource(TDibImg& img, int w, int h) {
    // EXPECT and not ASSERT, since ASSERT macros return without a value and work only in void
    // functions.
    EXPECT_TRUE(img.Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(img, x, y, 10 * x + y, 100 + y, 200 - x);
    return &img;
}

// Each plane pixel samples the source pixel at the same place: table row m
// is image row h - 1 - m.
void FillIdentity(MappingTables& t) {
    for (int m = 0; m < t.Height(); ++m)
        for (int c = 0; c < t.Width(); ++c) {
            t.CoordAt(c, m)[0] = float(c);
            t.CoordAt(c, m)[1] = float(t.Height() - 1 - m);
        }
    // A table that was not allocated is null here. Pairs of (0, 0) are not counted as samples, so
    // a fixture whose test sets none renders from the centre position alone.
    for (std::int16_t* sub : {t.SubA(), t.SubB()})
        if (sub) std::fill(sub, sub + t.PixelCount() * MappingTables::kSubValues, std::int16_t(0));
}

// The job holds raw pointers to the other members, so a Fixture must stay where it was built: a
// copy's job would still point at the original's bitmaps and tables.
struct Fixture {
    TDibImg source;
    MappingTables tables;
    TDibImg planes[4];
    TableRenderer::Job job;

    Fixture(int srcW, int srcH, int planeW, int planeH, int subTables, Layout layout = Layout::None) {
        MakeSource(source, srcW, srcH);
        EXPECT_TRUE(tables.Allocate(planeW, planeH, subTables));
        FillIdentity(tables);
        for (TDibImg& p : planes)
            EXPECT_TRUE(p.Create(planeW, planeH, 0, 0));
        job.source = &source;
        job.tables = &tables;
        // Each sub-sample table holds four pairs per pixel, added to the centre sample: no table
        // gives 1, one gives 5, two give 9.
        job.samples = subTables == 2 ? 9 : (subTables == 1 ? 5 : 1);
        job.reciprocals = kReciprocals.data();
        // The same range in several forms that must agree: for a picture 4 wide the ends are 0 and
        // 3, both inclusive, and the size is 4.
        job.lowX = 0;
        job.highX = float(srcW - 1);
        job.lowY = 0;
        job.highY = float(srcH - 1);
        job.rangeX = srcW;
        job.rangeY = srcH;
        job.highInclusiveX = srcW - 1;
        job.highInclusiveY = srcH - 1;
        // The source's green starts at 100, so this colour cannot be mistaken for a pixel of the
        // picture.
        job.background[0] = 7;
        job.background[1] = 8;
        job.background[2] = 9;
        job.layout = layout;
        for (int i = 0; i < 4; ++i)
            job.planes[i] = &planes[i];
    }
    // The pixel of plane 0 written for table entry (c, m).
    std::array<int, 3> Out(int c, int m, int plane = 0) const {
        // Turns the table row into an image row: with a plane 4 high, row 0 is read at y = 3.
        return Pixel(planes[plane], c, planes[plane].height - 1 - m);
    }
};

} // namespace

TEST(TableRendererSampling, IdentityTableCopiesTheSource) {
    // Every position is a whole number, so the neighbours have weight 0 and the copy has to be
    // exact.
    Fixture f(5, 4, 5, 4, 0);
    ASSERT_TRUE(TableRenderer::Render(f.job));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Pixel(f.planes[0], x, y), Pixel(f.source, x, y)) << x << "," << y;
}

TEST(TableRendererSampling, OriginMovesTheSamplePoint) {
    Fixture f(6, 4, 3, 2, 0);
    // The origin is added to each table position, so one table can serve for any place in the
    // picture.
    f.job.originX = 2;
    f.job.originY = 1;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    // Entry (1, m = 0) holds (1, 1): the source pixel (3, 2).
    EXPECT_EQ(f.Out(1, 0), Pixel(f.source, 3, 2));
}

namespace {
struct BilinearCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    float x, y;
    int p00, p01, p10, p11; // blue of (0,0), (1,0), (0,1), (1,1)
    int expected;
};
} // namespace

class TableRendererBilinear : public ::testing::TestWithParam<BilinearCase> {};

TEST_P(TableRendererBilinear, BlueChannel) {
    const BilinearCase& c = GetParam();
    // A single table entry over a 2 x 2 picture, so all four source pixels can be given by the
    // case.
    Fixture f(2, 2, 1, 1, 0);
    SetPixel(f.source, 0, 0, c.p00, 0, 0);
    SetPixel(f.source, 1, 0, c.p01, 0, 0);
    SetPixel(f.source, 0, 1, c.p10, 0, 0);
    SetPixel(f.source, 1, 1, c.p11, 0, 0);
    f.tables.CoordAt(0, 0)[0] = c.x;
    f.tables.CoordAt(0, 0)[1] = c.y;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0)[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableRendererBilinear,
                         ::testing::Values(
                             // 0 x .5 x .75 + 100 x .5 x .75 + 200 x .5 x .25 + 40 x .5 x .25 = 67.5
                             BilinearCase{"Quarter", 0.5f, 0.25f, 0, 100, 200, 40, 67},
                             BilinearCase{"Centre", 0.5f, 0.5f, 10, 20, 30, 40, 25},
                             // Last column and row: no neighbour takes part, so no blending.
                             BilinearCase{"LastPixel", 1.75f, 1.5f, 10, 20, 30, 40, 40},
                             // Truncation toward zero puts -0.5 in pixel 0, with fx = -0.5.
                             BilinearCase{"LeftOfFirstExtrapolates", -0.5f, 0.0f, 100, 200, 0, 0, 50},
                             BilinearCase{"ExtrapolationBelowZeroIsClamped", -0.5f, 0.0f, 0, 255, 0, 0, 0},
                             BilinearCase{"ExtrapolationAbove255IsClamped", -0.5f, -0.5f, 255, 0, 0, 0, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableRendererSampling, NeighbourBeyondTheRangeDoesNotTakePart) {
    Fixture f(4, 1, 1, 1, 0);
    f.job.highInclusiveX = 1; // the range ends at column 1 although the picture goes on
    // Halfway between columns 1 and 2. Column 2 exists but is past the range, so the result is
    // column 1 unblended.
    f.tables.CoordAt(0, 0)[0] = 1.5f;
    f.tables.CoordAt(0, 0)[1] = 0.0f;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0), Pixel(f.source, 1, 0));
}

TEST(TableRendererSampling, NeighbourBeyondTheBitmapDoesNotTakePartWhateverTheRangeSays) {
    Fixture f(3, 2, 1, 1, 0);
    // Column 3 and row 2 are allowed by this range but not held by the bitmap, so the renderer has
    // to check the bitmap's own size before it reads a neighbour.
    f.job.highInclusiveX = 50; // a stale range wider than the bitmap sampled
    f.job.highInclusiveY = 50;
    f.tables.CoordAt(0, 0)[0] = 2.5f;
    f.tables.CoordAt(0, 0)[1] = 1.5f;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0), Pixel(f.source, 2, 1));
}

namespace {
struct OutsideCase {
    float x, y;
};
} // namespace
class TableRendererOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(TableRendererOutside, IsTheBackgroundExactly) {
    // Nine samples, so the result also shows that the background is written as it is and not
    // averaged from sampled values.
    Fixture f(4, 4, 1, 1, 2);
    // Every sub-sample lands outside as well.
    for (int k = 0; k < 8; ++k) {
        // Offsets of a tenth and a fifth of a pixel are too small to bring any of the positions
        // back in: 4.5 - 0.1 is still in column 4, past the last column, 3.
        f.tables.SubA()[k] = std::int16_t(k % 2 ? 10 : -10);
        f.tables.SubB()[k] = std::int16_t(k % 2 ? -20 : 20);
    }
    f.tables.CoordAt(0, 0)[0] = GetParam().x;
    f.tables.CoordAt(0, 0)[1] = GetParam().y;
    f.job.channelMap = nullptr;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0), (std::array<int, 3>{7, 8, 9}));
}

// Converting NaN, infinity or 1e30 to an integer is undefined in C++, so these cases need the
// range test to be made on the float, before any conversion.
INSTANTIATE_TEST_SUITE_P(Positions, TableRendererOutside,
                         ::testing::Values(OutsideCase{-5.0f, 1.0f}, OutsideCase{1.0f, -5.0f},
                                           OutsideCase{4.5f, 1.0f}, OutsideCase{1.0f, 4.5f},
                                           OutsideCase{1e30f, 1.0f}, OutsideCase{-1e30f, -1e30f},
                                           OutsideCase{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                           OutsideCase{1.0f, std::numeric_limits<float>::infinity()}));

TEST(TableRendererSampling, HugeOriginDoesNotWrapIntoThePicture) {
    Fixture f(4, 4, 1, 1, 0);
    // The low 32 bits of this value are all zero. An origin cut to 32 bits would become 0 and
    // sample the picture's first pixel instead of giving the background.
    f.job.originX = std::int64_t(1) << 40;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0), (std::array<int, 3>{7, 8, 9}));
}

TEST(TableRendererSampling, ReflectFoldsPositionsBackIntoTheRange) {
    Fixture f(10, 1, 1, 1, 0);
    // Without this flag the position -3 would lie outside and give the background.
    f.job.reflect = true;
    f.tables.CoordAt(0, 0)[0] = -3.0f; // lo - 3 folds to lo + 3
    f.tables.CoordAt(0, 0)[1] = 0.0f;
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0), Pixel(f.source, 3, 0));
}

TEST(TableRendererSampling, ColorMapRecolorsSamplesButNotTheBackground) {
    Fixture f(2, 1, 2, 1, 0);
    // Three tables of 256 entries one after another, in the pixel's channel order: the new value
    // of v in channel ch is at ch * 256 + v.
    std::uint8_t map[3 * 256];
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v)
            map[ch * 256 + v] = std::uint8_t(255 - v);
    f.job.channelMap = map;
    // Only entry 1 is moved out; entry 0 keeps its identity position, so one render shows both a
    // mapped pixel and an unmapped background.
    f.tables.CoordAt(1, 0)[0] = 40.0f; // outside
    ASSERT_TRUE(TableRenderer::Render(f.job));
    const auto src = Pixel(f.source, 0, 0);
    EXPECT_EQ(f.Out(0, 0), (std::array<int, 3>{255 - src[0], 255 - src[1], 255 - src[2]}));
    EXPECT_EQ(f.Out(1, 0), (std::array<int, 3>{7, 8, 9}));
}

// Sub-samples: the centre pixel of a 3 x 3 picture and its neighbours.
namespace {
// Pair k takes the values 2k and 2k + 1, x before y, in hundredths of a pixel.
void PointAt(std::int16_t* pairs, int k, int dx, int dy) {
    pairs[2 * k] = std::int16_t(dx);
    pairs[2 * k + 1] = std::int16_t(dy);
}
// The blue value MakeSource gives to (x, y), so expected sums can be written by position.
int Blue(int x, int y) {
    return 10 * x + y;
}
} // namespace

TEST(TableRendererSamples, FiveSamplesAverageTheCentreAndTableA) {
    Fixture f(3, 3, 1, 1, 1);
    f.tables.CoordAt(0, 0)[0] = 1.0f;
    f.tables.CoordAt(0, 0)[1] = 1.0f;
    std::int16_t* a = f.tables.SubA();
    PointAt(a, 0, -100, -100);
    PointAt(a, 1, 100, -100);
    PointAt(a, 2, -100, 100);
    PointAt(a, 3, 100, 100);
    ASSERT_TRUE(TableRenderer::Render(f.job));
    // 11 + 0 + 20 + 2 + 22 = 55, and a fifth of that is 11.
    const int sum = Blue(1, 1) + Blue(0, 0) + Blue(2, 0) + Blue(0, 2) + Blue(2, 2);
    EXPECT_EQ(f.Out(0, 0)[0], int(float(sum) * (1.0f / 5.0f)));
}

TEST(TableRendererSamples, NineSamplesAverageBothTables) {
    Fixture f(3, 3, 1, 1, 2);
    f.tables.CoordAt(0, 0)[0] = 1.0f;
    f.tables.CoordAt(0, 0)[1] = 1.0f;
    // The four corners go into table A and the four edge midpoints into table B, the same order as
    // the engine's sub-pixel tables.
    const int offsets[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 8; ++k)
        PointAt(k < 4 ? f.tables.SubA() : f.tables.SubB(), k % 4, 100 * offsets[k][0], 100 * offsets[k][1]);
    ASSERT_TRUE(TableRenderer::Render(f.job));
    // Red is checked beside blue so that a mistake in a single channel's sum shows up.
    int sumBlue = Blue(1, 1), sumRed = 200 - 1;
    for (const auto& o : offsets) {
        sumBlue += Blue(1 + o[0], 1 + o[1]);
        sumRed += 200 - (1 + o[0]);
    }
    EXPECT_EQ(f.Out(0, 0)[0], int(float(sumBlue) * (1.0f / 9.0f)));
    EXPECT_EQ(f.Out(0, 0)[2], int(float(sumRed) * (1.0f / 9.0f)));
}

TEST(TableRendererSamples, ZeroPairsAreNotCounted) {
    Fixture f(3, 3, 1, 1, 1);
    f.tables.CoordAt(0, 0)[0] = 1.0f;
    f.tables.CoordAt(0, 0)[1] = 1.0f;
    // The average here would be the same if zero pairs counted as copies of the centre, so this
    // render alone does not prove the rule; the next one does.
    ASSERT_TRUE(TableRenderer::Render(f.job)); // all four pairs (0, 0)
    EXPECT_EQ(f.Out(0, 0), Pixel(f.source, 1, 1));

    // Counting only the real pair gives (11 + 21) / 2 = 16. Counting the three zero pairs as the
    // centre would give (4 x 11 + 21) / 5 = 13.
    PointAt(f.tables.SubA(), 2, 100, 0); // one real sample: the average of two
    ASSERT_TRUE(TableRenderer::Render(f.job));
    EXPECT_EQ(f.Out(0, 0)[0], int(float(Blue(1, 1) + Blue(2, 1)) * 0.5f));
}

TEST(TableRendererSamples, PairsAreHundredthsOfAPixel) {
    Fixture f(3, 1, 1, 1, 1);
    f.tables.CoordAt(0, 0)[0] = 0.0f;
    f.tables.CoordAt(0, 0)[1] = 0.0f;
    PointAt(f.tables.SubA(), 0, 50, 0); // x = 0.5: the blend of columns 0 and 1
    ASSERT_TRUE(TableRenderer::Render(f.job));
    // Each sample is cut to an integer before it enters the sum. The blend of 0 and 10 is 5, and
    // its average with the centre's 0 is 2.5, stored as 2.
    const int half = int(float(Blue(0, 0)) * 0.5f + float(Blue(1, 0)) * 0.5f);
    EXPECT_EQ(f.Out(0, 0)[0], int(float(Blue(0, 0) + half) * 0.5f));
}

TEST(TableRendererSamples, NineSamplesNeedTableB) {
    Fixture f(3, 3, 1, 1, 1);
    // The fixture allocated only table A. Asking for nine samples must make Render return false,
    // as the second four pairs do not exist.
    f.job.samples = 9;
    EXPECT_FALSE(TableRenderer::Render(f.job));
}

// Mirrored planes on a 3 x 2 plane whose pixels all differ.
namespace {
// The flags say, for each plane, whether its columns or rows run backwards compared with plane 0.
struct MirrorCase {
    Layout layout;
    bool flipCols[4];
    bool flipRows[4];
};
} // namespace

class TableRendererMirrors : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(TableRendererMirrors, PlanesRepeatPlaneZero) {
    const MirrorCase& mc = GetParam();
    Fixture f(3, 2, 3, 2, 0, mc.layout);
    ASSERT_TRUE(TableRenderer::Render(f.job));
    for (int p = 0; p < 4; ++p)
        for (int m = 0; m < 2; ++m)
            for (int c = 0; c < 3; ++c) {
                // On a plane 3 wide, column 0 mirrors to 2 and column 1 stays put; the two rows
                // simply swap.
                const int pc = mc.flipCols[p] ? 2 - c : c;
                const int pm = mc.flipRows[p] ? 1 - m : m;
                EXPECT_EQ(f.Out(pc, pm, p), f.Out(c, m, 0)) << "plane " << p << " at " << c << "," << m;
            }
}

// In Standard, plane 1 is mirrored sideways, plane 2 up and down and plane 3 both ways. In the
// other two layouts planes 1 and 2 share one flip and plane 3 equals plane 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TableRendererMirrors,
    ::testing::Values(MirrorCase{Layout::Standard, {false, true, false, true}, {false, false, true, true}},
                      MirrorCase{Layout::ELattice, {false, false, false, false}, {false, true, true, false}},
                      MirrorCase{Layout::ETurned, {false, true, true, false}, {false, false, false, false}}));

TEST(TableRendererMirrors, OnePlaneLeavesTheOthersAlone) {
    Fixture f(3, 2, 3, 2, 0, Layout::None);
    // The check below relies on Create leaving the pixels zero. The source's green is at least
    // 100, so a plane that was written to could not pass as black.
    for (int p = 1; p < 4; ++p)
        f.planes[p].Create(3, 2, 0, 0);
    ASSERT_TRUE(TableRenderer::Render(f.job));
    for (int p = 1; p < 4; ++p)
        EXPECT_EQ(Pixel(f.planes[p], 1, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST(TableRendererMirrors, PlanesSmallerThanTheTablesAreRefused) {
    Fixture f(3, 2, 3, 2, 0, Layout::Standard);
    // Only the last plane is too small, by one column, so the size check has to cover every plane
    // the layout uses.
    f.planes[3].Create(2, 2, 0, 0);
    EXPECT_FALSE(TableRenderer::Render(f.job));
}

// The fold that sampling and the view's ReflectX / ReflectY share.
namespace {
// lo and hi are both inside the range, and width is normally hi - lo + 1. Some cases break that on
// purpose to test empty and negative ranges.
struct FoldCase {
    float v, lo, hi;
    int width;
    float expected;
};
} // namespace
class ReflectFoldFloat : public ::testing::TestWithParam<FoldCase> {};

TEST_P(ReflectFoldFloat, Folds) {
    const FoldCase& c = GetParam();
    // Exact comparison works because the expected values are whole numbers or halves, which floats
    // hold exactly; even the NaN input must give an ordinary number.
    EXPECT_EQ(ReflectFold::Fold(c.v, c.lo, c.hi, c.width), c.expected);
}

// The distance past an edge is split into k whole widths and a rest. An even k counts the rest
// inward from the edge that was crossed, an odd k from the opposite one. For 5 the distance is 15,
// so k = 1 and the rest 5, giving 29 - 5 = 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReflectFoldFloat,
    ::testing::Values(FoldCase{17.0f, 20.0f, 29.0f, 10, 23.0f}, // lo - 3 -> lo + 3
                      FoldCase{41.0f, 20.0f, 29.0f, 10, 22.0f}, // hi + 12 -> lo + 2
                      FoldCase{31.0f, 20.0f, 29.0f, 10, 27.0f}, // hi + 2 -> hi - 2
                      FoldCase{5.0f, 20.0f, 29.0f, 10, 24.0f},  // lo - 15: odd k -> hi - 5
                      FoldCase{25.5f, 20.0f, 29.0f, 10, 25.5f}, // inside: unchanged
                      FoldCase{-5.0f, 0.0f, -1.0f, 0, 0.0f},    // empty range: no division
                      FoldCase{50.0f, 20.0f, 29.0f, -4, 20.0f}, // negative range
                      // Huge and infinite values end at an edge, without overflow.
                      FoldCase{1e30f, 20.0f, 29.0f, 10, 20.0f}, FoldCase{-1e30f, 20.0f, 29.0f, 10, 29.0f},
                      FoldCase{std::numeric_limits<float>::infinity(), 20.0f, 29.0f, 10, 20.0f},
                      FoldCase{-std::numeric_limits<float>::infinity(), 20.0f, 29.0f, 10, 29.0f},
                      FoldCase{std::numeric_limits<float>::quiet_NaN(), 20.0f, 29.0f, 10, 20.0f}));

namespace {
// The upper end is given both ways, highInclusive being highExclusive - 1 in these cases.
struct MotionFoldCase {
    std::int64_t v, low, highInclusive, highExclusive, width, expected;
};
} // namespace
class ReflectFoldMotion : public ::testing::TestWithParam<MotionFoldCase> {};

TEST_P(ReflectFoldMotion, Folds) {
    const MotionFoldCase& c = GetParam();
    // Unlike Fold, this changes a value only when k is odd, so the result can still lie outside
    // the range: -3 stays -3. With an empty or negative width the value comes back as it was,
    // where Fold gives lo.
    EXPECT_EQ(ReflectFold::FoldMotion(c.v, c.low, c.highInclusive, c.highExclusive, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReflectFoldMotion,
                         ::testing::Values(MotionFoldCase{5, 0, 9, 10, 10, 5},     // inside
                                           MotionFoldCase{-3, 0, 9, 10, 10, -3},   // k = 0: unchanged
                                           MotionFoldCase{-12, 0, 9, 10, 10, 7},   // k = 1: 10 + 9 - 12
                                           MotionFoldCase{-25, 0, 9, 10, 10, -25}, // k = 2: unchanged
                                           MotionFoldCase{23, 0, 9, 10, 10, 3},    // d 13, k 1: 0 - 10 + 13
                                           MotionFoldCase{-12, 0, -1, 0, 0, -12},  // empty range
                                           MotionFoldCase{-12, 0, 9, 10, -3, -12}));

// The vectorised render must give the reference's bytes exactly, whatever
// the tables hold: blends, extrapolation left of and above the picture,
// samples outside it, folding, any sample count and layout.
namespace {
// Cases are written by position, so a new field belongs at the end, with a default; put in the
// middle, it would shift the values of the longer cases.
struct EquivalenceCase {
    int samples;
    Layout layout;
    bool reflect;
    unsigned seed;
    int sourceWidth = 37; // 36: rows without padding, so the last pixel ends the bitmap
    bool recolor = false;
    int planeWidth = 29; // whole groups of eight pixels and a rest; 8 or 33: none, or one left
    bool inside = false; // every position inside the range, as most of a real table is
    // Positions that step along the picture's rows, as most tables do, from
    // left of and above the picture to past its right and lower edges.
    bool alongRows = false;
    int pairReachY = 100; // the largest vertical sub-sample offset, in hundredths
};
// A colour-cycling map: every channel value moved by a step, wrapping.
const std::uint8_t* CycledChannels() {
    // Static, so the pointer handed to the job stays valid after the function returns.
    static const std::array<std::uint8_t, 768> map = [] {
        std::array<std::uint8_t, 768> m{};
        // The step is 37 for the first channel, 74 for the second and 111 for the third, so
        // mixed-up channels give different bytes. In the first, 250 becomes 287 and wraps to 31.
        for (int i = 0; i < 768; ++i)
            m[std::size_t(i)] = std::uint8_t((i % 256 + 37 * (i / 256 + 1)) & 255);
        return m;
    }();
    return map.data();
}
} // namespace

class TableRendererEquivalence : public ::testing::TestWithParam<EquivalenceCase> {
  protected:
    // A fixture filled from the case's seed: random source, positions from
    // well left of / above the picture to well past it, random pairs.
    std::unique_ptr<Fixture> Make() const {
        const EquivalenceCase& c = GetParam();
        const int subTables = c.samples == 9 ? 2 : (c.samples == 5 ? 1 : 0);
        const int sw = c.sourceWidth;
        auto f = std::make_unique<Fixture>(sw, 23, c.planeWidth, 17, subTables, c.layout);
        // A small generator of its own, restarted from the seed in each call, so that repeated
        // calls to Make build the same job for the reference and for each path compared with it.
        std::uint32_t state = c.seed;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so they are dropped.
            return state >> 8;
        };
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < sw; ++x)
                SetPixel(f->source, x, y, int(next() & 255), int(next() & 255), int(next() & 255));
        for (std::int64_t i = 0; i < f->tables.PixelCount(); ++i) {
            if (c.alongRows) {
                const int col = int(i % f->tables.Width()), row = int(i / f->tables.Width());
                // The random part stays below 0.3 while a column adds 0.9, so x always grows along
                // a row, by uneven steps.
                f->tables.Coords()[2 * i] = float(col) * 0.9f - 1.5f + float(next() % 30) / 100.0f;
                f->tables.Coords()[2 * i + 1] = float(row) * 1.5f - 1.0f + float(next() % 100) / 100.0f;
            } else if (c.inside) {
                // Gives x from 2 to 27.99 and y from 3 to 20.99. The origin of (1, -2) set below
                // moves these to 3 to 28.99 and 1 to 18.99, inside the range on both axes;
                // changing either one needs the other checked.
                f->tables.Coords()[2 * i] = float(int(next() % 2600) + 200) / 100.0f;
                f->tables.Coords()[2 * i + 1] = float(int(next() % 1800) + 300) / 100.0f;
            } else {
                // x runs from -10 to 49.99 and y from -10 to 29.99, so positions fall on every
                // side of the picture.
                f->tables.Coords()[2 * i] = float(int(next() % 6000) - 1000) / 100.0f;
                f->tables.Coords()[2 * i + 1] = float(int(next() % 4000) - 1000) / 100.0f;
            }
            // One value in five is zero. A pair with both values zero is not counted, so the
            // number of samples differs from pixel to pixel and the paths must agree on that as
            // well.
            for (std::int16_t* sub : {f->tables.SubA(), f->tables.SubB()})
                if (sub)
                    for (int k = 0; k < 8; ++k)
                        sub[8 * i + k] =
                            (next() % 5 == 0)
                                ? 0
                                : std::int16_t(k % 2 == 0 ? int(next() % 200) - 100
                                                          : int(next() % unsigned(2 * c.pairReachY + 1)) -
                                                                c.pairReachY);
        }
        // The top-right pixel is the last in memory (rows are stored bottom-up).
        f->tables.CoordAt(0, 0)[0] = float(sw - 2) + 0.5f;
        f->tables.CoordAt(0, 0)[1] = 2.25f;
        f->job.reflect = c.reflect;
        f->job.originX = 1;
        f->job.originY = -2;
        // The inclusive end, the float ends and the size describe one range and have to change
        // together: columns 3 to 30 are 28 columns.
        f->job.highInclusiveX = 30; // a range narrower than the bitmap
        f->job.lowX = 3.0f;
        f->job.highX = 30.0f;
        f->job.rangeX = 28;
        if (c.recolor) f->job.channelMap = CycledChannels();
        return f;
    }
};

// Every instruction set at every band count gives the reference's bytes.
TEST_P(TableRendererEquivalence, EveryPathEqualsTheReference) {
    const auto reference = Make();
    ASSERT_TRUE(TableRenderer::RenderReference(reference->job));
    for (TableRenderer::Isa isa : {TableRenderer::Isa::Scalar, TableRenderer::Isa::Sse2,
                                   TableRenderer::Isa::Avx2, TableRenderer::Isa::Avx512}) {
        // A set the processor lacks is skipped, so a pass speaks only for those the test machine
        // supports.
        if (!IsaChoice::Supported(isa)) continue;
        // The plane's 17 rows divide evenly by neither 3 nor 8, so the rows cannot be shared out
        // equally.
        for (int threads : {1, 3, 8, 0}) {
            // Built anew for each run, so pixels left by an earlier path cannot hide one that
            // fails to write.
            const auto fast = Make();
            ASSERT_TRUE(TableRenderer::RenderWith(fast->job, isa, threads));
            // All four planes are compared even when the layout uses one; the others must then
            // stay as they were created. Whole bitmaps are compared, including any padding at the
            // row ends.
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(std::memcmp(fast->planes[p].bits, reference->planes[p].bits,
                                      std::size_t(fast->planes[p].ImageSize())),
                          0)
                    << "plane " << p << " isa " << int(isa) << " threads " << threads;
        }
    }
    // Render takes neither an instruction set nor a thread count, so whatever it uses by itself is
    // compared here too.
    const auto shown = Make();
    ASSERT_TRUE(TableRenderer::Render(shown->job));
    EXPECT_EQ(std::memcmp(shown->planes[0].bits, reference->planes[0].bits,
                          std::size_t(shown->planes[0].ImageSize())),
              0);
}

// Plane widths of 8, 32 and 40 are whole groups of eight, 29 leaves five pixels over, 35 leaves
// three and 33 leaves one; a width of 1 has no whole group at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableRendererEquivalence,
    ::testing::Values(
        EquivalenceCase{1, Layout::None, false, 1}, EquivalenceCase{1, Layout::Standard, true, 2},
        EquivalenceCase{5, Layout::ELattice, false, 3}, EquivalenceCase{5, Layout::Standard, true, 4},
        EquivalenceCase{9, Layout::ETurned, true, 5}, EquivalenceCase{9, Layout::Standard, false, 6},
        EquivalenceCase{9, Layout::None, true, 7}, EquivalenceCase{1, Layout::None, false, 8, 36},
        EquivalenceCase{9, Layout::Standard, false, 9, 36},
        EquivalenceCase{5, Layout::Standard, true, 10, 37, true},
        EquivalenceCase{9, Layout::None, false, 11, 36, true},
        EquivalenceCase{1, Layout::Standard, true, 12, 37, false, 8},
        EquivalenceCase{9, Layout::ETurned, false, 13, 36, true, 33},
        EquivalenceCase{5, Layout::None, true, 14, 37, false, 1},
        EquivalenceCase{1, Layout::None, true, 15, 37, false, 29, true},
        EquivalenceCase{9, Layout::Standard, true, 16, 36, true, 32, true},
        EquivalenceCase{1, Layout::None, false, 17, 37, false, 40, false, true},
        EquivalenceCase{9, Layout::Standard, true, 18, 36, true, 40, false, true},
        EquivalenceCase{5, Layout::ETurned, false, 19, 36, false, 35, false, true},
        // Sub-samples reaching far up and down, near the range's edges.
        EquivalenceCase{9, Layout::None, true, 20, 37, false, 40, true, false, 450},
        EquivalenceCase{9, Layout::Standard, false, 21, 36, false, 40, false, true, 450}));

TEST(TableRendererSampling, MirrorFoldTableRepeatsTheLeftHalfMirrored) {
    // A cell 8 wide whose right half folds back onto its left half, with
    // sub-samples folded the same way (their pairs point back across the fold).
    Fixture f(8, 3, 8, 3, 1);
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 8; ++c) {
            // Columns 4 to 7 take the positions of columns 3 to 0, so column 7 samples at 0.5 just
            // as column 0 does.
            const bool folded = c >= 4;
            f.tables.CoordAt(c, m)[0] = float(folded ? 7 - c : c) + 0.5f;
            f.tables.CoordAt(c, m)[1] = float(2 - m);
            std::int16_t* pairs = f.tables.SubAAt(c, m);
            // The signs swap in the folded half. Both halves then sample the same two points in
            // the other order, so the integer sums, and the pixels, are equal. Pairs 2 and 3 stay
            // zero and are not counted.
            PointAt(pairs, 0, folded ? 33 : -33, 0);
            PointAt(pairs, 1, folded ? -33 : 33, 0);
        }
    ASSERT_TRUE(TableRenderer::Render(f.job));
    for (int y = 0; y < 3; ++y)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Pixel(f.planes[0], 7 - c, y), Pixel(f.planes[0], c, y));
    // Three samples: x + 0.5, x + 0.17, x + 0.83 between columns c and c + 1.
    const auto blend = [](int a, int b, float fx) { return int(float(a) * (1.0f - fx) + float(b) * fx); };
    const int c0 = Blue(1, 0), c1 = Blue(2, 0);
    const float x = 1.5f;
    // Between 10 and 20 the samples are 15, 11 (from 11.7) and 18 (from 18.3). Their sum of 44
    // divided by 3 is stored as 14.
    const int samples[3] = {blend(c0, c1, x - 1.0f), blend(c0, c1, (x + float(-33) * 0.01f) - 1.0f),
                            blend(c0, c1, (x + float(33) * 0.01f) - 1.0f)};
    EXPECT_EQ(Pixel(f.planes[0], 1, 0)[0], int(float(samples[0] + samples[1] + samples[2]) * (1.0f / 3.0f)));
}
