// Drawing a picture into a rectangle of another picture, and continuing a
// rectangle to the picture's edges by reflections.
#include "ImgTestSupport.h"

#include "imagelib/DibBlit.h"
#include "imagelib/DrawInRect.h"
#include "imagelib/TImgIO.h"

#include <gtest/gtest.h>

using BrvImgUt::DibBlit;
using BrvImgUt::DrawInRect;
using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

// Painted over the whole canvas before a draw, so a pixel that still has this colour was not
// touched.
const COLORREF kSentinel = RGB(1, 2, 3);
const COLORREF kBrush = RGB(200, 100, 50);
// The two colours above again with the channels in blue, green, red order, because pixels are
// compared as Bgr. Change them together.
const Bgr kSentinelBgr{3, 2, 1};
const Bgr kBrushBgr{50, 100, 200};

// The brush is set after the fill and differs from it, so a painted margin can be told from an
// untouched pixel.
std::unique_ptr<TDibImg> Canvas(int w, int h) {
    auto dc = std::make_unique<TDibImg>();
    dc->Create(w, h, 0, 0);
    DibBlit::Fill(*dc, 0, 0, w, h, kSentinel);
    dc->SetBrush(kBrush);
    return dc;
}

// Every pixel of dc inside r equals pic at (x - r.left + sx, y - r.top + sy).
void ExpectCopied(const TDibImg& dc, const TRect& r, const TDibImg& pic, int sx, int sy) {
    // Right and bottom are exclusive. A failed ASSERT here leaves only this helper; the calling
    // test goes on.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ASSERT_EQ(PixelOf(dc, x, y), PixelOf(pic, x - r.left + sx, y - r.top + sy)) << x << "," << y;
}

void ExpectColor(const TDibImg& dc, const TRect& r, const Bgr& color) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ASSERT_EQ(PixelOf(dc, x, y), color) << x << "," << y;
}

} // namespace

