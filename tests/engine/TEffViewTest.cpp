/*
 * Exercises TEffView by building small effects over a painted picture and reading back pixels,
 * tables and state. The usual path is Begin, which hands the view a pending record and fills its
 * tables, then Render, which samples the picture through those tables into plane 0, mirrors it
 * into the other planes of a split effect and tiles the result over the frame. The scene and the
 * current record carry the state between these calls, so a test sets their fields before the call
 * that reads them. With identity tables, the expected pixels can be worked out from picture
 * coordinates alone.
 */
#include "engine/TEffView.h"
#include "PaintedPicture.h"
#include "engine/MappingTables.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TWindowLink.h"
#include "imagelib/DibBlit.h"
#include "platform/CheckedMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {

// Returns the three bytes in memory order, which is blue, green, red: a fill with RGB(7, 8, 9)
// reads back as {9, 8, 7}. Expected literals in the tests below are therefore written backwards.
std::array<int, 3> Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

// Plane pixel (c, y from the top) samples picture pixel (c, y).
void FillIdentity(MappingTables& t) {
    // Table rows run from the bottom up, so m is a memory row and not a y from the top. On a plane
    // 4 high, memory row 0 gets y 3 and memory row 3 gets y 0.
    for (int m = 0; m < t.Height(); ++m)
        for (int c = 0; c < t.Width(); ++c) {
            t.CoordAt(c, m)[0] = float(c);
            t.CoordAt(c, m)[1] = float(t.Height() - 1 - m);
        }
    // Which sub tables exist depends on the antialias level, hence the null test. Zero offsets put
    // the extra samples on the centre sample, so averaging leaves an identity plane unchanged at
    // any level.
    for (std::int16_t* sub : {t.SubA(), t.SubB()})
        if (sub) std::fill(sub, sub + t.PixelCount() * MappingTables::kSubValues, std::int16_t(0));
}

// Compares bit for bit, without a tolerance, so it suits only tables whose values are expected to
// come back exactly. Sizes and sub table counts are checked first because the byte counts and the
// null tests below use a alone.
bool SameTables(const MappingTables& a, const MappingTables& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.SubTableCount() != b.SubTableCount())
        return false;
    const std::size_t n = std::size_t(a.PixelCount());
    if (std::memcmp(a.Coords(), b.Coords(), n * MappingTables::kCoordBytes) != 0) return false;
    if (a.SubA() && std::memcmp(a.SubA(), b.SubA(), n * MappingTables::kSubBytes) != 0) return false;
    if (a.SubB() && std::memcmp(a.SubB(), b.SubB(), n * MappingTables::kSubBytes) != 0) return false;
    return true;
}

// Records messages and exit codes instead of acting on them, so a test can check that the view
// asked to end the process and still go on running.
class FakeWindow : public TWindowLink {
  public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    std::vector<std::string> messages;
    std::vector<int> exitCodes;
};

// Fixture with a 64 x 48 picture and a frame of the same size. opts is declared before view
// because members are constructed in declaration order and the view's constructor is given its
// address.
class TEffViewTest : public ::testing::Test {
  protected:
    static constexpr int kFrameW = 64, kFrameH = 48;

    TEffViewTest() : opts(nullptr), view(1, &opts, nullptr, ' ') {}

    void SetUp() override {
        opts.outputWidth = kFrameW;
        opts.outputHeight = kFrameH;
        // Three different values, so that a swapped channel order shows up in the background
        // colour test.
        opts.backgroundColor[0] = 11;
        opts.backgroundColor[1] = 22;
        opts.backgroundColor[2] = 33;
        view.windowLink = &window;
        PaintWhere(picture, kFrameW, kFrameH, 200);
        view.frame = std::make_unique<TDibImg>();
        ASSERT_TRUE(view.frame->Create(kFrameW, kFrameH, 0, 0));
        view.scene->centred = 1;
        // Sets the scene's output area from the frame size. Tests that want a smaller area
        // overwrite the area fields after this.
        view.ComputeOutputRect(kFrameW, kFrameH);
    }

    // Ownership moves into the view, so the raw pointer is only for looking at the record. split
    // is also written as a field of its own; it decides between four mirrored planes and a single
    // one.
    TQuoStr* NewPending(bool split) {
        auto record =
            std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(split ? 11 : 10), std::int16_t(1), false);
        record->split = split ? 1 : 0;
        TQuoStr* raw = record.get();
        view.SetPendingRecord(std::move(record));
        return raw;
    }

    // Begins a built effect of a w x h cell with identity tables.
    TEffStr* Begin(int w, int h, bool split, std::uint8_t antialias = 0) {
        NewPending(split);
        TEffStr* r = view.BeginEffect(view.PendingRecord(), &picture, w, h, true, antialias);
        // A refused size or a failed allocation leaves the view without coordinates, and filling
        // them would then write through missing tables. The tests for those cases go through this
        // same helper.
        if (view.BaseTables().HasCoords()) FillIdentity(view.BaseTables());
        return r;
    }

    // A step of (0, 0) in motion mode 0 leaves position and offset where they are, so repeated
    // renders show the same place.
    void Render() { view.RenderEffect(0, 0, view.frame.get(), 0, 0); }

    TOptBlock opts;
    TEffView view;
    FakeWindow window;
    TDibImg picture;
};

} // namespace

// --- BeginEffect ---

TEST_F(TEffViewTest, NullRecordOnlyClearsTheCurrentRecord) {
    // A record has to be current first, otherwise the null call would have nothing to clear and
    // the checks after it would prove little.
    Begin(10, 8, true);
    ASSERT_NE(view.currentRecord, nullptr);
    EXPECT_EQ(view.BeginEffect(nullptr, &picture, 10, 8, true, 0), nullptr);
    EXPECT_EQ(view.currentRecord, nullptr);
    EXPECT_EQ(view.scene->currentIndex, -1);
    EXPECT_TRUE(view.BaseTables().HasCoords()); // nothing freed or allocated
}

