/*
 * Checks table allocation, the narrowing of pair values to 16 bits, and the two transforms that
 * turn a table: rotation by an angle about a pivot, and quarter turns that swap width and height.
 * FillDistinct supplies known contents; a transform then reads one table and writes a second,
 * which must already have the matching shape. After a non-zero angle the points are checked
 * against expected values with a tolerance, because sine and cosine are rounded, while quarter
 * turns must come out exact. The last two tests repeat both transforms at 320 by 200.
 */
#include "engine/TableTransforms.h"
#include "engine/MappingTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Every entry and pair different, with small whole values so the arithmetic is exact.
void FillDistinct(MappingTables& t) {
    for (int m = 0; m < t.Height(); ++m)
        for (int c = 0; c < t.Width(); ++c) {
            // No two cells share a point, since 10c + m and 3c + 7m cannot both repeat, even in
            // tall tables where x alone does. Cell c = 2, m = 1 gets (21, 113).
            t.CoordAt(c, m)[0] = float(c * 10 + m);
            t.CoordAt(c, m)[1] = float(100 + c * 3 + m * 7);
            for (int k = 0; k < MappingTables::kSubValues; ++k) {
                // A null sub table pointer means the table was allocated without it. Even at 320
                // by 200 the values stay between -189 and 511, so the casts to 16 bits lose
                // nothing.
                if (t.SubA()) t.SubAAt(c, m)[k] = std::int16_t((k + 1) * 10 + c - m);
                if (t.SubB()) t.SubBAt(c, m)[k] = std::int16_t(-(k + 1) * 7 + c + m);
            }
        }
}

bool SameTables(const MappingTables& a, const MappingTables& b) {
    // Shapes come first because the byte counts below are taken from a alone, and equal sub table
    // counts let a null check on a stand for b too.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.SubTableCount() != b.SubTableCount())
        return false;
    const std::size_t n = std::size_t(a.PixelCount());
    // This compares bits, not float values, so 0.0 and -0.0 would count as different. It suits
    // only transforms whose arithmetic is exact.
    if (std::memcmp(a.Coords(), b.Coords(), n * MappingTables::kCoordBytes) != 0) return false;
    if (a.SubA() && std::memcmp(a.SubA(), b.SubA(), n * MappingTables::kSubBytes) != 0) return false;
    if (a.SubB() && std::memcmp(a.SubB(), b.SubB(), n * MappingTables::kSubBytes) != 0) return false;
    return true;
}

// Replaces t by its turned copy, so repeated calls alternate between W by H and H by W. A failed
// ASSERT leaves only this helper: t keeps its old contents and the caller's loop goes on.
void Turn(MappingTables& t, bool mirror) {
    MappingTables out;
    ASSERT_TRUE(out.Allocate(t.Height(), t.Width(), t.SubTableCount()));
    ASSERT_TRUE(TableTransforms::QuarterTurn(t, out, mirror));
    t = std::move(out);
}

} // namespace

TEST(MappingTablesAllocate, RefusesSizesNoPictureNeeds) {
    MappingTables t;
    EXPECT_FALSE(t.Allocate(0, 10, 0));
    EXPECT_FALSE(t.Allocate(10, -1, 0));
    // The product is 2^40 cells, more than a 32-bit int can hold.
    EXPECT_FALSE(t.Allocate(1 << 20, 1 << 20, 0));
    EXPECT_FALSE(t.Allocate(10, 10, 3));
    EXPECT_FALSE(t.HasCoords());
    ASSERT_TRUE(t.Allocate(4, 3, 2));
    EXPECT_EQ(t.SubTableCount(), 2);
    // The pixel count is unchanged here, so this shows that asking for fewer sub tables really
    // drops SubB.
    ASSERT_TRUE(t.Allocate(4, 3, 1));
    EXPECT_EQ(t.SubTableCount(), 1);
    EXPECT_EQ(t.SubB(), nullptr);
}

