// The mirror shapes' own operations: polygons entered and closed, mirror
// lines and the distortion constants with their repairs, patterns loaded
// into the record, the boxes' layouts, randomising, the geometry a shape
// leaves behind and its overlay.
#include "MirrorTestEnv.h"

#include "data/TCfgRec.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"
#include "platform/UiStyle.h"

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

using mirrortest::MirrorEnv;

// The tests share one rhythm: PendingMirror hands a record to the view, which owns it, then
// MakeShape builds a shape that works on that record. The raw pointer kept in each test is how the
// asserts look behind the shape.
class MirrorShape : public MirrorEnv {
  protected:
    // Ends a shape's life without leaving its geometry behind.
    static void Forget(std::unique_ptr<TMirObj>& shape) { shape.reset(); }
};

// ---------------------------------------------------------------------------
// Polygons

TEST_F(MirrorShape, VerticesSnapShutNearTheFirstOne) {
    // The box sits at the origin and is 100 pixels each way, so a screen coordinate divided by 100
    // is its normalised value: x 60 gives 0.6.
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    shape->StartPolygon();
    shape->AddVertex(10, 10);
    shape->AddVertex(60, 10);
    shape->AddVertex(60, 60);
    EXPECT_EQ(record->polygonOpen, 1);
    // Two pixels off the first vertex in each direction is near enough to close. The click itself
    // is not stored: the fourth point becomes (10, 10), not (12, 12).
    shape->AddVertex(10 + 2, 10 + 2);
    EXPECT_EQ(record->polygonOpen, 0);
    ASSERT_EQ(record->polygonCount, 1);
    const TMirPoly& poly = record->polygons[0];
    EXPECT_EQ(poly.PointCount(), 4);
    const int expected[4][2] = {{10, 10}, {60, 10}, {60, 60}, {10, 10}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(poly.ScreenX(k), expected[k][0]);
        EXPECT_EQ(poly.ScreenY(k), expected[k][1]);
    }
    EXPECT_FLOAT_EQ(poly.NormX(1), 0.6f);
    EXPECT_FLOAT_EQ(poly.NormY(2), 0.6f);
    // Compared exactly, not within float tolerance, because the closing point has to coincide with
    // the first one or the outline would keep a gap.
    EXPECT_EQ(poly.NormX(3), poly.NormX(0));
    // Closing reports in two places: the engine is told that a polygon has closed, and the
    // record's pattern counts as complete.
    EXPECT_EQ(engine->polygonClosed, 1);
    EXPECT_EQ(record->patternComplete, 1);
}

TEST_F(MirrorShape, ARepeatedPointIsIgnored) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    shape->StartPolygon();
    shape->AddVertex(10, 10);
    shape->AddVertex(10, 10);
    // An open polygon counts one point more than the vertices placed. It starts at 1, so one
    // accepted vertex gives 2; had the repeat been taken, this would be 3.
    EXPECT_EQ(record->polygons[0].PointCount(), 2);
}

// A polygon has ten point slots and the last is needed for the closing copy of the first vertex,
// so nine distinct vertices are the limit.
TEST_F(MirrorShape, TheTenthPointClosesThePolygon) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    shape->StartPolygon();
    // The nine vertices lie 40 degrees apart on a circle of radius 40, roughly 27 pixels from
    // their neighbours. That is wide enough that none snaps to the first, so only the full count
    // can close the polygon.
    for (int k = 0; k < 9; ++k) {
        const double angle = k * 2.0 * 3.14159265 / 9.0;
        shape->AddVertex(50 + int(40 * std::cos(angle)), 50 + int(40 * std::sin(angle)));
    }
    EXPECT_EQ(record->polygonOpen, 0);
    EXPECT_EQ(record->polygons[0].PointCount(), 10);
    EXPECT_EQ(record->polygons[0].ScreenX(9), record->polygons[0].ScreenX(0));
    // Further vertices go nowhere.
    shape->AddVertex(5, 5);
    // With all ten slots in use, a stray vertex must change nothing; an eleventh point would have
    // no slot to go to.
    EXPECT_EQ(record->polygons[0].PointCount(), 10);
}

TEST_F(MirrorShape, ClosingDropsARepeatedLastVertex) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    // The points are written straight into the record because AddVertex would snap shut on the
    // repeated (10, 10) and ClosePolygon would never meet this state.
    TMirPoly& poly = record->polygons[0];
    const int points[4][2] = {{10, 10}, {60, 10}, {60, 60}, {10, 10}};
    for (int k = 0; k < 4; ++k) {
        poly.SetScreenX(k, points[k][0]);
        poly.SetScreenY(k, points[k][1]);
        poly.SetNormX(k, points[k][0] / 100.0f);
        poly.SetNormY(k, points[k][1] / 100.0f);
    }
    // Four points are filled and the count is 5, as in an open polygon whose last slot is still
    // waiting. Closing drops the repeated fourth vertex and ends at 4: three corners and the
    // closing point.
    poly.SetPointCount(5);
    // These three fields stand in for StartPolygon: one polygon exists, it is the current one, and
    // it is still open.
    record->polygonCount = 1;
    record->currentPolygon = 0;
    record->polygonOpen = 1;
    shape->ClosePolygon();
    EXPECT_EQ(record->polygonCount, 1);
    EXPECT_EQ(poly.PointCount(), 4);
    EXPECT_EQ(record->polygonOpen, 0);
}