// One call and its expected outcome: area goes in, covered is what DrawImage must have written
// back into it.
struct PlaceCase {
    const char* name;
    int picW, picH;
    TRect area;
    bool centre;
    short mode;
    TRect covered;
};
class DrawPlacement : public ::testing::TestWithParam<PlaceCase> {};
TEST_P(DrawPlacement, CoveredRectangle) {
    const PlaceCase& c = GetParam();
    auto dc = Canvas(400, 300);
    auto pic = PatternPicture(c.picW, c.picH);
    // DrawImage changes the rectangle it is given, so it gets a copy and c.area stays available
    // for the check of the outside.
    TRect area = c.area;
    TImgIO::DrawImage(*dc, pic.get(), area, c.centre, c.mode, false, false, 0);
    EXPECT_EQ(area, c.covered) << c.name;
    // Nothing lands outside the area.
    for (int y = 0; y < 300; y += 3)
        for (int x = 0; x < 400; x += 3) {
            // Tested against the whole area, not the covered rectangle, so pixels between the two
            // are not judged here.
            const bool inside = x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
            if (!inside) {
                ASSERT_EQ(PixelOf(*dc, x, y), kSentinelBgr) << c.name << " " << x << "," << y;
            }
        }
}
// Mode 0 expects actual size, 1 a fit, 2 and 7 a fill. A 200 x 100 picture fitted into 100 x 100
// becomes 100 x 50, and centring starts it at (100 - 50) / 2 = 25. The 1 x 4000 strip would scale
// to no width at all, yet one column is expected, at (100 - 1) / 2 = 49. The 300 x 20 picture at
// actual size is cut to 100 columns and starts at row 100 + (100 - 20) / 2 = 140.
INSTANTIATE_TEST_SUITE_P(
    Modes, DrawPlacement,
    ::testing::Values(
        PlaceCase{"fit wide, centred", 200, 100, {0, 0, 100, 100}, true, 1, {0, 25, 100, 75}},
        PlaceCase{"fit wide", 200, 100, {0, 0, 100, 100}, false, 1, {0, 0, 100, 50}},
        PlaceCase{"fit tall, centred", 100, 200, {0, 0, 100, 100}, true, 1, {25, 0, 75, 100}},
        PlaceCase{"fit tall, offset area", 100, 200, {50, 40, 150, 140}, true, 1, {75, 40, 125, 140}},
        PlaceCase{"fit a tall strip", 1, 4000, {0, 0, 100, 100}, true, 1, {49, 0, 50, 100}},
        PlaceCase{"fit a wide strip", 4000, 1, {0, 0, 100, 100}, true, 1, {0, 49, 100, 50}},
        PlaceCase{"fit a wide strip, not centred", 4000, 1, {10, 10, 110, 110}, false, 1, {10, 10, 110, 11}},
        PlaceCase{"fill", 200, 100, {0, 0, 100, 100}, true, 2, {0, 0, 100, 100}},
        PlaceCase{"fill, mode 7", 200, 100, {10, 10, 110, 110}, true, 7, {10, 10, 110, 110}},
        PlaceCase{"actual, centred", 50, 50, {0, 0, 100, 100}, true, 0, {25, 25, 75, 75}},
        PlaceCase{"actual", 50, 50, {0, 0, 100, 100}, false, 0, {0, 0, 50, 50}},
        PlaceCase{"actual, larger, centred", 300, 300, {0, 0, 100, 100}, true, 0, {0, 0, 100, 100}},
        PlaceCase{
            "actual, larger, offset area", 300, 300, {150, 150, 250, 250}, true, 0, {150, 150, 250, 250}},
        PlaceCase{"actual, wider only, offset", 300, 20, {150, 100, 250, 200}, true, 0, {150, 140, 250, 160}},
        PlaceCase{
            "actual, larger, not centred", 300, 300, {150, 150, 250, 250}, false, 0, {150, 150, 250, 250}},
        PlaceCase{"same size is actual size", 100, 100, {20, 20, 120, 120}, true, 1, {20, 20, 120, 120}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DrawImage, FitCentredPaintsTheBands) {
    auto dc = Canvas(100, 100);
    auto pic = PatternPicture(200, 100);
    TRect area{0, 0, 100, 100};
    // The last but one argument asks for margins in the brush colour. The picture takes rows 25 to
    // 74, which leaves two bands of 25 rows.
    TImgIO::DrawImage(*dc, pic.get(), area, true, 1, false, true, 0);
    ExpectColor(*dc, {0, 0, 100, 25}, kBrushBgr);
    ExpectColor(*dc, {0, 75, 100, 100}, kBrushBgr);
    EXPECT_NE(PixelOf(*dc, 50, 50), kBrushBgr);
}

// Filling an area far wider than a strip's one column: the column is read
// and fills it, rather than a source of no rows and nothing drawn.
TEST(DrawImage, FillingWithAStripPaintsTheArea) {
    auto dc = Canvas(300, 100);
    auto pic = PatternPicture(1, 4000);
    TRect area{0, 0, 300, 100};
    // In whole numbers, the rows that match one column at this shape come to 1 * 100 / 300 = 0.
    TImgIO::DrawImage(*dc, pic.get(), area, true, 2, false, false, 0);
    EXPECT_EQ(area, (TRect{0, 0, 300, 100}));
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 300; x += 7)
            ASSERT_NE(PixelOf(*dc, x, y), kSentinelBgr) << x << "," << y;
}

TEST(DrawImage, MarginsStayInsideAnOffsetArea) {
    auto dc = Canvas(200, 200);
    auto pic = PatternPicture(10, 10);
    TRect area{50, 60, 150, 160};
    TImgIO::DrawImage(*dc, pic.get(), area, true, 0, false, true, 0);
    // The spare 90 pixels are halved: 50 + 45 = 95 across and 60 + 45 = 105 down.
    EXPECT_EQ(area, (TRect{95, 105, 105, 115}));
    ExpectColor(*dc, {50, 60, 150, 105}, kBrushBgr);
    ExpectColor(*dc, {50, 115, 150, 160}, kBrushBgr);
    ExpectColor(*dc, {50, 60, 95, 160}, kBrushBgr);
    ExpectColor(*dc, {0, 0, 50, 200}, kSentinelBgr);
    ExpectColor(*dc, {0, 0, 200, 60}, kSentinelBgr);
    ExpectCopied(*dc, {95, 105, 105, 115}, *pic, 0, 0);
}

TEST(DrawImage, FillCentredReadsTheMiddleColumns) {
    auto dc = Canvas(100, 100);
    auto pic = PatternPicture(200, 100);
    TRect area{0, 0, 100, 100};
    // The heights already agree, so nothing is scaled and pixels can be compared exactly; the 100
    // surplus columns are split evenly between both sides.
    TImgIO::DrawImage(*dc, pic.get(), area, true, 2, false, false, 0);
    ExpectCopied(*dc, {0, 0, 100, 100}, *pic, 50, 0); // source columns 50 to 149
}

TEST(DrawImage, FillNotCentredReadsFromTheFirstRow) {
    auto dc = Canvas(100, 100);
    auto pic = PatternPicture(100, 300);
    TRect area{0, 0, 100, 100};
    // The 200 surplus rows are all dropped at the bottom. With centring, reading would start at
    // row 100.
    TImgIO::DrawImage(*dc, pic.get(), area, false, 2, false, false, 0);
    ExpectCopied(*dc, {0, 0, 100, 100}, *pic, 0, 0);
}

TEST(DrawImage, LargerPictureCentredReadsFromTheMatchingColumn) {
    auto dc = Canvas(400, 400);
    auto pic = PatternPicture(300, 300);
    TRect area{150, 150, 250, 250};
    TImgIO::DrawImage(*dc, pic.get(), area, true, 0, false, false, 0);
    // Column (300 - 100) / 2 = 100 of the picture belongs at the area's left edge. Uncut, the
    // picture would cover 50 to 349 on the canvas, so both points checked below would be
    // overwritten.
    ExpectCopied(*dc, area, *pic, 100, 100);
    EXPECT_EQ(PixelOf(*dc, 100, 200), kSentinelBgr); // left of the area stays as it was
    EXPECT_EQ(PixelOf(*dc, 200, 100), kSentinelBgr);
}

struct FlipCase {
    std::uint8_t flip;
    bool mirrorX, mirrorY;
};
class DrawFlip : public ::testing::TestWithParam<FlipCase> {};
TEST_P(DrawFlip, ActualSizeFlips) {
    const FlipCase& c = GetParam();
    auto dc = Canvas(20, 20);
    auto pic = PatternPicture(7, 5);
    TRect area{3, 4, 13, 14};
    TImgIO::DrawImage(*dc, pic.get(), area, false, 0, false, false, c.flip);
    // Stops the test on a wrong rectangle, since the loop below takes 3, 4 as the picture's
    // origin.
    ASSERT_EQ(area, (TRect{3, 4, 10, 9}));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The last column is 6 and the last row 4, so a mirrored column 0 reads column 6.
            // Unequal sides make a mix-up of the axes show.
            const int sx = c.mirrorX ? 6 - x : x, sy = c.mirrorY ? 4 - y : y;
            ASSERT_EQ(PixelOf(*dc, 3 + x, 4 + y), PatternAt(sx, sy)) << int(c.flip) << " " << x << "," << y;
        }
}
// Flip 9 has its lowest bit set and still expects no mirroring, so the value must be matched as a
// whole and not bit by bit.
INSTANTIATE_TEST_SUITE_P(Flips, DrawFlip,
                         ::testing::Values(FlipCase{0, false, false}, FlipCase{1, true, false},
                                           FlipCase{2, false, true}, FlipCase{3, true, true},
                                           FlipCase{9, false, false}));

