// The kaleidoscope shapes on a real view: their size rules and layouts,
// randomisation, the Build frame they share (tables, pivots, lattice
// letters) and the geometry each leaves for the next effect.
#include "KaleidoTestEnv.h"

#include "engine/TOptBlock.h"
#include "platform/Random.h"
#include "shapes/kaleido/QuoAltTri.h"
#include "shapes/kaleido/QuoDiam.h"
#include "shapes/kaleido/QuoDiamPie.h"
#include "shapes/kaleido/QuoEquiTri.h"
#include "shapes/kaleido/QuoRect.h"
#include "shapes/kaleido/QuoRtTri.h"
#include "shapes/kaleido/QuoSqrBurst.h"
#include "shapes/kaleido/QuoSqrPie.h"
#include "shapes/kaleido/QuoTriStar12.h"
#include "shapes/kaleido/QuoTriStar8.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {

using kaleidotest::FoldOf;
using kaleidotest::KaleidoEnv;

// Shapes are made straight on the engine and its first view, without the controller. A test puts a
// record on the view with Pending, makes the shape, and reads the results from the record, which
// the view owns and the test holds as a plain pointer.
class KaleidoShape : public KaleidoEnv {
  protected:
    // Pending has to come first: the constructor works on the view's pending record and already
    // changes it, taking the split field from the block's split flag and the fit flag from the
    // engine.
    template <class Shape> std::unique_ptr<Shape> Make() {
        return std::make_unique<Shape>(engine.get(), view);
    }
    // A record that asks to be fitted to the source area on its first layout
    // (after the shape is made, which takes the flag from the engine).
    void AskFit(TQuoStr* record) { record->blockFlag = 1; }
    // A fresh engine has one centring request waiting. Unless it is cleared, the first layout
    // moves the cell to the middle of the output and the origin (20, 10) given by Pending is lost.
    void NoCentring() { engine->centreRequests[0] = 0; }
    void SetSource(int width, int height) {
        view->scene->sourceWidth = width;
        view->scene->sourceHeight = height;
    }
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(KaleidoShape, FittedTriangleTakesTheSourceHeight) {
    NoCentring();
    SetSource(1000, 300);
    Pending(10, 100, 0, 0);
    auto shape = Make<QuoEquiTri>();
    AskFit(shape->Record());
    shape->Layout();
    // The fit leaves a margin of 2: 300 - 2 = 298 for the height. The side follows from it, 298 x
    // 2 / sqrt(3) = 344.1, which gives 344.
    EXPECT_EQ(shape->Record()->block.Width(), 344);
    EXPECT_EQ(shape->Record()->triangleHeight, 298);
    EXPECT_EQ(shape->Record()->latticeLetter, 'e');
}

TEST_F(KaleidoShape, FittedTriangleWiderThanTheSourceIsCutAndMadeEven) {
    NoCentring();
    SetSource(401, 1000);
    Pending(10, 100, 0, 0);
    auto shape = Make<QuoEquiTri>();
    AskFit(shape->Record());
    shape->Layout();
    // A height of 998 would ask for a side of about 1152, more than the source is wide. The width
    // then decides: 401 - 2 = 399, made even to 398, and the height is worked out from that final
    // side.
    EXPECT_EQ(shape->Record()->block.Width(), 398);
    EXPECT_EQ(shape->Record()->triangleHeight, QuoEquiTri::HeightOf(398));
}

TEST_F(KaleidoShape, TriangleCornersAreBottomLeftApexBottomRight) {
    NoCentring();
    Pending(11, 100, 0, 1);
    auto shape = Make<QuoEquiTri>();
    shape->Layout();
    // With a side of 100 the height is 86.6, rounded to 87. The origin is the top left of the
    // bounding box, so the apex has y = 10 and the base y = 97.
    EXPECT_EQ(shape->Corner(0), (TPoint{20, 10 + 87}));
    EXPECT_EQ(shape->Corner(1), (TPoint{70, 10}));
    EXPECT_EQ(shape->Corner(2), (TPoint{120, 10 + 87}));
}

TEST_F(KaleidoShape, CentringRequestPlacesTheCellAtTheMiddleOnce) {
    ASSERT_EQ(engine->centreRequests[0], 1) << "raised when the settings were loaded";
    Pending(30, 40, 30, 0);
    auto shape = Make<QuoRect>();
    shape->Layout();
    TQuoStr* r = shape->Record();
    EXPECT_EQ(r->originX, (kOutputWidth - 40) / 2);
    EXPECT_EQ(r->originY, (kOutputHeight - 30) / 2);
    EXPECT_EQ(r->positionX, r->originX);
    EXPECT_EQ(r->offsetX, 0);
    EXPECT_EQ(engine->centreRequests[0], 0);
    // A second layout keeps the origin where it is.
    r->originX = 3;
    shape->Layout();
    EXPECT_EQ(r->originX, 3);
}

TEST_F(KaleidoShape, RectangleIsMadeEvenOnlyOnItsFirstLayout) {
    NoCentring();
    // 41 is made even to 40, and 7 is below the minimum, so it becomes 20.
    TQuoStr* r = Pending(30, 41, 7, 0);
    auto shape = Make<QuoRect>();
    shape->Layout();
    EXPECT_EQ(r->block.Width(), 40);
    EXPECT_EQ(r->block.Height(), 20);
    // The odd 401 now stays, which shows that evening belongs to the first layout, while the
    // minimum is applied again and raises 5 to 20.
    r->block.SetWidth(401);
    r->block.SetHeight(5);
    shape->Layout();
    EXPECT_EQ(r->block.Width(), 401);
    EXPECT_EQ(r->block.Height(), 20);
    EXPECT_EQ(r->latticeLetter, 'r');
}

TEST_F(KaleidoShape, AlternateAnglesKeepsOddSides) {
    NoCentring();
    TQuoStr* r = Pending(50, 401, 33, 1);
    auto shape = Make<QuoAltTri>();
    shape->Layout();
    EXPECT_EQ(r->block.Width(), 401);
    EXPECT_EQ(r->block.Height(), 33);
}

struct SquareCase {
    std::string name;
    std::int16_t code;
    int side;
    int expected;
    char letter;
};
class KaleidoSquareLayout : public KaleidoShape, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(KaleidoSquareLayout, SideIsAtLeast20AndEven) {
    NoCentring();
    const SquareCase& c = GetParam();
    // The height stays 0 because these shapes are given by one side. Split mode 2 is used
    // throughout, which is why the two stars expect the letter 'u'.
    TQuoStr* r = Pending(c.code, c.side, 0, 2);
    std::unique_ptr<TQuoObj> shape;
    switch (c.code) {
    case 20:
        shape = Make<QuoRtTri>();
        break;
    case 40:
        shape = Make<QuoDiam>();
        break;
    case 60:
        shape = Make<QuoSqrBurst>();
        break;
    case 70:
        shape = Make<QuoTriStar8>();
        break;
    case 77:
        shape = Make<QuoTriStar12>();
        break;
    case 80:
        shape = Make<QuoSqrPie>();
        break;
    default:
        shape = Make<QuoDiamPie>();
        break;
    }
    shape->Layout();
    EXPECT_EQ(r->block.Width(), c.expected);
    EXPECT_EQ(r->latticeLetter, c.letter);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, KaleidoSquareLayout,
    ::testing::Values(SquareCase{"rttri21", 20, 21, 20, 't'}, SquareCase{"diam5", 40, 5, 20, 'd'},
                      SquareCase{"burst101", 60, 101, 100, 'r'}, SquareCase{"star8_21", 70, 21, 20, 'u'},
                      SquareCase{"star12_5", 77, 5, 20, 'u'}, SquareCase{"sqrpie33", 80, 33, 32, 'r'},
                      SquareCase{"diampie64", 88, 64, 64, 'd'}),
    [](const ::testing::TestParamInfo<SquareCase>& info) { return info.param.name; });

TEST_F(KaleidoShape, FittedSquaresTakeTheSmallerSourceSide) {
    NoCentring();
    SetSource(300, 201);
    Pending(40, 50, 0, 1);
    auto shape = Make<QuoDiam>();
    AskFit(shape->Record());
    shape->Layout();
    // The smaller source side is 201; less the margin of 2 it is 199, and made even 198.
    EXPECT_EQ(shape->Record()->block.Width(), 198);
    // Fitting also centres the cell in the output.
    EXPECT_EQ(shape->Record()->originX, (160 - 198) / 2);
    EXPECT_EQ(shape->Record()->originY, (120 - 198) / 2);
    // Corner 0 is the left tip, half a side below the top: (-19, 60). Corner 3 is the bottom tip:
    // (80, 159). Negative coordinates are kept, since the cell is larger than the output.
    EXPECT_EQ(shape->Corner(0), (TPoint{-19, -39 + 99}));
    EXPECT_EQ(shape->Corner(3), (TPoint{-19 + 99, -39 + 198}));
}

TEST_F(KaleidoShape, StarLetterFollowsTheSplitMode) {
    NoCentring();
    for (int mode : {0, 1, 2, 3, 4, 9}) {
        TQuoStr* r = Pending(70, 40, 0, mode);
        auto shape = Make<QuoTriStar8>();
        shape->Layout();
        const char expected = mode == 2 ? 'u' : mode == 3 ? 'v' : mode == 4 ? 'w' : 't';
        EXPECT_EQ(r->latticeLetter, expected) << mode;
    }
}

// An origin for a 40 x 30 cell and the flag expected from it. After (0, 0) the cases come in pairs
// one pixel apart: the last accepted origin and the first refused one.
struct OutsideCase {
    int x, y;
    bool outside;
};
class KaleidoOutside : public KaleidoShape, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(KaleidoOutside, TooLittleOfTheCellInsideRaisesTheFlag) {
    NoCentring();
    TQuoStr* r = Pending(30, 40, 30, 0);
    r->originX = GetParam().x;
    r->originY = GetParam().y;
    auto shape = Make<QuoRect>();
    shape->Layout();
    EXPECT_EQ(shape->Outside(), GetParam().outside);
}

// On the left and top the limit lies past the edge: x = -20 still passes with half the cell
// hidden. On the right and bottom it comes before the edge: at x = 75 the cell ends at 115, inside
// the 160 wide output, and the flag is raised already.
INSTANTIATE_TEST_SUITE_P(Edges, KaleidoOutside,
                         ::testing::Values(OutsideCase{0, 0, false}, OutsideCase{-20, 0, false},
                                           OutsideCase{-21, 0, true}, OutsideCase{160 - 86, 0, false},
                                           OutsideCase{160 - 85, 0, true}, OutsideCase{0, -10, false},
                                           OutsideCase{0, -11, true}, OutsideCase{0, 120 - 44, false},
                                           OutsideCase{0, 120 - 43, true}));

// ---------------------------------------------------------------------------
// Pies

struct WedgeCase {
    std::string name;
    float wedge;
    int petals;
};
class KaleidoPieWedge : public KaleidoShape, public ::testing::WithParamInterface<WedgeCase> {};

TEST_P(KaleidoPieWedge, PetalsFillTheCircleExactly) {
    NoCentring();
    TQuoStr* r = Pending(80, 40, 0, 0);
    r->block.SetWedgeAngle(GetParam().wedge);
    auto shape = Make<QuoSqrPie>();
    shape->Layout();
    // A petal is two wedges, so the count is 180 divided by the wedge in degrees, held between 3
    // and 54. 2.5 radians are 143 degrees and would give 1.3 petals, so 3; two degrees would give
    // 90, so 54.
    EXPECT_EQ(shape->PetalCount(), GetParam().petals);
    // The wedge is written back from the whole count, so the petals close the circle without a
    // gap: 54 petals give 180 / 54 = 3.33 degrees, stored in radians.
    EXPECT_FLOAT_EQ(r->block.WedgeAngle(), (180.0f / float(GetParam().petals)) * 0.017453292f);
}

INSTANTIATE_TEST_SUITE_P(Wedges, KaleidoPieWedge,
                         ::testing::Values(WedgeCase{"sixty", 1.0471976f, 3}, WedgeCase{"wider", 2.5f, 3},
                                           WedgeCase{"two_degrees", 2.0f * 0.017453292f, 54},
                                           WedgeCase{"fifteen", 0.2617994f, 12},
                                           // Stored values that are no angle take the default 15 degrees.
                                           WedgeCase{"zero", 0.0f, 12}, WedgeCase{"negative", -0.5f, 12},
                                           WedgeCase{"nan", std::numeric_limits<float>::quiet_NaN(), 12},
                                           WedgeCase{"infinite", std::numeric_limits<float>::infinity(), 12},
                                           WedgeCase{"tiny", 1e-30f, 54}),
                         [](const ::testing::TestParamInfo<WedgeCase>& info) { return info.param.name; });

TEST_F(KaleidoShape, PieStartAngleIsLimitedAndSidesFollowIt) {
    NoCentring();
    TQuoStr* r = Pending(80, 100, 0, 0);
    // The block holds the start in hundredths of a degree, the record in degrees. 40000 is cut to
    // the last value below a full turn, 35999, and not wrapped round to 4000.
    r->block.SetStartAngle(40000);
    auto shape = Make<QuoSqrPie>();
    shape->Layout();
    EXPECT_EQ(r->block.StartAngle(), 35999);
    EXPECT_FLOAT_EQ(r->pieStartAngle, 359.99f);
    r->block.SetStartAngle(0);
    r->block.SetWedgeAngle(3.1415927f / 4);
    shape->Layout();
    EXPECT_EQ(shape->Centre(), (TPoint{70, 60}));
    EXPECT_EQ(shape->Radius(), 50);
    EXPECT_EQ(shape->FirstSideEnd(), (TPoint{120, 60}));
    // Angles run from the right against the clock, and y grows downwards: at 45 degrees the side
    // of 50 ends 35.4 to the right of the centre and 35.4 above it, which gives 35.
    EXPECT_EQ(shape->SecondSideEnd(), (TPoint{70 + 35, 60 - 35}));
}

TEST_F(KaleidoShape, DiamondPieHasTheDiamondsCornersAndShorterSides) {
    NoCentring();
    TQuoStr* r = Pending(88, 100, 0, 0);
    auto shape = Make<QuoDiamPie>();
    shape->Layout();
    // The radius is the distance from the centre to the diamond's edge, 50 / sqrt(2) = 35.4. The
    // tips themselves stay half a side away, as in QuoDiam.
    EXPECT_EQ(shape->Radius(), 35);
    EXPECT_EQ(shape->Corner(0), (TPoint{20, 60}));
    EXPECT_EQ(shape->Corner(1), (TPoint{70, 10}));
    EXPECT_EQ(r->latticeLetter, 'd');
}

TEST_F(KaleidoShape, RandomPiesHaveFourToTwentyPetals) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SeedRandom(seed);
        TQuoStr* r = Pending(80, 40, 0, 0);
        auto shape = Make<QuoSqrPie>();
        shape->Randomize();
        ASSERT_GE(shape->PetalCount(), 4);
        ASSERT_LE(shape->PetalCount(), 20);
        ASSERT_LE(r->block.StartAngle(), 35999);
        // The start is a quarter turn, a whole degree, or one of those
        // turned back by one wedge.
        const double start = r->block.StartAngle() / 100.0;
        const double wedge = 180.0 / shape->PetalCount();
        // Adding the wedge undoes a turn back. With 7 petals the wedge is 25.714 degrees: a start
        // of 90 turned back is kept as about 64.29, and adding the wedge gives about 90 again.
        // fmod covers starts that went below 0 and were wrapped round by 360.
        const double back = std::fmod(start + wedge, 360.0);
        // Hundredths cannot hold a wedge such as 25.714 exactly, so up to 0.01 may be lost; 0.011
        // allows for that and little more.
        const bool whole = std::fabs(start - std::round(start)) < 0.011;
        const bool turnedBack = std::fabs(back - std::round(back)) < 0.011;
        EXPECT_TRUE(whole || turnedBack) << start << " with " << shape->PetalCount() << " petals";
    }
}