TEST_F(MirrorShape, FewerThanThreeDistinctVerticesMakeNoPolygon) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    shape->StartPolygon();
    shape->AddVertex(10, 10);
    shape->AddVertex(60, 10);
    // Two vertices enclose no area, so closing gives up the polygon and takes the count from 1
    // back to 0 instead of keeping a degenerate outline.
    shape->ClosePolygon();
    EXPECT_EQ(record->polygonCount, 0);

    // There and back again: the repeated first vertex leaves two.
    shape->StartPolygon();
    shape->AddVertex(10, 10);
    shape->AddVertex(60, 10);
    shape->AddVertex(10, 10);
    shape->ClosePolygon();
    EXPECT_EQ(record->polygonCount, 0);
    EXPECT_EQ(record->polygonOpen, 0);
}

TEST_F(MirrorShape, ANewPolygonStartsClean) {
    for (const char kind : {'R', 'D', 'T', 'E'}) {
        SCOPED_TRACE(kind);
        TMirStr* record = PendingMirror(kind, 990, 0, 0, 100, 100, true);
        auto shape = MakeShape(kind);
        // The record is dirtied first with values that differ from the expected ones, so a field
        // that StartPolygon forgot to reset would show up below.
        record->patternComplete = 1;
        // The clip flag lives in the parameter block and not in the polygon, so clearing the
        // polygon alone would leave it behind for the new one.
        record->block.SetClipFlag(0, 1);
        record->polygons[0].SetSpare(1);
        record->polygons[0].SetStyle(3);
        shape->StartPolygon();
        EXPECT_EQ(record->polygonOpen, 1);
        EXPECT_EQ(record->polygonCount, 1);
        EXPECT_EQ(record->currentPolygon, 0);
        EXPECT_EQ(record->polygons[0].PointCount(), 1);
        EXPECT_EQ(record->polygons[0].Style(), 1);
        EXPECT_EQ(record->polygons[0].Spare(), 0);
        EXPECT_EQ(record->block.ClipFlag(0), 0);
        // Only the rectangle keeps a finished pattern marked finished.
        EXPECT_EQ(record->patternComplete, kind == 'R' ? 1 : 0);
    }
}

TEST_F(MirrorShape, AnEleventhPolygonHasNoRoom) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    for (int p = 0; p < 10; ++p)
        PutPolygon(*record, p, {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}});
    // All ten places are taken. The start is refused without opening anything, which also leaves
    // the next AddVertex with no polygon to write to.
    shape->StartPolygon();
    EXPECT_EQ(record->polygonCount, 10);
    EXPECT_EQ(record->polygonOpen, 0);
    shape->AddVertex(20, 20);
    // Still the three corners and their closing point: the vertex at (20, 20) was not appended to
    // the last polygon.
    EXPECT_EQ(record->polygons[9].PointCount(), 4);
}

TEST_F(MirrorShape, VerticesAreNormalisedByTheCellsBox) {
    struct Case {
        char kind;
        int width, height;
        int x, y;
        float normX, normY;
    };
    // The equilateral triangle of side 100 is 87 high.
    const Case cases[] = {{'R', 100, 50, 50, 25, 0.5f, 0.5f},
                          {'D', 100, 50, 50, 25, 0.5f, 0.25f},
                          {'T', 100, 50, 50, 25, 0.5f, 0.25f},
                          {'E', 100, 50, 50, 87, 0.5f, 1.0f}};
    // The divisor for y depends on the kind. The rectangle uses its height, 25 / 50 = 0.5. The 'D'
    // and 'T' boxes are square and use the width, 25 / 100 = 0.25. The equilateral triangle uses
    // the height derived from its side, 87 / 87 = 1, and ignores the stored 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TMirStr* record = PendingMirror(c.kind, 990, 0, 0, c.width, c.height, true);
        auto shape = MakeShape(c.kind);
        shape->StartPolygon();
        shape->AddVertex(c.x, c.y);
        EXPECT_FLOAT_EQ(record->polygons[0].NormX(0), c.normX);
        EXPECT_FLOAT_EQ(record->polygons[0].NormY(0), c.normY);
    }
}

// ---------------------------------------------------------------------------
// Mirror lines and distortions

class MirrorLines : public MirrorShape {
  protected:
    // Code 101 on a 400 x 300 box, its lines prepared.
    std::unique_ptr<TMirObj> Prepared(TMirStr*& record) {
        // The order matters: LoadPattern fills the polygons, ScaleVertices works on those
        // vertices, and PrepareMirrorLines derives the lines last. The cast is unchecked, so it
        // holds only while the kind is 'R'.
        record = PendingMirror('R', 101, 0, 0, 400, 300, true);
        auto shape = MakeShape('R');
        shape->LoadPattern();
        static_cast<TMirRct&>(*shape).ScaleVertices();
        shape->PrepareMirrorLines();
        return shape;
    }
};