TEST(DrawImage, StretchFillsTheWholeAreaAndLeavesItUnchanged) {
    auto dc = Canvas(60, 60);
    auto pic = PatternPicture(10, 10);
    TRect area{10, 10, 50, 30};
    // Stretching has to win over the fit and centring also asked for, which would give a 20 x 20
    // picture at columns 20 to 39.
    TImgIO::DrawImage(*dc, pic.get(), area, true, 1, true, true, 1);
    EXPECT_EQ(area, (TRect{10, 10, 50, 30}));
    // Each source pixel becomes a 4 x 2 block, mirrored left-right; no margin is painted.
    EXPECT_EQ(PixelOf(*dc, 10, 10), PatternAt(9, 0));
    // The last pixel inside: (49 - 10) / 4 = 9, mirrored to column 0, and (29 - 10) / 2 = 9 for
    // the row.
    EXPECT_EQ(PixelOf(*dc, 49, 29), PatternAt(0, 9));
    EXPECT_EQ(PixelOf(*dc, 9, 10), kSentinelBgr);
    EXPECT_EQ(PixelOf(*dc, 10, 30), kSentinelBgr);
}

TEST(DrawImage, WithoutPictureOnlyTheMarginColorIsPainted) {
    auto dc = Canvas(30, 30);
    TRect area{0, 0, 20, 10};
    // The call without margins comes first, while the canvas is still untouched; after the second
    // call it could no longer be checked.
    TImgIO::DrawImage(*dc, nullptr, area, true, 1, false, false, 0);
    ExpectColor(*dc, {0, 0, 30, 30}, kSentinelBgr);
    TImgIO::DrawImage(*dc, nullptr, area, true, 1, false, true, 0);
    ExpectColor(*dc, {0, 0, 20, 10}, kBrushBgr);
    ExpectColor(*dc, {20, 0, 30, 30}, kSentinelBgr);
    EXPECT_EQ(area, (TRect{0, 0, 20, 10}));
}

