// The grey mask: values from a picture channel with contrast and inversion,
// its mean level, halftone rescaling, copying, and the masked blit with its
// cached blit mask and clipping.
#include "imagelib/TMskImg.h"
#include "imagelib/DibBlit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;
using BrvImgUt::TMskImg;

namespace {

std::array<int, 3> Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

void Uniform(TDibImg& img, int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    img.Create(w, h, 0, 0);
    DibBlit::Fill(img, 0, 0, w, h, RGB(r, g, b));
}

// A picture whose grey value at (x, y from the top) is value(x, y).
template <typename F> void PaintGrey(TDibImg& img, int w, int h, F value) {
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.PixelAt(x, y);
            p[0] = p[1] = p[2] = std::uint8_t(value(x, y));
        }
}

// The mask value of the pixel at (x, y from the top).
int MaskAt(const TMskImg& m, int x, int y) {
    return m.Values()[(m.height - 1 - y) * m.width + x];
}

} // namespace

TEST(TMskImg, NewMaskIsOneValueWithDefaultThresholdAndContrast) {
    TMskImg m;
    EXPECT_EQ(m.width, 1);
    EXPECT_EQ(m.height, 1);
    EXPECT_TRUE(m.HasValues());
    EXPECT_EQ(m.threshold, 128);
    EXPECT_EQ(m.contrast, 100);
    EXPECT_FALSE(m.HasCachedBitmap());
}

TEST(TMskImg, ResizeToAnEmptySizeFailsWithoutValuesButKeepsTheSize) {
    TMskImg m;
    EXPECT_FALSE(m.Resize(0, 5));
    EXPECT_FALSE(m.HasValues());
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 5);
    EXPECT_FALSE(m.Resize(-3, 2));
    EXPECT_FALSE(m.Resize(1 << 16, 1 << 16)); // beyond the largest plane
    EXPECT_TRUE(m.Resize(3, 2));
    EXPECT_TRUE(m.HasValues());
}

struct FromImageCase {
    const char* name;
    int channel;
    std::uint8_t contrast;
    bool invert;
    std::uint8_t b, g, r;
    int value;
};

class TMskImgFromImage : public ::testing::TestWithParam<FromImageCase> {};