// The new record goes in right after the current index: 0 for the first, then 1. The antialias
// level shows in the number of sub tables, two at level 2 and one at level 1.
TEST_F(TEffViewTest, BeginAdoptsThePendingRecordAfterTheCurrentOne) {
    TEffStr* first = Begin(10, 8, true, 2);
    EXPECT_EQ(view.scene->currentIndex, 0);
    EXPECT_EQ(view.scene->EffectAt(0), first);
    EXPECT_EQ(first->built, 1);
    EXPECT_EQ(first->laidOut, 1);
    EXPECT_EQ(first->antialiasLevel, 2);
    EXPECT_EQ(view.BaseTables().SubTableCount(), 2);
    EXPECT_TRUE(view.SourceOwned());
    view.ClearPendingRecord(); // the scene owns it now: forgetting must not delete it
    TEffStr* second = Begin(12, 8, false, 1);
    EXPECT_EQ(view.scene->currentIndex, 1);
    EXPECT_EQ(view.scene->EffectAt(0), first);
    EXPECT_EQ(view.scene->EffectAt(1), second);
    EXPECT_EQ(view.BaseTables().SubTableCount(), 1);
}

// The record is already in the scene's history, so it is lent back as pending instead of handed
// over. Beginning it must neither add a second entry nor pass ownership: the count stays 1, and
// clearing the pending record leaves the entry in place.
TEST_F(TEffViewTest, BorrowedRecordKeepsItsPlaceInTheHistory) {
    TEffStr* first = Begin(10, 8, true);
    view.ClearPendingRecord();
    view.SetEffect(-1, nullptr);
    view.BorrowPendingRecord(first);
    EXPECT_EQ(view.BeginEffect(first, &picture, 10, 8, true, 0), first);
    EXPECT_EQ(view.scene->EffectCount(), 1);
    EXPECT_EQ(view.scene->EffectAt(0), first);
    view.ClearPendingRecord();
    EXPECT_EQ(view.scene->EffectAt(0), first);
}

namespace {
// Lattice letter 'e' widens the plane of a split effect by half, rounded down: 40 gives 60, and 41
// gives 61 (from 61.5). The tile is twice the plane, so 61 gives 122 and not 123. An unsplit
// effect keeps the cell width, and its tile is the plane itself.
struct PlaneSizeCase {
    char letter;
    bool split;
    int width;
    int planeWidth, tileWidth;
};
} // namespace
class TEffViewPlaneSize : public TEffViewTest, public ::testing::WithParamInterface<PlaneSizeCase> {};

TEST_P(TEffViewPlaneSize, FromCellAndLattice) {
    // The letter must be in the scene before Begin, because the plane size is worked out there.
    view.scene->latticeLetter = GetParam().letter;
    Begin(GetParam().width, 30, GetParam().split);
    EXPECT_EQ(view.scene->planeWidth, GetParam().planeWidth);
    EXPECT_EQ(view.scene->tileWidth, GetParam().tileWidth);
    EXPECT_EQ(view.scene->tileHeight, GetParam().split ? 60 : 30);
    EXPECT_EQ(view.planeCount, GetParam().split ? 4 : 1);
    EXPECT_EQ(view.BaseTables().Width(), GetParam().planeWidth);
    ASSERT_NE(view.Plane(0), nullptr);
    EXPECT_EQ(view.Plane(0)->width, GetParam().planeWidth);
    // Only a split effect has mirror planes; otherwise Plane(1) is null.
    EXPECT_EQ(view.Plane(1) != nullptr, GetParam().split);
}

INSTANTIATE_TEST_SUITE_P(Cases, TEffViewPlaneSize,
                         ::testing::Values(PlaneSizeCase{'e', true, 40, 60, 120},
                                           PlaneSizeCase{'e', false, 40, 40, 40},
                                           PlaneSizeCase{'r', true, 40, 40, 80},
                                           PlaneSizeCase{'e', true, 41, 61, 122}));

// A 20 x 10 cell in a scene already turned once gives a 10 x 20 plane, and the tile width is twice
// the turned width, 20. The effect is begun as not built, so no tables are allocated and the view
// reads the caller's picture in place instead of owning a source.
TEST_F(TEffViewTest, DirectBeginOfAQuarterTurnedSceneSwapsThePlane) {
    view.scene->quarterTurns = 1;
    NewPending(true);
    view.BeginEffect(view.PendingRecord(), &picture, 20, 10, false, 0);
    EXPECT_EQ(view.scene->planeWidth, 10);
    EXPECT_EQ(view.scene->planeHeight, 20);
    EXPECT_EQ(view.scene->tileWidth, 20);
    EXPECT_FALSE(view.BaseTables().HasCoords());
    EXPECT_FALSE(view.SourceOwned());
    EXPECT_EQ(view.Source(), &picture);
}

namespace {
// Covers zero and negative sides, a huge square, and a height of 257, one more than four times the
// longer frame side of 64.
struct RefusedCase {
    int width, height;
};
} // namespace
class TEffViewRefused : public TEffViewTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused size is not an allocation failure: no message, no exit code, just no planes and no
// tables. The calls at the end have no checks of their own; they have to return without touching
// the absent planes.
TEST_P(TEffViewRefused, SizeNoPictureNeedsIsRefusedWithoutEndingTheProcess) {
    Begin(GetParam().width, GetParam().height, true, 2);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.exitCodes.empty());
    EXPECT_EQ(view.Plane(0), nullptr);
    EXPECT_FALSE(view.BaseTables().HasCoords());
    EXPECT_EQ(view.CurrentTables(), nullptr);
    Render(); // nothing to render, nothing breaks
    view.SetZoom(true, 2.0f);
    view.RotateQuarter();
    view.SetRotation(30);
    view.ComposeFrame(view.frame.get());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TEffViewRefused,
                         ::testing::Values(RefusedCase{0, 10}, RefusedCase{10, 0}, RefusedCase{-5, 10},
                                           RefusedCase{32767, 32767}, RefusedCase{10, 4 * 64 + 1}));