TEST(DrawImage, EmptyAreasDrawNothing) {
    auto dc = Canvas(30, 30);
    auto pic = PatternPicture(10, 10);
    // No width, no height, and right and bottom before left and top.
    for (TRect area : {TRect{5, 5, 5, 20}, TRect{5, 5, 20, 5}, TRect{20, 20, 10, 10}}) {
        const TRect before = area;
        for (short mode : {0, 1, 2})
            TImgIO::DrawImage(*dc, pic.get(), area, true, mode, false, true, 0);
        EXPECT_EQ(area, before);
    }
    // Checked once after all the calls. Margins were asked for, so a brush stroke from any of them
    // would show.
    ExpectColor(*dc, {0, 0, 30, 30}, kSentinelBgr);
}

// ---- Mirror extension -----------------------------------------------------

TEST(MirrorExtend, ColumnsReflectBackAndForth) {
    struct Case {
        int column, source;
    };
    // The rectangle holds columns 10 to 19. Leftward the edge column is not repeated: 9 gives 2 *
    // 10 - 9 = 11, and 0 would give 20, one past the end, so it turns back to 19. Rightward the
    // edge is repeated: 20 gives 19, 29 gives 10, then 30 starts again at 10 and 39 reaches 19.
    for (const Case c : {Case{9, 11}, Case{0, 19}, Case{20, 19}, Case{29, 10}, Case{30, 10}, Case{39, 19},
                         Case{10, 10}, Case{15, 15}})
        EXPECT_EQ(DrawInRect::ReflectedIndex(c.column, 10, 20), c.source) << c.column;
}

TEST(MirrorExtend, EveryPixelOutsideTakesItsReflection) {
    auto pic = PatternPicture(40, 30);
    TImgIO::MirrorExtend(pic.get(), 10, 5, 10, 8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // ReflectedIndex takes an exclusive end, 10 + 10 and 5 + 8, where MirrorExtend takes a
            // width and height. Expected colours come from PatternAt because the picture is
            // changed in place.
            const int sx = DrawInRect::ReflectedIndex(x, 10, 20), sy = DrawInRect::ReflectedIndex(y, 5, 13);
            ASSERT_EQ(PixelOf(*pic, x, y), PatternAt(sx, sy)) << x << "," << y;
        }
    // Fixed numbers, so the result does not rest on ReflectedIndex alone: row 0 reflects to 2 * 5
    // - 0 = 10.
    EXPECT_EQ(PixelOf(*pic, 0, 0), PatternAt(19, 10)); // left: 10 columns in, one turn; above: 5 rows in
    EXPECT_EQ(PixelOf(*pic, 9, 4), PatternAt(11, 6));
}

TEST(MirrorExtend, RectanglesThatChangeNothing) {
    auto reference = PatternPicture(12, 9);
    struct Case {
        int x, y, w, h;
    };
    // The whole picture, a rectangle reaching past all its sides, empty and negative sizes, and
    // rectangles that begin just past the last column or row.
    for (const Case c : {Case{0, 0, 12, 9}, Case{-3, -3, 20, 20}, Case{2, 2, 0, 4}, Case{2, 2, 4, 0},
                         Case{12, 0, 5, 5}, Case{0, 9, 5, 5}, Case{3, 3, -2, 4}}) {
        // A fresh picture per case, so a change made by one cannot carry over into the next.
        auto pic = PatternPicture(12, 9);
        TImgIO::MirrorExtend(pic.get(), c.x, c.y, c.w, c.h);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(PixelOf(*pic, x, y), PixelOf(*reference, x, y));
    }
    // There is nothing to compare; the call only has to return.
    TImgIO::MirrorExtend(nullptr, 0, 0, 5, 5);
}
