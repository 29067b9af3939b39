// Masks and stencils: the contrast and threshold remapping, on/off and blend
// blending with each background, the shapes, stencils with their placements
// and mirror extension, the mask actions and when a mask is drawn again.
#include "EngineTestEnv.h"

#include "engine/TEffMask.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "imagelib/DibBlit.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TMskImg.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using BrvImgUt::TMskImg;

namespace {

using Bgr = std::array<int, 3>;

// Checks how a mask decides, pixel by pixel, between the effect in the output and a background. A
// mask comes from a picture through SetMaskFromImage or is drawn as a shape or stencil by
// BuildMask, and ApplyMask draws or rescales it when needed before it blends. The scene's mask
// record and mask image are the shared state; the tests set fields of the record directly and then
// call the view. Settings that a mask action writes itself, such as the threshold, have to be set
// after that action. The serial and the rebuild request show whether a mask was made anew.
Bgr Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

void Uniform(TDibImg& img, int w, int h, Bgr c) {
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    // The colour is stored blue first while RGB expects red first, hence the reversed indices.
    DibBlit::Fill(img, 0, 0, w, h, RGB(c[2], c[1], c[0]));
}

// A grey picture whose value at (x, y from the top) is value(x, y).
template <typename F> void PaintGrey(TDibImg& img, int w, int h, F value) {
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.PixelAt(x, y);
            // One value for all three channels, cut to a byte.
            p[0] = p[1] = p[2] = std::uint8_t(value(x, y));
        }
}

int MaskAt(const TMskImg& m, int x, int y) {
    // Mask values are stored bottom row first with exactly width values a row: y = 10 in a mask 20
    // rows high is stored row 9.
    return m.Values()[(m.height - 1 - y) * m.width + x];
}

const Bgr kEffect{200, 200, 200};
const COLORREF kMaskColor = RGB(10, 20, 30);
// The same colour as kMaskColor in the blue-first order that Pixel returns; the two have to be
// changed together.
const Bgr kMaskBgr{30, 20, 10};

// Fixture with a view and its scene but no effect begun; the output is simply painted with the
// effect colour.
class MaskTest : public ::testing::Test {
  protected:
    MaskTest() : opts(nullptr), view(1, &opts, nullptr, ' ') {}

    TMaskRec& Rec() { return *view.scene->maskRec; }
    // Null as long as the scene has no mask. It is fetched anew at each use, so a test does not
    // hold on to a mask image that the view has replaced.
    TMskImg* Mask() { return view.scene->maskImage.get(); }

    // Makes an image mask from grey values, one a column, and the output
    // the effect colour.
    void ImageMask(const std::vector<int>& columns, int height = 2) {
        TDibImg grey;
        PaintGrey(grey, int(columns.size()), height, [&](int x, int) { return columns[std::size_t(x)]; });
        // Comes before the settings below because the action writes to the record too: it sets the
        // threshold to the level found in the picture, which would override the 128.
        view.SetMaskFromImage(&grey, TEffMask::kMaskFromImage, false, true);
        ASSERT_EQ(Rec().fromImage, 1);
        Rec().background = TEffMask::kMaskColor;
        Rec().maskColor = kMaskColor;
        // Contrast 100 leaves the mask values as they are, so the threshold works on the very
        // numbers given in columns.
        Rec().imageContrast = 100;
        Rec().imageThreshold = 128;
        // Same size as the mask, so applying it neither rescales nor redraws the mask.
        Uniform(output, int(columns.size()), height, kEffect);
    }

    // Declared before the view, which receives its address and is destroyed first.
    TOptBlock opts;
    TEffView view;
    TDibImg output;
};

} // namespace

// --- remapping and blending ---

