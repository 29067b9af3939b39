/*
 * Holds the banded copy and stretch to the bytes that DibBlit's single loop produces, and checks
 * the coverage test against a real copy. For a comparison, two targets are filled from the same
 * seed, one is drawn by DibBlit and the other in bands, and the whole buffers are compared, so a
 * pixel outside the drawn rectangle that changes by mistake also fails. Coverage is instead
 * measured by copying a plane of ones over a frame of zeros.
 */
#include "engine/BandedBlit.h"
#include "imagelib/DibBlit.h"

#include <gtest/gtest.h>

#include <cstring>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {

void Fill(TDibImg& img, int w, int h, unsigned seed) {
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    // The same seed and size give the same bytes, which the comparisons rest on. The loop runs
    // over the whole buffer, not pixel by pixel, so any padding at the row ends is defined too and
    // memcmp can include it.
    for (std::int64_t i = 0; i < img.ImageSize(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short cycles.
        img.bits[i] = std::uint8_t(seed >> 24);
    }
}

struct CopyCase {
    int dx, dy, w, h, sx, sy;
};

} // namespace

class BandedBlitCopy : public ::testing::TestWithParam<CopyCase> {};

// Any band count gives DibBlit's bytes, clipping included.
TEST_P(BandedBlitCopy, EqualsTheSingleLoop) {
    const CopyCase& c = GetParam();
    TDibImg src, expected;
    Fill(src, 41, 37, 1);
    Fill(expected, 45, 33, 2);
    DibBlit::Copy(expected, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy);
    // Eight does not divide the 33 rows of the target evenly, so the bands cannot all be equally
    // high when the full height is drawn.
    for (int threads : {1, 3, 8, 0}) {
        TDibImg dst;
        Fill(dst, 45, 33, 2);
        BandedBlit::Copy(dst, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy, threads);
        EXPECT_EQ(std::memcmp(dst.bits, expected.bits, std::size_t(dst.ImageSize())), 0)
            << "threads " << threads;
    }
}

// The case at -4, -7 starts reading at source column 4, row 7. With 1 << 30 as both position and
// size, the far edge is 2^31, which an int cannot hold; the negative twin ends exactly at 0 and
// draws nothing.
INSTANTIATE_TEST_SUITE_P(Cases, BandedBlitCopy,
                         ::testing::Values(CopyCase{0, 0, 41, 37, 0, 0}, CopyCase{3, 5, 20, 20, 2, 1},
                                           CopyCase{-4, -7, 41, 37, 0, 0}, CopyCase{0, 0, 41, 37, -5, -9},
                                           CopyCase{30, 25, 100, 100, 0, 0}, CopyCase{0, 0, 0, 10, 0, 0},
                                           CopyCase{50, 0, 10, 10, 0, 0}, CopyCase{0, -40, 10, 10, 0, 0},
                                           CopyCase{1 << 30, 1 << 30, 1 << 30, 1 << 30, 0, 0},
                                           CopyCase{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30, 0, 0}));

// A copy inside one picture keeps DibBlit's overlap order.
TEST(BandedBlitCopy, OverlapInsideOnePicture) {
    TDibImg expected, dst;
    Fill(expected, 30, 30, 3);
    Fill(dst, 30, 30, 3);
    // Rows 3 to 19 are both read and written here. Bands running side by side without regard to
    // that could overwrite rows another band has yet to read.
    DibBlit::Copy(expected, 2, 3, 20, 20, expected, 0, 0);
    BandedBlit::Copy(dst, 2, 3, 20, 20, dst, 0, 0, 8);
    EXPECT_EQ(std::memcmp(dst.bits, expected.bits, std::size_t(dst.ImageSize())), 0);
}

namespace {
struct CoverCase {
    int dx, dy, w, h, srcW, srcH;
};
} // namespace

class BandedBlitCovers : public ::testing::TestWithParam<CoverCase> {};

// Covers says yes exactly when the copy leaves no pixel of the frame as it was.
TEST_P(BandedBlitCovers, AgreesWithTheCopy) {
    const CoverCase& c = GetParam();
    TDibImg frame, plane;
    ASSERT_TRUE(frame.Create(20, 10, 0, 0));
    ASSERT_TRUE(plane.Create(c.srcW, c.srcH, 0, 0));
    std::memset(frame.bits, 0, std::size_t(frame.ImageSize()));
    std::memset(plane.bits, 1, std::size_t(plane.ImageSize()));
    // Covers takes no source offset, so the copy it is compared with starts at 0, 0 of the plane.
    BandedBlit::Copy(frame, c.dx, c.dy, c.w, c.h, plane, 0, 0);
    bool all = true;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            all = all && frame.PixelAt(x, y)[0] == 1;
    EXPECT_EQ(BandedBlit::Covers(frame, c.dx, c.dy, c.w, c.h, plane), all);
}

// The near misses matter most: from -2 a width of 21 ends at column 18 and leaves column 19 bare,
// and a width of 22 does the same when the source is just 21 wide.
INSTANTIATE_TEST_SUITE_P(Cases, BandedBlitCovers,
                         ::testing::Values(CoverCase{0, 0, 20, 10, 20, 10}, CoverCase{-3, -2, 25, 14, 30, 30},
                                           CoverCase{1, 0, 30, 10, 30, 10}, CoverCase{0, 1, 20, 30, 20, 30},
                                           CoverCase{0, 0, 19, 10, 20, 10}, CoverCase{0, 0, 20, 9, 20, 10},
                                           CoverCase{0, 0, 20, 10, 19, 10}, CoverCase{-2, 0, 21, 10, 22, 10},
                                           CoverCase{-2, 0, 22, 10, 21, 10}, CoverCase{0, 0, 0, 0, 20, 10}));

namespace {
struct StretchCase {
    int dx, dy, dw, dh, sx, sy, sw, sh;
};
} // namespace

class BandedBlitStretch : public ::testing::TestWithParam<StretchCase> {};

// Any band count gives the single loop's bytes, enlarging, shrinking or clipped.
TEST_P(BandedBlitStretch, EqualsTheSingleLoop) {
    const StretchCase& c = GetParam();
    TDibImg src, expected;
    Fill(src, 23, 19, 4);
    Fill(expected, 45, 33, 5);
    DibBlit::StretchHalftone(expected, c.dx, c.dy, c.dw, c.dh, src, c.sx, c.sy, c.sw, c.sh);
    for (int threads : {1, 3, 8, 0}) {
        TDibImg dst;
        Fill(dst, 45, 33, 5);
        BandedBlit::StretchHalftone(dst, c.dx, c.dy, c.dw, c.dh, src, c.sx, c.sy, c.sw, c.sh, threads);
        EXPECT_EQ(std::memcmp(dst.bits, expected.bits, std::size_t(dst.ImageSize())), 0)
            << "threads " << threads;
    }
}

// The 50 x 40 case at -5, -4 is cut at the left, top and bottom, while its right edge falls
// exactly on 45. The last one starts at row 40 of 33 and must leave the target untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandedBlitStretch,
    ::testing::Values(StretchCase{0, 0, 45, 33, 0, 0, 23, 19}, StretchCase{2, 3, 11, 7, 0, 0, 23, 19},
                      StretchCase{-5, -4, 50, 40, 1, 2, 20, 15}, StretchCase{0, 0, 45, 33, -3, -2, 30, 30},
                      StretchCase{0, 0, 1, 1, 0, 0, 23, 19}, StretchCase{10, 40, 20, 20, 0, 0, 23, 19}));