TEST_F(TEffViewTest, FailedAllocationOfASaneSizeShowsTheMessageAndEnds) {
    // An output this large makes a 60000 x 20000 plane sane, but no picture
    // buffer may be that large, so the planes cannot be made.
    opts.outputWidth = opts.outputHeight = 40000;
    Begin(60000, 20000, false);
    // Exactly one message and one exit code: the failure is reported once, not per plane. The fake
    // window returns from EndProcess, so the view must also be left without half-made buffers.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], "Memory allocation problem.  Must terminate!");
    EXPECT_EQ(window.exitCodes, std::vector<int>{1});
    EXPECT_EQ(view.Plane(0), nullptr);
    EXPECT_FALSE(view.BaseTables().HasCoords());
}

// The left edge moves from -4 to 0, the right edge from 500 to 64, and the width of 0 is replaced
// by the clamped span of 64.
TEST_F(TEffViewTest, BeginClampsTheSourceAreaToThePicture) {
    view.scene->sourceX = -4;
    view.scene->sourceRight = 500;
    view.scene->sourceWidth = 0;
    Begin(10, 8, true);
    EXPECT_EQ(view.scene->sourceX, 0);
    EXPECT_EQ(view.scene->sourceRight, kFrameW);
    EXPECT_EQ(view.scene->sourceWidth, kFrameW);
    EXPECT_EQ(view.scene->pictureWidth, kFrameW);
}

// --- sampling ranges and the effect area ---

TEST_F(TEffViewTest, ReflectFoldsIntoTheSourceRange) {
    view.scene->sourceX = 20;
    view.scene->sourceWidth = 10;
    view.scene->sourceRight = 30;
    view.scene->pictureWidth = kFrameW;
    // ReflectX folds into the range derived here, so a change to the source fields has no effect
    // on it until this call.
    view.UpdateClipRects();
    // The range starts at 20. 17 lies 3 below the start and comes back 3 above it, at 23.
    float x = 17.0f;
    view.ReflectX(x);
    EXPECT_EQ(x, 23.0f);
    // 41 overshoots by more than the width of the 10-pixel range, so a single mirroring at the
    // upper end would land below 20. The result must still be inside, at 22.
    x = 29.0f + 12.0f;
    view.ReflectX(x);
    EXPECT_EQ(x, 22.0f);
}

TEST_F(TEffViewTest, SourceAreaOutsideThePictureGivesAnEmptyRangeThatFoldsSafely) {
    view.scene->sourceX = 500; // beyond the 64-pixel picture
    view.scene->sourceWidth = 10;
    view.scene->pictureWidth = kFrameW;
    view.UpdateClipRects();
    // With the area wholly outside the picture no pixel is left to sample. An empty range has no
    // period to fold by, so any fold has to settle on the low bound, even from a coordinate as far
    // off as -1e9.
    EXPECT_LE(view.scene->xRange, 0);
    float x = -1e9f;
    view.ReflectX(x);
    EXPECT_EQ(x, view.scene->xLowF);
}

namespace {
// One row of layout options and the area expected from them in a 1000 x 800 output. Percentages
// and percentage positions count in ten-thousandths, so 5000 is one half. The fixed size comes
// last with defaults, so only the cases that use it spell it out.
struct OutputRectCase {
    const char* name;
    int sizeMode, percent, percentFlag, aspectFlag, ratioX, ratioY, positionMode, px, py;
    int width, height, x, y;
    int fixedW = 0, fixedH = 0;
};
} // namespace
class TEffViewOutputRect : public TEffViewTest, public ::testing::WithParamInterface<OutputRectCase> {};

TEST_P(TEffViewOutputRect, Area) {
    const OutputRectCase& c = GetParam();
    auto& p = view.scene->patternOpts;
    // Options are addressed by byte offset into the pattern options, so these numbers must agree
    // with the offsets the view reads.
    p.SetInt16(2, c.sizeMode);
    p.SetInt16(8, c.percent);
    p.SetByte(24, std::uint8_t(c.percentFlag));
    p.SetByte(25, std::uint8_t(c.aspectFlag));
    p.SetInt16(10, c.ratioX);
    p.SetInt16(12, c.ratioY);
    p.SetInt16(14, c.positionMode);
    // The same two numbers go into both position pairs, so a case gives one position and its
    // position mode decides whether it counts as pixels or as ten-thousandths of the output.
    p.SetInt16(16, c.px);
    p.SetInt16(18, c.py);
    p.SetInt16(20, c.px);
    p.SetInt16(22, c.py);
    p.SetInt16(4, c.fixedW);
    p.SetInt16(6, c.fixedH);
    view.ComputeOutputRect(1000, 800);
    EXPECT_EQ(view.scene->areaWidth, c.width);
    EXPECT_EQ(view.scene->areaHeight, c.height);
    EXPECT_EQ(view.scene->areaX, c.x);
    EXPECT_EQ(view.scene->areaY, c.y);
}