TEST_P(TMskImgFromImage, StoresTheMappedChannelEverywhereAndItsLevel) {
    const FromImageCase& c = GetParam();
    TDibImg img;
    Uniform(img, 5, 3, c.b, c.g, c.r);
    TMskImg m;
    ASSERT_TRUE(m.FromImage(img, c.invert, c.contrast, c.channel));
    ASSERT_EQ(m.width, 5);
    ASSERT_EQ(m.height, 3);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(m.Values()[i], c.value) << i;
    EXPECT_EQ(m.level, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TMskImgFromImage,
    ::testing::Values(FromImageCase{"average", 0, 100, false, 30, 60, 90, 60},
                      FromImageCase{"averageInverted", 0, 100, true, 30, 60, 90, 195},
                      FromImageCase{"averageTruncates", 0, 100, false, 1, 1, 0, 0},
                      FromImageCase{"red", 1, 100, false, 30, 60, 90, 90},
                      FromImageCase{"green", 2, 100, false, 30, 60, 90, 60},
                      FromImageCase{"blue", 3, 100, false, 30, 60, 90, 30},
                      FromImageCase{"contrast200Black", 0, 200, false, 0, 0, 0, 0},
                      FromImageCase{"contrast200White", 0, 200, false, 255, 255, 255, 255},
                      // Each channel is remapped before the average: 64 -> 0, 192 -> 255.
                      FromImageCase{"contrast200MapsBeforeAveraging", 0, 200, false, 64, 192, 192, 170},
                      FromImageCase{"contrast0", 0, 0, false, 10, 200, 77, 127},
                      FromImageCase{"contrast0Inverted", 0, 0, true, 10, 200, 77, 128},
                      FromImageCase{"contrast50Red", 1, 50, false, 0, 0, 255, 191}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TMskImg, ValueRowsRunBottomUpAndTheLevelIsTheRoundedMean) {
    TDibImg img;
    // Top row 255, bottom row 0: mean 127.5 rounds to 128.
    PaintGrey(img, 4, 2, [](int, int y) { return y == 0 ? 255 : 0; });
    TMskImg m;
    ASSERT_TRUE(m.FromImage(img, false, 100, 0));
    EXPECT_EQ(m.Values()[0], 0);   // row 0 is the bottom row
    EXPECT_EQ(m.Values()[4], 255); // row 1 the top row
    EXPECT_EQ(MaskAt(m, 2, 0), 255);
    EXPECT_EQ(m.level, 128);
}

TEST(TMskImg, FromImageWithoutPixelsFails) {
    TDibImg img;
    img.Release();
    TMskImg m;
    EXPECT_FALSE(m.FromImage(img, false, 100, 0));
}

TEST(TMskImg, RescaleAveragesIntoTheNewSize) {
    TDibImg img;
    // Left half 0, right half 200 on a 4 x 2 mask.
    PaintGrey(img, 4, 2, [](int x, int) { return x < 2 ? 0 : 200; });
    TMskImg m;
    ASSERT_TRUE(m.FromImage(img, false, 100, 0));
    ASSERT_TRUE(m.Rescale(2, 1, nullptr, 0, 0));
    ASSERT_EQ(m.width, 2);
    ASSERT_EQ(m.height, 1);
    EXPECT_EQ(m.Values()[0], 0);
    EXPECT_EQ(m.Values()[1], 200);
    EXPECT_EQ(m.level, 100);

    // Given values of another size are the source instead of the mask's own.
    const std::uint8_t given[4] = {10, 10, 10, 10};
    ASSERT_TRUE(m.Rescale(3, 3, given, 2, 2));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m.Values()[i], 10);
    EXPECT_FALSE(m.Rescale(0, 3, nullptr, 0, 0));
}

TEST(TMskImg, CopyFromCopiesSizeLevelAndValuesButNotTheBlitSettings) {
    TDibImg img;
    Uniform(img, 3, 2, 40, 40, 40);
    TMskImg src;
    ASSERT_TRUE(src.FromImage(img, false, 100, 0));
    src.threshold = 7;
    src.contrast = 9;
    TMskImg dst;
    ASSERT_TRUE(dst.CopyFrom(src));
    EXPECT_EQ(dst.width, 3);
    EXPECT_EQ(dst.height, 2);
    EXPECT_EQ(dst.level, 40);
    EXPECT_EQ(std::memcmp(dst.Values(), src.Values(), 6), 0);
    EXPECT_EQ(dst.threshold, 128);
    EXPECT_EQ(dst.contrast, 100);

    TMskImg empty;
    empty.Resize(0, 1);
    EXPECT_FALSE(dst.CopyFrom(empty));
}

// --- masked blit ---

class TMskImgBlit : public ::testing::Test {
  protected:
    void SetUp() override {
        Uniform(src, 4, 4, 200, 200, 200);
        Uniform(dst, 6, 6, 1, 1, 1);
        // Mask on (255) in the left two columns, off (0) in the right two.
        TDibImg grey;
        PaintGrey(grey, 4, 4, [](int x, int) { return x < 2 ? 255 : 0; });
        ASSERT_TRUE(mask.FromImage(grey, false, 100, 0));
    }
    bool Copied(int x, int y) const { return Pixel(dst, x, y) == std::array<int, 3>{200, 200, 200}; }

    TDibImg src, dst;
    TMskImg mask;
};

TEST_F(TMskImgBlit, CopiesWhereTheMaskReachesTheThreshold) {
    mask.MaskedBlit(src, dst, 1, 1);
    EXPECT_TRUE(Copied(1, 1));
    EXPECT_TRUE(Copied(2, 4));
    EXPECT_FALSE(Copied(3, 1));
    EXPECT_FALSE(Copied(0, 0));
    EXPECT_FALSE(Copied(5, 5));
    EXPECT_TRUE(mask.HasCachedBitmap());
}

TEST_F(TMskImgBlit, CopiesNoMoreThanTheSourceHolds) {
    TDibImg narrow;
    Uniform(narrow, 1, 4, 200, 200, 200);
    mask.MaskedBlit(narrow, dst, 0, 0);
    EXPECT_TRUE(Copied(0, 0));
    EXPECT_FALSE(Copied(1, 0)); // the mask is on there, but the source ends
}

TEST_F(TMskImgBlit, APositionBeyondTheDestinationDoesNothing) {
    mask.MaskedBlit(src, dst, 6, 0);
    mask.MaskedBlit(src, dst, 0, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_FALSE(Copied(x, y));
}

TEST_F(TMskImgBlit, NegativePositionsAreClippedNotWrittenOutside) {
    mask.MaskedBlit(src, dst, -1, -3);
    // Source column 1 (mask on) lands in column 0; column 2 (off) in column 1.
    EXPECT_TRUE(Copied(0, 0));
    EXPECT_FALSE(Copied(1, 0));
    EXPECT_FALSE(Copied(0, 1)); // only one source row is left below the clip
    mask.MaskedBlit(src, dst, -10, -10);
}

TEST_F(TMskImgBlit, TheCachedMaskFollowsNewValuesThresholdAndContrast) {
    mask.MaskedBlit(src, dst, 0, 0);
    ASSERT_FALSE(Copied(3, 0));
    // Refilled at the same size: all on now.
    TDibImg white;
    Uniform(white, 4, 4, 255, 255, 255);
    ASSERT_TRUE(mask.FromImage(white, false, 100, 0));
    EXPECT_FALSE(mask.HasCachedBitmap());
    mask.MaskedBlit(src, dst, 0, 0);
    EXPECT_TRUE(Copied(3, 0));

    // Everything below the threshold: nothing is copied.
    Uniform(dst, 6, 6, 1, 1, 1);
    mask.Values()[0] = 100; // writing through Values() drops the cache
    mask.threshold = 256;
    mask.MaskedBlit(src, dst, 0, 0);
    EXPECT_FALSE(Copied(0, 0));

    // Contrast 0 turns every value into 127: on for threshold 127.
    mask.threshold = 127;
    mask.contrast = 0;
    mask.MaskedBlit(src, dst, 0, 0);
    EXPECT_TRUE(Copied(0, 3));
}
