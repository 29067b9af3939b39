// The frame as the window paints it: a top-down 32-bit image whose pixel
// (x, y) is the frame's pixel (x, y), whatever the row bands, the padding of
// the frame's rows or a change of size.
#include "engine/TScreenFrame.h"

#include <gtest/gtest.h>

using BrvImgUt::TDibImg;

namespace {

// Blue, green and red that tell every pixel apart.
void Paint(TDibImg& frame, int w, int h) {
    ASSERT_TRUE(frame.Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = frame.PixelAt(x, y);
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 11 + 3);
            p[2] = std::uint8_t(x ^ y);
        }
}

void ExpectSamePicture(const TDibImg& frame, const QImage& image) {
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    ASSERT_EQ(image.width(), frame.width);
    ASSERT_EQ(image.height(), frame.height);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* p = frame.PixelAt(x, y);
            ASSERT_EQ(image.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
        }
}

struct SizeCase {
    int width, height;
};

class ScreenFrameSizes : public ::testing::TestWithParam<SizeCase> {};

// Widths with and without row padding; one row; bands of one row each.
TEST_P(ScreenFrameSizes, ShowsTheFrameTopDownAtEveryBandCount) {
    TDibImg frame;
    Paint(frame, GetParam().width, GetParam().height);
    for (int bands : {1, 3, 0, GetParam().height}) {
        TScreenFrame screen;
        ASSERT_TRUE(screen.Update(frame, bands));
        ExpectSamePicture(frame, screen.Image());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenFrameSizes,
                         ::testing::Values(SizeCase{5, 4}, SizeCase{6, 2}, SizeCase{7, 2}, SizeCase{8, 3},
                                           SizeCase{1, 1}, SizeCase{37, 1}, SizeCase{301, 257}));

TEST(ScreenFrame, FollowsAChangeOfSize) {
    TScreenFrame screen;
    TDibImg big, small;
    Paint(big, 40, 30);
    Paint(small, 9, 31);
    ASSERT_TRUE(screen.Update(big));
    ASSERT_TRUE(screen.Update(small));
    ExpectSamePicture(small, screen.Image());
}

TEST(ScreenFrame, AFrameWithoutPixelsGivesNoImage) {
    TScreenFrame screen;
    TDibImg frame;
    Paint(frame, 4, 4);
    ASSERT_TRUE(screen.Update(frame));
    TDibImg empty;
    ASSERT_FALSE(empty.Create(0, 0, 0, 0)); // leaves it without pixels
    EXPECT_FALSE(screen.Update(empty));
    EXPECT_TRUE(screen.Image().isNull());
}

} // namespace