// AspectWide fits 2:1 into 1000 x 800 as 1000 x 500 and centres it at y (800 - 500) / 2 = 150.
// PercentRoundsToOne centres one pixel at (1000 - 1) / 2 = 499. RunningPastTheEdge starts at 600
// with width 500, which passes 1000, so the area goes back to x 0 and takes the full width. The
// names become part of the test names, so googletest needs them unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TEffViewOutputRect,
    ::testing::Values(
        OutputRectCase{"Full", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 800, 0, 0},
        OutputRectCase{"Square", 1, 0, 0, 0, 0, 0, 0, 0, 0, 800, 800, 100, 0},
        OutputRectCase{"PercentOneIgnored", 3, 1, 1, 0, 0, 0, 0, 0, 0, 1000, 800, 0, 0},
        OutputRectCase{"PercentWhole", 3, 10000, 1, 0, 0, 0, 0, 0, 0, 1000, 800, 0, 0},
        OutputRectCase{"PercentHalf", 3, 5000, 1, 0, 0, 0, 0, 0, 0, 500, 400, 250, 200},
        // 2/10000 of 800 rounds to 0: the area keeps one row.
        OutputRectCase{"PercentRoundsToOne", 3, 2, 1, 0, 0, 0, 0, 0, 0, 1, 1, 499, 399},
        OutputRectCase{"AspectWide", 3, 0, 0, 1, 2, 1, 0, 0, 0, 1000, 500, 0, 150},
        OutputRectCase{"AspectTall", 3, 0, 0, 1, 1, 2, 0, 0, 0, 400, 800, 300, 0},
        OutputRectCase{"AspectNegativeIgnored", 3, 0, 0, 1, -1, 2, 0, 0, 0, 1000, 800, 0, 0},
        OutputRectCase{"FixedPosition", 3, 5000, 1, 0, 0, 0, 1, 30, 40, 500, 400, 30, 40},
        // A position of W - 2 leaves too little: reset to 0.
        OutputRectCase{"PositionNearEdgeReset", 3, 5000, 1, 0, 0, 0, 1, 998, 40, 500, 400, 0, 40},
        OutputRectCase{"RunningPastTheEdge", 3, 5000, 1, 0, 0, 0, 1, 600, 40, 1000, 400, 0, 40},
        OutputRectCase{"Fixed", 2, 0, 0, 0, 0, 0, 0, 0, 0, 300, 200, 350, 300, 300, 200},
        OutputRectCase{"FixedNegativeIgnored", 2, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 800, 0, 0, -300, 200},
        OutputRectCase{"PercentPosition", 3, 5000, 1, 0, 0, 0, 2, 2500, 1000, 500, 400, 250, 80}),
    [](const auto& info) { return std::string(info.param.name); });

// Mode 2 takes the mask colour, mode 1 the options' colour and mode 0 gives black. The options
// hold blue, green, red, so the bytes 11, 22, 33 become RGB(33, 22, 11).
TEST_F(TEffViewTest, BackgroundColorFromTheBackgroundMode) {
    view.scene->maskRec->maskColor = RGB(1, 2, 3);
    view.scene->patternOpts.SetInt16(28, 2);
    view.ComputeOutputRect(kFrameW, kFrameH);
    EXPECT_EQ(view.scene->backgroundColor, RGB(1, 2, 3));
    view.scene->patternOpts.SetInt16(28, 1);
    view.ComputeOutputRect(kFrameW, kFrameH);
    EXPECT_EQ(view.scene->backgroundColor, RGB(33, 22, 11));
    view.scene->patternOpts.SetInt16(28, 0);
    view.ComputeOutputRect(kFrameW, kFrameH);
    EXPECT_EQ(view.scene->backgroundColor, RGB(0, 0, 0));
}

// --- render and compose ---

TEST_F(TEffViewTest, SinglePlaneIsShownOnceOverThePicture) {
    Begin(10, 6, false);
    // Sample the picture 5 columns right: plane pixel (c, y) shows picture (c + 5, y).
    for (int m = 0; m < 6; ++m)
        for (int c = 0; c < 10; ++c)
            view.BaseTables().CoordAt(c, m)[0] += 5.0f;
    // Blanks the frame so that picture pixels found outside the plane must have been drawn by this
    // render.
    DibBlit::Fill(*view.frame, 0, 0, kFrameW, kFrameH, RGB(0, 0, 0));
    Render();
    // Top left corner of the centred 10 x 6 plane: (32 - 5, 24 - 3) = (27, 21).
    const int x0 = kFrameW / 2 - 5, y0 = kFrameH / 2 - 3;
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x) {
            const bool inPlane = x >= x0 && x < x0 + 10 && y >= y0 && y < y0 + 6;
            // Inside the plane the picture appears shifted by the 5 columns added to the tables,
            // outside it unshifted. Without that shift, a plane drawn in the wrong place would be
            // harder to tell from the picture around it.
            const auto expected = inPlane ? Pixel(picture, x - x0 + 5, y - y0) : Pixel(picture, x, y);
            ASSERT_EQ(Pixel(*view.frame, x, y), expected) << x << "," << y;
        }
}

// Plane 1 is flipped left to right, plane 2 top to bottom and plane 3 both ways. Pixel (0, 0) of
// plane 0 is found at (5, 0), (0, 3) and (5, 3) in them.
TEST_F(TEffViewTest, RenderWritesPlaneZeroAndItsMirrors) {
    Begin(6, 4, true);
    Render();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(Pixel(*view.Plane(0), x, y), Pixel(picture, x, y));
            EXPECT_EQ(Pixel(*view.Plane(1), 5 - x, y), Pixel(picture, x, y));
            EXPECT_EQ(Pixel(*view.Plane(2), x, 3 - y), Pixel(picture, x, y));
            EXPECT_EQ(Pixel(*view.Plane(3), 5 - x, 3 - y), Pixel(picture, x, y));
        }
    EXPECT_EQ(view.scene->frameChanged, 1);
    // The record takes the scene's counter as its stamp, so the two agree right after a render.
    EXPECT_EQ(view.currentRecord->changeStamp, view.scene->changeCounter);
}

namespace {
// Maps a centre point code to the tile pixel that must land at the centre of the frame. Code 0 is
// the middle of the tile, where the four planes meet; code 4 is the middle of plane 0, (3, 2).
struct CentreCase {
    int code;
    int ax, ay; // on a 6 x 4 plane, 12 x 8 tile
};
} // namespace
class TEffViewCentre : public TEffViewTest, public ::testing::WithParamInterface<CentreCase> {};

// The tile pixel at (u, v) of the mirrored 2 x 2 tile of a 6 x 4 identity plane.
static std::array<int, 3> TilePixel(const TDibImg& picture, int u, int v) {
    // The % operator keeps the sign of a negative operand, so the size is added and the remainder
    // taken again. u = -1 becomes 11, which is in the mirrored half and folds back to picture
    // column 0.
    u = ((u % 12) + 12) % 12;
    v = ((v % 8) + 8) % 8;
    return Pixel(picture, u < 6 ? u : 11 - u, v < 4 ? v : 7 - v);
}

