/*
 * Exercises the in-memory picture from creation, copying and pasting to the clipboard, the
 * filters, and drawing through DibPainter and DibBlit. A pixel is three bytes in blue, green, red
 * order. PixelAt counts y from the top, while MemRow counts rows as they lie in memory, bottom row
 * first, so a mix-up of the two shows as an upside-down result. The drawing tests close the
 * painter's scope before they read any pixel back.
 */
#include "imagelib/TDibImg.h"
#include "imagelib/DibBlit.h"
#include "imagelib/DibPainter.h"
#include "platform/ClipboardBridge.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

using BrvImgUt::DibBlit;
using BrvImgUt::DibPainter;
using BrvImgUt::TDibImg;

namespace {
// Takes the channels in memory order, blue first, and y from the top. The int parameters let
// callers pass products such as 40 * y; the cast keeps only the low eight bits, so values must
// stay within 0 to 255.
void SetPixel(TDibImg& img, int x, int y, int b, int g, int r) {
    std::uint8_t* p = img.PixelAt(x, y);
    p[0] = std::uint8_t(b);
    p[1] = std::uint8_t(g);
    p[2] = std::uint8_t(r);
}
} // namespace

TEST(TDibImgCreate, NewPictureIsOneBlackPixelAt72Dpi) {
    TDibImg img;
    EXPECT_EQ(img.width, 1);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.stride, 4);
    EXPECT_EQ(img.dpiX, 72);
    EXPECT_EQ(img.dpiY, 72);
    EXPECT_FALSE(img.hasBrush || img.hasPen || img.hasFont);
    EXPECT_TRUE(img.icc.empty() && img.exif.empty() && img.comment.empty());
    EXPECT_EQ(img.PixelAt(0, 0)[0], 0);
}

// A row takes width * 3 bytes rounded up to a multiple of four: 5 pixels need 15 bytes and get 16,
// 7 need 21 and get 24, while 4 fill 12 exactly and get no padding.
struct StrideCase {
    int width;
    int stride;
};
class TDibImgStride : public ::testing::TestWithParam<StrideCase> {};
TEST_P(TDibImgStride, RowsPadToFourBytes) {
    TDibImg img;
    ASSERT_TRUE(img.Create(GetParam().width, 1, 0, 0));
    EXPECT_EQ(img.stride, GetParam().stride);
}
INSTANTIATE_TEST_SUITE_P(Widths, TDibImgStride,
                         ::testing::Values(StrideCase{1, 4}, StrideCase{4, 12}, StrideCase{5, 16},
                                           StrideCase{7, 24}));

// The horizontal value decides: when it is 0 both axes become 72, even with 300 given for the
// vertical one. When it is set, the vertical value is stored as given, including 0.
TEST(TDibImgCreate, ResolutionRules) {
    TDibImg img;
    ASSERT_TRUE(img.Create(3, 3, 0, 300));
    EXPECT_EQ(img.dpiX, 72);
    EXPECT_EQ(img.dpiY, 72);
    ASSERT_TRUE(img.Create(3, 3, 300, 0));
    EXPECT_EQ(img.dpiX, 300);
    EXPECT_EQ(img.dpiY, 0);
}

TEST(TDibImgCreate, RefusesSizesNoPictureCanHave) {
    TDibImg img;
    EXPECT_FALSE(img.Create(0, 5, 0, 0));
    // A refused size also leaves the picture without pixels, so a caller that ignores the result
    // must not touch the bytes.
    EXPECT_FALSE(img.HasPixels());
    EXPECT_FALSE(img.Create(-3, 5, 0, 0));
    // Both sides are positive here, but three bytes per pixel would come to 10.8 billion bytes.
    // The last check shows that the same object can still be created after the refusals.
    EXPECT_FALSE(img.Create(60000, 60000, 0, 0));
    EXPECT_TRUE(img.Create(2, 2, 0, 0));
}

TEST(TDibImgCreate, ZeroFills) {
    TDibImg img;
    ASSERT_TRUE(img.Create(9, 7, 0, 0));
    // Walks the raw buffer instead of using PixelAt: 9 pixels take 27 of the 28 bytes in a row, so
    // padding has to be zero as well.
    for (std::int64_t i = 0; i < img.ImageSize(); ++i)
        ASSERT_EQ(img.bits[i], 0);
}

TEST(TDibImgCopy, CopiesMetadataPresentAndLeavesAbsentOnesAbsent) {
    TDibImg src;
    ASSERT_TRUE(src.Create(4, 3, 150, 150));
    src.comment = {'h', 'i'};
    SetPixel(src, 2, 1, 10, 20, 30);
    TDibImg dst;
    ASSERT_TRUE(dst.CopyFrom(src));
    EXPECT_EQ(dst.comment, src.comment);
    EXPECT_TRUE(dst.exif.empty());
    EXPECT_EQ(dst.PixelAt(2, 1)[2], 30);
    // The destination was 1 x 1, so the copy had to change its size and took over the source's
    // resolution; the next test covers equal sizes, where 96 stays.
    EXPECT_EQ(dst.dpiX, 150);
}