TEST_F(MirrorLines, TheMirrorLineReflectsAcrossItself) {
    TMirStr* record = nullptr;
    auto shape = Prepared(record);
    const TMirPolyLines& l = shape->Lines(0);
    EXPECT_TRUE(l.vertical);
    // A vertical line has no finite slope, so its intercept holds an x instead: half of the 400
    // wide box.
    EXPECT_FLOAT_EQ(l.intercept, 200.0f);
    // The polygon is the right half: its reflections land on the left.
    EXPECT_NEAR(l.normalCos, -1.0f, 1e-6f);
    // The point is 50 to the right of the line at 200, so it lands 50 to the left, at 150, and its
    // y does not move.
    const TMirMapping::Point r = TMirMapping::Reflect(l, {250.0f, 100.0f}, 1.0f);
    EXPECT_FLOAT_EQ(r.x, 150.0f);
    EXPECT_FLOAT_EQ(r.y, 100.0f);
}

TEST_F(MirrorLines, SlantedLinesReflectBackToTheStart) {
    PendingMirror('R', 201, 0, 0, 400, 300, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    static_cast<TMirRct&>(*shape).ScaleVertices();
    shape->PrepareMirrorLines();
    for (int p = 0; p < 2; ++p) {
        const TMirPolyLines& l = shape->Lines(p);
        // This makes sure the general slanted case is under test and not the shortcuts for upright
        // and level lines.
        EXPECT_FALSE(l.vertical || l.horizontal);
        // A reflection undoes itself, so going across twice checks slope, intercept and normal
        // together without writing down where the first image lies. The tolerance allows for float
        // rounding.
        const TMirMapping::Point once = TMirMapping::Reflect(l, {300.0f, 20.0f}, 1.0f);
        const TMirMapping::Point twice = TMirMapping::Reflect(l, once, 1.0f);
        EXPECT_NEAR(twice.x, 300.0f, 0.01f);
        EXPECT_NEAR(twice.y, 20.0f, 0.01f);
    }
}

// The first five values are stored before the pattern is loaded; the want values are what the
// block must hold after the build.
struct RepairCase {
    int scalePercent, sawAngle, ripplePeriod, sawWidth, wavePeriod;
    int wantScale, wantAngle, wantRipple, wantSaw, wantWave;
};

// Each RepairCase runs as its own test, with a fresh fixture, so a repair in one case cannot carry
// over to the next.
class MirrorRepairs : public MirrorLines, public ::testing::WithParamInterface<RepairCase> {};

// Scale percents and saw angles out of range are repaired in the block; a
// zero period or saw width stays stored as it is and is stood in for only
// where its distortion uses it.
TEST_P(MirrorRepairs, ImpossibleValuesAreRepairedOrStoodInFor) {
    const RepairCase& c = GetParam();
    TMirStr* record = nullptr;
    record = PendingMirror('R', 101, 0, 0, 400, 300, true);
    record->block.SetScalePercent(0, std::uint8_t(c.scalePercent));
    record->block.SetSawAngle(0, c.sawAngle);
    record->block.SetRipplePeriod(0, c.ripplePeriod);
    record->block.SetSawWidth(0, c.sawWidth);
    record->block.SetWavePeriod(0, c.wavePeriod);
    record->block.SetRippleOn(0, 1);
    record->block.SetSawOn(0, 1);
    record->block.SetWaveOn(0, 1);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    Build(*shape, 0);
    EXPECT_EQ(record->block.ScalePercent(0), c.wantScale);
    EXPECT_EQ(record->block.SawAngle(0), c.wantAngle);
    EXPECT_EQ(record->block.RipplePeriod(0), c.wantRipple);
    EXPECT_EQ(record->block.SawWidth(0), c.wantSaw);
    EXPECT_EQ(record->block.WavePeriod(0), c.wantWave);
    const double pi = 3.14159265358979323846;
    const TMirPolyLines& l = shape->Lines(0);
    // A stored zero would divide by zero here, so 88 stands in for it. The saw width falls back to
    // 33, giving a half width of 16.5, and the wave period to 99, giving an amplitude of 19.8. A
    // negative period keeps its sign: -60 gives -12.
    EXPECT_DOUBLE_EQ(l.rippleWaveNumber, pi / (c.ripplePeriod ? c.ripplePeriod : 88));
    EXPECT_FLOAT_EQ(l.sawHalfWidth, float(c.sawWidth ? c.sawWidth : 33) * 0.5f);
    EXPECT_FLOAT_EQ(l.waveAmplitude, float(c.wavePeriod ? c.wavePeriod : 99) * 0.2f);
    // Whatever was stored, the tables hold numbers.
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; x += 7) {
            // A sample at each seventh pixel is enough to catch a constant that went infinite or
            // NaN. The assert stops at the first bad entry instead of reporting thousands.
            const auto [sx, sy] = Entry(x, y);
            ASSERT_TRUE(std::isfinite(sx) && std::isfinite(sy)) << x << "," << y;
        }
}