TEST_P(TEffViewCentre, CentrePointLandsAtTheFrameCentre) {
    Begin(6, 4, true);
    view.currentRecord->centrePoint = std::uint8_t(GetParam().code);
    Render();
    const int cx = kFrameW / 2, cy = kFrameH / 2;
    // A 7 x 7 window reaches over the seams between planes, so it also catches a wrong mirror
    // direction. For code 1 the pixel left of the centre has u = -1 and must repeat column 0.
    for (int j = -3; j <= 3; ++j)
        for (int k = -3; k <= 3; ++k)
            ASSERT_EQ(Pixel(*view.frame, cx + k, cy + j),
                      TilePixel(picture, GetParam().ax + k, GetParam().ay + j));
}

INSTANTIATE_TEST_SUITE_P(Codes, TEffViewCentre,
                         ::testing::Values(CentreCase{0, 6, 4}, CentreCase{1, 0, 0}, CentreCase{4, 3, 2},
                                           CentreCase{7, 6, 2}, CentreCase{9, 2, 0}));

TEST_F(TEffViewTest, UncentredLatticeIsAnchoredAtThePosition) {
    Begin(6, 4, true);
    view.scene->centred = 0;
    // Position and offset move together, so the origin (what is sampled) stays.
    view.currentRecord->positionX = view.currentRecord->offsetX = 5;
    view.currentRecord->positionY = view.currentRecord->offsetY = 3;
    Render();
    EXPECT_EQ(Pixel(*view.frame, 5, 3), TilePixel(picture, 0, 0));
    // Frame pixel (9, 10) is (4, 7) from the anchor at (5, 3). Row 7 is the last of the mirrored
    // half and shows picture row 0.
    EXPECT_EQ(Pixel(*view.frame, 9, 10), TilePixel(picture, 4, 7));
}

TEST_F(TEffViewTest, SmallerAreaIsTiledOverTheBackground) {
    Begin(6, 4, true);
    view.scene->areaX = 10;
    view.scene->areaY = 5;
    view.scene->areaWidth = 20;
    view.scene->areaHeight = 12;
    view.scene->backgroundColor = RGB(7, 8, 9);
    Render();
    // The area covers columns 10 to 29, so columns 9 and 30 are the nearest ones outside it and
    // must hold the background, not the picture or the tiling.
    EXPECT_EQ(Pixel(*view.frame, 9, 5), (std::array<int, 3>{9, 8, 7}));
    EXPECT_EQ(Pixel(*view.frame, 30, 5), (std::array<int, 3>{9, 8, 7}));
    // The area's own centre holds the centre point (code 0: the tile's middle).
    EXPECT_EQ(Pixel(*view.frame, 10 + 10, 5 + 6), TilePixel(picture, 6, 4));
}

// Rendering keeps the width and shifts the start: 60 + 20 passes 64, so x becomes 44.
// ComputeOutputRect treats an area past the edge differently, going back to 0 and widening it.
TEST_F(TEffViewTest, AreaRunningPastTheFrameIsMovedLeft) {
    Begin(6, 4, true);
    view.scene->areaX = 60;
    view.scene->areaWidth = 20;
    view.scene->areaHeight = 10;
    Render();
    EXPECT_EQ(view.scene->areaX, kFrameW - 20);
}

// Mode 0 moves the position, mode 1 the offset and mode 2 both, and the steps add up in the
// record. The origin is position minus offset: 3 - 0 = 3, then 3 - 4 = -1. Mode 2 moves both by
// the same step, so it slides the lattice without changing what is sampled.
TEST_F(TEffViewTest, MotionModesMoveWhatTheySay) {
    Begin(6, 4, true);
    TEffStr& r = *view.currentRecord;
    view.RenderEffect(3, 2, view.frame.get(), 0, 0);
    EXPECT_EQ(r.positionX, 3);
    EXPECT_EQ(r.positionY, 2);
    EXPECT_EQ(r.offsetX, 0);
    EXPECT_EQ(r.originX, 3);
    view.RenderEffect(4, 1, view.frame.get(), 1, 0);
    EXPECT_EQ(r.positionX, 3);
    EXPECT_EQ(r.offsetX, 4);
    EXPECT_EQ(r.originX, -1);
    EXPECT_EQ(r.motionMode, 1);
    view.RenderEffect(1, 1, view.frame.get(), 2, 0);
    EXPECT_EQ(r.positionX, 4);
    EXPECT_EQ(r.offsetX, 5);
    EXPECT_EQ(view.scene->motionMode, 2);
}

TEST_F(TEffViewTest, MotionOverAnEmptyRangeAndHugeStepsIsSafe) {
    Begin(6, 4, true);
    view.scene->sourceX = 500;
    view.UpdateClipRects();
    // One below the largest int, so adding the step would overflow, which is undefined for signed
    // numbers. The sum must stop at INT32_MAX instead, while the sampling range is empty as well.
    view.currentRecord->positionX = INT32_MAX - 1;
    view.RenderEffect(INT32_MAX, INT32_MIN, view.frame.get(), 2, 0);
    EXPECT_EQ(view.currentRecord->positionX, INT32_MAX);
}