TEST(TDibImgCopy, SameSizeKeepsDestinationResolution) {
    TDibImg src, dst;
    ASSERT_TRUE(src.Create(4, 3, 150, 150));
    ASSERT_TRUE(dst.Create(4, 3, 96, 96));
    ASSERT_TRUE(dst.CopyFrom(src));
    EXPECT_EQ(dst.dpiX, 96);
}

// A 5 x 4 image in each format lands upright at the top left of a 3 x 6
// picture; the rows it does not reach stay as they were.
class TDibImgPaste : public ::testing::TestWithParam<QImage::Format> {};

TEST_P(TDibImgPaste, ImageLandsUprightAtTheTopLeftClippedToThePicture) {
    QImage image(5, 4, GetParam());
    // The products stay below 256 (at most 160 and 150), so no channel wraps and a swapped row or
    // column gives a different colour.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(40 * x, 50 * y, 7));
    TDibImg img;
    ASSERT_TRUE(img.Create(3, 6, 0, 0));
    // Create leaves zeros, which are also valid image values, so 99 marks the bytes the paste must
    // not touch.
    std::fill(img.bits, img.bits + img.ImageSize(), std::uint8_t(99));
    img.PasteImage(image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            // The expected colour is read back from the image, because Grayscale8 keeps only a
            // grey level of what setPixel was given.
            const QRgb want = image.pixel(x, y);
            const std::uint8_t* p = img.PixelAt(x, y);
            EXPECT_EQ(p[0], qBlue(want)) << x << ", " << y;
            EXPECT_EQ(p[1], qGreen(want)) << x << ", " << y;
            EXPECT_EQ(p[2], qRed(want)) << x << ", " << y;
        }
    // Rows 4 and 5 lie below the four image rows and keep the marker.
    EXPECT_EQ(img.PixelAt(0, 4)[0], 99);
    EXPECT_EQ(img.PixelAt(2, 5)[2], 99);
}

// The formats differ in bytes per pixel (four, three or one) and in channel order, so each needs
// its own conversion to blue, green, red.
INSTANTIATE_TEST_SUITE_P(Formats, TDibImgPaste,
                         ::testing::Values(QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888,
                                           QImage::Format_BGR888, QImage::Format_Grayscale8));

TEST(TDibImgPasteNothing, NullImageOrPictureWithoutPixelsIsLeftAlone) {
    TDibImg img;
    ASSERT_TRUE(img.Create(2, 2, 0, 0));
    img.PixelAt(1, 1)[1] = 5;
    img.PasteImage(QImage());
    EXPECT_EQ(img.PixelAt(1, 1)[1], 5);
    // After Release the paste has no pixels to write to, and it must not create any to fit the
    // image.
    img.Release();
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    img.PasteImage(image);
    EXPECT_FALSE(img.HasPixels());
}

// The region a clipboard copy takes: the whole picture, narrowed along an
// axis only when the asked size is above 0 and below the picture's; the
// asked edge is kept only when the region still fits, else it starts at 0.
struct ClipboardCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    int x, y, w, h;
    // The region expected on the clipboard, after the asked values above have been narrowed or
    // moved.
    int left, top, width, height;
};

