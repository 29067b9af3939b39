// Every kaleidoscope code started and built through the controller over a
// generated picture, and the frames it renders: every pixel written, the
// tile repeated and mirrored, the cell showing the fold of its shape; and
// what the driver does with unknown codes, huge stored cells and overlays.
#include "KaleidoTestEnv.h"

#include "engine/TOptBlock.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using BrvImgUt::TDibImg;
using kaleidotest::FoldOf;
using kaleidotest::KaleidoEnv;
using kaleidotest::PaintGradient;

// The plain codes 10, 20, 30 and 40 start with split mode 0, the others with 1. A code added here
// runs through all the parameterized tests of KaleidoDriverCodes.
constexpr std::int16_t kCodes[] = {10, 11, 20, 21, 30, 33, 40, 44, 50, 60, 70, 77, 80, 88};

// Compares the three colour bytes and nothing else. The coordinates are not checked, so callers
// keep them inside both pictures.
bool SamePixel(const TDibImg& a, int ax, int ay, const TDibImg& b, int bx, int by) {
    const std::uint8_t* p = a.PixelAt(ax, ay);
    const std::uint8_t* q = b.PixelAt(bx, by);
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// True when columns (vertical = true) or rows mirror about some line of the
// frame with at least `reach` pixels on both sides.
bool HasMirrorAxis(const TDibImg& f, bool vertical, int reach) {
    const int length = vertical ? f.width : f.height;
    const int across = vertical ? f.height : f.width;
    // An axis lies between pixels axis - 1 and axis, not on a pixel. With a length of 160 and a
    // reach of 40, the axes 40 to 120 are tried; if twice the reach exceeds the length, the result
    // is false.
    for (int axis = reach; axis + reach <= length; ++axis) {
        bool mirrored = true;
        // Pairs are compared outwards from the axis until the nearer frame edge is reached, so the
        // shorter side decides how far the mirror is checked.
        for (int k = 0; mirrored && axis + k < length && axis - 1 - k >= 0; ++k) {
            for (int t = 0; mirrored && t < across; ++t) {
                mirrored = vertical ? SamePixel(f, axis + k, t, f, axis - 1 - k, t)
                                    : SamePixel(f, t, axis + k, f, t, axis - 1 - k);
            }
        }
        if (mirrored) return true;
    }
    return false;
}

// Of the tested codes, 20, 21, 30, 33, 40 and 44 fall in this range; the cell test allows them no
// colour difference at all.
bool WholePixelFold(std::int16_t code) {
    return code >= 20 && code <= 44;
}

class KaleidoDriver : public KaleidoEnv {
  protected:
    void SetUp() override {
        KaleidoEnv::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be tested here before the engine is used.
        if (HasFatalFailure()) return;
        ctl = std::make_unique<TEffCtl>(engine.get());
        StoreSavedCell();
    }

    // Starts and builds code; the record the scene then shows.
    TQuoStr* StartAndBuild(std::int16_t code, bool randomize) {
        // Starting lays out a pending record and building turns it into the current one. The
        // result is null when there is no current record or it is of another type, so callers
        // check it first.
        ctl->StartKaleidoscope(code, randomize);
        ctl->BuildKaleidoscope();
        return dynamic_cast<TQuoStr*>(view->currentRecord);
    }

    int UnwrittenPixels() const { return kaleidotest::UnwrittenPixels(*view->frame); }
};

class KaleidoDriverCodes : public KaleidoDriver, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(KaleidoDriverCodes, StartedEffectLeavesNoShapeAndNoPendingRecord) {
    const std::int16_t code = GetParam();
    ctl->StartKaleidoscope(code, false);
    ASSERT_NE(ctl->quoShape, nullptr);
    EXPECT_EQ(ctl->familyIndex, TEffCtl::kKaleidoscope);
    // The pointer is kept across the build: the same record must become the current one, and that
    // is asserted before its block is read again.
    auto* pending = dynamic_cast<TQuoStr*>(view->PendingRecord());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->type, code);
    const bool plain = code == 10 || code == 20 || code == 30 || code == 40;
    EXPECT_EQ(pending->block.SplitMode(), plain ? 0 : 1);
    EXPECT_EQ(pending->antialiasLevel, engine->optBlock->qexOpts[QexOptsLayout::kKaleidoAntialias]);
    ctl->BuildKaleidoscope();
    EXPECT_EQ(ctl->quoShape, nullptr);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    ASSERT_EQ(view->currentRecord, pending);
    EXPECT_EQ(view->scene->frameShown, 1);
    // The built geometry is where the next kaleidoscope starts.
    TQuoParams saved;
    // The saved bytes are loaded into a parameter block so that the comparison is between
    // geometries, not raw storage.
    saved.Load(engine->optBlock->savedQuoParams.data());
    EXPECT_EQ(saved, pending->block);
}