TEST(MappingTablesAllocate, SamePixelCountReusesTheMemory) {
    MappingTables t;
    ASSERT_TRUE(t.Allocate(4, 3, 1));
    const float* coords = t.Coords();
    ASSERT_TRUE(t.Allocate(3, 4, 1));
    // Both shapes hold 12 pixels, so the buffer address must survive while the width and height
    // change.
    EXPECT_EQ(t.Coords(), coords);
    EXPECT_EQ(t.Width(), 3);
}

TEST(MappingTablesPairs, StoredPairsAreTruncatedAndLimited) {
    EXPECT_EQ(MappingTables::ClampPair(12.9f), 12);
    EXPECT_EQ(MappingTables::ClampPair(-12.9f), -12);
    EXPECT_EQ(MappingTables::ClampPair(40000.0f), 32767);
    // The limits are symmetric: the lower one is -32767, not -32768, so a clamped value can be
    // negated and still fit in 16 bits.
    EXPECT_EQ(MappingTables::ClampPair(-40000.0f), -32767);
    // Converting NaN to an integer is undefined in C++, so it needs its own result, zero.
    EXPECT_EQ(MappingTables::ClampPair(std::nanf("")), 0);
}

namespace {
struct PivotCase {
    int code;
    float cx, cy;
};
} // namespace
class TableTransformsPivot : public ::testing::TestWithParam<PivotCase> {};

TEST_P(TableTransformsPivot, FromCode) {
    // No expected pivot contains -1, so an output that RotationPivot leaves unwritten fails the
    // test.
    float cx = -1, cy = -1;
    TableTransforms::RotationPivot(GetParam().code, 30, 21, 60, cx, cy);
    EXPECT_EQ(cx, GetParam().cx);
    EXPECT_EQ(cy, GetParam().cy);
}

// With 30 and 21 passed in, codes 0 to 3 give the corners, 4 the centre and 5 to 8 the middles of
// the edges. Code 12 yields the same centre as 4. Halves such as 10.5 are exact in a float, so
// plain equality works.
INSTANTIATE_TEST_SUITE_P(Codes, TableTransformsPivot,
                         ::testing::Values(PivotCase{0, 30, 21}, PivotCase{1, 0, 0}, PivotCase{2, 0, 21},
                                           PivotCase{3, 30, 0}, PivotCase{4, 15, 10.5f},
                                           PivotCase{5, 0, 10.5f}, PivotCase{6, 15, 0},
                                           PivotCase{7, 30, 10.5f}, PivotCase{8, 15, 21}, PivotCase{9, 10, 0},
                                           PivotCase{12, 15, 10.5f}));

TEST(TableTransformsRotate, ZeroAngleKeepsPointsAndPairsToAHundredth) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(4, 3, 2));
    ASSERT_TRUE(out.Allocate(4, 3, 2));
    FillDistinct(base);
    ASSERT_TRUE(TableTransforms::Rotate(base, out, 2.0f, 1.5f, 0.0f, 1.0f));
    // Points can be compared exactly: taking away and adding back a pivot of (2, 1.5) does not
    // round values this small.
    for (int i = 0; i < 2 * 12; ++i)
        EXPECT_EQ(out.Coords()[i], base.Coords()[i]);
    // A pair goes through a float point and back, and truncation may lose a hundredth.
    for (int i = 0; i < 8 * 12; ++i) {
        EXPECT_NEAR(out.SubA()[i], base.SubA()[i], 1);
        EXPECT_NEAR(out.SubB()[i], base.SubB()[i], 1);
    }
}

