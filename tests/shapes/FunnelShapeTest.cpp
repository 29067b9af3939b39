// Funnel layouts and band mappings: the sizes, bands and wedge limits the
// layouts settle on, the level tables, and where the mapping sends points
// of the outer band and of the nested levels.
#include "KaleidoTestEnv.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunBox.h"
#include "shapes/funnel/FunCone.h"
#include "shapes/funnel/FunDiam.h"
#include "shapes/funnel/FunEqTri.h"
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/FunOval.h"
#include "shapes/funnel/FunRct.h"
#include "shapes/funnel/FunRing.h"
#include "shapes/funnel/FunRtTri.h"
#include "shapes/funnel/FunSpike.h"

#include <cmath>
#include <memory>

namespace {

using kaleidotest::KaleidoEnv;

// The tests share one pattern: Pending hands the view a record with known settings, LaidOut runs a
// shape's layout over it, and the test reads back what the layout wrote into the record. Settings
// of a single test are changed on the block between the two calls.
class FunnelShape : public KaleidoEnv {
  protected:
    TFunStr* Pending(std::int16_t code, int width, int height, int band, int split = 0) {
        TFunParams block;
        block.SetOrigin(20, 10);
        block.SetWidth(width);
        block.SetHeight(height);
        block.SetBandWidth(band);
        block.SetWedgeCount(8);
        block.SetTilt(175);
        block.SetStartAngle(6750);
        block.SetOptionCode(11);
        block.SetSplitFlag(1);
        auto record = std::make_unique<TFunStr>(block, code, std::int16_t(split), false);
        // The pointer has to be taken before the move, which empties the unique_ptr. It is good
        // only as long as the view keeps the record, so after another call of Pending use the new
        // pointer.
        TFunStr* raw = record.get();
        view->SetPendingRecord(std::move(record));
        return raw;
    }
    // A laid-out record (not the first layout: no fit, no centring).
    template <class Shape> std::unique_ptr<Shape> LaidOut(TFunStr* record) {
        record->built = 1;
        // The shape is given the view, not the record, so Pending has to run before LaidOut.
        auto shape = std::make_unique<Shape>(engine.get(), view);
        shape->Layout();
        return shape;
    }
};

struct SideCase {
    int side;
    int expected;
};
class FunnelSquareSide : public FunnelShape, public ::testing::WithParamInterface<SideCase> {};

TEST_P(FunnelSquareSide, IsAtLeastTwentyAndEven) {
    TFunStr* r = Pending(1200, GetParam().side, GetParam().side, 2);
    // The returned shape is dropped at once; r can still be read because the view holds the
    // record.
    LaidOut<FunBox>(r);
    EXPECT_EQ(r->block.Width(), GetParam().expected);
}
// 21 and 101 go down to the next even side, 15 and -400 are lifted to the minimum of 20, and 400
// already meets both rules.
INSTANTIATE_TEST_SUITE_P(Sides, FunnelSquareSide,
                         ::testing::Values(SideCase{21, 20}, SideCase{15, 20}, SideCase{-400, 20},
                                           SideCase{101, 100}, SideCase{400, 400}));

TEST_F(FunnelShape, BandOfHalfTheSideBecomesAQuarter) {
    // 120 is more than half of the side of 200, so the bands from both sides would overlap; the
    // layout uses 200 / 4 = 50 instead.
    TFunStr* r = Pending(1200, 200, 200, 120);
    LaidOut<FunBox>(r);
    EXPECT_EQ(r->block.BandWidth(), 50);
}

TEST_F(FunnelShape, ZeroOrNegativeBandIsRaisedToOnePixel) {
    for (int band : {0, -30}) {
        TFunStr* r = Pending(1100, 200, 200, band);
        LaidOut<FunRing>(r);
        EXPECT_EQ(r->block.BandWidth(), 1) << band;
    }
}

TEST_F(FunnelShape, FirstLayoutTakesTheBandPercentOfTheSide) {
    TFunStr* r = Pending(1200, 300, 300, 999);
    // Built directly rather than through LaidOut, which would set the built flag. On a first
    // layout the 999 is ignored and the band is 300 x 15 / 100 = 45.
    FunBox shape(engine.get(), view);
    shape.Layout();
    // The engine's band-width percent starts at 15.
    EXPECT_EQ(r->block.BandWidth(), 45);
}

TEST_F(FunnelShape, FittedTriangleTakesThePictureHeight) {
    view->scene->sourceWidth = view->scene->pictureWidth = 1000;
    view->scene->sourceHeight = view->scene->pictureHeight = 600;
    TFunStr* r = Pending(1300, 100, 100, 10);
    r->blockFlag = 1;
    engine->fitNewEffects = 1;
    FunEqTri shape(engine.get(), view);
    shape.Layout();
    // An equilateral triangle of side 690 is 690 x 0.8660 = 597.6 high, rounded to the 598 checked
    // next, which stays just under the picture height of 600. The stored side of 100 is replaced.
    EXPECT_EQ(r->block.Width(), 690);
    EXPECT_EQ(r->triangleHeight, 598);
    EXPECT_EQ(r->latticeLetter, 'e');
}

TEST_F(FunnelShape, OvalInnerBandKeepsTheOvalSimilar) {
    TFunStr* r = Pending(1110, 400, 200, 40);
    LaidOut<FunOval>(r);
    // sqrt(1 - (200 / 400)^2) = 0.8660. The band of 40 leaves an inner width of 320; the same 2:1
    // ratio gives an inner height of 160, so the vertical band is (200 - 160) / 2 = 20.
    EXPECT_NEAR(r->eccentricity, 0.8660254f, 1e-5f);
    EXPECT_NEAR(r->yBandWidth, 20.0f, 1e-3f);
    EXPECT_EQ(r->orientationLetter, 'H');
    EXPECT_EQ(r->flagByte, 1);
}

TEST_F(FunnelShape, RectangleBandsFollowTheAspect) {
    TFunStr* r = Pending(1220, 200, 400, 40);
    LaidOut<FunRct>(r);
    EXPECT_EQ(r->orientationLetter, 'V');
    EXPECT_FLOAT_EQ(r->aspectRatio, 0.5f);
    // The band of 40 is taken off the long side: 400 - 2 x 40 = 320. At aspect 0.5 the inner width
    // is 160, which leaves 20 on the left and on the right.
    EXPECT_FLOAT_EQ(r->xBandWidth, (200.0f - 320.0f * 0.5f) / 2.0f);
}

struct TiltCase {
    std::int16_t code;
    int wedges;
    int tilt;
    int expected;
};
class FunnelWedgeTilt : public FunnelShape, public ::testing::WithParamInterface<TiltCase> {};

TEST_P(FunnelWedgeTilt, IsKeptBetweenTheMinimumAnd200) {
    const TiltCase& c = GetParam();
    TFunStr* r = Pending(c.code, 200, 200, 20);
    r->block.SetWedgeCount(std::uint8_t(c.wedges));
    r->block.SetTilt(std::uint8_t(c.tilt));
    if (c.code == 1500)
        LaidOut<FunCone>(r);
    else
        LaidOut<FunSpike>(r);
    EXPECT_EQ(r->block.Tilt(), c.expected);
}
// The lower limit depends on the shape and the wedge count: a cone with 4 wedges lifts 50 to 70,
// while a spike with 6 wedges lets 0 stand. The upper limit of 200 holds for both shapes.
INSTANTIATE_TEST_SUITE_P(Limits, FunnelWedgeTilt,
                         ::testing::Values(TiltCase{1500, 4, 50, 70}, TiltCase{1500, 6, 10, 49},
                                           TiltCase{1500, 6, 49, 49}, TiltCase{1550, 4, 10, 50},
                                           TiltCase{1550, 5, 0, 8}, TiltCase{1550, 6, 0, 0},
                                           TiltCase{1550, 20, 250, 200}, TiltCase{1500, 8, 255, 200}));

TEST_F(FunnelShape, MinimumTiltsAreTakenInSinglePrecision) {
    // The f suffixes keep the wedge angle, here 60 degrees, in float arithmetic, the precision for
    // which these whole-number limits are expected. The same limits appear in the tilt cases
    // above.
    EXPECT_EQ(FunWedge::ConeMinimumTilt((360.0f / 6.0f) * FunWedge::kDegree), 49);
    EXPECT_EQ(FunWedge::ConeMinimumTilt((360.0f / 4.0f) * FunWedge::kDegree), 70);
    EXPECT_EQ(FunWedge::SpikeMinimumTilt((360.0f / 4.0f) * FunWedge::kDegree), 50);
    EXPECT_EQ(FunWedge::SpikeMinimumTilt((360.0f / 5.0f) * FunWedge::kDegree), 8);
}

TEST_F(FunnelShape, WedgeCountOutsideItsRangeIsClampedIntoTheBlock) {
    // The range is 4 to 28. The values just outside it and the extremes of a byte are tried, and
    // both the block and the shape's own copy must hold the clamped count.
    for (auto [count, expected] : {std::pair{0, 4}, std::pair{3, 4}, std::pair{29, 28}, std::pair{255, 28}}) {
        TFunStr* r = Pending(1500, 200, 200, 20);
        r->block.SetWedgeCount(std::uint8_t(count));
        auto shape = LaidOut<FunCone>(r);
        EXPECT_EQ(r->block.WedgeCount(), expected) << count;
        EXPECT_EQ(shape->wedgeCount, expected);
    }
}

TEST_F(FunnelShape, FlatConeHasNoBulge) {
    TFunStr* r = Pending(1500, 200, 200, 20);
    // A tilt of 100 is the flat case: the tilt factor is exactly 0 and the curve factor exactly 1,
    // so the floats are compared without a tolerance.
    r->block.SetTilt(100);
    LaidOut<FunCone>(r);
    EXPECT_EQ(r->flat, 1);
    EXPECT_EQ(r->tiltFactor, 0.0f);
    EXPECT_EQ(r->curveFactor, 1.0f);
    EXPECT_EQ(r->capDepth, r->wedgeHalfWidth);
}

TEST_F(FunnelShape, StartAngleIsLimitedAndOptionsSplit) {
    TFunStr* r = Pending(1550, 200, 200, 20);
    // The angle is stored in hundredths of a degree, so 40000 is cut to 35999, which is 359.99
    // degrees.
    r->block.SetStartAngle(40000);
    r->block.SetOptionCode(10);
    {
        // The inner scope ends this shape before the loop below puts other records into the view.
        auto shape = LaidOut<FunSpike>(r);
        EXPECT_EQ(r->block.StartAngle(), 35999);
        EXPECT_FLOAT_EQ(r->startAngleDegrees, 359.99f);
        EXPECT_TRUE(shape->extend);
        EXPECT_EQ(r->replicate, 0);
    }
    // The option code is read as two decimal digits: the tens digit sets extend and the units
    // digit sets replicate, so 10 above extends without replicating.
    for (auto [option, extend, replicate] :
         {std::tuple{11, true, 1}, std::tuple{1, false, 1}, std::tuple{0, false, 0}}) {
        TFunStr* other = Pending(1500, 200, 200, 20);
        other->block.SetOptionCode(std::uint8_t(option));
        auto cone = LaidOut<FunCone>(other);
        EXPECT_EQ(cone->extend, extend) << option;
        EXPECT_EQ(other->replicate, replicate) << option;
    }
}

TEST_F(FunnelShape, TemporaryViewLeavesCacheAndSavedGeometryAlone) {
    view->viewFlags = 't';
    const auto saved = engine->optBlock->savedFunParams;
    // Known values are put in first, so that a layout writing the cell of side 200 to the engine
    // would show up as a change.
    engine->cellChanged = 0;
    engine->cellWidth = 1;
    {
        TFunStr* r = Pending(1200, 200, 200, 20);
        auto shape = LaidOut<FunBox>(r);
        shape->CommitBuild();
    }
    EXPECT_EQ(engine->cellChanged, 0);
    EXPECT_EQ(engine->cellWidth, 1);
    EXPECT_EQ(engine->optBlock->savedFunParams, saved);
}

TEST_F(FunnelShape, SameCellLeavesTheCellFlagAsItWas) {
    TFunStr* r = Pending(1200, 200, 200, 20);
    auto shape = LaidOut<FunBox>(r);
    // The first layout may have raised the flag, so it is cleared here; the second layout sees the
    // same cell and must leave it at 0. Changing only the split is then enough to raise it.
    engine->cellChanged = 0;
    shape->Layout();
    EXPECT_EQ(engine->cellChanged, 0);
    r->split = 0;
    shape->Layout();
    EXPECT_EQ(engine->cellChanged, 1);
}

TEST(FunnelLevels, HalfTheSideOfBandLeavesOneLevel) {
    // A band of half the size leaves no room inside it, and a band of 0 would give levels that do
    // not shrink; both stop at the outer level.
    EXPECT_EQ(FunLevels::Nested(200.0f, 100.0f, 0.5f, 100.0f).Count(), 1);
    EXPECT_EQ(FunLevels::Nested(200.0f, 0.0f, 0.5f, 100.0f).Count(), 1);
    const FunLevels levels = FunLevels::Nested(200.0f, 20.0f, 0.5f, 100.0f);
    ASSERT_GE(levels.Count(), 3);
    EXPECT_FLOAT_EQ(levels.Entry(0), 100.0f);
    EXPECT_FLOAT_EQ(levels.Entry(1), 80.0f);
    // The second band keeps the band-to-size ratio: 20 x 160 / 200 = 16.
    EXPECT_FLOAT_EQ(levels.Entry(2), 64.0f);
    EXPECT_LE(levels.Count(), FunLevels::kMaxLevels);
}

TEST(FunnelLevels, LevelsFoldIntoTheOuterBandMirroredOnOddLevels) {
    const FunLevels levels = FunLevels::Nested(200.0f, 20.0f, 0.5f, 100.0f);
    float mapped = 0.0f;
    // Map returns false both for the outer band, which needs no folding, and for points beyond it,
    // so mapped is read only after a true result.
    EXPECT_FALSE(levels.Map(90.0f, mapped));  // the outer band
    EXPECT_FALSE(levels.Map(150.0f, mapped)); // outside
    // Level 1's outer edge (odd) shows the outer band's inner edge.
    ASSERT_TRUE(levels.Map(79.999f, mapped));
    // Level 1 runs from 80 in to 64 and is mirrored, so its outer edge lands on 80, where the
    // outer band ends, and the picture continues without a jump. Level 2 starts again from 100.
    EXPECT_NEAR(mapped, 80.0f, 0.01f);
    // Level 2's outer edge (even) shows the outer edge.
    ASSERT_TRUE(levels.Map(63.999f, mapped));
    EXPECT_NEAR(mapped, 100.0f, 0.01f);
}

TEST(FunnelMapping, OuterBandAndCornersKeepTheirPlace) {
    const FunBox::Mapping box = FunBox::MappingOf(200, 20, 0);
    // x = 5 is 95 from the centre, outside the inner edge at 80, so the point maps to itself. The
    // diamond's (2, 3) lies in a corner outside the shape and stays too.
    const TShapeFrame::Point p = box(5, 100, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    EXPECT_FLOAT_EQ(p.y, 100.0f);
    const FunDiam::Mapping diamond = FunDiam::MappingOf(200, 20, 0, false);
    const TShapeFrame::Point q = diamond(2, 3, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(q.x, 2.0f);
    EXPECT_FLOAT_EQ(q.y, 3.0f);
    // Inside a level the point lands in the outer band.
    const TShapeFrame::Point inner = box(100, 70, 0.0f, 0.0f);
    // y = 70 is 30 from the centre and therefore in a nested level; the mapped point must lie 80
    // to 100 from the centre, which is the outer band.
    EXPECT_GE(std::fabs(inner.y - 100.0f), 80.0f);
    EXPECT_LE(std::fabs(inner.y - 100.0f), 100.0f);
}

TEST(FunnelMapping, RightTriangleReflectsTheOtherHalf) {
    const FunRtTri::Mapping m = FunRtTri::MappingOf(200, 20, 0);
    const TShapeFrame::Point outer = m(199, 199, 0.0f, 0.0f);
    // (1, 1) lies in the other half and is reflected to 200 - 1 = 199 on both axes, the point that
    // the first call left in place.
    const TShapeFrame::Point mirrored = m(1, 1, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(outer.x, 199.0f);
    EXPECT_FLOAT_EQ(mirrored.x, 199.0f);
    EXPECT_FLOAT_EQ(mirrored.y, 199.0f);
    EXPECT_GE(m.count, 2);
}

TEST(FunnelMapping, SplitFoldsMirrorTheMappedHalf) {
    const FunRing::Mapping plain = FunRing::MappingOf(200, 20, 0);
    const FunRing::Mapping split = FunRing::MappingOf(200, 20, 1);
    const TShapeFrame::Point left = plain(40, 90, 0.0f, 0.0f);
    // 160 mirrors to 200 - 160 = 40, so the split mapping must give what the plain one gives for
    // (40, 90). That point is about 61 from the centre, so it also passes through a nested level.
    const TShapeFrame::Point right = split(160, 90, 0.0f, 0.0f);
    EXPECT_NEAR(right.x, left.x, 1e-3f);
    EXPECT_NEAR(right.y, left.y, 1e-3f);
}

} // namespace
