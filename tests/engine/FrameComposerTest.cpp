#include "engine/FrameComposer.h"
#include "PaintedPicture.h"
#include "imagelib/DibBlit.h"

#include <gtest/gtest.h>

#include <array>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {

std::array<int, 3> Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

int Mod(long long v, int m) {
    return int(((v % m) + m) % m);
}

} // namespace

namespace {
struct CentreCase {
    int code;
    bool eLattice;
    int ax, ay;
};
} // namespace
class FrameComposerCentre : public ::testing::TestWithParam<CentreCase> {};

TEST_P(FrameComposerCentre, AnchorPointOfTheTile) {
    int ax = -1, ay = -1;
    FrameComposer::CentrePoint(GetParam().code, 30, 21, 60, GetParam().eLattice, ax, ay);
    EXPECT_EQ(ax, GetParam().ax);
    EXPECT_EQ(ay, GetParam().ay);
}

INSTANTIATE_TEST_SUITE_P(Codes, FrameComposerCentre,
                         ::testing::Values(CentreCase{0, false, 30, 21}, CentreCase{0, true, 20, 21},
                                           CentreCase{1, false, 0, 0}, CentreCase{2, false, 0, 21},
                                           CentreCase{3, false, 30, 0}, CentreCase{4, false, 15, 10},
                                           CentreCase{5, false, 0, 10}, CentreCase{6, false, 15, 0},
                                           CentreCase{7, false, 30, 10}, CentreCase{8, true, 15, 21},
                                           CentreCase{9, false, 10, 0}, CentreCase{200, false, 10, 0}));

class FrameComposerTiling : public ::testing::Test {
  protected:
    static constexpr int kPW = 5, kPH = 3;
    void SetUp() override {
        for (int i = 0; i < 4; ++i)
            PaintWhere(planes[i], kPW, kPH, 10 * (i + 1));
        ASSERT_TRUE(frame.Create(23, 17, 0, 0));
        DibBlit::Fill(frame, 0, 0, 23, 17, RGB(1, 2, 3));
        t.planeWidth = kPW;
        t.planeHeight = kPH;
        t.tileWidth = 2 * kPW;
        t.tileHeight = 2 * kPH;
        t.x0 = 0;
        t.x1 = 23;
        t.y0 = 0;
        t.y1 = 17;
    }
    // What the frame must show at (x, y), computed pixel by pixel.
    std::array<int, 3> Expected(int x, int y) const {
        const int tu = Mod(x - t.x0 + Mod(-t.anchorX, t.tileWidth), t.tileWidth);
        const int tv = Mod(y - t.y0 + Mod(-t.anchorY, t.tileHeight), t.tileHeight);
        const int plane = (tv < kPH ? 0 : 2) + (tu < kPW ? 0 : 1);
        return Pixel(planes[plane], tu % kPW, tv % kPH);
    }
    void Tile(int threads = 1) {
        const TDibImg* const shown[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
        FrameComposer::TileFlat(frame, shown, t, threads);
    }
    TDibImg planes[4];
    TDibImg frame;
    FrameComposer::Tiling t;
};

// Whatever the row bands (one loop, a few, one row each, by the setting).
TEST_F(FrameComposerTiling, EveryPixelShowsItsTilePixel) {
    for (int threads : {1, 4, 17, 0})
        for (long long anchor : {0LL, 3LL, -7LL, 12LL, -123456789012LL}) {
            DibBlit::Fill(frame, 0, 0, 23, 17, RGB(1, 2, 3));
            t.anchorX = anchor;
            t.anchorY = -anchor / 2;
            Tile(threads);
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x)
                    ASSERT_EQ(Pixel(frame, x, y), Expected(x, y)) << x << "," << y << " bands " << threads;
        }
}

TEST_F(FrameComposerTiling, AnchorMovedByWholeTilesTilesAlike) {
    t.anchorX = -15; // -1.5 x TW
    t.anchorY = 0;
    Tile();
    TDibImg first;
    ASSERT_TRUE(first.CopyFrom(frame));
    t.anchorX = -5; // -0.5 x TW
    Tile();
    EXPECT_EQ(std::memcmp(first.bits, frame.bits, std::size_t(frame.ImageSize())), 0);
    // Both start at tile column TW / 2: plane 1's first column.
    EXPECT_EQ(Pixel(frame, 0, 0), Pixel(planes[1], 0, 0));
}

