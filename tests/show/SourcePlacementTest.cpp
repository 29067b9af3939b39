// Laying the loaded picture into the frame through the controller: copied,
// stretched, fitted with its aspect, centred, cropped and panned; the frame
// made, remade or lost; the borders, the view's source copy, the picture
// record's display block and the recomposed effect; and the desktop capture
// with its wait, its fallbacks and the previous picture it keeps.
#include "engine/EngineTestEnv.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TOptBlock.h"
#include "engine/TPicRec.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "show/TEffCtl.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

namespace {

using BrvImgUt::TDibImg;

// Never a colour of the test pictures, whose red stays below 64.
// Red and blue differ, so their order in the options block counts.
constexpr COLORREF kBackground = RGB(250, 20, 90);

// Pixel (x, y) tells where it came from: blue and green the low bytes of x
// and y, red their high parts.
std::unique_ptr<TDibImg> CoordinatePicture(int width, int height) {
    // A failed Create only records a failure here, because EXPECT can be used in a function that
    // returns a value while ASSERT cannot.
    auto picture = std::make_unique<TDibImg>();
    EXPECT_TRUE(picture->Create(width, height, 0, 0));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture->PixelAt(x, y);
            p[0] = std::uint8_t(x & 0xFF);
            p[1] = std::uint8_t(y & 0xFF);
            // Starting at 16 keeps red above zero, and the factor 8 leaves the low three bits to
            // the high part of y, enough for heights up to 2048. Pixel (300, 10) becomes blue 44,
            // green 10, red 16 + 8 * 1 + 0 = 24, so it differs from pixel (44, 10), whose red is
            // 16.
            p[2] = std::uint8_t(16 + 8 * (x >> 8) + (y >> 8));
        }
    }
    return picture;
}

// Compares the three colour bytes only; a picture's alpha is held in a separate array and plays no
// part.
bool SamePixel(const TDibImg& a, int ax, int ay, const TDibImg& b, int bx, int by) {
    return std::memcmp(a.PixelAt(ax, ay), b.PixelAt(bx, by), 3) == 0;
}

// Pixels are stored blue first, so the background reads as the bytes 90, 20, 250. All three must
// match, which keeps swapped red and blue from passing.
bool IsBackground(const TDibImg& f, int x, int y) {
    const std::uint8_t* p = f.PixelAt(x, y);
    return p[2] == GetRValue(kBackground) && p[1] == GetGValue(kBackground) && p[0] == GetBValue(kBackground);
}

// Gives each test a new engine, its current view and a controller. A test loads a picture, sets
// options on the controller and flags on the scene, calls Place, and then reads the result back
// from the scene, the record's display block and the pixels of the frame.
class SourcePlacement : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
        // The view comes from the engine and is only pointed to here, so it must not be used once
        // TearDown has reset the engine.
        view = engine->currentView;
        ASSERT_NE(view, nullptr);
        // Stored as QuoOpts keeps it: blue, green, red.
        std::uint8_t* background = engine->optBlock->backgroundColor;
        background[0] = GetBValue(kBackground);
        background[1] = GetGValue(kBackground);
        background[2] = GetRValue(kBackground);
        ctl = std::make_unique<TEffCtl>(engine.get());
        // With mirrored borders the area around a picture is filled from the picture itself. They
        // are off by default here because PictureFillsExactly and BackgroundPixels recognise that
        // area by the background colour.
        ctl->mirrorBorders = 0;
        // This only records the size. No frame exists until a test first calls FitSourceImage.
        SetOutput(64, 48);
    }
    void TearDown() override {
        // The controller was built on a pointer to the engine, so it goes first.
        ctl.reset();
        engine.reset();
    }

    // Changes the options and nothing else: an existing frame keeps its old size until the next
    // FitSourceImage notices the difference.
    void SetOutput(int width, int height) {
        engine->optBlock->outputWidth = width;
        engine->optBlock->outputHeight = height;
    }
    TDibImg& Load(int width, int height) {
        // The previous picture is destroyed here, so a reference returned by an earlier Load must
        // not be used afterwards. Nothing is placed yet and no refit is requested.
        view->loadedPicture = CoordinatePicture(width, height);
        return *view->loadedPicture;
    }
    // Places the loaded picture into a frame of the output size, as the
    // window does after a picture change.
    void Place() {
        // Without this request a frame that already has the output size would be left as it is,
        // even after a new picture was loaded.
        ctl->needsFit = 1;
        ctl->FitSourceImage();
    }
    TScene& Scene() { return *view->scene; }
    const TParamBlock<TPicRec::kDisplaySize>& Display() { return Scene().picRec->display; }
    // Needs a frame; tests that may have lost it check the pointer first.
    int BackgroundPixels() const {
        int count = 0;
        for (int y = 0; y < view->frame->height; ++y)
            for (int x = 0; x < view->frame->width; ++x)
                count += IsBackground(*view->frame, x, y);
        return count;
    }
    // True when exactly the pixels of (left, top, right, bottom) are not the
    // background.
    bool PictureFillsExactly(int left, int top, int right, int bottom) const {
        const TDibImg& f = *view->frame;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // Right and bottom are exclusive, so a rectangle of no height, such as rows 300 to
                // 300, has no inside and then the whole frame must be background.
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                // Both kinds of error end here: a background pixel inside the rectangle and a
                // picture pixel outside it make the two sides equal.
                if (inside == IsBackground(f, x, y)) return false;
            }
        return true;
    }

    // As a member it is constructed before SetUp creates the engine and destroyed after TearDown
    // has released it, so it covers the engine's whole life.
    ScopedXdgFolders folders_;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    TEffView* view = nullptr;
};

// ---------------------------------------------------------------------------
// The frame