TEST_P(KaleidoDriverCodes, FrameIsWrittenEverywhere) {
    for (bool split : {true, false}) {
        for (int antialias = 0; antialias <= 2; ++antialias) {
            engine->optBlock->qexOpts[QexOptsLayout::kKaleidoAntialias] = std::uint8_t(antialias);
            // The split is changed in the saved block, so it has to be written before the start
            // that picks it up.
            engine->optBlock->savedQuoParams[30] = split ? 1 : 0;
            // The frame still holds the previous pass's rendering, so the source picture is
            // painted again before each build.
            PaintGradient(*view->frame);
            ASSERT_NE(StartAndBuild(GetParam(), false), nullptr);
            RenderIntoBlankFrame();
            EXPECT_EQ(UnwrittenPixels(), 0) << "split " << split << ", antialias " << antialias;
        }
    }
}

TEST_P(KaleidoDriverCodes, TiledFrameRepeatsAndMirrorsTheCell) {
    TQuoStr* r = StartAndBuild(GetParam(), false);
    ASSERT_NE(r, nullptr);
    // The mirrored neighbours checked below exist only for a split cell, so an unsplit record
    // would make the rest meaningless.
    ASSERT_EQ(r->split, 1);
    const TScene& s = *view->scene;
    const TDibImg& f = *view->frame;
    // The tile repeats across the whole frame.
    for (int y = 0; y < f.height; ++y) {
        // Comparing each pixel with the one a tile further on is enough, since the equalities
        // chain across the frame. The bound keeps the second pixel inside; a tile as wide as the
        // frame would leave nothing to compare.
        for (int x = 0; x + s.tileWidth < f.width; ++x)
            ASSERT_TRUE(SamePixel(f, x, y, f, x + s.tileWidth, y)) << x << ", " << y;
    }
    for (int y = 0; y + s.tileHeight < f.height; ++y) {
        for (int x = 0; x < f.width; ++x)
            ASSERT_TRUE(SamePixel(f, x, y, f, x, y + s.tileHeight)) << x << ", " << y;
    }
    // Neighbouring planes mirror each other top to bottom; left to right
    // too, except on the triangle lattice, whose neighbours are turned.
    EXPECT_TRUE(HasMirrorAxis(f, false, s.planeHeight / 2));
    if (s.latticeLetter != 'e') {
        EXPECT_TRUE(HasMirrorAxis(f, true, s.planeWidth / 2));
    }
}

TEST_P(KaleidoDriverCodes, CellShowsThePictureThroughItsFold) {
    TQuoStr* r = StartAndBuild(GetParam(), false);
    ASSERT_NE(r, nullptr);
    const TDibImg& plane = *view->Plane(0);
    // A fold leaves the points it folds to in place, so the cell can be checked against itself:
    // the pixel at (j, i) must look like the pixel at its folded position, and the source picture
    // is not needed.
    const auto fold = FoldOf(*r);
    int checked = 0;
    for (int i = 0; i < plane.height; ++i) {
        for (int j = 0; j < plane.width; ++j) {
            const QuoPointF p = fold(j, i, 0, 0);
            const int X = int(std::lround(p.x)), Y = int(std::lround(p.y));
            // A folded point may round to a position beside the plane, where there is no pixel to
            // read. Such points are skipped, and the count after the loops makes sure that more
            // than half of the plane was compared.
            if (X < 0 || Y < 0 || X >= plane.width || Y >= plane.height) continue;
            ++checked;
            const std::uint8_t* a = plane.PixelAt(j, i);
            const std::uint8_t* b = plane.PixelAt(X, Y);
            // A whole-pixel fold shows exactly the pixel it folds to; the
            // others a point less than a pixel from it on a smooth picture.
            const int tolerance = WholePixelFold(r->type) ? 0 : 6;
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(int(a[c]) - int(b[c])), tolerance) << "pixel " << j << ", " << i;
        }
    }
    EXPECT_GT(checked, plane.width * plane.height / 2);
}

