#include "engine/BandedBlit.h"
#include "imagelib/DibBlit.h"

#include <gtest/gtest.h>

#include <cstring>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {

void Fill(TDibImg& img, int w, int h, unsigned seed) {
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    for (std::int64_t i = 0; i < img.ImageSize(); ++i) {
        seed = seed * 1664525u + 1013904223u;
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
    for (int threads : {1, 3, 8, 0}) {
        TDibImg dst;
        Fill(dst, 45, 33, 2);
        BandedBlit::Copy(dst, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy, threads);
        EXPECT_EQ(std::memcmp(dst.bits, expected.bits, std::size_t(dst.ImageSize())), 0)
            << "threads " << threads;
    }
}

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
    DibBlit::Copy(expected, 2, 3, 20, 20, expected, 0, 0);
    BandedBlit::Copy(dst, 2, 3, 20, 20, dst, 0, 0, 8);
    EXPECT_EQ(std::memcmp(dst.bits, expected.bits, std::size_t(dst.ImageSize())), 0);
}