TEST_F(FrameComposerTiling, OnlyTheAreaIsTiled) {
    t.x0 = 4;
    t.x1 = 15;
    t.y0 = 2;
    t.y1 = 9;
    t.anchorX = 2;
    t.anchorY = 1;
    Tile();
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            if (x >= 4 && x < 15 && y >= 2 && y < 9)
                ASSERT_EQ(Pixel(frame, x, y), Expected(x, y)) << x << "," << y;
            else
                ASSERT_EQ(Pixel(frame, x, y), (std::array<int, 3>{3, 2, 1})) << x << "," << y;
        }
}

TEST_F(FrameComposerTiling, AreaBeyondTheFrameIsClipped) {
    t.x0 = -10;
    t.x1 = 100;
    t.y0 = 5;
    t.y1 = 900;
    Tile(); // under the sanitizers any write outside the frame fails here
    EXPECT_EQ(Pixel(frame, 0, 5), Expected(0, 5));
}

TEST_F(FrameComposerTiling, ZoomedPlanesLargerThanTheirContentAreReadFromTheTop) {
    // A zoom plane may be larger than the zoomed size; only its top-left part counts.
    for (int i = 0; i < 4; ++i)
        PaintWhere(planes[i], kPW + 4, kPH + 6, 10 * (i + 1));
    Tile();
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            ASSERT_EQ(Pixel(frame, x, y), Expected(x, y));
}

// Border filling around a picture at columns 3..5 and rows 2..4 of a 10 x 8 frame.
class FrameComposerBorders : public ::testing::Test {
  protected:
    void SetUp() override {
        PaintWhere(frame, 10, 8, 0);
        rect.left = 3;
        rect.right = 6;
        rect.top = 2;
        rect.bottom = 5;
        rect.width = 3;
        rect.height = 3;
    }
    TDibImg frame;
    FrameComposer::PictureRect rect;
};

namespace {
struct IndexCase {
    long long k, expected;
};
} // namespace
class FrameComposerMirrorIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(FrameComposerMirrorIndex, Column) {
    EXPECT_EQ(FrameComposer::MirrorIndex(GetParam().k, 3, 6, 3), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameComposerMirrorIndex,
                         ::testing::Values(IndexCase{2, 4}, IndexCase{1, 5}, IndexCase{0, 5}, // D 3: q 1 odd
                                           IndexCase{-3, 3},                                  // D 6: q 2 even
                                           IndexCase{4, 4}, IndexCase{6, 5}, IndexCase{7, 4},
                                           IndexCase{9, 3},    // D 3: q 1 odd -> L
                                           IndexCase{12, 5})); // D 6: q 2 even -> R - 1

TEST_F(FrameComposerBorders, MirrorCopiesPixelsFromInsideThePicture) {
    TDibImg before;
    ASSERT_TRUE(before.CopyFrom(frame));
    FrameComposer::FillMirrorBorders(frame, rect);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const int sx = int(FrameComposer::MirrorIndex(x, 3, 6, 3));
            const int sy = int(FrameComposer::MirrorIndex(y, 2, 5, 3));
            EXPECT_EQ(Pixel(frame, x, y), Pixel(before, sx, sy)) << x << "," << y;
        }
}

TEST_F(FrameComposerBorders, MirrorSourceIndicesAreClampedToThePicture) {
    // A stored size that disagrees with the rectangle must not read outside it.
    rect.width = 40;
    rect.height = 1;
    FrameComposer::FillMirrorBorders(frame, rect);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const auto p = Pixel(frame, x, y);
            EXPECT_TRUE(p[0] >= 3 && p[0] <= 5 && p[1] >= 2 && p[1] <= 4) << x << "," << y;
        }
}