TEST_P(KaleidoDriverCodes, RandomEffectsBuildAndFillTheFrame) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        // Seeding before each start makes the random cell repeatable, so a failure can be
        // reproduced from the seed in the message.
        SeedRandom(seed);
        PaintGradient(*view->frame);
        TQuoStr* r = StartAndBuild(GetParam(), true);
        ASSERT_NE(r, nullptr);
        RenderIntoBlankFrame();
        EXPECT_EQ(UnwrittenPixels(), 0) << "seed " << seed;
    }
}

TEST_P(KaleidoDriverCodes, StoredCellFarBeyondTheOutputIsRefused) {
    // A normal build comes first, so that a plane exists and the missing plane further down is the
    // result of the refusal.
    ASSERT_NE(StartAndBuild(GetParam(), false), nullptr);
    ASSERT_NE(view->Plane(0), nullptr);
    TDibImg before;
    ASSERT_TRUE(before.CopyFrom(*view->frame));
    TQuoParams huge;
    huge.Load(engine->optBlock->savedQuoParams.data());
    // Only the size is changed; the rest comes from a cell that has just been built. 30000 x 30000
    // is 900 million pixels, far more than the output needs.
    huge.SetWidth(30000);
    huge.SetHeight(30000);
    huge.Store(engine->optBlock->savedQuoParams.data());
    // The shapes' size rules keep such a side; the view will not make it.
    ctl->StartKaleidoscope(GetParam(), false);
    // The refusal must still clean up: the shape and the pending record are gone, as after a
    // successful build, and the frame keeps its bytes.
    ctl->BuildKaleidoscope();
    EXPECT_EQ(view->Plane(0), nullptr);
    EXPECT_EQ(ctl->quoShape, nullptr);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    EXPECT_EQ(std::memcmp(before.bits, view->frame->bits, std::size_t(before.ImageSize())), 0)
        << "nothing is rendered";
    // The next effect starts normally.
    huge.SetWidth(40);
    // 40 x 30 is an ordinary cell, and the rest of the block is unchanged, so a failure now would
    // mean that the refused build left something behind.
    huge.SetHeight(30);
    huge.Store(engine->optBlock->savedQuoParams.data());
    ASSERT_NE(StartAndBuild(GetParam(), false), nullptr);
    EXPECT_NE(view->Plane(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codes, KaleidoDriverCodes, ::testing::ValuesIn(kCodes));

TEST_F(KaleidoDriver, UnknownCodesStartNothing) {
    // The values include a neighbour of a known code, 12 after 11, and a known code with its sign
    // turned. Building after such a start must do nothing.
    for (std::int16_t code : {12, 99, 0, -10}) {
        ctl->StartKaleidoscope(code, false);
        EXPECT_EQ(ctl->quoShape, nullptr) << code;
        ctl->BuildKaleidoscope();
        EXPECT_EQ(view->currentRecord, nullptr) << code;
    }
}

TEST_F(KaleidoDriver, RebuildingAStoredRecordGivesTheSameTables) {
    TQuoStr* r = StartAndBuild(77, false);
    ASSERT_NE(r, nullptr);
    const MappingTables& tables = view->BaseTables();
    // The coordinates, two floats per pixel, are copied because the rebuild may write its result
    // into the same tables.
    const std::vector<float> first(tables.Coords(), tables.Coords() + 2 * tables.PixelCount());
    ctl->ReapplyEffect(view->scene->currentIndex, 0);
    ASSERT_EQ(view->currentRecord, r);
    const MappingTables& again = view->BaseTables();
    // The size is asserted first because std::equal is given no end for the second range and would
    // read past shorter tables. The values must match exactly, without a tolerance.
    ASSERT_EQ(std::size_t(2 * again.PixelCount()), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), again.Coords()));
}

// ---------------------------------------------------------------------------
// Overlays

struct ColorCount {
    int yellow = 0, green = 0, red = 0, blue = 0, grey = 0;
};