TEST_F(TEffViewTest, CoarseLevelLowersOneRenderOnly) {
    // Green = 20 x^2 + y, so 1, 5 and 9 samples around (1, 1) all differ.
    const auto green = [](int x, int y) { return 20 * x * x + y; };
    // The pattern is painted before Begin, because a built effect gets a source that the view owns
    // and later changes to the picture need not reach it.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            picture.PixelAt(x, y)[1] = std::uint8_t(green(x, y));
    Begin(3, 3, false, 2);
    // The centre samples (1, 1); table A the four corners, table B the edge midpoints.
    MappingTables& t = view.BaseTables();
    // The first four pairs are the corners and the last four the edge midpoints, in the order the
    // two tables are filled below.
    const int offsets[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 3; ++c) {
            t.CoordAt(c, m)[0] = 1.0f;
            t.CoordAt(c, m)[1] = 1.0f;
            for (int k = 0; k < 8; ++k) {
                std::int16_t* pairs = k < 4 ? t.SubAAt(c, m) : t.SubBAt(c, m);
                // Sub table offsets count in hundredths of a pixel, so 100 is one whole pixel and
                // the samples fall exactly on neighbouring pixels.
                pairs[2 * (k % 4)] = std::int16_t(100 * offsets[k][0]);
                pairs[2 * (k % 4) + 1] = std::int16_t(100 * offsets[k][1]);
            }
        }
    int sum9 = green(1, 1), sum5 = green(1, 1);
    for (int k = 0; k < 8; ++k) {
        sum9 += green(1 + offsets[k][0], 1 + offsets[k][1]);
        if (k < 4) sum5 += green(1 + offsets[k][0], 1 + offsets[k][1]);
    }
    // Multiplying by the reciprocal and truncating gives the byte expected in the plane: 309 / 9
    // gives 34 and 185 / 5 gives 37, against 21 for the centre alone.
    const int nine = int(float(sum9) * (1.0f / 9.0f));
    const int five = int(float(sum5) * (1.0f / 5.0f));
    const int one = green(1, 1);
    ASSERT_TRUE(nine != five && five != one);
    struct Step {
        std::uint8_t level;
        int expected;
    };
    // Level 1 drops table B and level 2 drops both tables. Rendering resets coarseLevel to 0,
    // while coarseRender still tells whether the last render was a lowered one. The final step
    // repeats level 0 to show that full quality returns by itself.
    for (const Step& step : {Step{0, nine}, Step{1, five}, Step{2, one}, Step{0, nine}}) {
        view.coarseLevel = step.level;
        Render();
        EXPECT_EQ(Pixel(*view.Plane(0), 0, 0)[1], step.expected) << int(step.level);
        EXPECT_EQ(view.coarseRender, step.level != 0);
        EXPECT_EQ(view.coarseLevel, 0);
    }
}

// With only table A there is no five-sample stage to fall back to, so level 1 goes straight to the
// centre sample.
TEST_F(TEffViewTest, CoarseLevelOneWithOnlyTableAGivesOneSample) {
    Begin(3, 3, false, 1);
    MappingTables& t = view.BaseTables();
    for (int i = 0; i < 9; ++i) {
        t.Coords()[2 * i] = 1.0f;
        t.Coords()[2 * i + 1] = 1.0f;
        // Eight values a pixel are four x, y pairs, so this sets only the first x offset. Begin
        // has already zeroed the others.
        t.SubA()[8 * i] = 100; // one sample at (2, 1)
    }
    view.coarseLevel = 1;
    Render();
    EXPECT_EQ(Pixel(*view.Plane(0), 0, 0), Pixel(picture, 1, 1));
    Render();
    // At antialias level 1 just the centre and the first offset are averaged: columns 1 and 2 give
    // 1.5, truncated to 1.
    EXPECT_EQ(Pixel(*view.Plane(0), 0, 0)[0], int(float(1 + 2) * 0.5f));
}

// --- rotation, zoom, quarter turns ---

TEST_F(TEffViewTest, RotationUsesRotatedTablesAndZeroGoesBack) {
    Begin(8, 6, true, 1);
    // Pivot code 4 is the middle of the 8 x 6 plane. The scene stores it negated, as (-4, -3).
    view.currentRecord->rotationPivot = 4;
    view.SetRotation(90);
    EXPECT_TRUE(view.RotatedTablesInUse());
    EXPECT_EQ(view.scene->rotation, 90);
    EXPECT_EQ(view.currentRecord->rotation, 90);
    EXPECT_EQ(view.scene->pivotX, -4.0f);
    EXPECT_EQ(view.scene->pivotY, -3.0f);
    // Entry (0, y 0) = (0, 0) turns about (4, 3) to (7, -1).
    const float* e = view.CurrentTables()->CoordAt(0, 5);
    EXPECT_NEAR(e[0], 7.0f, 1e-4);
    EXPECT_NEAR(e[1], -1.0f, 1e-4);
    // Rotation works on a copy, so angle 0 simply returns to the untouched base tables without
    // undoing any arithmetic.
    view.SetRotation(0);
    EXPECT_FALSE(view.RotatedTablesInUse());
    EXPECT_EQ(view.CurrentTables(), &view.BaseTables());
}

// Only an angle of 0 goes back to the base tables; 360 is computed like other angles. Sine and
// cosine in floating point leave small errors, hence the tolerance over the 48 entries of two
// floats.
TEST_F(TEffViewTest, FullTurnStaysOnTheRotatedCopy) {
    Begin(8, 6, true, 2);
    view.SetRotation(360);
    ASSERT_TRUE(view.RotatedTablesInUse());
    const MappingTables& rotated = *view.CurrentTables();
    for (int i = 0; i < 2 * 48; ++i)
        EXPECT_NEAR(rotated.Coords()[i], view.BaseTables().Coords()[i], 1e-3);
}