// Scale percents 30, 49 and 250 are replaced by 77, while 150 and 200 stay. Saw angles that are
// too flat or too steep become 30 with their sign kept: 5 and 61 give 30, -70 and -5 give -30, and
// -45 stays. The zeros in the last two rows come back as zeros.
INSTANTIATE_TEST_SUITE_P(Values, MirrorRepairs,
                         ::testing::Values(RepairCase{30, 5, 88, 33, 99, 77, 30, 88, 33, 99},
                                           RepairCase{250, -70, 88, 33, 99, 77, -30, 88, 33, 99},
                                           RepairCase{150, -45, 60, 20, -60, 150, -45, 60, 20, -60},
                                           RepairCase{49, -5, 0, 0, 0, 77, -30, 0, 0, 0},
                                           RepairCase{200, 61, 0, 40, 0, 200, 30, 0, 40, 0}));

TEST_F(MirrorLines, ZeroPeriodsOfDistortionsThatAreOffStayAsStored) {
    TMirStr* record = PendingMirror('R', 101, 0, 0, 400, 300, true);
    // PendingMirror fills in non-zero values, so the zeros have to be stored explicitly, before
    // the shape reads them.
    record->block.SetRipplePeriod(0, 0);
    record->block.SetSawWidth(0, 0);
    record->block.SetWavePeriod(0, 0);
    record->block.SetRippleOn(0, 0);
    record->block.SetSawOn(0, 0);
    record->block.SetWaveOn(0, 0);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    Build(*shape, 0);
    EXPECT_EQ(record->block.RipplePeriod(0), 0);
    EXPECT_EQ(record->block.SawWidth(0), 0);
    EXPECT_EQ(record->block.WavePeriod(0), 0);
    const TMirPolyLines& l = shape->Lines(0);
    EXPECT_EQ(l.rippleWaveNumber, 0.0);
    EXPECT_EQ(l.sawHalfWidth, 0.0f);
    EXPECT_EQ(l.waveWaveNumber, 0.0);
}

TEST_F(MirrorLines, TheStyleSetsTheLeastScale) {
    struct Case {
        int style, percent;
        float factor;
        int freeCount;
        bool distorted;
    };
    // The factor is 100 over the percent, with the percent first raised to the style's least: 66
    // passes in style 1, becomes 77 in style 2 and 84 in style 3, where 90 is high enough to stay.
    // Style 0 ignores the scale altogether. Above 100 percent the factor drops below 1 and the
    // free count is 0.
    const Case cases[] = {{1, 66, 100.0f / 66.0f, 16, true}, {2, 66, 100.0f / 77.0f, 12, true},
                          {3, 66, 100.0f / 84.0f, 10, true}, {3, 90, 100.0f / 90.0f, 8, true},
                          {0, 66, 1.0f, 0, false},           {1, 120, 100.0f / 120.0f, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.percent);
        TMirStr* record = PendingMirror('R', 101, 0, 0, 400, 300, true);
        record->block.SetScaleOn(0, 1);
        record->block.SetScalePercent(0, std::uint8_t(c.percent));
        auto shape = MakeShape('R');
        shape->LoadPattern();
        // The style is set after LoadPattern, which writes the pattern's own style, and before
        // PrepareMirrorLines, which reads it. Moved any earlier, it would be overwritten.
        record->polygons[0].SetStyle(std::uint8_t(c.style));
        static_cast<TMirRct&>(*shape).ScaleVertices();
        shape->PrepareMirrorLines();
        const TMirPolyLines& l = shape->Lines(0);
        EXPECT_FLOAT_EQ(l.scaleFactor, c.factor);
        EXPECT_EQ(l.scaleFreeCount, c.freeCount);
        EXPECT_EQ(l.distorted, c.distorted);
    }
}

// ---------------------------------------------------------------------------
// Patterns into the record