TEST(MaskContrast, RemapsAwayFromOrTowardsMidGrey) {
    std::uint8_t map[256];
    // The expected values fit (v - 127.5) * contrast / 100 + 127.5, held to 0 .. 255 and with the
    // fraction dropped. At 200 the value 64 gives 0.5 and so 0, 192 gives 256.5 and so 255, and
    // 128 gives 128.5 and so 128.
    TEffMask::ContrastMap(200, map);
    EXPECT_EQ(map[64], 0);
    EXPECT_EQ(map[192], 255);
    EXPECT_EQ(map[128], 128);
    // Without contrast each value collapses to 127.5, cut to 127. That matters for thresholds of
    // 127 and 128, which then switch the whole picture.
    TEffMask::ContrastMap(0, map);
    for (int v : {0, 64, 200, 255})
        EXPECT_EQ(map[v], 127);
    TEffMask::ContrastMap(100, map);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(map[v], v);
}

struct OnOffCase {
    const char* name;
    std::uint8_t contrast;
    // Compared with the value after the contrast; the effect shows from this value upwards.
    std::uint8_t threshold;
    // Per column of the mask {0, 1, 64, 127, 128, 192, 255}: true where the
    // background shows.
    std::array<bool, 7> background;
};

// MaskTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MaskOnOff : public MaskTest, public ::testing::WithParamInterface<OnOffCase> {};

TEST_P(MaskOnOff, ShowsTheBackgroundBelowTheThreshold) {
    const OnOffCase& c = GetParam();
    ImageMask({0, 1, 64, 127, 128, 192, 255});
    // Mode 0 is the on/off mode: a pixel is either all effect or all background.
    Rec().imageMode = 0;
    // Set after ImageMask, which resets contrast and threshold to 100 and 128.
    Rec().imageContrast = c.contrast;
    Rec().imageThreshold = c.threshold;
    view.ApplyMask(&output, false);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(Pixel(output, x, y), c.background[x] ? kMaskBgr : kEffect) << x;
}