TEST_F(SourcePlacement, NewFrameHasTheOutputSizeAndTheBackground) {
    ASSERT_EQ(view->frame, nullptr);
    ctl->FitSourceImage();
    ASSERT_NE(view->frame, nullptr);
    EXPECT_EQ(view->frame->width, 64);
    EXPECT_EQ(view->frame->height, 48);
    EXPECT_EQ(BackgroundPixels(), 64 * 48);
    EXPECT_TRUE(view->frame->hasBrush);
    EXPECT_EQ(view->frame->brushColor, kBackground);
    EXPECT_EQ(ctl->frameLink, view->frame.get());
    // Without a picture the refit waits for one.
    EXPECT_EQ(ctl->needsFit, 1);
    EXPECT_EQ(view->Source(), nullptr);

    const TDibImg& picture = Load(64, 48);
    // The refit is not requested again: the flag still pending from the first call is what gets
    // the picture placed now that there is one.
    ctl->FitSourceImage();
    EXPECT_EQ(ctl->needsFit, 0);
    EXPECT_TRUE(SamePixel(*view->frame, 40, 30, picture, 40, 30));
}

TEST_F(SourcePlacement, ResizedFrameIsRefittedOnlyWithAPictureLoaded) {
    ctl->FitSourceImage();
    // Clearing the pending request separates the two halves of the test. Without a picture, the
    // change of size remakes the frame but leaves the flag at 0.
    ctl->needsFit = 0;
    SetOutput(80, 60);
    ctl->FitSourceImage();
    ASSERT_NE(view->frame, nullptr);
    EXPECT_EQ(view->frame->width, 80);
    EXPECT_EQ(view->frame->height, 60);
    EXPECT_EQ(view->frame->brushColor, kBackground);
    EXPECT_EQ(ctl->needsFit, 0);
    EXPECT_EQ(ctl->frameLink, view->frame.get());

    const TDibImg& picture = Load(96, 72);
    SetOutput(96, 72);
    // The flag is still 0 here, so the change from 80 x 60 to 96 x 72 alone must cause the
    // placement. Picture and frame then have the same size, and their pixels can be compared as
    // one block.
    ctl->FitSourceImage();
    EXPECT_EQ(ctl->needsFit, 0);
    EXPECT_EQ(std::memcmp(view->frame->bits, picture.bits, std::size_t(picture.ImageSize())), 0);
}

TEST_F(SourcePlacement, FrameOfTheRightSizeIsLeftAloneUntilARefitIsAsked) {
    Load(64, 48);
    Place();
    // Marks the frame: the placed picture has blue 3 at this spot, so 77 survives only if nothing
    // is drawn again. The scene must also go on describing the 64 wide picture, not the 32 wide
    // one that is loaded but not placed.
    view->frame->PixelAt(3, 3)[0] = 77;
    view->loadedPicture = CoordinatePicture(32, 16);
    ctl->FitSourceImage();
    EXPECT_EQ(view->frame->PixelAt(3, 3)[0], 77);
    EXPECT_EQ(Scene().pictureWidth, 64);
}

struct BadOutput {
    int width, height;
};

void PrintTo(const BadOutput& c, std::ostream* os) {
    *os << c.width << " x " << c.height;
}

class UnmakeableFrame : public SourcePlacement, public ::testing::WithParamInterface<BadOutput> {};

// Starts from a good frame, so the failed fit has something to lose: the frame and the
// controller's link to it must go together, while the view's source copy stays the same object. A
// later fit at a usable size must recover without any other reset.
TEST_P(UnmakeableFrame, LeavesTheViewWithoutAFrameUntilTheNextGoodFit) {
    Load(64, 48);
    Place();
    ASSERT_NE(view->frame, nullptr);
    TDibImg* sourceBefore = view->Source();
    SetOutput(GetParam().width, GetParam().height);
    Place();
    EXPECT_EQ(view->frame, nullptr);
    EXPECT_EQ(ctl->frameLink, nullptr);
    EXPECT_EQ(view->Source(), sourceBefore);
    // Everything that draws into the frame copes with its absence.
    ctl->RenderFrame();
    ctl->ReapplyEffect(0, 0);
    ctl->ToggleMasking(true);
    ctl->SetMaskFromFrame(1, true, false);
    // This attempt starts with no frame at all, unlike the first one, which had a frame to give
    // up.
    Place();
    EXPECT_EQ(view->frame, nullptr);

    SetOutput(64, 48);
    Place();
    ASSERT_NE(view->frame, nullptr);
    EXPECT_EQ(ctl->frameLink, view->frame.get());
    EXPECT_EQ(view->frame->width, 64);
}

// The sizes cover zero in either direction, a negative width, one side far too long, and two long
// sides together: 40000 x 40000 at three bytes a pixel is 4.8 billion bytes, more than 32 bits can
// count.
INSTANTIATE_TEST_SUITE_P(Sizes, UnmakeableFrame,
                         ::testing::Values(BadOutput{0, 48}, BadOutput{64, 0}, BadOutput{-1, 0},
                                           BadOutput{70000, 10}, BadOutput{40000, 40000}));

// ---------------------------------------------------------------------------
// Placement cases

TEST_F(SourcePlacement, PictureOfTheOutputSizeIsCopiedAsItIs) {
    const TDibImg& picture = Load(64, 48);
    // Mirroring, fitting and panning are all requested to show that none of them applies when the
    // sizes are equal. The pan offsets and the pan flag are cleared as well, so they cannot act on
    // a later picture.
    ctl->mirrorBorders = 1;
    Scene().fitFlag = 1;
    Scene().panFlag = 1;
    Scene().panX = -9;
    Scene().panY = 4;
    Place();
    EXPECT_EQ(std::memcmp(view->frame->bits, picture.bits, std::size_t(picture.ImageSize())), 0);
    const TScene& s = Scene();
    EXPECT_EQ(s.sourceX, 0);
    EXPECT_EQ(s.sourceY, 0);
    EXPECT_EQ(s.sourceRight, 64);
    EXPECT_EQ(s.sourceBottom, 48);
    EXPECT_EQ(s.sourceWidth, 64);
    EXPECT_EQ(s.sourceHeight, 48);
    EXPECT_EQ(s.panX, 0);
    EXPECT_EQ(s.panY, 0);
    EXPECT_EQ(s.panFlag, 0);
    EXPECT_EQ(s.xScale, 1.0f);
    EXPECT_EQ(s.yScale, 1.0f);
}