// The point (3, 1) lies (2, 0) from the pivot (1, 1); turned, that offset is (0, 2), which gives
// (1, 3). Pairs are offsets themselves, so the pivot does not enter: (-30, 20) becomes (-20, -30).
TEST(TableTransformsRotate, QuarterAngleTurnsPointsAndPairsAboutThePivot) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(1, 1, 1));
    ASSERT_TRUE(out.Allocate(1, 1, 1));
    base.CoordAt(0, 0)[0] = 3.0f;
    base.CoordAt(0, 0)[1] = 1.0f;
    std::int16_t* pairs = base.SubAAt(0, 0);
    const std::int16_t in[8] = {100, 0, 0, 50, 0, 0, -30, 20};
    std::memcpy(pairs, in, sizeof in);
    const float angle = 90 * 0.017453292f;
    ASSERT_TRUE(TableTransforms::Rotate(base, out, 1.0f, 1.0f, std::sin(angle), std::cos(angle)));
    EXPECT_NEAR(out.CoordAt(0, 0)[0], 1.0f, 1e-5);
    EXPECT_NEAR(out.CoordAt(0, 0)[1], 3.0f, 1e-5);
    // (dx, dy) turns into (-dy, dx), up to a hundredth lost to truncation.
    const int expected[8] = {0, 100, -50, 0, 0, 0, -20, -30};
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(out.SubAAt(0, 0)[k], expected[k], 1) << k;
    // The loop above would accept 1 here, so the zero pair is checked again without tolerance.
    EXPECT_EQ(out.SubAAt(0, 0)[4], 0); // "no sample" stays "no sample"
    EXPECT_EQ(out.SubAAt(0, 0)[5], 0);
}

TEST(TableTransformsRotate, FullTurnComesBackUpToRounding) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(5, 4, 2));
    ASSERT_TRUE(out.Allocate(5, 4, 2));
    FillDistinct(base);
    const float angle = 360 * 0.017453292f;
    // The float angle is not exactly a full circle, so its sine is only close to zero and the
    // points need a small tolerance.
    ASSERT_TRUE(TableTransforms::Rotate(base, out, 5.0f, 4.0f, std::sin(angle), std::cos(angle)));
    for (int i = 0; i < 2 * 20; ++i)
        EXPECT_NEAR(out.Coords()[i], base.Coords()[i], 1e-3);
    for (int i = 0; i < 8 * 20; ++i) {
        EXPECT_NEAR(out.SubA()[i], base.SubA()[i], 1);
        EXPECT_NEAR(out.SubB()[i], base.SubB()[i], 1);
    }
}

TEST(TableTransformsRotate, MismatchedOutputIsRefused) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(5, 4, 2));
    // Width and height match; only the number of sub tables differs, and that alone must cause the
    // refusal.
    ASSERT_TRUE(out.Allocate(5, 4, 1));
    EXPECT_FALSE(TableTransforms::Rotate(base, out, 0, 0, 0, 1));
}

// A point (x, y) becomes (H - 1 - y, x) and a pair (dx, dy) becomes (-dy, dx). Old cell (0, 1)
// holds the point (1, 107) and first pair (9, 19); new cell (1, 2) must hold (-106, 1) and (-19,
// 9).
TEST(TableTransformsQuarter, MirroringTurnMovesEntriesAndValues) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(3, 2, 1)); // W = 3, H = 2
    FillDistinct(base);
    ASSERT_TRUE(out.Allocate(2, 3, 1));
    ASSERT_TRUE(TableTransforms::QuarterTurn(base, out, true));
    // New column j, new row W - 1 - i takes old column i, old row j.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            const float* from = base.CoordAt(i, j);
            const float* to = out.CoordAt(j, 2 - i);
            EXPECT_EQ(to[0], 1.0f - from[1]); // H - 1 - y
            EXPECT_EQ(to[1], from[0]);
            const std::int16_t* pf = base.SubAAt(i, j);
            const std::int16_t* pt = out.SubAAt(j, 2 - i);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(pt[2 * k], -pf[2 * k + 1]);
                EXPECT_EQ(pt[2 * k + 1], pf[2 * k]);
            }
        }
}

// Here values swap without a sign change: old cell (0, 1) with point (1, 107) lands in new cell
// (0, 2) as (107, 1). Applying this turn twice already restores the table.
TEST(TableTransformsQuarter, PlainTurnSwapsAxes) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(3, 2, 1));
    FillDistinct(base);
    ASSERT_TRUE(out.Allocate(2, 3, 1));
    ASSERT_TRUE(TableTransforms::QuarterTurn(base, out, false));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            const float* from = base.CoordAt(i, 1 - j); // old row H - 1 - j
            const float* to = out.CoordAt(j, 2 - i);
            EXPECT_EQ(to[0], from[1]);
            EXPECT_EQ(to[1], from[0]);
            EXPECT_EQ(out.SubAAt(j, 2 - i)[0], base.SubAAt(i, 1 - j)[1]);
            EXPECT_EQ(out.SubAAt(j, 2 - i)[1], base.SubAAt(i, 1 - j)[0]);
        }
}

