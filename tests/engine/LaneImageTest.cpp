// The lane kernels' copy of a picture: one word a pixel, top-down, with an
// extra column and row that continue the tile round its edges or repeat a
// rectangle's last ones; refused when empty or outside the picture.
#include "engine/LaneImage.h"
#include "PaintedPicture.h"
#include "engine/TTileSampler.h"

#include <gtest/gtest.h>

#include <cstdint>

using BrvImgUt::TDibImg;

namespace {

std::uint32_t Word(int blue, int green, int red) {
    return std::uint32_t(blue) | (std::uint32_t(green) << 8) | (std::uint32_t(red) << 16);
}

} // namespace

TEST(LaneImage, TheTileContinuesIntoItsFirstColumnAndRow) {
    TDibImg planes[4];
    for (int p = 0; p < 4; ++p)
        PaintWhere(planes[p], 3, 2, 10 * p);
    const TDibImg* const shown[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    const TTileSampler tile(shown, 3, 2);
    LaneImage image;
    for (int threads : {1, 4}) {
        ASSERT_TRUE(image.FromTile(tile, threads));
        ASSERT_EQ(image.Stride(), 7);
        const auto at = [&](int x, int y) { return image.Words()[y * image.Stride() + x]; };
        EXPECT_EQ(at(0, 0), Word(0, 0, 0));
        EXPECT_EQ(at(4, 1), Word(1, 1, 10)); // plane 1
        EXPECT_EQ(at(2, 3), Word(2, 1, 20)); // plane 2
        EXPECT_EQ(at(5, 2), Word(2, 0, 30)); // plane 3
        // The extra column and row wrap round to the tile's first ones.
        EXPECT_EQ(at(6, 3), Word(0, 1, 20));
        EXPECT_EQ(at(4, 4), Word(1, 0, 10));
        EXPECT_EQ(at(6, 4), Word(0, 0, 0));
    }
}

TEST(LaneImage, ARectangleRepeatsItsLastColumnAndRow) {
    TDibImg picture;
    PaintWhere(picture, 9, 7, 5);
    LaneImage image;
    ASSERT_TRUE(image.FromPicture(picture, 2, 3, 4, 2, 1));
    ASSERT_EQ(image.Stride(), 5);
    const auto at = [&](int x, int y) { return image.Words()[y * image.Stride() + x]; };
    EXPECT_EQ(at(0, 0), Word(2, 3, 5));
    EXPECT_EQ(at(3, 1), Word(5, 4, 5));
    EXPECT_EQ(at(4, 1), Word(5, 4, 5));
    EXPECT_EQ(at(1, 2), Word(3, 4, 5));
    EXPECT_EQ(at(4, 2), Word(5, 4, 5));
}

TEST(LaneImage, EmptyOrOutsideRectanglesAndMissingPlanesAreRefused) {
    TDibImg picture;
    PaintWhere(picture, 9, 7, 5);
    LaneImage image;
    EXPECT_FALSE(image.FromPicture(picture, 0, 0, 0, 7, 1));
    EXPECT_FALSE(image.FromPicture(picture, -1, 0, 3, 3, 1));
    EXPECT_FALSE(image.FromPicture(picture, 7, 0, 3, 3, 1));
    EXPECT_FALSE(image.FromPicture(picture, 0, 5, 3, 3, 1));
    TDibImg empty;
    empty.Release();
    EXPECT_FALSE(image.FromPicture(empty, 0, 0, 1, 1, 1));
    const TDibImg* const shown[4] = {&picture, &picture, nullptr, &picture};
    EXPECT_FALSE(image.FromTile(TTileSampler(shown, 3, 2), 1));
    EXPECT_TRUE(image.FromPicture(picture, 0, 0, 9, 7, 1));
}
