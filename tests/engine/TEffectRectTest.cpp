// The random effect rectangle: over many seeds every result is one the
// rules allow, every rule's outcome occurs, and the cell lies where it may.
#include "engine/TEffectRect.h"

#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using Size = std::pair<int, int>;

std::set<Size> Sizes(const TEffectRect::Area& area, bool varyAspect, bool triangle, int runs = 3000) {
    std::set<Size> sizes;
    for (int seed = 1; seed <= runs; ++seed) {
        SeedRandom(std::uint32_t(seed));
        const TEffectRect::Rect r = TEffectRect::Choose(area, varyAspect, triangle);
        sizes.insert({r.width, r.height});
    }
    return sizes;
}

TEffectRect::Area Area(int outW, int outH, int srcX, int srcY, int srcW, int srcH, bool edges = false) {
    TEffectRect::Area area;
    area.outputWidth = outW;
    area.outputHeight = outH;
    area.sourceX = srcX;
    area.sourceY = srcY;
    area.sourceWidth = srcW;
    area.sourceHeight = srcH;
    area.edgeReflection = edges;
    return area;
}

TEST(TEffectRectSizes, SquaresAreThirdsOrHalvesOfTheOutputOrTheSmallestLargeCell) {
    // A 300 x 300 source collapses the large range to 252.
    const std::set<Size> expected = {{252, 252}, {400, 400}, {300, 300}, {600, 600}, {450, 450}};
    EXPECT_EQ(Sizes(Area(1200, 900, 0, 0, 300, 300), false, false), expected);
}

TEST(TEffectRectSizes, TrianglesTakeTheTriangleHeight) {
    // Width first: 400 wide gives round(0.8660254 x 400) = 346 high; height
    // first: 300 high gives round(300 / 0.8660254) = 346 wide.
    const std::set<Size> expected = {{252, 252}, {400, 346}, {346, 300}, {600, 520}, {520, 450}};
    EXPECT_EQ(Sizes(Area(1200, 900, 0, 0, 300, 300), false, true), expected);
}

TEST(TEffectRectSizes, VaryingAspectStaysWithinItsProportions) {
    for (const Size& s : Sizes(Area(1200, 900, 0, 0, 300, 300), true, false)) {
        if (s == Size{252, 252}) continue;
        const bool widthFirst = s.first == 400 || s.first == 600;
        const bool heightFirst = s.second == 300 || s.second == 450;
        ASSERT_TRUE(widthFirst || heightFirst) << s.first << " x " << s.second;
        if (widthFirst && s.second != 300 && s.second != 450) {
            // 66 % to 109 % of the width.
            EXPECT_GE(s.second, s.first * 66 / 100);
            EXPECT_LE(s.second, (s.first * 109 + 50) / 100);
        }
        if (heightFirst && s.first != 400 && s.first != 600) {
            // 66 % to 120 % of the height.
            EXPECT_GE(s.first, s.second * 66 / 100);
            EXPECT_LE(s.first, (s.second * 120 + 50) / 100);
        }
    }
}

TEST(TEffectRectSizes, LargeCellsAreEvenAndAtMostTwoThirdsOfThePicture) {
    for (const Size& s : Sizes(Area(640, 480, 0, 0, 1800, 1200), false, false)) {
        if (s.first == 640 / 3 || s.first == 480 / 3 || s.first == 640 / 2 || s.first == 480 / 2) continue;
        // Even, unless the aspect limit cut the long side to 1.5 times the
        // short one.
        const int longSide = std::max(s.first, s.second), shortSide = std::min(s.first, s.second);
        if (longSide != int(shortSide * 1.5 + 0.5)) {
            EXPECT_EQ(s.first % 2, 0);
            EXPECT_EQ(s.second % 2, 0);
        }
        EXPECT_GE(s.first, 252);
        EXPECT_LE(s.first, 1800 * 2 / 3);
        EXPECT_GE(s.second, 252);
        EXPECT_LE(s.second, 1200 * 2 / 3);
    }
}

TEST(TEffectRectSizes, OneSideIsNeverTwiceTheOther) {
    // A very wide output makes the width-first thirds 1000 x 100; the
    // aspect limit cuts such cells to one and a half times the short side.
    for (const Size& s : Sizes(Area(3000, 300, 0, 0, 300, 300), true, false)) {
        const int longSide = std::max(s.first, s.second), shortSide = std::min(s.first, s.second);
        ASSERT_GT(shortSide, 0);
        EXPECT_LT(longSide / shortSide, 2) << s.first << " x " << s.second;
    }
}

TEST(TEffectRectSizes, TinyOutputsGiveNoCrash) {
    // Sides of 0 from an output too small to divide are not divided by.
    for (const Size& s : Sizes(Area(2, 2, 0, 0, 0, 0), true, false, 300)) {
        EXPECT_GE(s.first, 0);
        EXPECT_GE(s.second, 0);
    }
    Sizes(Area(-1, 0, 0, 0, 0, 0), false, true, 300);
}

TEST(TEffectRectPlace, CellsLieInThePictureWhenTheyFit) {
    const TEffectRect::Area area = Area(1200, 900, 100, 50, 1000, 800);
    for (int seed = 1; seed <= 2000; ++seed) {
        SeedRandom(std::uint32_t(seed));
        const TEffectRect::Rect r = TEffectRect::Choose(area, true, false);
        EXPECT_GE(r.x, 100);
        EXPECT_GE(r.y, 50);
        EXPECT_LE(r.x + r.width, std::max(100 + 1000, 100 + r.width));
        EXPECT_LE(r.y + r.height, std::max(50 + 800, 50 + r.height));
    }
}

TEST(TEffectRectPlace, EdgeReflectionLetsTwoThirdsHangOver) {
    const TEffectRect::Area area = Area(1000, 800, 100, 50, 300, 300, true);
    int widest = 0;
    for (int seed = 1; seed <= 3000; ++seed) {
        SeedRandom(std::uint32_t(seed));
        const TEffectRect::Rect r = TEffectRect::Choose(area, false, false);
        ASSERT_GE(r.x, 0);
        ASSERT_GE(r.y, 0);
        EXPECT_LT(r.x, 1000 - r.width / 3);
        EXPECT_LT(r.y, 800 - r.height / 3);
        widest = std::max(widest, r.x + r.width);
    }
    EXPECT_GT(widest, 1000) << "some cell hangs over the right edge";
}

TEST(TEffectRectPlace, SameSeedSameCell) {
    const TEffectRect::Area area = Area(1920, 1080, 0, 0, 1920, 1080);
    SeedRandom(77);
    const TEffectRect::Rect a = TEffectRect::Choose(area, true, false);
    SeedRandom(77);
    const TEffectRect::Rect b = TEffectRect::Choose(area, true, false);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
}

} // namespace