// ---------------------------------------------------------------------------
// Randomize

TEST_F(KaleidoShape, RandomTrianglesKeepASplitAndTakeTheTriangleHeight) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SeedRandom(seed);
        TQuoStr* r = Pending(11, 40, 0, 1);
        auto shape = Make<QuoEquiTri>();
        shape->Randomize();
        ASSERT_TRUE(r->block.SplitMode() == 1 || r->block.SplitMode() == 2);
        EXPECT_EQ(r->triangleHeight, QuoEquiTri::HeightOf(r->block.Width()));
        EXPECT_EQ(r->positionX, r->originX);
        EXPECT_EQ(r->offsetX, 0);
    }
    SeedRandom(5);
    TQuoStr* r = Pending(10, 40, 0, 0);
    auto shape = Make<QuoEquiTri>();
    shape->Randomize();
    EXPECT_EQ(r->block.SplitMode(), 0) << "an unsplit effect stays unsplit";
}

TEST_F(KaleidoShape, RandomRectanglesDrawEverySplitMode) {
    std::set<int> modes;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SeedRandom(seed);
        TQuoStr* r = Pending(33, 40, 30, 1);
        auto shape = Make<QuoRect>();
        shape->Randomize();
        modes.insert(r->block.SplitMode());
        EXPECT_GE(r->block.Width(), 20);
        EXPECT_GE(r->block.Height(), 20);
    }
    EXPECT_EQ(modes, (std::set<int>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------
// Build

// Every code with each of its split modes, built on the view: the tables
// are those the fold gives, the pivots and letters those the shape sets.
struct BuildCase {
    std::string name;
    std::int16_t code;
    int width, height, splitMode;
    // Width expected of the view's base tables. With the split field set, a triangle of side 40
    // needs 60, a side and a half; the other shapes need their own width.
    int planeWidth;
    int pivot;
    char letter;
};

// The fill takes this rule as an argument. It has to agree with what the shape passes in its own
// Build, since the expected tables are made with it.
bool SkipsNegative(std::int16_t code) {
    return code == 50 || code == 60 || code == 70 || code == 77;
}

class KaleidoBuild : public KaleidoShape, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(KaleidoBuild, TablesHoldTheFoldOfEverySample) {
    NoCentring();
    const BuildCase& c = GetParam();
    for (int antialias = 0; antialias <= 2; ++antialias) {
        TQuoStr* r = Pending(c.code, c.width, c.height, c.splitMode);
        r->split = 1;
        auto shape = kaleidotest::MakeKaleidoShape(c.code, engine.get(), view);
        shape->Layout();
        shape->Build(view->frame.get(), true, std::uint8_t(antialias));
        // Build hands the record from the pending place to the current one. It is the same object,
        // so r stays valid for FoldOf below.
        ASSERT_EQ(view->currentRecord, r);
        EXPECT_EQ(r->centrePoint, c.pivot);
        EXPECT_EQ(r->rotationPivot, c.pivot);
        EXPECT_EQ(view->scene->latticeLetter, c.letter);
        const MappingTables& tables = view->BaseTables();
        ASSERT_EQ(tables.Width(), c.planeWidth);
        ASSERT_EQ(tables.SubTableCount(), antialias);

        // The same fold through the same frame, into tables of our own.
        MappingTables expected;
        ASSERT_TRUE(expected.Allocate(tables.Width(), tables.Height(), antialias));
        const TOptBlock& opts = *engine->optBlock;
        // Fold, sample offsets and sample count are those of the shape; the last argument is the
        // number of row bands, here a single loop. FoldOf reads the record, so it must come after
        // Layout has settled width, triangle height and wedge.
        QuoTableFill::Fill(expected, opts.subPixelX.data(), opts.subPixelY.data(),
                           QuoTableFill::SampleCount(antialias, antialias >= 2), SkipsNegative(c.code),
                           FoldOf(*r), 1);
        // Row bands of every size give the tables of the one loop.
        for (int bands : {0, 3, 7}) {
            MappingTables banded;
            ASSERT_TRUE(banded.Allocate(tables.Width(), tables.Height(), antialias));
            QuoTableFill::Fill(banded, opts.subPixelX.data(), opts.subPixelY.data(),
                               QuoTableFill::SampleCount(antialias, antialias >= 2), SkipsNegative(c.code),
                               FoldOf(*r), bands);
            const std::int64_t pixels = tables.PixelCount();
            const MappingTables* const results[2] = {&tables, &banded};
            for (const MappingTables* t : results) {
                // Compared exactly, since the same arithmetic on the same samples must give the
                // same floats however the rows are shared out. There are two floats per pixel here
                // and eight values per pixel in a sub table.
                EXPECT_TRUE(std::equal(t->Coords(), t->Coords() + 2 * pixels, expected.Coords())) << bands;
                if (antialias >= 1) {
                    EXPECT_TRUE(std::equal(t->SubA(), t->SubA() + 8 * pixels, expected.SubA())) << bands;
                }
                if (antialias >= 2) {
                    EXPECT_TRUE(std::equal(t->SubB(), t->SubB() + 8 * pixels, expected.SubB())) << bands;
                }
            }
        }
        view->ClearPendingRecord();
    }
}

// The pivot can change with the split mode inside one code: code 60 has 3, 0 and 1 for modes 0, 1
// and 3. A new code needs its values here and its fold in FoldOf.
INSTANTIATE_TEST_SUITE_P(Codes, KaleidoBuild,
                         ::testing::Values(BuildCase{"equi_plain", 10, 40, 0, 0, 60, 9, 'e'},
                                           BuildCase{"equi_left", 11, 40, 0, 1, 60, 9, 'e'},
                                           BuildCase{"equi_right", 11, 40, 0, 2, 60, 9, 'e'},
                                           BuildCase{"rttri_plain", 20, 30, 0, 0, 30, 2, 't'},
                                           BuildCase{"rttri_split", 21, 30, 0, 1, 30, 0, 't'},
                                           BuildCase{"rect_plain", 30, 30, 24, 0, 30, 0, 'r'},
                                           BuildCase{"rect_split3", 33, 30, 24, 3, 30, 0, 'r'},
                                           BuildCase{"diam_plain", 40, 30, 0, 0, 30, 0, 'd'},
                                           BuildCase{"diam_split1", 44, 30, 0, 1, 30, 8, 'd'},
                                           BuildCase{"diam_split4", 44, 30, 0, 4, 30, 7, 'd'},
                                           BuildCase{"alt_split1", 50, 30, 24, 1, 30, 1, 'r'},
                                           BuildCase{"alt_split4", 50, 30, 24, 4, 30, 1, 'r'},
                                           BuildCase{"burst_split1", 60, 30, 0, 1, 30, 0, 'r'},
                                           BuildCase{"burst_split3", 60, 30, 0, 3, 30, 1, 'r'},
                                           BuildCase{"burst_split0", 60, 30, 0, 0, 30, 3, 'r'},
                                           BuildCase{"star8_split0", 70, 30, 0, 0, 30, 2, 't'},
                                           BuildCase{"star8_split3", 70, 30, 0, 3, 30, 0, 'v'},
                                           BuildCase{"star12_split2", 77, 30, 0, 2, 30, 2, 'u'},
                                           BuildCase{"sqrpie", 80, 30, 0, 0, 30, 4, 'r'},
                                           BuildCase{"diampie", 88, 30, 0, 0, 30, 4, 'd'}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

TEST_F(KaleidoShape, DefaultPivotsAreSetOnlyForRecordsNotYetLaidOut) {
    NoCentring();
    TQuoStr* r = Pending(11, 40, 0, 1);
    // Marked as laid out before, so the 5 counts as the record's own choice and the triangle's
    // default of 9 must not replace it.
    r->laidOut = 1;
    r->centrePoint = r->rotationPivot = 5;
    auto tri = Make<QuoEquiTri>();
    tri->Layout();
    tri->Build(view->frame.get(), true, 0);
    EXPECT_EQ(r->centrePoint, 5);
    EXPECT_EQ(r->rotationPivot, 5);
    view->ClearPendingRecord();

    // The diamond takes its split mode's pivot on every build, as a library
    // effect rebuilt does.
    r = Pending(44, 40, 0, 3);
    r->laidOut = 1;
    r->centrePoint = r->rotationPivot = 5;
    auto diamond = Make<QuoDiam>();
    diamond->Layout();
    diamond->Build(view->frame.get(), true, 0);
    EXPECT_EQ(r->centrePoint, 8);
    EXPECT_EQ(r->rotationPivot, 8);
}

TEST_F(KaleidoShape, UnsplitTriangleCellIsOneSideWide) {
    NoCentring();
    TQuoStr* r = Pending(10, 40, 0, 0);
    // The flag has to be cleared before the shape is made, because the constructor copies it into
    // the record's split field. With the flag set the cell would be 60 wide instead of 40.
    r->block.SetSplitFlag(0);
    auto shape = Make<QuoEquiTri>();
    EXPECT_EQ(r->split, 0);
    shape->Layout();
    shape->Build(view->frame.get(), true, 0);
    EXPECT_EQ(view->BaseTables().Width(), 40);
    EXPECT_EQ(view->BaseTables().Height(), QuoEquiTri::HeightOf(40));
}

TEST_F(KaleidoShape, TriangleBuiltWithoutALayoutTakesItsHeightFromTheSide) {
    Pending(10, 40, 0, 0);
    auto shape = Make<QuoEquiTri>();
    // In the other tests triangleHeight is left by Layout or Randomize. Neither has run here, so
    // Build has to find the height itself, 40 x 0.866 = 34.6 before rounding.
    shape->Build(view->frame.get(), true, 0);
    EXPECT_EQ(view->BaseTables().Height(), QuoEquiTri::HeightOf(40));
}

TEST_F(KaleidoShape, DirectModeBuildsNothing) {
    Pending(30, 40, 30, 0);
    auto shape = Make<QuoRect>();
    shape->Layout();
    shape->Build(view->frame.get(), false, 0);
    EXPECT_EQ(view->currentRecord, nullptr);
    EXPECT_EQ(view->PendingRecord(), shape->Record());
}

// ---------------------------------------------------------------------------
// Geometry for the next effect

TEST_F(KaleidoShape, CommittedBuildBecomesTheNextStart) {
    NoCentring();
    TQuoStr* r = Pending(33, 48, 36, 2);
    // Changed on the record, not in its block. The saved block must still say 11, so committing
    // has to copy the origin into the block before it is stored.
    r->originX = r->positionX = 11;
    auto shape = Make<QuoRect>();
    shape->Layout();
    shape->Build(view->frame.get(), true, 0);
    TQuoParams saved;
    saved.Load(engine->optBlock->savedQuoParams.data());
    EXPECT_EQ(saved, r->block);
    EXPECT_EQ(saved.Width(), 48);
    EXPECT_EQ(saved.OriginX(), 11);
    EXPECT_EQ(r->startPositionX, r->positionX);
    EXPECT_EQ(r->startOffsetY, r->offsetY);
}

struct KeepCase {
    std::string name;
    bool stored, fitted, temporary;
};
class KaleidoKeepsSavedGeometry : public KaleidoShape, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KaleidoKeepsSavedGeometry, NeitherBuildNorDeletionOverwritesIt) {
    NoCentring();
    const auto before = engine->optBlock->savedQuoParams;
    // The new view becomes the current one and does not share the frame SetUp made, so view is
    // read again and given a frame of its own.
    if (GetParam().temporary) engine->AddView('t', false, 0);
    view = engine->currentView;
    view->frame = std::make_unique<BrvImgUt::TDibImg>();
    ASSERT_TRUE(view->frame->Create(kOutputWidth, kOutputHeight, 0, 0));
    TQuoStr* r = Pending(33, 48, 36, 2);
    r->stored = GetParam().stored;
    auto shape = Make<QuoRect>();
    // Set after Make, because the constructor would overwrite it with the engine's flag.
    if (GetParam().fitted) r->blockFlag = 1;
    shape->Layout();
    shape->Build(view->frame.get(), true, 0);
    // A shape saves its geometry when it is committed and also when it is deleted, so both paths
    // have to run before the comparison.
    shape.reset();
    EXPECT_EQ(engine->optBlock->savedQuoParams, before);
}

INSTANTIATE_TEST_SUITE_P(Records, KaleidoKeepsSavedGeometry,
                         ::testing::Values(KeepCase{"library", true, false, false},
                                           KeepCase{"fitted", false, true, false},
                                           KeepCase{"temporary_view", false, false, true}),
                         [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

TEST_F(KaleidoShape, DeletedShapeLeavesItsGeometryWithoutABuild) {
    NoCentring();
    TQuoStr* r = Pending(40, 52, 0, 1);
    // Position, offset and origin are set on the record and not in its block, and no Build
    // follows, so the destructor has to gather them. The side of 52 is even and above the minimum,
    // so the layout leaves it alone.
    r->positionX = 31;
    r->offsetX = 4;
    r->originX = 27;
    auto shape = Make<QuoDiam>();
    shape->Layout();
    shape.reset();
    TQuoParams saved;
    saved.Load(engine->optBlock->savedQuoParams.data());
    EXPECT_EQ(saved.Width(), 52);
    EXPECT_EQ(saved.PositionX(), 31);
    EXPECT_EQ(saved.OffsetX(), 4);
    EXPECT_EQ(saved.OriginX(), 27);
}

TEST_F(KaleidoShape, NewShapeTakesTheSplitFlagAndTheScriptFit) {
    TQuoStr* r = Pending(33, 40, 30, 1);
    r->block.SetSplitFlag(0);
    engine->fitNewEffects = 1;
    auto shape = Make<QuoRect>();
    EXPECT_EQ(r->split, 0);
    EXPECT_EQ(r->blockFlag, 1);
    // A record already laid out and built keeps its own.
    shape.reset();
    // The shape is deleted before this, because its destructor still works with the record; the
    // pending record may go after that.
    view->ClearPendingRecord();
    r = Pending(33, 40, 30, 1);
    r->block.SetSplitFlag(0);
    r->laidOut = r->built = 1;
    r->split = 1;
    r->blockFlag = 0;
    auto second = Make<QuoRect>();
    EXPECT_EQ(r->split, 1);
    EXPECT_EQ(r->blockFlag, 0);
}

} // namespace