TEST_F(FrameComposerBorders, MirrorOfAPictureReachingPastTheFrameStaysInside) {
    rect.left = -4;
    rect.right = 3;
    rect.width = 7;
    rect.bottom = 50;
    rect.height = 48;
    FrameComposer::FillMirrorBorders(frame, rect);
    // Only the visible part of the picture (columns 0..2, rows 2..7) is read.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const auto p = Pixel(frame, x, y);
            EXPECT_TRUE(p[0] <= 2 && p[1] >= 2) << x << "," << y;
        }
    EXPECT_EQ(Pixel(frame, 3, 0), (std::array<int, 3>{2, 4, 0}));
}

TEST_F(FrameComposerBorders, MirrorDoesNothingWhenThePictureCoversTheFrameOrIsEmpty) {
    TDibImg before;
    ASSERT_TRUE(before.CopyFrom(frame));
    FrameComposer::PictureRect cover{0, 0, 10, 8, 10, 8};
    FrameComposer::FillMirrorBorders(frame, cover);
    FrameComposer::PictureRect empty = rect;
    empty.width = 0;
    FrameComposer::FillMirrorBorders(frame, empty);
    EXPECT_EQ(std::memcmp(before.bits, frame.bits, std::size_t(frame.ImageSize())), 0);
}

TEST_F(FrameComposerBorders, PlainFillsTheStripsWithTheBrush) {
    frame.SetBrush(RGB(9, 8, 7));
    FrameComposer::FillPlainBorders(frame, rect, 10, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 3 && x < 6 && y >= 2 && y < 5;
            EXPECT_EQ(Pixel(frame, x, y),
                      inside ? (std::array<int, 3>{x, y, 0}) : (std::array<int, 3>{7, 8, 9}));
        }
}

TEST_F(FrameComposerBorders, PlainFillsAreClippedToTheFrame) {
    frame.SetBrush(RGB(9, 8, 7));
    rect.left = -50;
    rect.right = 5000;
    rect.bottom = 3;
    FrameComposer::FillPlainBorders(frame, rect, 4000, 3000); // output larger than the frame
    EXPECT_EQ(Pixel(frame, 9, 7), (std::array<int, 3>{7, 8, 9}));
    EXPECT_EQ(Pixel(frame, 9, 2), (std::array<int, 3>{9, 2, 0}));
}

TEST_F(FrameComposerBorders, CroppedFillingReadsTheLoadedPicture) {
    TDibImg loaded;
    PaintWhere(loaded, 4, 5, 77);
    FrameComposer::FillMirrorBordersFromLoaded(frame, rect, loaded, 1, 2);
    // Left of the picture, D = L - k < EW: column D; above, D = T - i < EH: row D.
    EXPECT_EQ(Pixel(frame, 2, 1), Pixel(loaded, 1, 1));
    // Inside columns, above rows: column ox + (k - L).
    EXPECT_EQ(Pixel(frame, 4, 0), Pixel(loaded, 2, 2));
    // Right, D = k - R < EW: column EW - D - 1; inside rows: row oy + (i - T).
    EXPECT_EQ(Pixel(frame, 7, 3), Pixel(loaded, 2, 3));
    // Right, D = 3: column EW - D - 1; below, D = 2: row EH - 1 - D.
    EXPECT_EQ(Pixel(frame, 9, 7), Pixel(loaded, 0, 2));
    // The picture itself is left alone.
    EXPECT_EQ(Pixel(frame, 4, 3), (std::array<int, 3>{4, 3, 0}));
}

TEST_F(FrameComposerBorders, CroppedFillingLeavesPixelsWhoseSourceIsOutsideTheLoadedPicture) {
    TDibImg loaded;
    PaintWhere(loaded, 4, 5, 77);
    // With a crop beyond the loaded picture the inside columns read nothing.
    FrameComposer::FillMirrorBordersFromLoaded(frame, rect, loaded, 40, 40);
    EXPECT_EQ(Pixel(frame, 4, 0), (std::array<int, 3>{4, 0, 0}));
    EXPECT_EQ(Pixel(frame, 0, 3), (std::array<int, 3>{0, 3, 0}));
}