struct TinyCase {
    int width, height;
};

void PrintTo(const TinyCase& c, std::ostream* os) {
    *os << c.width << " x " << c.height;
}

class TinyPicture : public SourcePlacement, public ::testing::WithParamInterface<TinyCase> {};

// A side of one pixel is too small to place, while two is enough, as the 8000 x 2 fitting case
// shows. Unlike a missing picture, which leaves the refit pending, a tiny one uses up the request:
// the flag ends at 0, and the scene describes the bare 64 x 48 frame.
TEST_P(TinyPicture, IsIgnoredAndTheFrameKeepsItsBackground) {
    Load(GetParam().width, GetParam().height);
    // Taken by value, since Display returns a reference to the live block and comparing that with
    // itself would prove nothing.
    const TParamBlock<TPicRec::kDisplaySize> displayBefore = Display();
    ctl->FitSourceImage();
    EXPECT_EQ(ctl->needsFit, 0);
    EXPECT_EQ(BackgroundPixels(), 64 * 48);
    EXPECT_EQ(Scene().sourceWidth, 64);
    EXPECT_EQ(Scene().sourceBottom, 48);
    EXPECT_EQ(Scene().pictureWidth, 0);
    EXPECT_EQ(view->Source(), nullptr);
    EXPECT_EQ(view->freshPicture, 0);
    EXPECT_EQ(Display(), displayBefore);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyPicture,
                         ::testing::Values(TinyCase{1, 30}, TinyCase{30, 1}, TinyCase{1, 1},
                                           TinyCase{1, 48}));

// A 1000 x 50 picture in a 300 x 100 frame with the pan flag.
struct PanCase {
    const char* name;
    // Decides where the pan is measured from: the centred position, whose left edge is (300 -
    // 1000) / 2 = -350, or the left edge of the frame.
    bool centre;
    std::int32_t pan;
    int left;        // first frame column showing the picture
    int firstColumn; // the picture column shown there
    int visible;     // columns shown
    // The offset as limited by the placement and written back, still measured from the same
    // starting position. Far left and centred, the left edge stops at -980, so the offset becomes
    // -980 + 350 = -630.
    std::int32_t panAfter;
    // The picture's left edge where it lies left of the frame, otherwise 0. A picture pushed off
    // to the right therefore records no overhang, although most of it is cut off.
    int overhang;
};

void PrintTo(const PanCase& c, std::ostream* os) {
    *os << c.name;
}

class Panning : public SourcePlacement, public ::testing::WithParamInterface<PanCase> {};

TEST_P(Panning, KeepsTwentyColumnsInTheFrame) {
    const PanCase& c = GetParam();
    SetOutput(300, 100);
    const TDibImg& picture = Load(1000, 50);
    // At least 20 columns must remain visible, so the left edge is held between 20 - 1000 = -980
    // and 300 - 20 = 280. A pan of -5000 shows columns 980 to 999 at the left of the frame, and a
    // pan of 5000 shows columns 0 to 19 from frame column 280.
    ctl->centreOption = c.centre;
    Scene().panFlag = 1;
    Scene().panX = c.pan;
    Place();
    const TScene& s = Scene();
    EXPECT_EQ(s.panX, c.panAfter);
    EXPECT_EQ(s.panY, 0);
    EXPECT_EQ(s.sourceX, c.left);
    EXPECT_EQ(s.sourceRight, c.left + c.visible);
    EXPECT_EQ(s.sourceWidth, c.visible);
    // The picture is 50 rows high in a frame of 100, so centring leaves 25 rows above it.
    const int top = c.centre ? 25 : 0;
    EXPECT_EQ(s.sourceY, top);
    EXPECT_EQ(s.sourceBottom, top + 50);
    EXPECT_EQ(Display().Int16(TPicRec::kOverhangX), c.overhang);
    EXPECT_EQ(Display().Int16(TPicRec::kOverhangY), 0);
    EXPECT_TRUE(PictureFillsExactly(c.left, top, c.left + c.visible, top + 50));
    for (int y = 0; y < 50; ++y)
        for (int k = 0; k < c.visible; ++k)
            ASSERT_TRUE(SamePixel(*view->frame, c.left + k, top + y, picture, c.firstColumn + k, y))
                << k << ", " << y;
}