class TDibImgClipboard : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(TDibImgClipboard, CopiesTheRegionUprightAndPastesItBack) {
    const ClipboardCase& c = GetParam();
    // 12 x 5, every pixel telling where it is (y counted from the top).
    TDibImg img;
    ASSERT_TRUE(img.Create(12, 5, 0, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x)
            SetPixel(img, x, y, 10 * x, 40 * y, 200);
    ASSERT_TRUE(img.CopyToClipboard(c.x, c.y, c.w, c.h));

    // Reading the clipboard directly checks the copy alone; a flip made by both the copy and the
    // paste would cancel out in the round trip.
    QImage copied;
    ASSERT_TRUE(ClipboardBridge::GetImage(copied));
    ASSERT_EQ(copied.width(), c.width);
    ASSERT_EQ(copied.height(), c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(copied.pixel(x, y), qRgb(200, 40 * (c.top + y), 10 * (c.left + x))) << x << ", " << y;

    TDibImg pasted;
    ASSERT_TRUE(pasted.PasteClipboard());
    ASSERT_EQ(pasted.width, c.width);
    ASSERT_EQ(pasted.height, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = pasted.PixelAt(x, y);
            EXPECT_EQ(p[0], 10 * (c.left + x)) << x << ", " << y;
            EXPECT_EQ(p[1], 40 * (c.top + y)) << x << ", " << y;
            EXPECT_EQ(p[2], 200) << x << ", " << y;
        }
}

// Each axis is decided alone. In past_bottom_edge the width 0 keeps all 12 columns, while 3 + 3
// exceeds 5 rows, so the height stays 3 but starts at 0. In to_right_edge 7 + 5 equals 12 and
// still fits. In full_width_asked 12 is not below 12, so the edge 4 is dropped.
INSTANTIATE_TEST_SUITE_P(Regions, TDibImgClipboard,
                         ::testing::Values(ClipboardCase{"whole", 0, 0, 0, 0, 0, 0, 12, 5},
                                           // 5 + 10 exceeds the width: columns 0 to 9.
                                           ClipboardCase{"past_right_edge", 5, 0, 10, 0, 0, 0, 10, 5},
                                           ClipboardCase{"inside", 2, 1, 5, 3, 2, 1, 5, 3},
                                           ClipboardCase{"to_right_edge", 7, 0, 5, 0, 7, 0, 5, 5},
                                           ClipboardCase{"past_bottom_edge", 0, 3, 0, 3, 0, 0, 12, 3},
                                           ClipboardCase{"full_width_asked", 4, 0, 12, 0, 0, 0, 12, 5},
                                           ClipboardCase{"negative_edge", -3, -1, 4, 2, 0, 0, 4, 2}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TDibImgClipboardFailure, APictureWithoutPixelsCopiesNothing) {
    TDibImg img;
    ASSERT_TRUE(img.Create(3, 3, 0, 0));
    img.Release();
    EXPECT_FALSE(img.CopyToClipboard(0, 0, 0, 0));
}

TEST(TDibImgFilters, ContrastZeroMakesMidGreyAndDoubleSpreads) {
    TDibImg img;
    ASSERT_TRUE(img.Create(2, 1, 0, 0));
    SetPixel(img, 0, 0, 0, 100, 255);
    SetPixel(img, 1, 0, 200, 127, 60);
    TDibImg copy;
    ASSERT_TRUE(copy.CopyFrom(img));
    img.AdjustContrast(0);
    // Six bytes are the two pixels; the row's two padding bytes are not checked. With contrast 0
    // each channel becomes 0.5 * 255 = 127.5, cut to 127.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(img.bits[i], 127);
    copy.AdjustContrast(200);
    // Results outside the range are clamped: 0 maps to -0.5 and ends at 0, and 200 maps to about
    // 1.07 and ends at 255.
    EXPECT_EQ(copy.PixelAt(0, 0)[0], 0);
    EXPECT_EQ(copy.PixelAt(0, 0)[1], 72); // ((100/255-0.5)*2+0.5)*255 = 72.5
    EXPECT_EQ(copy.PixelAt(0, 0)[2], 255);
    EXPECT_EQ(copy.PixelAt(1, 0)[0], 255);
}

TEST(TDibImgFilters, SharpenKeepsFlatPictureAndBorders) {
    TDibImg img;
    ASSERT_TRUE(img.Create(6, 5, 0, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            SetPixel(img, x, y, 80, 80, 80);
    SetPixel(img, 0, 0, 200, 200, 200);
    ASSERT_TRUE(img.Sharpen());
    EXPECT_EQ(img.PixelAt(0, 0)[0], 200);
    EXPECT_NEAR(img.PixelAt(3, 3)[0], 80, 1);
    // The pixel next to the bright corner is pushed down by the diagonal weight.
    EXPECT_LT(img.PixelAt(1, 1)[0], 80);
}

TEST(TDibImgFilters, SharpenReadsUnfilteredNeighbours) {
    TDibImg img;
    // Four rows make both row 1 and row 2 inner rows, so the second filtered row has a filtered
    // row above it.
    ASSERT_TRUE(img.Create(3, 4, 0, 0));
    SetPixel(img, 1, 1, 0, 0, 100);
    TDibImg expected;
    ASSERT_TRUE(expected.CopyFrom(img));
    ASSERT_TRUE(img.Sharpen());
    // Row 2 sees the original 100 above it (and clamps to 0), not row 1's result.
    EXPECT_EQ(img.PixelAt(1, 2)[2], 0);
    EXPECT_GT(img.PixelAt(1, 1)[2], 100);
}

TEST(DibPainterBridge, LineAtTopLandsInLastMemoryRow) {
    TDibImg img;
    ASSERT_TRUE(img.Create(10, 8, 0, 0));
    img.SetPen(RGB(255, 0, 0), 1);
    {
        DibPainter painter(img);
        painter.Line(0, 0, 10, 0);
    }
    // Rows are stored bottom up, so y = 0 in a picture 8 high is memory row 8 - 1 - 0 = 7. Row 0
    // is checked too, to catch a line drawn upside down.
    const std::uint8_t* lastRow = img.MemRow(7);
    EXPECT_EQ(lastRow[2], 255);
    EXPECT_EQ(lastRow[0], 0);
    EXPECT_EQ(img.MemRow(0)[2], 0);
}

TEST(DibPainterBridge, FillRectExcludesRightAndBottom) {
    TDibImg img;
    ASSERT_TRUE(img.Create(10, 8, 0, 0));
    {
        DibPainter painter(img);
        // The last two numbers are edges, not a size: columns 2 to 4 and rows 1 to 2 are filled.
        // Taken as width and height they would also colour (5, 2) and (4, 3).
        painter.FillRect(2, 1, 5, 3, RGB(0, 255, 0));
    }
    EXPECT_EQ(img.PixelAt(2, 1)[1], 255);
    EXPECT_EQ(img.PixelAt(4, 2)[1], 255);
    EXPECT_EQ(img.PixelAt(5, 2)[1], 0);
    EXPECT_EQ(img.PixelAt(4, 3)[1], 0);
    EXPECT_EQ(img.PixelAt(1, 1)[1], 0);
}

TEST(DibPainterBridge, TextIsDrawnUprightBelowItsTopLeft) {
    TDibImg img;
    ASSERT_TRUE(img.Create(40, 30, 0, 0));
    img.SetFont("DejaVu Sans", 12, 700, false, 0, RGB(255, 255, 255), 0, true);
    {
        DibPainter painter(img);
        painter.Text(2, 10, "T");
    }
    // Nothing above the text's top, something in its first rows: the bar of a "T".
    int above = 0, topRows = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            above += img.PixelAt(x, y)[0];
    for (int y = 10; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            topRows += img.PixelAt(x, y)[0] > 0;
    EXPECT_EQ(above, 0);
    // A loose bound, since the exact glyph and its edge smoothing depend on the fonts installed.
    EXPECT_GT(topRows, 3);
}

TEST(DibBlitCopy, ClipsToBothPicturesAndHandlesOverlap) {
    TDibImg img;
    ASSERT_TRUE(img.Create(4, 4, 0, 0));
    for (int y = 0; y < 4; ++y)
        SetPixel(img, 0, y, y * 10, 0, 0);
    // Ten rows are asked but only three fit below row 1. Source and target overlap, so 0, 10, 20,
    // 30 must become 0, 0, 10, 20; copying from the top down without care would spread the first 0
    // over the column.
    DibBlit::Copy(img, 0, 1, 1, 10, img, 0, 0);
    EXPECT_EQ(img.PixelAt(0, 1)[0], 0);
    EXPECT_EQ(img.PixelAt(0, 2)[0], 10);
    EXPECT_EQ(img.PixelAt(0, 3)[0], 20);
    DibBlit::Copy(img, -5, -5, 100, 100, img, 0, 0); // clipped to nothing harmful
}

TEST(DibBlitStretch, HalftoneAveragesTheCoveredArea) {
    TDibImg src, dst;
    ASSERT_TRUE(src.Create(4, 2, 0, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(src, x, y, (x % 2) ? 200 : 0, 0, 0);
    ASSERT_TRUE(dst.Create(2, 1, 0, 0));
    // Each target pixel covers a 2 x 2 block holding 0, 200, 0, 200, whose mean is 100. Picking a
    // single source pixel would give 0 or 200.
    DibBlit::StretchHalftone(dst, 0, 0, 2, 1, src, 0, 0, 4, 2);
    EXPECT_EQ(dst.PixelAt(0, 0)[0], 100);
    EXPECT_EQ(dst.PixelAt(1, 0)[0], 100);
}

TEST(DibPainterBridge, PolygonFillsPixelCentresInside) {
    TDibImg img;
    ASSERT_TRUE(img.Create(12, 12, 0, 0));
    img.SetBrush(RGB(0, 0, 255));
    // Pen and brush share one colour, so the checks hold whether the outline or the fill reaches a
    // pixel. They leave out the right and bottom edges themselves.
    img.SetPen(RGB(0, 0, 255), 1);
    {
        DibPainter painter(img);
        painter.Polygon({{2, 2}, {8, 2}, {8, 6}, {2, 6}});
    }
    EXPECT_EQ(img.PixelAt(2, 2)[0], 255);
    EXPECT_EQ(img.PixelAt(5, 4)[0], 255);
    EXPECT_EQ(img.PixelAt(5, 7)[0], 0);
    EXPECT_EQ(img.PixelAt(1, 4)[0], 0);
    EXPECT_EQ(img.PixelAt(9, 4)[0], 0);
}