TEST(TableTransformsQuarter, FourMirroringTurnsReturnTheStart) {
    MappingTables start, t;
    ASSERT_TRUE(start.Allocate(5, 3, 2));
    ASSERT_TRUE(t.Allocate(5, 3, 2));
    FillDistinct(start);
    FillDistinct(t);
    // The point (0, 100) of the first cell runs through (-98, 0), (4, -98) and (100, 4) back to
    // (0, 100), with H alternating between 3 and 5.
    for (int turn = 0; turn < 4; ++turn)
        Turn(t, true);
    EXPECT_TRUE(SameTables(start, t));
}

TEST(TableTransformsQuarter, MinimumPairIsNegatedWithoutOverflow) {
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(1, 1, 1));
    ASSERT_TRUE(out.Allocate(1, 1, 1));
    base.CoordAt(0, 0)[0] = base.CoordAt(0, 0)[1] = 0.0f;
    // Negating -32768 gives 32768, one more than 16 bits can hold, so the result must stop at
    // 32767.
    std::fill(base.SubA(), base.SubA() + 8, std::int16_t(-32768));
    ASSERT_TRUE(TableTransforms::QuarterTurn(base, out, true));
    EXPECT_EQ(out.SubA()[0], 32767);
}

// At screen size both transforms run over row bands on the worker pool; the
// result must be the single loop's, row for row.
TEST(TableTransformsBands, ScreenSizeRotationEqualsRowByRowRotation) {
    constexpr int kWidth = 320, kHeight = 200;
    MappingTables base, out;
    ASSERT_TRUE(base.Allocate(kWidth, kHeight, 2));
    ASSERT_TRUE(out.Allocate(kWidth, kHeight, 2));
    FillDistinct(base);
    const float angle = 37 * 0.017453292f;
    // Both the full call and the row calls use these same two values, otherwise the byte
    // comparison below could fail on rounding alone.
    const float s = std::sin(angle), c = std::cos(angle);
    ASSERT_TRUE(TableTransforms::Rotate(base, out, 160.5f, 99.25f, s, c));
    for (int m = 0; m < kHeight; ++m) {
        // One row is far below the size worth splitting: the plain loop.
        MappingTables row, rowOut;
        ASSERT_TRUE(row.Allocate(kWidth, 1, 2));
        ASSERT_TRUE(rowOut.Allocate(kWidth, 1, 2));
        std::memcpy(row.Coords(), base.CoordAt(0, m), kWidth * MappingTables::kCoordBytes);
        std::memcpy(row.SubA(), base.SubAAt(0, m), kWidth * MappingTables::kSubBytes);
        std::memcpy(row.SubB(), base.SubBAt(0, m), kWidth * MappingTables::kSubBytes);
        // The pivot needs no shift for the row, because the stored points, not the cell positions,
        // are what gets rotated.
        ASSERT_TRUE(TableTransforms::Rotate(row, rowOut, 160.5f, 99.25f, s, c));
        ASSERT_EQ(std::memcmp(rowOut.Coords(), out.CoordAt(0, m), kWidth * MappingTables::kCoordBytes), 0) << m;
        ASSERT_EQ(std::memcmp(rowOut.SubA(), out.SubAAt(0, m), kWidth * MappingTables::kSubBytes), 0) << m;
        ASSERT_EQ(std::memcmp(rowOut.SubB(), out.SubBAt(0, m), kWidth * MappingTables::kSubBytes), 0) << m;
    }
}

TEST(TableTransformsBands, FourScreenSizeQuarterTurnsComeBackExactly) {
    MappingTables t, original;
    ASSERT_TRUE(t.Allocate(320, 200, 2));
    FillDistinct(t);
    ASSERT_TRUE(original.Allocate(320, 200, 2));
    FillDistinct(original);
    for (int turn = 0; turn < 4; ++turn)
        Turn(t, false);
    EXPECT_TRUE(SameTables(t, original));
}