namespace {
// 2.0 is still accepted and 2.01 is not. A factor of 1 counts as no zoom, and zero, negative,
// infinite and NaN factors are refused. NaN fails ordinary comparisons, so a range check must be
// written to reject it.
struct ZoomCase {
    float factor;
    bool zoomed;
};
} // namespace
class TEffViewZoom : public TEffViewTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(TEffViewZoom, FactorRange) {
    Begin(10, 6, true);
    view.SetZoom(true, GetParam().factor);
    EXPECT_EQ(view.scene->zoomed != 0, GetParam().zoomed);
    EXPECT_EQ(view.currentRecord->zoomed != 0, GetParam().zoomed);
    if (GetParam().zoomed) {
        EXPECT_EQ(view.scene->zoomFactor, GetParam().factor);
        EXPECT_EQ(view.ShownPlane(0), view.ZoomPlane(0));
    } else {
        // A refused factor resets the zoom completely, and the tiling goes back to the unzoomed
        // tile, twice the plane width of 10.
        EXPECT_EQ(view.scene->zoomFactor, 1.0f);
        EXPECT_EQ(view.scene->zoomPercent, 100);
        EXPECT_EQ(view.ShownPlane(0), view.Plane(0));
        EXPECT_EQ(view.scene->zoomedTileWidth, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, TEffViewZoom,
                         ::testing::Values(ZoomCase{2.0f, true}, ZoomCase{2.01f, false},
                                           ZoomCase{1.0f, false}, ZoomCase{0.5f, true}, ZoomCase{0.0f, false},
                                           ZoomCase{-1.0f, false},
                                           ZoomCase{std::numeric_limits<float>::quiet_NaN(), false},
                                           ZoomCase{std::numeric_limits<float>::infinity(), false}));

TEST_F(TEffViewTest, ZoomOfTwoDoublesThePlanesAndTheTiling) {
    Begin(10, 6, true);
    Render();
    view.SetZoom(true, 2.0f);
    EXPECT_EQ(view.scene->zoomedPlaneWidth, 20);
    EXPECT_EQ(view.scene->zoomedPlaneHeight, 12);
    EXPECT_EQ(view.scene->zoomedTileWidth, 40);
    EXPECT_EQ(view.scene->zoomPercent, 200);
    EXPECT_EQ(view.currentRecord->zoom, 2.0f);
    Render();
    // Each plane pixel became a 2 x 2 block.
    EXPECT_EQ(Pixel(*view.ZoomPlane(0), 7, 3), Pixel(*view.Plane(0), 3, 1));
    view.SetZoom(false, 2.0f);
    EXPECT_EQ(view.scene->zoomed, 0);
    EXPECT_EQ(view.ShownPlane(0), view.Plane(0));
}

// A factor in range that would make a side shorter than two pixels is ignored, so the earlier zoom
// of 1.5 stays. This differs from a factor out of range, which switches zoom off. The unchanged
// counter shows that the call had no effect.
TEST_F(TEffViewTest, ZoomBelowTwoPixelsChangesNothing) {
    Begin(3, 3, true);
    view.SetZoom(true, 1.5f);
    const int stamp = view.scene->changeCounter;
    view.SetZoom(true, 0.2f); // 3 x 0.2 + 0.5 = 1: too small
    EXPECT_EQ(view.scene->zoomFactor, 1.5f);
    EXPECT_EQ(view.scene->changeCounter, stamp);
    EXPECT_EQ(view.ShownPlane(0), view.ZoomPlane(0));
}

TEST_F(TEffViewTest, FourQuarterTurnsReturnTheStart) {
    Begin(8, 5, true, 2);
    // Keeps a copy of the starting tables, since the turns rewrite the base tables themselves. 40
    // is the 8 x 5 entry count, and the sub tables are zero as Begin left them.
    MappingTables start;
    ASSERT_TRUE(start.Allocate(8, 5, 2));
    std::memcpy(start.Coords(), view.BaseTables().Coords(), 40 * MappingTables::kCoordBytes);
    std::memset(start.SubA(), 0, 40 * MappingTables::kSubBytes);
    std::memset(start.SubB(), 0, 40 * MappingTables::kSubBytes);
    view.RotateQuarter();
    EXPECT_EQ(view.scene->quarterTurns, 1);
    EXPECT_EQ(view.currentRecord->quarterTurns, 1);
    EXPECT_EQ(view.scene->planeWidth, 5);
    EXPECT_EQ(view.scene->planeHeight, 8);
    EXPECT_EQ(view.scene->tileWidth, 10);
    // The mirror planes must be resized along with plane 0, or mirroring into them would use the
    // old width.
    EXPECT_EQ(view.Plane(3)->width, 5);
    for (int i = 0; i < 3; ++i)
        view.RotateQuarter();
    EXPECT_EQ(view.scene->quarterTurns, 0);
    EXPECT_EQ(view.scene->planeWidth, 8);
    EXPECT_EQ(view.scene->tileHeight, 10);
    // Whole-number coordinates stay exact through the turns, so a bitwise comparison is fair here.
    EXPECT_TRUE(SameTables(start, view.BaseTables()));
    Render();
    EXPECT_EQ(Pixel(*view.Plane(0), 2, 1), Pixel(picture, 2, 1));
}

// Turning swaps the plane to 5 x 8 and drops the free rotation, but the zoomed size must be worked
// out again from the new sides: 5 x 1.5 + 0.5 = 8, and 8 x 1.5 + 0.5 = 12.5, cut to 12. The zoom
// plane may be taller than needed, so only a lower bound is checked.
TEST_F(TEffViewTest, QuarterTurnCancelsRotationAndKeepsZoom) {
    Begin(8, 5, true);
    view.SetZoom(true, 1.5f);
    view.SetRotation(30);
    view.RotateQuarter();
    EXPECT_EQ(view.scene->rotation, 0);
    EXPECT_FALSE(view.RotatedTablesInUse());
    EXPECT_EQ(view.scene->zoomed, 1);
    EXPECT_EQ(view.scene->zoomedPlaneWidth, TruncToInt(5 * 1.5f + 0.5f));
    EXPECT_EQ(view.scene->zoomedPlaneHeight, 12);
    EXPECT_GE(view.ZoomPlane(0)->height, 12);
}

TEST_F(TEffViewTest, QuarterTurnedEffectRendersTheTurnedCell) {
    Begin(8, 5, false);
    view.RotateQuarter();
    Render();
    // New entry at column j, row W - 1 - i holds the old (i, j) with value (H - 1 - y, x).
    // Identity: old (i, memory row j) samples (i, 4 - j), so the new value is (j, i).
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(Pixel(*view.Plane(0), j, i), Pixel(picture, j, i)) << i << "," << j;
}

// --- border filling ---

TEST_F(TEffViewTest, FillBordersAroundThePlacedPicture) {
    ASSERT_TRUE(view.frame->CopyFrom(picture));
    // The placed picture covers columns 10 to 29 and rows 5 to 24; the right and bottom bounds are
    // exclusive.
    view.scene->sourceX = 10;
    view.scene->sourceRight = 30;
    view.scene->sourceY = 5;
    view.scene->sourceBottom = 25;
    view.scene->sourceWidth = 20;
    view.scene->sourceHeight = 20;
    view.frame->SetBrush(RGB(1, 2, 3));
    // With the first flag false the border gets the brush colour, and the placed picture itself
    // must stay untouched.
    view.FillBorders(false, false, 0, 0);
    EXPECT_EQ(Pixel(*view.frame, 5, 5), (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(Pixel(*view.frame, 15, 10), Pixel(picture, 15, 10));
    // The first fill overwrote the borders, so the frame is restored before the mirrored fill is
    // tried.
    ASSERT_TRUE(view.frame->CopyFrom(picture));
    view.FillBorders(true, false, 0, 0);
    EXPECT_EQ(Pixel(*view.frame, 9, 10), Pixel(picture, 11, 10));  // D 1: L + 1
    EXPECT_EQ(Pixel(*view.frame, 30, 10), Pixel(picture, 29, 10)); // D 0: R - 1
}

// --- a held display ---

namespace {
// A split, turned effect rendered and lent to a display of its own; shown
// is the frame it drew.
class TEffViewHeld : public TEffViewTest {
  protected:
    TEffViewHeld() : display(1, &opts, nullptr, ' ') {}
    void SetUp() override {
        TEffViewTest::SetUp();
        Begin(6, 4, true);
        // Rotated before rendering, so the loan has to carry the rotated tables as well and not
        // just the base ones. The frame is copied before the loan to give the tests a fixed
        // reference.
        view.SetRotation(30);
        Render();
        ASSERT_TRUE(shown.CopyFrom(*view.frame));
        view.LendDisplay(display);
    }
    // Compares whole rows including any padding, and takes its size from shown, so the frame
    // passed in must have the same dimensions.
    bool Shows(const TDibImg& frame) const {
        return std::memcmp(frame.bits, shown.bits, std::size_t(shown.stride) * shown.height) == 0;
    }
    TEffView display;
    TDibImg shown;
};
} // namespace

TEST_F(TEffViewHeld, DrawsTheLentEffectWhileTheViewMakesItsNext) {
    // The display draws what the view drew, from its own copies.
    ASSERT_NE(display.currentRecord, nullptr);
    EXPECT_NE(display.currentRecord, view.currentRecord);
    display.RenderEffect(0, 0, display.frame.get(), 0, 0);
    EXPECT_TRUE(Shows(*display.frame));
    EXPECT_EQ(display.Source(), view.Source()) << "read in place until the view writes its own";
    // The view composes nothing meanwhile but notes the display state.
    EXPECT_EQ(view.Plane(0), nullptr);
    // Filled with a plain colour so that anything ComposeFrame drew would show. The scene changes
    // after it must still reach the record, although no pixel is written.
    DibBlit::Fill(*view.frame, 0, 0, kFrameW, kFrameH, RGB(1, 2, 3));
    view.scene->centred = 0;
    view.scene->centreMode = 2;
    view.ComposeFrame(view.frame.get());
    EXPECT_EQ(Pixel(*view.frame, 5, 5), (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(view.currentRecord->centred, 0);
    EXPECT_EQ(view.currentRecord->centreMode, 2);
    // A source written now is a new one: the display keeps what it shows.
    TDibImg* lentSource = display.Source();
    // The display still reads the old source in place, so the view must get a different bitmap to
    // write to instead of changing that one.
    EXPECT_NE(view.OwnSource(), lentSource);
    EXPECT_EQ(display.Source(), lentSource);
    // The next effect is the view's own.
    Begin(8, 6, false);
    EXPECT_NE(view.Plane(0), nullptr);
    // The view has begun a new effect, so taking the display back must not replace its 8-wide
    // planes with the lent 6-wide ones, which stay with the display.
    view.TakeBackDisplay(display);
    EXPECT_EQ(view.Plane(0)->width, 8);
    EXPECT_EQ(display.Plane(0)->width, 6) << "what was built stays";
}

TEST_F(TEffViewHeld, TheNextLoanCopiesIntoTheBitmapsTheLastOneGaveBack) {
    const std::uint8_t* lentFrameBits = display.frame->bits;
    TDibImg* lentSource = display.Source();
    // OwnSource makes the view move to a source of its own, which leaves the lent one read by the
    // display alone. Once the display is taken back, that bitmap is free for reuse.
    ASSERT_NE(view.OwnSource(), lentSource);
    view.TakeBackDisplay(display);
    EXPECT_EQ(display.frame, nullptr);
    EXPECT_EQ(display.Source(), nullptr);
    // What the view shows at the next loan is what that display gets, in
    // the memory the last one gave back.
    DibBlit::Fill(*view.frame, 0, 0, kFrameW, kFrameH, RGB(1, 2, 3));
    TEffView next(1, &opts, nullptr, ' ');
    view.LendDisplay(next);
    ASSERT_NE(next.frame, nullptr);
    // Same address as the first loan: the returned frame memory is used again, and the comparison
    // after it shows that its contents were refreshed from the view.
    EXPECT_EQ(next.frame->bits, lentFrameBits);
    EXPECT_EQ(std::memcmp(next.frame->bits, view.frame->bits, std::size_t(view.frame->ImageSize())), 0);
    // The source the view writes next is the one only the last display read.
    EXPECT_EQ(view.OwnSource(), lentSource);
    EXPECT_NE(next.Source(), lentSource);
}

// With no new effect begun, taking back returns the planes and the rotated tables to the view and
// leaves the display without them. Rendering over a blanked frame then gives the original image,
// so nothing was lost by the loan or by the display's own render.
TEST_F(TEffViewHeld, WhatItHoldsComesBackWhenNothingWasBuilt) {
    display.RenderEffect(0, 0, display.frame.get(), 0, 0);
    view.TakeBackDisplay(display);
    ASSERT_NE(view.Plane(0), nullptr);
    EXPECT_TRUE(view.RotatedTablesInUse());
    EXPECT_EQ(display.Plane(0), nullptr);
    DibBlit::Fill(*view.frame, 0, 0, kFrameW, kFrameH, RGB(1, 2, 3));
    Render();
    EXPECT_TRUE(Shows(*view.frame));
}
