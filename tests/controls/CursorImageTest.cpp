// The saver's cursor at a larger interface size: rescaled, sharpened after
// the scaling, and its hot spot scaled with it.
#include "controls/CursorImage.h"

#include <gtest/gtest.h>

namespace {

TEST(CursorImageTest, SharpeningLeavesFlatAreasAndSteepensEdges) {
    QImage picture(8, 8, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgba(100, 100, 100, 255));
    EXPECT_EQ(CursorImage::Sharpen(picture, 100).pixel(4, 4), qRgba(100, 100, 100, 255));
    // A vertical edge from grey 100 to grey 200: the dark side gets darker
    // next to it, the light side lighter, and far from it nothing moves.
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            picture.setPixel(x, y, qRgba(200, 200, 200, 255));
    const QImage sharp = CursorImage::Sharpen(picture, 100);
    EXPECT_LT(qRed(sharp.pixel(3, 4)), 100);
    EXPECT_GT(qRed(sharp.pixel(4, 4)), 200);
    EXPECT_EQ(qRed(sharp.pixel(0, 4)), 100);
    EXPECT_EQ(qRed(sharp.pixel(7, 4)), 200);
    EXPECT_EQ(CursorImage::Sharpen(picture, 0), picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(CursorImageTest, ColorNeverExceedsAlpha) {
    QImage picture(3, 3, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgba(0, 0, 0, 0));
    picture.setPixel(1, 1, qRgba(120, 120, 120, 128));
    const QImage sharp = CursorImage::Sharpen(picture, 100);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const QRgb p = sharp.pixel(x, y);
            EXPECT_LE(qRed(p), qAlpha(p));
        }
}

TEST(CursorImageTest, RescaleScalesThePictureAndItsHotSpot) {
    QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgba(0, 0, 0, 0));
    int hotX = 5, hotY = 11;
    const QImage big = CursorImage::Rescale(picture, 96, hotX, hotY);
    EXPECT_EQ(big.size(), QSize(96, 96));
    EXPECT_EQ(hotX, 15);
    EXPECT_EQ(hotY, 33);
    // An empty picture keeps its hot spot.
    int x = 3, y = 4;
    EXPECT_TRUE(CursorImage::Rescale(QImage(), 64, x, y).isNull());
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

} // namespace