ColorCount CountColors(const TDibImg& picture) {
    ColorCount n;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.PixelAt(x, y);
            const int b = p[0], g = p[1], r = p[2];
            // Bytes are in blue, green, red order, and each comparison adds 0 or 1. Only exact
            // colours count, so a blended pixel adds to none of the totals.
            n.yellow += r == 255 && g == 255 && b == 0;
            n.green += r == 0 && g == 255 && b == 0;
            n.red += r == 255 && g == 0 && b == 0;
            n.blue += r == 0 && g == 0 && b == 255;
            n.grey += r == 192 && g == 192 && b == 192;
        }
    }
    return n;
}

struct OverlayCase {
    std::int16_t code;
    int splitMode;
    // Whether each colour must appear; false means that it must be absent, not that it is ignored.
    bool red, green, blue;
};

class KaleidoOverlay : public KaleidoDriver, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(KaleidoOverlay, DrawsTheCellInItsColors) {
    const OverlayCase& c = GetParam();
    // The split mode is set both in the saved block and in the engine, so that the two agree when
    // the effect starts.
    engine->optBlock->savedQuoParams[10] = std::uint8_t(c.splitMode);
    engine->quoSplitMode = std::int16_t(c.splitMode);
    // Asks for the cell to be centred, which keeps it inside the window; the overlay test further
    // down clears this request to get the opposite.
    engine->centreRequests[0] = 1;
    ctl->StartKaleidoscope(c.code, false);
    ASSERT_NE(ctl->quoShape, nullptr);
    ASSERT_FALSE(ctl->quoShape->Outside());
    TDibImg canvas;
    ASSERT_TRUE(canvas.Create(kOutputWidth, kOutputHeight, 0, 0));
    {
        // The painter's scope ends before the canvas is counted, so its drawing is finished by
        // then.
        BrvImgUt::DibPainter painter(canvas);
        ctl->quoShape->DrawOverlay(painter);
    }
    const ColorCount n = CountColors(canvas);
    // Yellow is required in every case. The plain codes 10, 20, 30 and 40 show no red, green or
    // blue, and blue is expected only from 80 and 88.
    EXPECT_GT(n.yellow, 0);
    EXPECT_EQ(n.red > 0, c.red);
    EXPECT_EQ(n.green > 0, c.green);
    EXPECT_EQ(n.blue > 0, c.blue);
    EXPECT_EQ(n.grey > 0, c.code == 80 || c.code == 88) << "only the pies have labels";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, KaleidoOverlay,
    ::testing::Values(OverlayCase{10, 0, false, false, false}, OverlayCase{11, 1, true, true, false},
                      OverlayCase{11, 2, true, true, false}, OverlayCase{20, 0, false, false, false},
                      OverlayCase{21, 2, true, true, false}, OverlayCase{30, 0, false, false, false},
                      OverlayCase{33, 3, true, true, false}, OverlayCase{33, 4, true, true, false},
                      OverlayCase{40, 0, false, false, false}, OverlayCase{44, 2, true, true, false},
                      OverlayCase{50, 1, true, true, false}, OverlayCase{50, 3, true, true, false},
                      OverlayCase{60, 2, true, true, false}, OverlayCase{70, 1, true, true, false},
                      OverlayCase{77, 4, true, true, false}, OverlayCase{80, 0, true, true, true},
                      OverlayCase{88, 0, true, true, true}));

TEST_F(KaleidoDriver, OverlayOfACellOutsideTheWindowShowsTheNote) {
    // With centring requested, the far origin set next could be replaced by one inside the window.
    engine->centreRequests[0] = 0;
    // The origin is stored low byte first: 0x10 + 0x27 x 256 = 16 + 9984 = 10000.
    engine->optBlock->savedQuoParams[2] = 0x10; // origin x 10000
    engine->optBlock->savedQuoParams[3] = 0x27;
    ctl->StartKaleidoscope(44, false);
    ASSERT_NE(ctl->quoShape, nullptr);
    ASSERT_TRUE(ctl->quoShape->Outside());
    TDibImg canvas;
    ASSERT_TRUE(canvas.Create(kOutputWidth, kOutputHeight, 0, 0));
    {
        BrvImgUt::DibPainter painter(canvas);
        ctl->quoShape->DrawOverlay(painter);
    }
    // Code 44 draws no grey for its cell, as the overlay cases above show, so grey pixels here can
    // only come from the note.
    EXPECT_GT(CountColors(canvas).grey, 0);
    EXPECT_EQ(ctl->quoShape->NoticePoint().x, kOutputWidth / 2);
}

} // namespace