// The extreme cases repeat the far ones with the ends of the 32 bit range and must give the same
// results. Adding the centring offset to such a pan must therefore not overflow before the limit
// is applied.
INSTANTIATE_TEST_SUITE_P(Cases, Panning,
                         ::testing::Values(PanCase{"FarLeft", false, -5000, 0, 980, 20, -980, -980},
                                           PanCase{"FarLeftCentred", true, -5000, 0, 980, 20, -630, -980},
                                           PanCase{"FarRight", false, 5000, 280, 0, 20, 280, 0},
                                           PanCase{"FarRightCentred", true, 5000, 280, 0, 20, 630, 0},
                                           PanCase{"PartlyLeft", false, -100, 0, 100, 300, -100, -100},
                                           PanCase{"Centred", true, 0, 0, 350, 300, 0, -350},
                                           PanCase{"ExtremeLeft", false, INT32_MIN, 0, 980, 20, -980, -980},
                                           PanCase{"ExtremeRight", true, INT32_MAX, 280, 0, 20, 630, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourcePlacement, PanningAPictureNarrowerThanTwentyColumnsShowsItWhole) {
    SetOutput(300, 100);
    const TDibImg& picture = Load(10, 10);
    ctl->centreOption = 0;
    Scene().panFlag = 1;
    Scene().panX = -1000;
    Scene().panY = -1000;
    Place();
    const TScene& s = Scene();
    // The same limit as for wide pictures holds the right edge at column 20. With a width of 10
    // the left edge comes to 20 - 10 = 10, so the whole picture stays visible with a gap before
    // it. Rows follow the same rule, and no overhang is recorded.
    EXPECT_EQ(s.sourceX, 10);
    EXPECT_EQ(s.sourceY, 10);
    EXPECT_EQ(s.sourceWidth, 10);
    EXPECT_EQ(s.sourceHeight, 10);
    EXPECT_EQ(Display().Int16(TPicRec::kOverhangX), 0);
    EXPECT_TRUE(PictureFillsExactly(10, 10, 20, 20));
    EXPECT_TRUE(SamePixel(*view->frame, 10, 10, picture, 0, 0));
    EXPECT_TRUE(SamePixel(*view->frame, 19, 19, picture, 9, 9));
}

struct FitCase {
    const char* name;
    int pictureW, pictureH;
    bool centre;
    // The expected rectangle in an 800 x 600 frame. The smaller of the two ratios sets the scale:
    // 400 x 100 gives min(2, 6) = 2, hence 800 x 200, with 200 rows above it when centred. 100 x
    // 400 gives min(8, 1.5) = 1.5, hence 150 x 600, with 325 columns to its left.
    int x, y, width, height;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class Fitting : public SourcePlacement, public ::testing::WithParamInterface<FitCase> {};

TEST_P(Fitting, KeepsTheAspectInsideTheFrame) {
    const FitCase& c = GetParam();
    SetOutput(800, 600);
    const TDibImg& picture = Load(c.pictureW, c.pictureH);
    ctl->centreOption = c.centre;
    Scene().fitFlag = 1;
    // An offset left from earlier panning must be cleared by the fit, not added to the fitted
    // position.
    Scene().panX = 40;
    Place();
    const TScene& s = Scene();
    EXPECT_EQ(s.sourceX, c.x);
    EXPECT_EQ(s.sourceY, c.y);
    EXPECT_EQ(s.sourceWidth, c.width);
    EXPECT_EQ(s.sourceHeight, c.height);
    EXPECT_EQ(s.sourceRight, c.x + c.width);
    EXPECT_EQ(s.sourceBottom, c.y + c.height);
    EXPECT_EQ(s.panX, 0);
    EXPECT_EQ(s.pictureWidth, c.pictureW);
    EXPECT_EQ(s.pictureHeight, c.pictureH);
    EXPECT_FLOAT_EQ(s.xScale, float(c.width) / float(c.pictureW));
    // For the 8000 x 2 picture the scale is 0.1 and the height 0.2 is cut to 0, so yScale is 0 and
    // the rectangle is empty. The placement must cope with that without drawing a row.
    EXPECT_FLOAT_EQ(s.yScale, float(c.height) / float(c.pictureH));
    EXPECT_TRUE(PictureFillsExactly(c.x, c.y, c.x + c.width, c.y + c.height));
    // Doubled exactly: every frame pixel is one picture pixel.
    if (c.width == 2 * c.pictureW && c.height == 2 * c.pictureH) {
        // Only the 400 x 100 cases get here. Frame columns 0 and 1 must both equal picture column
        // 0, so enlarging has to repeat pixels and may not blend neighbours.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_TRUE(SamePixel(*view->frame, c.x + x, c.y + y, picture, x / 2, y / 2))
                    << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fitting,
                         ::testing::Values(FitCase{"WideCentred", 400, 100, true, 0, 200, 800, 200},
                                           FitCase{"WideAtTop", 400, 100, false, 0, 0, 800, 200},
                                           FitCase{"TallCentred", 100, 400, true, 325, 0, 150, 600},
                                           FitCase{"TallAtLeft", 100, 400, false, 0, 0, 150, 600},
                                           FitCase{"LargerShrunk", 1600, 1200, true, 0, 0, 800, 600},
                                           FitCase{"ThinLine", 8000, 2, true, 0, 300, 800, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReduceCase {
    const char* name;
    int pictureW, pictureH;
    bool centre, stretch, fit;
    bool reduced; // whether the placement reduces the picture at all
};

void PrintTo(const ReduceCase& c, std::ostream* os) {
    *os << c.name;
}

class ReducedAhead : public SourcePlacement, public ::testing::WithParamInterface<ReduceCase> {};

// A picture reduced where it is read lays the very pixels the placement
// reduces it to; made for another picture or size it is not used.
TEST_P(ReducedAhead, PlacesThePixelsOfTheReductionAtPlacement) {
    // The picture is placed once with nothing prepared, and that frame is the reference. The
    // reduction is then made ahead of time, the frame is blanked and the placement is repeated,
    // which must give the same bytes.
    const ReduceCase& c = GetParam();
    SetOutput(160, 90);
    const TDibImg& picture = Load(c.pictureW, c.pictureH);
    ctl->centreOption = c.centre;
    ctl->stretchOption = c.stretch;
    Scene().fitFlag = c.fit;
    Place();
    TDibImg expected;
    // A copy is needed because the next Place writes into the same frame.
    ASSERT_TRUE(expected.CopyFrom(*view->frame));
    // The centre and stretch options are already set on the controller; only the output size and
    // the fit flag are passed in. The result is null when the picture would be laid at its own
    // size.
    ctl->reducedPicture = ctl->ReducePicture(picture, 160, 90, c.fit);
    ASSERT_EQ(ctl->reducedPicture != nullptr, c.reduced);
    if (!c.reduced) return;
    // Every pixel would tell if the placement reduced again.
    std::memset(view->frame->bits, 0, std::size_t(view->frame->stride) * view->frame->height);
    Place();
    EXPECT_EQ(0, std::memcmp(view->frame->bits, expected.bits, std::size_t(expected.stride) * expected.height));
    // Another picture of the same size is reduced anew.
    TDibImg& other = Load(c.pictureW, c.pictureH);
    // Inverts the blue of the first pixel in each row, so the new picture has the same size but
    // different content. Matching by size alone would lay the old reduction and be noticed.
    for (int y = 0; y < other.height; ++y)
        other.PixelAt(0, y)[0] ^= 0xFF;
    Place();
    // The outdated reduction is still held but no longer answers for the loaded picture, so the
    // placement must have worked from the picture itself.
    EXPECT_FALSE(ctl->reducedPicture->Of(other));
    EXPECT_NE(0, std::memcmp(view->frame->bits, expected.bits, std::size_t(expected.stride) * expected.height));
}

// Reduced means scaled in either direction: 40 x 30 stretched to 160 x 90 is enlarged and still
// gets a prepared picture. At actual size, or when the picture already has the output size, none
// is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReducedAhead,
    ::testing::Values(ReduceCase{"FittedWide", 1200, 400, true, false, true, true},
                      ReduceCase{"FittedTallAtLeft", 300, 900, false, false, true, true},
                      ReduceCase{"Stretched", 700, 500, true, true, false, true},
                      ReduceCase{"StretchedSmaller", 40, 30, false, true, false, true},
                      ReduceCase{"ActualSize", 1200, 400, true, false, false, false},
                      ReduceCase{"OutputSize", 160, 90, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture its reader decoded at a reduced level (a JPEG-2000 level down, a
// JPEG at a fraction) is laid out and described by the size stored in its
// file, exactly as its full-size read is: fitted, at actual size (scaled up
// to it where it is read), cropped by a script's actual size, stretched.
struct LevelDownCase {
    const char* name;
    int storedW, storedH;
    int divisor; // the level the reader decoded at
    bool fit, stretch;
    bool restored; // scaled up to its stored size where it is read
};

void PrintTo(const LevelDownCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadALevelDown : public SourcePlacement, public ::testing::WithParamInterface<LevelDownCase> {
  protected:
    // What the saver does with a picture read for a 160 x 120 frame.
    void LayAsRead(std::unique_ptr<TDibImg> picture) {
        // May exchange the picture for one of its stored size, so it has to run before the picture
        // is handed to the view and before the reduction is made from it. It is told the frame
        // size but not whether the picture will be fitted or stretched.
        TEffCtl::RestoreStoredSize(picture, 160, 120);
        view->loadedPicture = std::move(picture);
        // Made from the picture the view now holds, because a reduction is used only for the
        // picture it was made from.
        ctl->reducedPicture = ctl->ReducePicture(*view->loadedPicture, 160, 120, GetParam().fit);
        Scene().fitFlag = GetParam().fit;
        Place();
    }
    struct Layout {
        std::int32_t x, y, width, height, pictureWidth, pictureHeight;
        float xScale, yScale;
        std::int16_t recordedWidth, recordedHeight, overhangX, overhangY;
        // Compares every member, the two scales exactly and without tolerance, so both reads must
        // reach their scales from the same stored sizes.
        bool operator==(const Layout&) const = default;
    };
    Layout Laid() {
        const TScene& s = Scene();
        // The values are matched to the members by position, so this order must follow the
        // declaration of Layout.
        return {s.sourceX,
                s.sourceY,
                s.sourceWidth,
                s.sourceHeight,
                s.pictureWidth,
                s.pictureHeight,
                s.xScale,
                s.yScale,
                Display().Int16(TPicRec::kPictureWidth),
                Display().Int16(TPicRec::kPictureHeight),
                Display().Int16(TPicRec::kOverhangX),
                Display().Int16(TPicRec::kOverhangY)};
    }
};

TEST_P(ReadALevelDown, IsLaidOutAtItsStoredSizeAsItsFullSizeReadIs) {
    const LevelDownCase& c = GetParam();
    SetOutput(160, 120);
    ctl->stretchOption = c.stretch;
    // The full-size read comes first and provides the layout that the reduced read has to
    // reproduce.
    LayAsRead(CoordinatePicture(c.storedW, c.storedH));
    const Layout full = Laid();
    ASSERT_EQ(full.pictureWidth, c.storedW);

    auto decoded = CoordinatePicture(c.storedW / c.divisor, c.storedH / c.divisor);
    // The stored size travels with the smaller pixels. For 640 x 240 at divisor 2 the picture
    // holds 320 x 120 pixels but must be described as 640 x 240, with a horizontal scale of 160 /
    // 640 = 0.25 and not 0.5.
    decoded->origWidth = c.storedW;
    decoded->origHeight = c.storedH;
    // Read now, because decoded is empty once it has been moved into LayAsRead.
    const int decodedW = decoded->width;
    LayAsRead(std::move(decoded));
    // In these cases the pixels are scaled back up only when the stored size lies within the 160 x
    // 120 frame, as with 120 x 80. Larger ones keep their decoded pixels and are scaled during
    // placement.
    EXPECT_EQ(view->loadedPicture->width, c.restored ? c.storedW : decodedW);
    const Layout reduced = Laid();
    // The position and size are checked one by one before the whole layout, so that a failure
    // names the value that differs.
    EXPECT_EQ(reduced.x, full.x);
    EXPECT_EQ(reduced.y, full.y);
    EXPECT_EQ(reduced.width, full.width);
    EXPECT_EQ(reduced.height, full.height);
    EXPECT_TRUE(reduced == full) << "described by another size: " << reduced.pictureWidth << " x "
                                 << reduced.pictureHeight << ", recorded " << reduced.recordedWidth << " x "
                                 << reduced.recordedHeight;
    // Only the covered area is compared, not its pixels, since the decoded picture carries its own
    // coordinates as colours.
    EXPECT_TRUE(PictureFillsExactly(full.x, full.y, full.x + full.width, full.y + full.height));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadALevelDown,
    ::testing::Values(LevelDownCase{"FittedWide", 640, 240, 2, true, false, false},
                      LevelDownCase{"FittedTallAnEighth", 320, 960, 8, true, false, false},
                      LevelDownCase{"ActualSize", 120, 80, 2, false, false, true},
                      LevelDownCase{"ActualSizeAQuarter", 152, 100, 4, false, false, true},
                      LevelDownCase{"ActualSizeCroppedByAScript", 320, 240, 2, false, false, false},
                      LevelDownCase{"Stretched", 640, 480, 2, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourcePlacement, StretchCoversTheWholeFrameBeforeFitting) {
    SetOutput(80, 60);
    const TDibImg& picture = Load(40, 30);
    // Stretching clears the pan offset and the pan flag, just as the copy at equal size does. The
    // 40 x 30 picture then fills 80 x 60 at scale 2, each of its pixels covering a block of 2 x 2.
    ctl->stretchOption = 1;
    Scene().fitFlag = 1;
    Scene().panFlag = 1;
    Scene().panX = 5;
    Place();
    const TScene& s = Scene();
    EXPECT_EQ(s.panX, 0);
    EXPECT_EQ(s.panFlag, 0);
    EXPECT_EQ(s.sourceWidth, 80);
    EXPECT_EQ(s.sourceHeight, 60);
    EXPECT_EQ(s.xScale, 2.0f);
    EXPECT_EQ(s.yScale, 2.0f);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_TRUE(SamePixel(*view->frame, x, y, picture, x / 2, y / 2)) << x << ", " << y;
}

TEST_F(SourcePlacement, CentredPictureLargerThanTheFrameIsCroppedEvenly) {
    const TDibImg& picture = Load(100, 80);
    // Values left over from an earlier picture: a placement at actual size must set the scale back
    // to 1 and the channel offsets to 0.
    Scene().xScale = 3.0f;
    Scene().channelOffsets[1] = 9;
    Place();
    const TScene& s = Scene();
    // The source rectangle describes the visible part and so starts at 0. What is cut off is told
    // only by the overhang: (64 - 100) / 2 = -18 columns and (48 - 80) / 2 = -16 rows, which is
    // why frame pixel (0, 0) shows picture pixel (18, 16).
    EXPECT_EQ(s.sourceX, 0);
    EXPECT_EQ(s.sourceWidth, 64);
    EXPECT_EQ(s.sourceHeight, 48);
    EXPECT_EQ(s.xScale, 1.0f);
    EXPECT_EQ(s.channelOffsets[1], 0);
    EXPECT_EQ(Display().Int16(TPicRec::kOverhangX), -18);
    EXPECT_EQ(Display().Int16(TPicRec::kOverhangY), -16);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(SamePixel(*view->frame, x, y, picture, x + 18, y + 16)) << x << ", " << y;
}

TEST_F(SourcePlacement, CentredSmallerPictureSitsInTheMiddle) {
    // Centring is not set here; the test relies on it being the controller's initial choice. The
    // margins are (64 - 20) / 2 = 22 and (48 - 10) / 2 = 19.
    const TDibImg& picture = Load(20, 10);
    Place();
    const TScene& s = Scene();
    EXPECT_EQ(s.sourceX, 22);
    EXPECT_EQ(s.sourceRight, 42);
    EXPECT_EQ(s.sourceY, 19);
    EXPECT_EQ(s.sourceBottom, 29);
    EXPECT_TRUE(PictureFillsExactly(22, 19, 42, 29));
    EXPECT_TRUE(SamePixel(*view->frame, 22, 19, picture, 0, 0));
    EXPECT_TRUE(SamePixel(*view->frame, 41, 28, picture, 19, 9));
}

TEST_F(SourcePlacement, MirrorBordersLeaveNoBackground) {
    ctl->mirrorBorders = 1;
    for (auto [w, h, pan] :
         {std::tuple{20, 10, false}, std::tuple{100, 80, false}, std::tuple{1000, 30, true}}) {
        // Makes Place build a new frame filled with the background, so pixels from the previous
        // case cannot hide a border that was left unfilled.
        view->frame.reset();
        Load(w, h);
        Scene().panFlag = pan;
        // Matters only for the 1000 wide picture, whose pan flag is set: just 20 columns stay in
        // the 64 wide frame, and the mirroring has to fill the rest from them.
        Scene().panX = -5000;
        Place();
        EXPECT_EQ(BackgroundPixels(), 0) << w << " x " << h;
    }
}

TEST_F(SourcePlacement, WithoutCentreOrPanThePictureSitsTopLeft) {
    const TDibImg& picture = Load(20, 10);
    ctl->centreOption = 0;
    // Offsets without the pan flag have no effect and are reset to 0, so setting the flag later
    // starts from no offset.
    Scene().panX = 7;
    Scene().panY = -3;
    Place();
    EXPECT_EQ(Scene().panX, 0);
    EXPECT_EQ(Scene().panY, 0);
    EXPECT_EQ(Scene().sourceWidth, 20);
    EXPECT_EQ(Scene().sourceHeight, 10);
    EXPECT_TRUE(PictureFillsExactly(0, 0, 20, 10));
    EXPECT_TRUE(SamePixel(*view->frame, 19, 9, picture, 19, 9));
}

// ---------------------------------------------------------------------------
// What placement leaves behind

TEST_F(SourcePlacement, PictureRecordDescribesThePlacement) {
    SetOutput(800, 600);
    Load(400, 100);
    Scene().fitFlag = 1;
    // Any phase other than 1 will do: the placement has to bring the recorded phase back to 1.
    Scene().picRec->SetColorPhase(5);
    Place();
    const auto& d = Display();
    EXPECT_EQ(d.Int16(TPicRec::kPictureWidth), 400);
    EXPECT_EQ(d.Int16(TPicRec::kPictureHeight), 100);
    EXPECT_EQ(d.Int16(TPicRec::kOutputWidth), 800);
    EXPECT_EQ(d.Int16(TPicRec::kOutputHeight), 600);
    EXPECT_EQ(d.Int16(TPicRec::kSourceWidth), 800);
    EXPECT_EQ(d.Int16(TPicRec::kSourceHeight), 200);
    EXPECT_EQ(d.Int16(TPicRec::kSourceX), 0);
    EXPECT_EQ(d.Int16(TPicRec::kSourceY), 200);
    // A blank letter stands for an ordinary picture; a desktop capture writes 'd' instead.
    EXPECT_EQ(d.Byte(TPicRec::kSourceLetter), ' ');
    EXPECT_EQ(d.Byte(TPicRec::kFitFlag), 1);
    EXPECT_EQ(d.Float(TPicRec::kXScale), 2.0f);
    EXPECT_EQ(d.Byte(TPicRec::kCentreFlag), 1);
    EXPECT_EQ(d.Byte(TPicRec::kStretchFlag), 0);
    EXPECT_EQ(d.Int16(TPicRec::kColorPhase), 1);
    EXPECT_EQ(d.Int16(TPicRec::kOverhangX), 0);
    EXPECT_EQ(d.Int16(TPicRec::kOverhangY), 0);
}

TEST_F(SourcePlacement, SourceBecomesTheViewsOwnCopyOfTheFrame) {
    Load(20, 10);
    TDibImg borrowed;
    ASSERT_TRUE(borrowed.Create(5, 5, 0, 0));
    // The view starts with a source it does not own. Placement must switch to a copy of its own
    // and neither draw into nor resize the borrowed picture, which is destroyed at the end of this
    // test, before the engine.
    view->BorrowSource(&borrowed);
    Place();
    ASSERT_TRUE(view->SourceOwned());
    const TDibImg* source = view->Source();
    ASSERT_NE(source, &borrowed);
    ASSERT_EQ(source->width, 64);
    ASSERT_EQ(source->height, 48);
    EXPECT_EQ(std::memcmp(source->bits, view->frame->bits, std::size_t(source->ImageSize())), 0);
    EXPECT_EQ(view->freshPicture, 1);
    EXPECT_EQ(Scene().sourceBitmapWidth, 64);
    EXPECT_EQ(Scene().sourceBitmapHeight, 48);
    EXPECT_EQ(borrowed.width, 5);

    // The next placement reuses the same copy.
    view->freshPicture = 0;
    Load(30, 30);
    Place();
    EXPECT_EQ(view->Source(), source);
    EXPECT_EQ(view->freshPicture, 1);
}

class ShownEffect : public SourcePlacement, public ::testing::WithParamInterface<bool> {};

// An effect already in progress must survive a change of picture. With frameShown set, the
// placement draws the 4 x 4 plane over the new picture, giving 16 green pixels; without it the
// frame holds the picture alone and the count is 0.
TEST_P(ShownEffect, IsComposedAgainOverTheNewPictureOnlyWhenShown) {
    Load(64, 48);
    Place();
    // A one-plane 4 x 4 effect whose plane is pure green.
    auto record = std::make_unique<TFunStr>(TFunParams{}, 1101, 1, false);
    record->split = 0;
    record->positionX = 10;
    record->positionY = 12;
    // The record leaves its first owner so that it can be handed to the view under its base type.
    // The raw pointer remains only to name it to BeginEffect, which must accept and return that
    // very record.
    TEffStr* raw = record.release();
    view->SetPendingRecord(std::unique_ptr<TEffStr>(raw));
    ASSERT_EQ(view->BeginEffect(raw, view->frame.get(), 4, 4, true, 0), raw);
    view->ClearPendingRecord();
    TDibImg* plane = view->Plane(0);
    ASSERT_NE(plane, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = plane->PixelAt(x, y);
            // Pure green cannot be mistaken for anything else in the frame: these small pictures
            // have red 16 and the background has red 250, so the count below sees only the
            // effect's pixels.
            p[0] = 0;
            p[1] = 255;
            p[2] = 0;
        }
    Scene().centred = 0;
    Scene().frameShown = GetParam() ? 1 : 0;

    const TDibImg& picture = Load(32, 24);
    Place();
    int green = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = view->frame->PixelAt(x, y);
            green += p[0] == 0 && p[1] == 255 && p[2] == 0;
        }
    EXPECT_EQ(green, GetParam() ? 16 : 0);
    // The 32 x 24 picture is centred at ((64 - 32) / 2, (48 - 24) / 2) = (16, 12). Its first pixel
    // must show in both cases, since the small effect positioned at (10, 12) does not reach it.
    EXPECT_TRUE(SamePixel(*view->frame, 16, 12, picture, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(FrameShown, ShownEffect, ::testing::Bool());

// ---------------------------------------------------------------------------
// Desktop capture

class DesktopGrab : public SourcePlacement {
  protected:
    // Captures, and checks that the capture waited long enough first.
    void Capture() {
        // A steady clock is not moved by changes to the system time, so the measured wait cannot
        // come out too short or too long for that reason.
        const auto start = std::chrono::steady_clock::now();
        ctl->CaptureDesktop();
        EXPECT_GE(std::chrono::steady_clock::now() - start, TEffCtl::kDesktopSettleTime);
    }
    void KeepPicture() {
        TDibImg& previous = Load(10, 8);
        // One alpha byte for each of the 10 x 8 pixels. It lets the tests tell whether the
        // previous picture was kept whole or its alpha was carried into a captured one.
        previous.alpha.assign(80, 255);
        Scene().picRec->name = "/pictures/a.jpg";
        Scene().picRec->secondName = "a.jpg";
        Scene().picRec->pictureCounter = 3;
    }
};

TEST_F(DesktopGrab, WaitsAtLeastTheSettleTime) {
    EXPECT_GE(TEffCtl::kDesktopSettleTime, std::chrono::milliseconds(444));
    ctl->grabDesktop = [](QImage&) { return false; };
    Capture();
}

TEST_F(DesktopGrab, WithoutADesktopThePreviousPictureStays) {
    KeepPicture();
    const TDibImg* before = view->loadedPicture.get();
    // Two ways to fail are tried: a grab that fills the image but reports failure, and one that
    // reports success with a null image. Neither may touch the picture, its names, its counter or
    // its source letter.
    ctl->grabDesktop = [](QImage& image) {
        image = QImage(4, 4, QImage::Format_RGB32);
        return false;
    };
    Capture();
    ctl->grabDesktop = [](QImage& image) {
        image = QImage();
        return true;
    };
    Capture();
    // Stops the test if the picture was replaced, because before would then point to a destroyed
    // object.
    ASSERT_EQ(view->loadedPicture.get(), before);
    EXPECT_EQ(before->width, 10);
    EXPECT_EQ(before->alpha.size(), 80u);
    EXPECT_EQ(Scene().picRec->name, "/pictures/a.jpg");
    EXPECT_EQ(Scene().picRec->secondName, "a.jpg");
    EXPECT_EQ(Scene().picRec->pictureCounter, 3);
    EXPECT_EQ(Display().Byte(TPicRec::kSourceLetter), ' ');
}

TEST_F(DesktopGrab, GrabbedDesktopBecomesTheLoadedPicture) {
    KeepPicture();
    ctl->grabDesktop = [](QImage& image) {
        image = QImage(30, 20, QImage::Format_RGB32);
        // Columns and rows get different factors, and both stay within a byte (at most 145 and
        // 190). Pixel (7, 13) is red 200, green 130, blue 35, so a swapped axis or colour order
        // shows up in the bytes checked below.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                image.setPixel(x, y, qRgb(200, 10 * y, 5 * x));
        return true;
    };
    Capture();
    ASSERT_NE(view->loadedPicture, nullptr);
    const TDibImg& picture = *view->loadedPicture;
    ASSERT_EQ(picture.width, 30);
    ASSERT_EQ(picture.height, 20);
    EXPECT_TRUE(picture.alpha.empty());
    const std::uint8_t* p = picture.PixelAt(7, 13);
    EXPECT_EQ(p[0], 35);
    EXPECT_EQ(p[1], 130);
    EXPECT_EQ(p[2], 200);
    // The counter goes from 3 to 4, which marks the capture as a new picture, whereas a failed
    // grab leaves it at 3.
    EXPECT_EQ(Scene().picRec->pictureCounter, 4);
    EXPECT_EQ(Scene().picRec->name, "Desktop Image");
    EXPECT_EQ(Scene().picRec->secondName, "Desktop Image");
    EXPECT_EQ(Display().Byte(TPicRec::kSourceLetter), 'd');

    // It is then placed like a loaded file.
    Place();
    // Centred like any other picture of 30 x 20: (64 - 30) / 2 = 17 and (48 - 20) / 2 = 14.
    EXPECT_EQ(Scene().sourceX, 17);
    EXPECT_TRUE(SamePixel(*view->frame, 17 + 7, 14 + 13, picture, 7, 13));
}

TEST_F(DesktopGrab, DesktopBeyondAnyPictureSizeTakesTheOutputSize) {
    ctl->grabDesktop = [](QImage& image) {
        // One column wider than a picture may be and only two rows high, which keeps the image
        // small in memory. The capture must then take the output size of 64 x 48, filling rows 0
        // and 1 from the desktop and leaving the rest black.
        image = QImage(TDibImg::kMaxDimension + 1, 2, QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        // Reports failure if the image could not be allocated, and the assertion on the loaded
        // picture then stops the test.
        return !image.isNull();
    };
    Capture();
    ASSERT_NE(view->loadedPicture, nullptr);
    const TDibImg& picture = *view->loadedPicture;
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    EXPECT_EQ(picture.PixelAt(63, 1)[2], 1);
    EXPECT_EQ(picture.PixelAt(63, 2)[2], 0) << "rows below the desktop stay black";
    EXPECT_EQ(Scene().picRec->name, "Desktop Image");
}

TEST_F(DesktopGrab, PrimaryScreenGivesADesktopImageOrKeepsThePicture) {
    KeepPicture();
    // The grab is not replaced here, so the controller's own one runs on the platform the test
    // happens to use. Whether that platform yields a desktop is unknown, so both outcomes are
    // accepted, each with its complete set of results.
    Capture();
    const TPicRec& record = *Scene().picRec;
    ASSERT_NE(view->loadedPicture, nullptr);
    if (record.name == "Desktop Image") {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        // The screen reports its size in device independent pixels, while the capture holds
        // physical ones: 1280 x 720 at a ratio of 1.5 must give 1920 x 1080.
        const QSize size = screen->size() * screen->devicePixelRatio();
        EXPECT_EQ(view->loadedPicture->width, size.width());
        EXPECT_EQ(view->loadedPicture->height, size.height());
        EXPECT_EQ(record.pictureCounter, 4);
    } else {
        EXPECT_EQ(record.name, "/pictures/a.jpg");
        EXPECT_EQ(view->loadedPicture->width, 10);
        EXPECT_EQ(record.pictureCounter, 3);
    }
}

} // namespace