TEST_F(MirrorShape, Code101LaysItsPolygonOnTheBox) {
    TMirStr* record = PendingMirror('R', 101, 100, 50, 400, 300, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    ASSERT_EQ(record->polygonCount, 1);
    const TMirPoly& poly = record->polygons[0];
    EXPECT_EQ(poly.PointCount(), 5);
    // Screen points include the box's origin: x 300 is 100 + 0.5 x 400 and y 350 is 50 + 300. The
    // fifth point repeats the first, so a four-cornered polygon counts 5.
    const int expected[5][2] = {{300, 50}, {300, 350}, {500, 350}, {500, 50}, {300, 50}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(poly.ScreenX(k), expected[k][0]) << k;
        EXPECT_EQ(poly.ScreenY(k), expected[k][1]) << k;
    }
    EXPECT_FLOAT_EQ(poly.NormX(0), 0.5f);
    EXPECT_FLOAT_EQ(poly.NormY(2), 1.0f);
    EXPECT_EQ(poly.Style(), 1);
}

TEST_F(MirrorShape, Code511ClipsAllSixPolygons) {
    TMirStr* record = PendingMirror('R', 511, 0, 0, 400, 300, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    ASSERT_EQ(record->polygonCount, 6);
    // Clipping and style are independent: polygons 2 and 5 have style 0, which takes no
    // distortion, yet they are clipped like the others.
    const int styles[6] = {1, 1, 0, 1, 1, 0};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(record->block.ClipFlag(p), 1) << p;
        EXPECT_EQ(record->polygons[p].Style(), styles[p]) << p;
    }
}

TEST_F(MirrorShape, ThePatternSetsTheOrientation) {
    const std::tuple<char, int, int> cases[] = {{'T', 702, 1}, {'T', 701, 0}, {'T', 764, 3},
                                                {'R', 101, 0}, {'D', 111, 0}, {'E', 801, 0}};
    for (const auto& [kind, code, orientation] : cases) {
        SCOPED_TRACE(code);
        TMirStr* record = PendingMirror(kind, std::int16_t(code), 0, 0, 100, 100, true);
        // The start value can never equal the expected one, since no whole number is its own
        // difference from 3. An orientation of 0 starts at 3, so a load that writes nothing fails.
        record->orientation = 3 - orientation;
        auto shape = MakeShape(kind);
        shape->LoadPattern();
        EXPECT_EQ(record->orientation, orientation);
    }
}

TEST_F(MirrorShape, ARecordLaidOutKeepsItsPivot) {
    TMirStr* fresh = PendingMirror('R', 101, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    // A record that was never laid out takes both points from the pattern.
    EXPECT_EQ(fresh->centrePoint, 8);
    EXPECT_EQ(fresh->rotationPivot, 8);
    // The shape goes before its record is replaced, because its destructor still writes geometry
    // into that record.
    shape.reset();

    TMirStr* stored = PendingMirror('R', 101, 0, 0, 100, 100, true);
    // Marked as laid out, the record brings its own points. They differ from the pattern's 8 and
    // from each other, so overwriting or swapping them would show.
    stored->laidOut = 1;
    stored->centrePoint = 3;
    stored->rotationPivot = 2;
    shape = MakeShape('R');
    shape->LoadPattern();
    EXPECT_EQ(stored->centrePoint, 3);
    EXPECT_EQ(stored->rotationPivot, 2);
}

TEST_F(MirrorShape, ACodeWithoutRowsLeavesNoPolygons) {
    TMirStr* record = PendingMirror('R', 105, 0, 0, 100, 100, true);
    // A leftover polygon makes the test meaningful: loading has to clear the old ones even when
    // the code brings none of its own.
    PutPolygon(*record, 0, {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}});
    auto shape = MakeShape('R');
    shape->LoadPattern();
    EXPECT_EQ(record->polygonCount, 0);
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(MirrorShape, AFittedRectangleTakesTheSourceLessTwoAndIsCentred) {
    TMirStr* record = PendingMirror('R', 101, 40, 40, 100, 100, true);
    auto shape = MakeShape('R');
    // This flag asks the next layout to fit the box to the output. The stored position of 40, 40
    // and size of 100 are then discarded.
    record->blockFlag = 1;
    shape->LayoutCustom();
    EXPECT_EQ(record->block.Width(), kOutputWidth - 2);
    EXPECT_EQ(record->block.Height(), kOutputHeight - 2);
    // Two pixels less than the output, split evenly, leave a border of one pixel on each side.
    EXPECT_EQ(record->originX, 1);
    EXPECT_EQ(record->originY, 1);
    EXPECT_EQ(record->positionX, 1);
    EXPECT_EQ(record->offsetX, 0);
    EXPECT_EQ(record->built, 1);
    EXPECT_EQ(engine->centreRequests[kMirrorRequest], 0);
    // Only the first layout fits.
    record->block.SetWidth(50);
    // The flag's work is done, so a width changed by hand survives this second layout instead of
    // being stretched to the output again.
    shape->LayoutCustom();
    EXPECT_EQ(record->block.Width(), 50);
}

TEST_F(MirrorShape, BoxesKeepTheirLeastSizes) {
    const std::tuple<char, int, int, int> cases[] = {
        // kind, stored width, width after layout, height after layout (-1: untouched)
        {'R', 3, 10, 10},  {'D', 3, 10, -1},    {'T', 7, 10, -1},
        {'E', 12, 20, -1}, {'E', 101, 100, -1}, {'E', 100, 100, -1},
    };
    // The rectangle raises both sides to 10, while the 'D' and 'T' boxes correct only the width
    // and leave the stored height of 4 alone. The equilateral triangle needs at least 20 and an
    // even side, so 12 becomes 20 and 101 becomes 100.
    for (const auto& [kind, stored, width, height] : cases) {
        SCOPED_TRACE(testing::Message() << kind << stored);
        TMirStr* record = PendingMirror(kind, 990, 0, 0, stored, 4, true);
        auto shape = MakeShape(kind);
        shape->LayoutCustom();
        EXPECT_EQ(record->block.Width(), width);
        EXPECT_EQ(record->block.Height(), height < 0 ? 4 : height);
    }
    PendingMirror('E', 996, 0, 0, 100, 100, true);
    // The concrete class is used because the height and the corners are asked of the triangle
    // itself. The height is 100 x sin 60 = 86.6, rounded to 87.
    TMirEqTri triangle(engine.get(), view);
    triangle.LayoutCustom();
    EXPECT_EQ(triangle.TriangleHeight(), 87);
    EXPECT_EQ(triangle.Corner(0), (TPoint{0, 87}));
    // The apex has y 0 because y grows downwards. An even side puts it on a whole pixel, here 50.
    EXPECT_EQ(triangle.Corner(1), (TPoint{50, 0}));
    EXPECT_EQ(triangle.Corner(2), (TPoint{100, 87}));
}

TEST_F(MirrorShape, SquareBoxesFitTheSmallerSide) {
    for (const char kind : {'D', 'T'}) {
        SCOPED_TRACE(kind);
        TMirStr* record = PendingMirror(kind, 990, 40, 40, 50, 60, true);
        // A value other than zero is planted so that the layout's clearing of the byte can be
        // seen.
        record->flagByte = 7;
        auto shape = MakeShape(kind);
        record->blockFlag = 1;
        shape->LayoutCustom();
        EXPECT_EQ(record->block.Width(), kOutputHeight - 2);
        EXPECT_EQ(record->block.Height(), kOutputHeight - 2);
        // The side comes from the output's height, so the spare width is halved to centre the
        // square, while vertically only the one pixel border remains.
        EXPECT_EQ(record->originX, (kOutputWidth - (kOutputHeight - 2)) / 2);
        EXPECT_EQ(record->originY, 1);
        EXPECT_EQ(record->flagByte, 0);
    }
}

TEST_F(MirrorShape, AFittedEquilateralTriangleTakesTheSourceHeight) {
    TMirStr* record = PendingMirror('E', 996, 0, 0, 40, 40, true);
    TMirEqTri triangle(engine.get(), view);
    record->blockFlag = 1;
    triangle.LayoutCustom();
    // 158 x sin 60 is above 120: the height decides, 139 made even.
    EXPECT_EQ(record->block.Width(), 138);
    // The even side of 138 gives 138 x sin 60 = 119.5, which rounds back to 120. The triangle
    // fills the full height with no border, hence the origin of 0 below.
    EXPECT_EQ(triangle.TriangleHeight(), 120);
    EXPECT_EQ(record->originY, 0);
}

TEST_F(MirrorShape, TheOutsideFlagMarksABoxOffTheWindow) {
    const std::tuple<char, int, int, int, bool> cases[] = {
        {'R', 10, 10, 100, false},
        {'R', 80, 10, 100, true},
        {'R', -90, 10, 100, true},
        {'R', 10, 90, 100, true},
        {'D', 10, 10, 100, false},
        {'E', 10, 10, 100, false},
        // The right triangle's own corner must show too.
        {'T', -25, 10, 100, false},
        {'T', -35, 10, 100, true},
    };
    // The flag does not wait until a box is wholly gone: at x -90 a side of 100 still covers ten
    // columns, yet it counts as outside. Nor does a small overhang set it, as the triangle at -25
    // shows.
    for (const auto& [kind, x, y, side, expected] : cases) {
        SCOPED_TRACE(testing::Message() << kind << " " << x << "," << y);
        PendingMirror(kind, 990, x, y, side, side, true);
        auto shape = MakeShape(kind);
        shape->LayoutCustom();
        EXPECT_EQ(shape->Outside(), expected);
    }
}

// ---------------------------------------------------------------------------
// Randomising

class MirrorRandom : public MirrorShape {
  protected:
    // The base set-up comes first because it provides the engine that the configuration record is
    // built on and hooked into.
    void SetUp() override {
        MirrorShape::SetUp();
        cfg_ = std::make_unique<TCfgRec>(engine.get());
        engine->cfgRec = cfg_.get();
    }
    void TearDown() override {
        // The engine holds only a plain pointer to the record, so it is unhooked before the record
        // is destroyed, and both happen before the base fixture is taken down.
        engine->cfgRec = nullptr;
        cfg_.reset();
        MirrorShape::TearDown();
    }
    // The switches live twice, in the configuration record and in the settings handed to the
    // shapes, and both are written here to keep them in step. Call it before MakeShape, which
    // passes the settings on as they stand.
    void Enable(bool scale, bool ripple, bool saw, bool wave) {
        const bool on[4] = {scale, ripple, saw, wave};
        for (int k = 0; k < 4; ++k) {
            cfg_->blockB[kBDistortions + k] = on[k] ? 1 : 0;
            distortions_.kinds[k] = on[k];
        }
        cfg_->distortionsFlag = (scale || ripple || saw || wave) ? 1 : 0;
        distortions_.allowed = cfg_->distortionsFlag != 0;
    }
    // The shape with the distortion settings its maker hands over.
    std::unique_ptr<TMirObj> MakeShape(char kind) {
        // This function hides the base one of the same name; without the qualifier the call would
        // recurse without end.
        auto shape = MirrorShape::MakeShape(kind);
        shape->SetDistortions(distortions_);
        return shape;
    }
    std::unique_ptr<TCfgRec> cfg_;
    TMirDistortions distortions_;
};

TEST_F(MirrorRandom, WithoutTheSwitchNoPolygonIsDistorted) {
    Enable(false, false, false, false);
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        SeedRandom(seed);
        TMirStr* record = PendingMirror('R', 101, 0, 0, 100, 100, true);
        for (int p = 0; p < 10; ++p)
            record->block.SetRippleOn(p, 1);
        // Ripple was switched on for all ten polygons above, so Randomize has to clear old
        // distortions and not merely refrain from adding new ones.
        auto shape = MakeShape('R');
        shape->Randomize();
        for (int p = 0; p < 10; ++p) {
            EXPECT_EQ(record->block.ScaleOn(p) | record->block.RippleOn(p) | record->block.SawOn(p) |
                          record->block.WaveOn(p),
                      0);
        }
        // Whatever box is drawn, it respects the rectangle's least width of 10.
        EXPECT_GE(record->block.Width(), 10);
    }
}

TEST_F(MirrorRandom, ADrawnDistortionIsSharedByEveryPolygonAndStaysInItsRanges) {
    struct Kind {
        char kind;
        int scaleLow, scaleHigh;
        int oneIn;
    };
    for (const Kind k :
         {Kind{'R', 66, 87, 4}, Kind{'D', 77, 92, 4}, Kind{'T', 77, 92, 4}, Kind{'E', 77, 92, 6}}) {
        SCOPED_TRACE(k.kind);
        Enable(true, true, true, true);
        int distorted = 0;
        // With 600 runs a one in four chance gives about 150 distorted records, and the allowance
        // of 0.06 accepts 114 to 186. The seeds are fixed, so the outcome is the same on each run
        // for a given generator.
        constexpr int kRuns = 600;
        for (std::uint32_t seed = 0; seed < kRuns; ++seed) {
            SeedRandom(seed * 7919u + 13u);
            TMirStr* record = PendingMirror(k.kind, 990, 0, 0, 100, 100, true);
            auto shape = MakeShape(k.kind);
            shape->Randomize();
            const TMirParams& b = record->block;
            const bool any = b.ScaleOn(0) || b.RippleOn(0) || b.SawOn(0) || b.WaveOn(0);
            distorted += any ? 1 : 0;
            if (b.ScaleOn(0)) {
                EXPECT_GE(b.ScalePercent(0), k.scaleLow);
                EXPECT_LE(b.ScalePercent(0), k.scaleHigh);
            }
            if (b.RippleOn(0)) {
                EXPECT_GE(b.RipplePeriod(0), 55);
                EXPECT_LE(b.RipplePeriod(0), 109);
            }
            if (b.SawOn(0)) {
                EXPECT_GE(b.SawWidth(0), 11);
                EXPECT_LE(b.SawWidth(0), 65);
                // The sign may go either way, so only the size is bounded. A drawn angle starts at
                // 30, the value to which flatter angles are repaired, so preparing the lines will
                // not alter it.
                EXPECT_GE(std::abs(b.SawAngle(0)), 30);
                EXPECT_LE(std::abs(b.SawAngle(0)), 49);
            }
            if (b.WaveOn(0)) {
                EXPECT_GE(std::abs(b.WavePeriod(0)), 55);
                EXPECT_LE(std::abs(b.WavePeriod(0)), 131);
            }
            // Polygon 0 serves as the reference for the other nine. A kind's values are compared
            // only when it is switched on, as they have no effect otherwise.
            for (int p = 1; p < 10; ++p) {
                EXPECT_EQ(b.ScaleOn(p), b.ScaleOn(0));
                EXPECT_EQ(b.RippleOn(p), b.RippleOn(0));
                EXPECT_EQ(b.SawOn(p), b.SawOn(0));
                EXPECT_EQ(b.WaveOn(p), b.WaveOn(0));
                if (b.ScaleOn(0)) {
                    EXPECT_EQ(b.ScalePercent(p), b.ScalePercent(0));
                }
                if (b.SawOn(0)) {
                    EXPECT_EQ(b.SawAngle(p), b.SawAngle(0));
                }
                if (b.WaveOn(0)) {
                    EXPECT_EQ(b.WavePeriod(p), b.WavePeriod(0));
                }
            }
        }
        // One effect in oneIn is distorted.
        EXPECT_NEAR(double(distorted) / kRuns, 1.0 / k.oneIn, 0.06);
    }
}

TEST_F(MirrorRandom, AtLeastOneEnabledKindIsChosen) {
    // Ripple alone: a drawn distortion is always a ripple.
    Enable(false, true, false, false);
    int ripples = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        SeedRandom(seed * 104729u + 1u);
        TMirStr* record = PendingMirror('R', 101, 0, 0, 100, 100, true);
        auto shape = MakeShape('R');
        shape->Randomize();
        const TMirParams& b = record->block;
        // The other kinds must stay off even when a distortion is drawn, since choosing one that
        // is not enabled would ignore the settings.
        EXPECT_FALSE(b.ScaleOn(0) || b.SawOn(0) || b.WaveOn(0));
        ripples += b.RippleOn(0);
    }
    // Without this count the test would also pass if nothing were ever drawn. At one in four,
    // about 50 of the 200 runs should ripple.
    EXPECT_GT(ripples, 0);
}