// With contrast 200 the value 64 becomes 0, below the threshold 2, while 127 becomes 126 and
// passes. With contrast 0 every value is 127, so the threshold 128 hides the whole effect and 127
// shows all of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskOnOff,
    ::testing::Values(OnOffCase{"plain", 100, 128, {true, true, true, true, false, false, false}},
                      // A threshold of 0 acts as 1: only the value 0 is off.
                      OnOffCase{"thresholdZero", 100, 0, {true, false, false, false, false, false, false}},
                      OnOffCase{"contrast200", 200, 2, {true, true, true, false, false, false, false}},
                      OnOffCase{"contrast0Below", 0, 128, {true, true, true, true, true, true, true}},
                      OnOffCase{
                          "contrast0Reached", 0, 127, {false, false, false, false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaskTest, BlendMixesEffectAndBackgroundByTheMaskValue) {
    ImageMask({0, 64, 255});
    Rec().imageMode = 1;
    view.ApplyMask(&output, false);
    EXPECT_EQ(Pixel(output, 0, 0), kMaskBgr);
    EXPECT_EQ(Pixel(output, 2, 0), kEffect);
    // For the middle column j is about 0.251, so blue becomes 200 * 0.251 + 30 * 0.749 = 72.7, cut
    // to 72. The tolerance of 1 leaves room for another way of rounding.
    const float j = 64.0f / 255.0f;
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(Pixel(output, 1, 1)[ch], int(200 * j + kMaskBgr[ch] * (1 - j)), 1) << ch;
}

// Bands of rows blend exactly as the one loop, in both modes.
TEST_F(MaskTest, BandsBlendAsTheOneLoop) {
    const int w = 97, h = 301;
    TDibImg grey, original;
    PaintGrey(grey, w, h, [](int x, int y) { return (x * 7 + y * 13) & 255; });
    PaintGrey(original, w, h, [](int x, int y) { return (x * 3 + y * 5 + 40) & 255; });
    for (std::uint8_t mode : {0, 1}) {
        TDibImg results[3];
        const int bandCounts[3] = {1, 7, 0};
        for (int i = 0; i < 3; ++i) {
            // The mask is set again for each run, so that all three runs start from the same mask
            // and the same record.
            view.SetMaskFromImage(&grey, TEffMask::kMaskFromImage, false, true);
            Rec().imageMode = mode;
            // Neither contrast nor threshold has its neutral value, so the remapping takes part in
            // the comparison.
            Rec().imageContrast = 150;
            Rec().imageThreshold = 100;
            Rec().background = TEffMask::kMaskColor;
            Rec().maskColor = kMaskColor;
            PaintGrey(results[i], w, h, [](int x, int y) { return (x + 2 * y) & 255; });
            // Set just before applying: the band count may change how the rows are shared out, but
            // no pixel of the result.
            view.mask.threads = bandCounts[i];
            view.ApplyMask(&results[i], false);
        }
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(std::memcmp(results[0].bits, results[i].bits, std::size_t(results[0].ImageSize())), 0)
                << "mode " << int(mode) << " bands " << bandCounts[i];
    }
}

TEST_F(MaskTest, PictureBackgroundsAreReadAtTheSamePositionsAndLimitTheRegion) {
    // Every mask value is 0, so a pixel that keeps the effect colour was not reached by the
    // masking at all.
    ImageMask({0, 0, 0, 0}, 3);
    // The source is 3 x 2: column 3 and row 2 of the output stay unmasked.
    TDibImg* source = view.OwnSource();
    ASSERT_NE(source, nullptr);
    // The value tells its own position: column 2, row 1 holds 21, which is what the output must
    // show at the same place.
    PaintGrey(*source, 3, 2, [](int x, int y) { return 10 * x + y; });
    Rec().background = TEffMask::kOriginalImage;
    view.ApplyMask(&output, false);
    EXPECT_EQ(Pixel(output, 2, 1), (Bgr{21, 21, 21}));
    EXPECT_EQ(Pixel(output, 0, 0), (Bgr{0, 0, 0}));
    // A picture background has nothing to show beyond its own edge, so the effect stays there
    // instead of another background.
    EXPECT_EQ(Pixel(output, 3, 0), kEffect);
    EXPECT_EQ(Pixel(output, 1, 2), kEffect);

    // The last set image takes precedence for background 2.
    TDibImg set;
    Uniform(set, 4, 3, {5, 6, 7});
    // This action stores the picture and switches the background to it; the mask of zeros stays in
    // use.
    view.SetMaskFromImage(&set, TEffMask::kSetImage, false, true);
    EXPECT_EQ(Rec().background, TEffMask::kLastSetImage);
    Uniform(output, 4, 3, kEffect);
    view.ApplyMask(&output, false);
    // The stored picture is 4 x 3, as large as the output, so the corner left unmasked before is
    // now covered.
    EXPECT_EQ(Pixel(output, 3, 2), (Bgr{5, 6, 7}));
}

TEST_F(MaskTest, WithoutAPictureTheBackgroundFallsBackToTheFrameThenTheColor) {
    ImageMask({0, 255});
    Rec().background = TEffMask::kOriginalImage;
    // No source picture is set, so the frame is the next choice for the background.
    view.frame = std::make_unique<TDibImg>();
    Uniform(*view.frame, 2, 2, {1, 2, 3});
    view.ApplyMask(&output, false);
    EXPECT_EQ(Pixel(output, 0, 0), (Bgr{1, 2, 3}));
    view.frame.reset();
    // The first pass left the frame's colour in column 0; painting again makes sure that the mask
    // colour comes from the second pass.
    Uniform(output, 2, 2, kEffect);
    view.ApplyMask(&output, false);
    EXPECT_EQ(Pixel(output, 0, 0), kMaskBgr);
}

TEST_F(MaskTest, TheEffectRectangleLimitsTheWork) {
    ImageMask({0, 0, 0, 0, 0, 0}, 4);
    view.scene->areaX = 1;
    view.scene->areaY = 2;
    view.scene->areaWidth = 3;
    // Width and height are judged separately. Width 3 is less than 6 and limits the work to
    // columns 1 to 3; height 9 exceeds the 4 rows, so areaY is ignored as well.
    view.scene->areaHeight = 9; // not narrower than the output: all rows
    view.ApplyMask(&output, true);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(Pixel(output, 0, y), kEffect);
        EXPECT_EQ(Pixel(output, 2, y), kMaskBgr);
        EXPECT_EQ(Pixel(output, 4, y), kEffect);
    }
}

TEST_F(MaskTest, AnOutputWithoutPixelsIsLeftAlone) {
    ImageMask({0, 255});
    TDibImg empty;
    empty.Release();
    // An output without pixels and a null output both have to return without work.
    view.ApplyMask(&empty, false);
    view.ApplyMask(nullptr, true);
    EXPECT_FALSE(empty.HasPixels());
}

TEST_F(MaskTest, AMaskWithoutValuesIsDrawnAgainBeforeUse) {
    ImageMask({0, 255});
    ASSERT_FALSE(Mask()->Resize(0, 2)); // a failed resize leaves no values
    // The values of the picture are lost, so the mask can only be drawn again as a shape, which
    // this field selects.
    Rec().shape = TEffMask::kMandala;
    view.ApplyMask(&output, false);
    ASSERT_NE(Mask(), nullptr);
    EXPECT_TRUE(Mask()->HasValues());
    EXPECT_EQ(Mask()->width, 2);
    // The new mask is a shape and no longer counts as made from an image.
    EXPECT_EQ(Rec().fromImage, 0);
}

// --- shapes ---

struct ShapeCase {
    // Used as the name of the test case.
    const char* name;
    std::int16_t shape;
    // Inside the shape and outside it.
    std::vector<std::array<int, 2>> inside, outside;
};

// Adds the parameter to the MaskTest fixture, so that each shape runs with a view and record of
// its own.
class MaskShapes : public MaskTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(MaskShapes, DrawsTheShapeWhiteOnTheGroundOfTheMode) {
    const ShapeCase& c = GetParam();
    Rec().shape = c.shape;
    for (std::int16_t mode : {0, 1})
        for (std::uint8_t invert : {0, 1}) {
            Rec().shapeMode = mode;
            Rec().invert = invert;
            // Rectangle 20 x 14 at (2, 3) in a 24 x 20 mask.
            view.BuildMask(24, 20, 20, 14, 2, 3);
            ASSERT_NE(Mask(), nullptr);
            // The ground depends on the mode: 0 for on/off and kBlendGround for blending.
            // Inverting replaces each value v by 255 - v, so the shape becomes 0 and the ground
            // 255 - ground.
            const int ground = mode ? TEffMask::kBlendGround : 0;
            for (auto [x, y] : c.inside)
                EXPECT_EQ(MaskAt(*Mask(), x, y), invert ? 0 : 255) << x << "," << y;
            for (auto [x, y] : c.outside)
                EXPECT_EQ(MaskAt(*Mask(), x, y), invert ? 255 - ground : ground) << x << "," << y;
        }
    EXPECT_EQ(Rec().rectWidth, 20);
    EXPECT_EQ(Rec().rectX, 2);
    // Drawing the mask settles the request, otherwise the next use would draw it once more.
    EXPECT_EQ(Rec().rebuildRequested, 0);
}

// The centre is 2 + 20 / 2 = 12 and 3 + 14 / 2 = 10. In the diamond |dx| / 10 + |dy| / 7 stays
// below 1: (6, 10) gives 0.6 and is inside, (5, 5) gives 0.7 + 0.71 and is outside. The points
// keep away from the outlines, where a pixel more or less would depend on the drawing.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MaskShapes,
    ::testing::Values(
        // Circle of radius 14 / 2 - 1 = 6 round (12, 10): x 6 .. 17.
        ShapeCase{"mandala",
                  TEffMask::kMandala,
                  {{12, 10}, {8, 10}, {15, 10}},
                  {{4, 10}, {18, 10}, {3, 4}, {12, 3}}},
        // Ellipse inside (3, 4) .. (21, 16).
        ShapeCase{
            "oval", TEffMask::kOval, {{12, 10}, {5, 10}, {19, 10}}, {{3, 4}, {20, 5}, {1, 10}, {22, 10}}},
        ShapeCase{"diamond", TEffMask::kDiamond, {{12, 10}, {6, 10}, {12, 6}}, {{5, 5}, {19, 15}, {4, 14}}},
        ShapeCase{"hexagon", TEffMask::kHexagon, {{12, 10}, {6, 10}, {12, 5}}, {{3, 4}, {4, 5}, {20, 15}}},
        // A stencil that cannot be loaded draws the circle.
        ShapeCase{"stencilWithoutFile", TEffMask::kStencil, {{12, 10}}, {{4, 10}, {3, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaskTest, HexagonCornersFollowAQuarterOfTheWidth) {
    // 10 wide: e = 2, so the top edge runs from x 3 to x 7.
    Rec().shape = TEffMask::kHexagon;
    view.BuildMask(10, 10, 10, 10, 0, 0);
    // Row 2 shows the slanted side: column 2 is still ground there while the middle column is
    // filled.
    EXPECT_EQ(MaskAt(*Mask(), 2, 2), 0);
    EXPECT_EQ(MaskAt(*Mask(), 5, 2), 255);
    EXPECT_EQ(MaskAt(*Mask(), 5, 5), 255);
}

TEST_F(MaskTest, SmallCircleHasRadiusHalfTheSideLessOne) {
    // 7 x 7: r = 2 round (3, 3), drawn in 1 .. 4 with its outline.
    Rec().shape = TEffMask::kMandala;
    view.BuildMask(7, 7, 7, 7, 0, 0);
    EXPECT_EQ(MaskAt(*Mask(), 3, 3), 255);
    EXPECT_EQ(MaskAt(*Mask(), 0, 3), 0);
    // Column 5 = 3 + 2 is already ground because the right and bottom bounds are exclusive. The
    // circle therefore reaches one pixel less to the right and downwards than to the left and
    // upwards.
    EXPECT_EQ(MaskAt(*Mask(), 5, 3), 0);
    EXPECT_EQ(MaskAt(*Mask(), 3, 5), 0);
}

// --- when a mask is drawn ---

TEST_F(MaskTest, NewParametersAskForANewShapeOnlyWhenTheyDiffer) {
    view.SetMaskParams(0, TEffMask::kOval, kMaskColor, 0, "", 100, 0, 128, 0);
    EXPECT_EQ(Rec().rebuildRequested, 1);
    // The serial grows when the parameters really change, so an equal serial means that the mask
    // is still the one asked for.
    const std::int32_t serial = Rec().maskSerial;
    EXPECT_GT(serial, 0);
    // Cleared by hand, as drawing would do, so that the next call can show that equal parameters
    // do not set it again.
    Rec().rebuildRequested = 0;
    view.SetMaskParams(0, TEffMask::kOval, kMaskColor, 0, "", 100, 0, 128, 0);
    EXPECT_EQ(Rec().rebuildRequested, 0);
    EXPECT_EQ(Rec().maskSerial, serial);
    // Only the stencil path differs, and that is enough for a new mask even though the shape is an
    // oval.
    view.SetMaskParams(0, TEffMask::kOval, kMaskColor, 0, "other", 100, 0, 128, 0);
    EXPECT_EQ(Rec().rebuildRequested, 1);
    EXPECT_GT(Rec().maskSerial, serial);
    EXPECT_EQ(Rec().stencilPath, "other");

    // An image mask stays until a shape is asked for explicitly.
    ImageMask({0, 255});
    view.SetMaskParams(1, TEffMask::kDiamond, kMaskColor, 1, "", 90, 1, 100, 2);
    // The request set by the previous parameters must be gone too, or the next use would draw a
    // shape over the image mask. The new shape is stored all the same.
    EXPECT_EQ(Rec().rebuildRequested, 0);
    EXPECT_EQ(Rec().shape, TEffMask::kDiamond);
}

TEST_F(MaskTest, ApplyingDrawsTheShapeOverTheWholeOutputOrTheEffectRectangle) {
    Rec().shape = TEffMask::kMandala;
    Rec().maskColor = kMaskColor;
    Rec().shapeMode = 0;
    Uniform(output, 30, 20, kEffect);
    // There is no mask yet, so applying draws one over the full 30 x 20 output.
    view.ApplyMask(&output, false);
    ASSERT_NE(Mask(), nullptr);
    EXPECT_EQ(Rec().rectWidth, 30);
    EXPECT_EQ(Pixel(output, 15, 10), kEffect);
    EXPECT_EQ(Pixel(output, 0, 0), kMaskBgr);

    // A mask that belongs to the effect is drawn in its rectangle.
    view.scene->areaX = 4;
    view.scene->areaY = 2;
    view.scene->areaWidth = 10;
    view.scene->areaHeight = 10;
    // From here on the mask follows the effect rectangle instead of the whole output.
    Rec().maskActive = 1;
    const std::int32_t serial = Rec().maskSerial;
    view.ApplyMask(&output, true);
    // The existing mask still fits the output in size, but its rectangle is different, so it has
    // to be drawn again.
    EXPECT_GT(Rec().maskSerial, serial);
    EXPECT_EQ(Rec().rectX, 4);
    EXPECT_EQ(Rec().rectWidth, 10);
    // The circle's centre is 4 + 10 / 2 = 9 and 2 + 10 / 2 = 7. Column 20 lies in the mask but
    // outside the rectangle.
    EXPECT_EQ(MaskAt(*Mask(), 9, 7), 255);
    EXPECT_EQ(MaskAt(*Mask(), 20, 7), 0);

    // Nothing changed: the mask is reused as it is.
    const std::int32_t kept = Rec().maskSerial;
    view.ApplyMask(&output, true);
    // An unchanged serial shows that the second call with the same rectangle did not draw.
    EXPECT_EQ(Rec().maskSerial, kept);
}

TEST_F(MaskTest, AGrowingOutputRescalesAnImageMaskButRedrawsAShape) {
    ImageMask({0, 0, 255, 255}, 2);
    // Twice the mask in both directions. An image mask cannot be drawn again from parameters, so
    // its values are scaled: the left half stays 0 and the right half 255.
    Uniform(output, 8, 4, kEffect);
    view.ApplyMask(&output, false);
    ASSERT_NE(Mask(), nullptr);
    EXPECT_EQ(Mask()->width, 8);
    EXPECT_EQ(Rec().fromImage, 1);
    EXPECT_EQ(Pixel(output, 0, 0), kMaskBgr);
    EXPECT_EQ(Pixel(output, 7, 3), kEffect);

    // From now on the 8 x 4 mask counts as a shape, and a new output size has to redraw it instead
    // of stretching it.
    Rec().fromImage = 0; // a shape mask of the old size now
    Rec().shape = TEffMask::kOval;
    Uniform(output, 12, 6, kEffect);
    const std::int32_t serial = Rec().maskSerial;
    view.ApplyMask(&output, false);
    EXPECT_GT(Rec().maskSerial, serial);
    EXPECT_EQ(Mask()->width, 12);
    EXPECT_EQ(Rec().rectWidth, 12);
}

// --- mask actions ---

TEST_F(MaskTest, SetImageOnlyKeepsTheImage) {
    ImageMask({0, 255});
    // A copy of all four values of the 2 x 2 mask, needed to show that storing a picture leaves
    // them alone.
    const std::vector<std::uint8_t> before(Mask()->Values(), Mask()->Values() + 4);
    TDibImg image;
    Uniform(image, 3, 3, {9, 9, 9});
    view.SetMaskFromImage(&image, TEffMask::kSetImage, true, true);
    ASSERT_NE(view.mask.lastSetImage, nullptr);
    EXPECT_EQ(view.mask.lastSetImage->width, 3);
    // The stored picture is 3 wide; the mask keeps its own width of 2.
    EXPECT_EQ(Mask()->width, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(Mask()->Values(), Mask()->Values() + 4), before);
    EXPECT_EQ(Rec().fromImage, 1);
    EXPECT_EQ(Rec().background, TEffMask::kLastSetImage);
    EXPECT_EQ(view.mask.snapshotCode[TEffMask::kSetImageSnapshot], TEffMask::kSetImage);
    EXPECT_NE(view.snapshots[TEffMask::kSetImageSnapshot], nullptr);
}

TEST_F(MaskTest, ActionsMaskFromTheImageAndKeepTheirSnapshots) {
    TDibImg image;
    PaintGrey(image, 4, 2, [](int x, int) { return x < 2 ? 40 : 240; });
    view.SetMaskFromImage(&image, TEffMask::kInvertedMaskFromImage, true, true);
    ASSERT_NE(Mask(), nullptr);
    // The inverted action stores 255 - grey: 40 becomes 215 and 240 becomes 15.
    EXPECT_EQ(MaskAt(*Mask(), 0, 0), 215);
    EXPECT_EQ(MaskAt(*Mask(), 3, 1), 15);
    EXPECT_EQ(Rec().fromImage, 1);
    // The action takes the threshold from the level kept with the new mask, so a fixed threshold
    // has to be set afterwards.
    EXPECT_EQ(Rec().imageThreshold, Mask()->level);
    EXPECT_EQ(Rec().rectWidth, 4);
    EXPECT_EQ(Rec().rectHeight, 2);
    // A pure mask action does not store the picture as a background.
    EXPECT_EQ(view.mask.lastSetImage, nullptr);
    EXPECT_EQ(view.mask.snapshotCode[TEffMask::kMaskActionSnapshot], TEffMask::kInvertedMaskFromImage);
    ASSERT_NE(view.snapshots[TEffMask::kMaskActionSnapshot], nullptr);

    // Set and mask: the mask-action snapshot goes.
    view.SetMaskFromImage(&image, TEffMask::kSetImageAndMask, false, true);
    // The same picture without inversion gives its grey value directly.
    EXPECT_EQ(MaskAt(*Mask(), 0, 0), 40);
    ASSERT_NE(view.mask.lastSetImage, nullptr);
    EXPECT_EQ(view.snapshots[TEffMask::kMaskActionSnapshot], nullptr);
    EXPECT_EQ(view.mask.snapshotCode[TEffMask::kMaskActionSnapshot], 0);
    EXPECT_EQ(view.mask.snapshotCode[TEffMask::kSetImageSnapshot], TEffMask::kSetImageAndMask);

    // A later mask action lowers the set-image code to 600.
    view.SetMaskFromImage(&image, TEffMask::kMaskFromImage, false, true);
    EXPECT_EQ(view.mask.snapshotCode[TEffMask::kSetImageSnapshot], TEffMask::kSetImage);

    // Without recording only the mask changes.
    const std::int32_t serial = Rec().maskSerial;
    view.SetMaskFromImage(&image, TEffMask::kSetImageAndInvertedMask, false, false);
    // The mask itself is replaced, 215 instead of 40 in the first column, but the serial does not
    // move when recording is off.
    EXPECT_EQ(Rec().maskSerial, serial);
    EXPECT_EQ(MaskAt(*Mask(), 0, 0), 215);
    // A null image must leave the mask state as it was.
    view.SetMaskFromImage(nullptr, TEffMask::kMaskFromImage, false, true);
    EXPECT_EQ(Rec().maskSerial, serial);
}

// --- stencils ---

class StencilTest : public MaskTest {
  protected:
    void SetUp() override {
        imgIO = std::make_unique<TImgIO>();
        // The view gets only a plain pointer; the fixture keeps ownership.
        view.imgIO = imgIO.get();
        // A 4 x 2 stencil with the grey columns 10, 50, 90, 130.
        TDibImg stencil;
        PaintGrey(stencil, 4, 2, [](int x, int) { return 10 + 40 * x; });
        path = folders.Path("stencil.bmp").toStdString();
        // A bitmap file keeps the grey values exactly, so the rows below can be compared number by
        // number.
        ASSERT_TRUE(imgIO->SaveImageFile(&stencil, path, nullptr, 0, 0, 0, 0, false, 0));
        Rec().shape = TEffMask::kStencil;
        Rec().stencilPath = path;
    }
    // The derived fixture's members are destroyed before the view in the base class, so the
    // pointer is cleared before the object behind it goes.
    void TearDown() override { view.imgIO = nullptr; }

    // Draws a 10 x 2 mask with the given placement and returns its top row. The stencil is the
    // same in both rows, so one row is enough.
    std::vector<int> Row(int placement) {
        Rec().stencilPlacement = std::int16_t(placement);
        view.BuildMask(10, 2, 10, 2, 0, 0);
        std::vector<int> row;
        for (int x = 0; x < 10; ++x)
            row.push_back(MaskAt(*Mask(), x, 0));
        return row;
    }

    ScopedXdgFolders folders;
    std::unique_ptr<TImgIO> imgIO;
    std::string path;
};

TEST_F(StencilTest, ActualSizeIsCentredAndMirroredToTheEdges) {
    // The stencil is 4 wide in 10, so it starts at (10 - 4) / 2 = 3 and the ground stays 0 on both
    // sides.
    EXPECT_EQ(Row(0), (std::vector<int>{0, 0, 0, 10, 50, 90, 130, 0, 0, 0}));
    // The two sides mirror differently. On the left the edge value is not repeated, so column 2
    // equals column 4 with 50; on the right it is, so column 7 equals column 6 with 130.
    EXPECT_EQ(Row(5), (std::vector<int>{130, 90, 50, 10, 50, 90, 130, 130, 90, 50}));
}

TEST_F(StencilTest, StretchedAndFittedStencilsCoverTheRectangle) {
    const std::vector<int> stretched = Row(4);
    EXPECT_EQ(stretched.front(), 10);
    EXPECT_EQ(stretched.back(), 130);
    // No stencil value is 0, so a 0 in the row would be ground that the stretched stencil failed
    // to cover.
    for (int v : stretched)
        EXPECT_GT(v, 0);
    // 4 x 2 fitted into 10 x 2 keeps its aspect: 4 wide again, centred.
    EXPECT_EQ(Row(1), (std::vector<int>{0, 0, 0, 10, 50, 90, 130, 0, 0, 0}));
    EXPECT_EQ(Row(2), Row(5));
}

TEST_F(StencilTest, AMissingStencilFileGivesTheCircle) {
    Rec().stencilPath = folders.Path("none.bmp").toStdString();
    view.BuildMask(20, 20, 20, 20, 0, 0);
    // The fallback is the circle round (10, 10), so the centre is white and the corner stays
    // ground.
    EXPECT_EQ(MaskAt(*Mask(), 10, 10), 255);
    EXPECT_EQ(MaskAt(*Mask(), 0, 0), 0);
}

// --- in the frame ---

TEST_F(MaskTest, ComposedFramesOfAMaskedSceneAreMasked) {
    opts.outputWidth = 16;
    opts.outputHeight = 16;
    TDibImg picture;
    Uniform(picture, 16, 16, kEffect);
    auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(11), std::int16_t(1), false);
    record->split = 1;
    view.SetPendingRecord(std::move(record));
    view.scene->centred = 1;
    view.ComputeOutputRect(16, 16);
    ASSERT_NE(view.BeginEffect(view.PendingRecord(), &picture, 4, 4, true, 0), nullptr);
    // The base tables are written after BeginEffect, which sets up the effect they belong to.
    MappingTables& t = view.BaseTables();
    for (int m = 0; m < t.Height(); ++m)
        for (int c = 0; c < t.Width(); ++c) {
            // Each table entry points to its own position. The picture has a single colour, so
            // each pixel of the effect shows kEffect wherever it reads.
            t.CoordAt(c, m)[0] = float(c);
            t.CoordAt(c, m)[1] = float(m);
        }
    view.frame = std::make_unique<TDibImg>();
    ASSERT_TRUE(view.frame->Create(16, 16, 0, 0));
    // This flag makes RenderEffect apply the mask to the composed frame; ApplyMask is not called
    // here directly.
    view.scene->masked = 1;
    Rec().shape = TEffMask::kMandala;
    Rec().maskColor = kMaskColor;
    view.RenderEffect(0, 0, view.frame.get(), 0, 0);
    // The corner lies outside the circle and shows the mask colour, while the centre keeps the
    // effect. Together they show that the effect was drawn first and masked afterwards.
    EXPECT_EQ(Pixel(*view.frame, 0, 0), kMaskBgr);
    EXPECT_EQ(Pixel(*view.frame, 8, 8), kEffect);
}