// ---------------------------------------------------------------------------
// Geometry left for the next mirror

TEST_F(MirrorShape, ADeletedShapeLeavesItsBlockUnlessTemporaryFittedOrStored) {
    struct Case {
        bool temporary, fitted, stored, saved;
    };
    for (const Case& c : {Case{false, false, false, true}, Case{true, false, false, false},
                          Case{false, true, false, false}, Case{false, false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.temporary << c.fitted << c.stored);
        // The saved block is wiped for each case; otherwise the 33 saved by the first would make
        // the later ones look saved as well.
        engine->optBlock->savedMirParams.fill(0);
        engine->ticksAllowed = 0;
        view->viewFlags = c.temporary ? 't' : ' ';
        TMirStr* record = PendingMirror('R', 101, 0, 0, 100, 100, true);
        record->stored = c.stored ? 1 : 0;
        record->block.SetFitFlag(c.fitted ? 1 : 0);
        auto shape = MakeShape('R');
        // The origin is changed after the shape exists, and only in the record's own fields.
        // Finding 33 in the block afterwards proves that the destructor copied it there.
        record->originX = 33;
        record->positionX = 33;
        shape.reset();
        TMirParams saved;
        saved.Load(engine->optBlock->savedMirParams.data());
        // Both sides are booleans, so this checks that the block was saved when it should be and
        // also that it was not in the other three cases.
        EXPECT_EQ(saved.OriginX() == 33, c.saved);
        // The record's own block is brought up to date in all four cases; only the copy kept for
        // the next mirror depends on them.
        EXPECT_EQ(record->block.OriginX(), 33);
        EXPECT_EQ(engine->ticksAllowed, 1);
    }
    view->viewFlags = ' ';
}

TEST_F(MirrorShape, ABuildCommitsTheGeometry) {
    TMirStr* record = PendingMirror('R', 101, 12, 14, 40, 30, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    // Position and offset agree with the origin given above: 12 + 8 = 20. Both differ from the
    // defaults, so the committed values can be told apart.
    record->positionX = 20;
    record->offsetX = 8;
    record->blockFlag = 0;
    Build(*shape, 0);
    EXPECT_EQ(record->patternComplete, 1);
    EXPECT_EQ(record->startPositionX, 20);
    EXPECT_EQ(record->startOffsetX, 8);
    TMirParams saved;
    // The build alone saves the geometry, since the shape is still alive here and its destructor
    // has not run.
    saved.Load(engine->optBlock->savedMirParams.data());
    EXPECT_EQ(saved.PositionX(), 20);
    EXPECT_EQ(saved.OffsetX(), 8);
    EXPECT_EQ(saved.PatternCode(), 101);
    EXPECT_EQ(view->scene->latticeLetter, 'r');
    // The record turns about its pattern's centre point.
    EXPECT_EQ(record->rotationPivot, 8);
    EXPECT_EQ(record->laidOut, 1);
}

// ---------------------------------------------------------------------------
// Overlay

TEST_F(MirrorShape, TheOverlayShowsTheBoxAndTheMirrorLines) {
    PendingMirror('R', 101, 20, 10, 100, 80, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    BrvImgUt::TDibImg& frame = *view->frame;
    {
        // The inner scope ends the painter's life before the frame's pixels are read back.
        BrvImgUt::DibPainter painter(frame);
        shape->DrawOverlay(painter, false);
    }
    const auto color = [&](int x, int y) {
        // Pixels are stored blue first, so the bytes are taken in reverse order to build an RGB
        // value.
        const std::uint8_t* p = frame.PixelAt(x, y);
        return RGB(p[2], p[1], p[0]);
    };
    EXPECT_EQ(color(30, 10), RGB(255, 255, 0)); // the box's top edge
    // The line stands at 20 + 100 / 2 = 70. The polygon's left edge runs along the same column, so
    // red must win over the polygon's green.
    EXPECT_EQ(color(70, 50), RGB(255, 0, 0));   // the mirror line
    // The box's top edge lies on this row too. Green here and yellow at x 30 show that the polygon
    // is drawn over the box and covers only its right half.
    EXPECT_EQ(color(100, 10), RGB(0, 255, 0));  // the polygon's top edge
    EXPECT_EQ(color(20, 50), RGB(255, 255, 0)); // the box's left edge
}

TEST_F(MirrorShape, TheOverlayClosesAnOpenPolygonOnlyWhenAsked) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 100, 100, true);
    auto shape = MakeShape('R');
    shape->StartPolygon();
    shape->AddVertex(10, 10);
    shape->AddVertex(60, 10);
    shape->AddVertex(60, 60);
    BrvImgUt::DibPainter painter(*view->frame);
    shape->DrawOverlay(painter, false);
    EXPECT_EQ(record->polygonOpen, 1);
    // With the second argument set, drawing also changes the record: the open polygon is closed
    // and its waiting fourth point becomes a copy of the first.
    shape->DrawOverlay(painter, true);
    EXPECT_EQ(record->polygonOpen, 0);
    EXPECT_EQ(record->polygons[0].PointCount(), 4);
}

TEST_F(MirrorShape, AnOverlayOffTheWindowShowsTheNote) {
    PendingMirror('D', 111, 150, 10, 100, 100, true);
    auto shape = MakeShape('D');
    shape->LoadPattern();
    // No layout call is needed: loading the pattern already settles whether the box is outside.
    // The assert stops the test if it is not, as the note would then not be due.
    ASSERT_TRUE(shape->Outside());
    BrvImgUt::DibPainter painter(*view->frame);
    shape->DrawOverlay(painter, false);
    // The note is centred on the output and not on the box, which is too far off to carry it.
    EXPECT_EQ(shape->NoticePoint().x, kOutputWidth / 2);
}

} // namespace
