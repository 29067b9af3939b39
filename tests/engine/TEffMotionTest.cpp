// Wander patterns: the travel window, each pattern's path over many steps
// with a seeded random source, the turning and zoom breathing, step scaling,
// the mode-2 clamp and the rotation wrap-around.
#include "engine/TEffMotion.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using BrvImgUt::TDibImg;

namespace {

// Drives the effect view's motion code one step at a time and checks the origin, rotation and zoom
// it leaves behind. The fixture begins an unsplit effect on a 400 x 300 picture; a test then calls
// StartMotion to fill the shared motion state, and steps. Inputs such as the base speed must be
// set before StartMotion, while tests that force a certain step overwrite the velocity after it.
// Random patterns draw from one global source, so its seed fixes their course.
constexpr float kPi = 3.14159265f;

class MotionTest : public ::testing::Test {
  protected:
    static constexpr int kPicW = 400, kPicH = 300, kCell = 16;

    MotionTest() : opts(nullptr), view(1, &opts, nullptr, ' ') {}

    void SetUp() override {
        // Seeded before anything can draw a number, so each test has the same random course on
        // every run.
        SeedRandom(1234);
        opts.outputWidth = kPicW;
        opts.outputHeight = kPicH;
        ASSERT_TRUE(picture.Create(kPicW, kPicH, 0, 0));
        TScene& s = *view.scene;
        s.sourceRight = kPicW;
        s.sourceBottom = kPicH;
        auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(10), std::int16_t(0), false);
        record->split = 0;
        // The view takes over the record here, and BeginEffect below is handed it back through
        // PendingRecord, so this has to come first.
        view.SetPendingRecord(std::move(record));
        ASSERT_NE(view.BeginEffect(view.PendingRecord(), &picture, kCell, kCell, true, 0), nullptr);
        MappingTables& t = view.BaseTables();
        // Gives every table cell its own position as its coordinate. The loop's m hides the
        // fixture's m, the reference to the motion state.
        for (int m = 0; m < t.Height(); ++m)
            for (int c = 0; c < t.Width(); ++c) {
                t.CoordAt(c, m)[0] = float(c);
                t.CoordAt(c, m)[1] = float(m);
            }
        view.frame = std::make_unique<TDibImg>();
        ASSERT_TRUE(view.frame->Create(kPicW, kPicH, 0, 0));
        // The bounce tests rely on this: each of their steps is 3 pixels long.
        view.motion.baseSpeed = 3;
        PlaceOrigin(200, 150);
    }

    // Needs a current record; a test that clears it must not call X, Y or PlaceOrigin afterwards.
    TEffStr& Record() { return *view.currentRecord; }
    int X() { return Record().originX; }
    int Y() { return Record().originY; }
    // Sets position and origin alike and clears the offset, so nothing of an earlier run is
    // carried into the next one.
    void PlaceOrigin(int x, int y) {
        Record().positionX = Record().originX = x;
        Record().positionY = Record().originY = y;
        Record().offsetX = Record().offsetY = 0;
    }
    void Step() { view.StepMotion(view.frame.get(), 0); }
    // The origins of n steps.
    std::vector<std::pair<int, int>> Path(int n) {
        // The starting origin is not in the list; a caller who needs the first step's length reads
        // X and Y before the call.
        std::vector<std::pair<int, int>> path;
        for (int i = 0; i < n; ++i) {
            Step();
            path.push_back({X(), Y()});
        }
        return path;
    }

    // Declared before the view, which is constructed with its address and so must also be
    // destroyed first.
    TOptBlock opts;
    TEffView view;
    TDibImg picture;
    TEffMotion& m = view.motion;
};

} // namespace

// --- travel window ---

TEST_F(MotionTest, TheWindowIsTheSourceLessThePlaneAndAtLeastAHundredPixels) {
    view.StartMotion(TEffMotion::kHorizontalBounce, 0);
    EXPECT_EQ(m.xMin, 0);
    EXPECT_EQ(m.xMax, kPicW - kCell);
    EXPECT_EQ(m.xRange, kPicW - kCell);
    EXPECT_EQ(m.xMid, (kPicW - kCell) / 2);
    EXPECT_EQ(m.yMax, kPicH - kCell);
    EXPECT_EQ(m.motionCode, TEffMotion::kHorizontalBounce);

    // 150 wide less a plane of 80: half the source width, less 50.
    view.scene->sourceRight = 150;
    // 150 - 80 leaves 70, below the minimum, so the range becomes 100 centred on 75, that is 25 to
    // 125.
    view.scene->planeWidth = 80;
    view.StartMotion(TEffMotion::kHorizontalBounce, 0);
    EXPECT_EQ(m.xRange, 100);
    EXPECT_EQ(m.xMin, 25);
    EXPECT_EQ(m.xMax, 125);
    EXPECT_EQ(m.xMid, 75);
    // With this flag the plane's width is no longer taken off, so the range is the full 150.
    m.wholeSource = 1;
    view.StartMotion(TEffMotion::kHorizontalBounce, 0);
    EXPECT_EQ(m.xRange, 150);
    EXPECT_EQ(m.xMax, 150);
}

TEST_F(MotionTest, NothingMovesWithoutARecord) {
    view.StartMotion(TEffMotion::kDiagonalBounce, 0);
    const std::int32_t dx = m.dx;
    view.currentRecord = nullptr;
    // Asks for a different pattern than the running one, so an unchanged motion code shows that
    // the call did nothing.
    view.StartMotion(TEffMotion::kRandomTravel, 0);
    EXPECT_EQ(m.motionCode, TEffMotion::kDiagonalBounce);
    view.StepMotion(view.frame.get(), 0);
    EXPECT_EQ(m.dx, dx);
}

// --- bounces ---

TEST_F(MotionTest, AHorizontalBounceTurnsBackBeforeTheBound) {
    view.StartMotion(TEffMotion::kHorizontalBounce, 0);
    // The bound is 384 and the origin 382. A step of 3 would reach 385, so the step is reversed
    // before it is taken and the origin lands on 379.
    PlaceOrigin(m.xMax - 2, 100);
    m.dx = 3;
    Step();
    EXPECT_EQ(m.stepX, -3);
    EXPECT_EQ(X(), m.xMax - 5);
    EXPECT_EQ(Y(), 100);
}

struct BounceCase {
    const char* name;
    std::int32_t code;
    bool movesX, movesY;
};

class MotionBounce : public MotionTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(MotionBounce, TravelsBetweenTheBoundsAtConstantSpeed) {
    const BounceCase& c = GetParam();
    view.StartMotion(c.code, 0);
    // A last step of 0 means there is none yet, so the first step is not counted as a turn. On an
    // axis that stands still the count stays 0.
    int turnsX = 0, turnsY = 0, lastDx = 0, lastDy = 0;
    int px = X(), py = Y();
    // The upper bound is exclusive, the lower one inclusive. 600 steps of 3 make 1800 pixels, more
    // than four crossings of the 384-pixel window, enough for the three turns asked for below.
    for (auto [x, y] : Path(600)) {
        EXPECT_EQ(std::abs(x - px), c.movesX ? 3 : 0);
        EXPECT_EQ(std::abs(y - py), c.movesY ? 3 : 0);
        EXPECT_GE(x, m.xMin);
        EXPECT_LT(x, m.xMax);
        EXPECT_GE(y, m.yMin);
        EXPECT_LT(y, m.yMax);
        turnsX += lastDx != 0 && x - px != lastDx;
        turnsY += lastDy != 0 && y - py != lastDy;
        lastDx = x - px;
        lastDy = y - py;
        px = x;
        py = y;
    }
    EXPECT_EQ(turnsX >= 3, c.movesX);
    EXPECT_EQ(turnsY >= 3, c.movesY);
}

INSTANTIATE_TEST_SUITE_P(Patterns, MotionBounce,
                         ::testing::Values(BounceCase{"horizontal", TEffMotion::kHorizontalBounce, true,
                                                      false},
                                           BounceCase{"vertical", TEffMotion::kVerticalBounce, false, true},
                                           BounceCase{"diagonal", TEffMotion::kDiagonalBounce, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotionTest, OffsetMotionMovesTheOriginAgainstTheStep) {
    view.StartMotion(TEffMotion::kHorizontalBounce, 1);
    PlaceOrigin(m.xMax - 2, 100);
    // From 382 the origin would come to 385, past 384. The velocity turns to 3, so the offset
    // grows by 3 and the origin falls to 379.
    m.dx = -3; // the origin moves by +3 and would cross the bound
    Step();
    EXPECT_EQ(m.dx, 3);
    EXPECT_EQ(m.stepX, 3);
    EXPECT_EQ(Record().offsetX, 3);
    EXPECT_EQ(X(), m.xMax - 5);
}

TEST_F(MotionTest, ModeTwoStepsAreCutToTwoPixels) {
    // Set before StartMotion, which derives the velocity from it.
    m.baseSpeed = 5;
    view.StartMotion(TEffMotion::kDiagonalBounce, 2);
    Step();
    EXPECT_EQ(std::abs(m.stepX), 2);
    EXPECT_EQ(std::abs(m.stepY), 2);
    // Only the step taken is cut; the velocity itself keeps its 5.
    EXPECT_EQ(std::abs(m.dx), 5);
    EXPECT_EQ(std::abs(Record().positionX - 200), 2);
    EXPECT_EQ(std::abs(Record().offsetX), 2);
}

TEST_F(MotionTest, ScaledStepsRoundAwayFromZero) {
    view.StartMotion(TEffMotion::kDiagonalBounce, 0);
    m.stepScale = 1;
    // 3 x 0.5 is 1.5 and gives 2, and -1.5 gives -2; plain truncation would give 1 and -1.
    m.stepScaleFactor = 0.5f;
    m.dx = 3;
    m.dy = -3;
    Step();
    EXPECT_EQ(m.stepX, 2);
    EXPECT_EQ(m.stepY, -2);
    EXPECT_EQ(X(), 202);
    EXPECT_EQ(Y(), 148);
}

// --- sine waves ---

struct WaveCase {
    const char* name;
    std::int32_t code;
};

class MotionWave : public MotionTest, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(MotionWave, TheCrossAxisFollowsTheSineOfTheTravel) {
    const bool horizontal = GetParam().code == TEffMotion::kHorizontalSineWave;
    // Placed before StartMotion, because the wave is checked against this origin straight
    // afterwards. The point lies off both midlines, 192 and 142.
    PlaceOrigin(170, 140);
    view.StartMotion(GetParam().code, 0);
    EXPECT_GE(m.amplitude, 4.0f);
    // Uses the motion state as it is at the time of the call. The sine is rounded to whole pixels
    // before it is taken from the midline.
    const auto wave = [&](int along) {
        const int base = horizontal ? m.xMin : m.yMin;
        return int(std::round(m.amplitude * std::sin(m.frequency * float(along - base) + m.phase)));
    };
    // The origin starts on the wave.
    if (horizontal)
        EXPECT_NEAR(Y(), m.yMid - wave(X()), 1);
    else
        EXPECT_NEAR(X(), m.xMid - wave(Y()), 1);
    // Path finishes all 400 steps before the first check, so the wave is computed from the final
    // amplitude, frequency and phase. The exact match therefore also requires that stepping leaves
    // them unchanged.
    for (auto [x, y] : Path(400)) {
        if (horizontal) {
            EXPECT_EQ(y, m.yMid - wave(x));
            // Travel may pass a bound by up to one step of 3 pixels.
            EXPECT_GE(x, m.xMin - 3);
            EXPECT_LT(x, m.xMax + 3);
        } else {
            EXPECT_EQ(x, m.xMid - wave(y));
            EXPECT_GE(y, m.yMin - 3);
            EXPECT_LT(y, m.yMax + 3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, MotionWave,
                         ::testing::Values(WaveCase{"horizontal", TEffMotion::kHorizontalSineWave},
                                           WaveCase{"vertical", TEffMotion::kVerticalSineWave}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- circles and spirals ---

TEST_F(MotionTest, DriftingCirclesStepTheirAngleByTheRadiusOrAFixedTenth) {
    bool sawNegative = false, sawPositive = false;
    // The sign of dx selects the rule for the angle step, so seeds are tried until both signs have
    // come up.
    for (std::uint32_t seed = 1; seed < 40 && !(sawNegative && sawPositive); ++seed) {
        SeedRandom(seed);
        PlaceOrigin(200, 150);
        view.StartMotion(TEffMotion::kDriftingCircles, 0);
        ASSERT_GE(m.radius, 20);
        ASSERT_LE(m.radius, 149);
        ASSERT_EQ(std::abs(m.dx), 1);
        if (m.dx < 0) {
            sawNegative = true;
            EXPECT_FLOAT_EQ(m.frequency, (kPi / 4) / 10);
        } else {
            sawPositive = true;
            // Half the radius, rounded: a radius of 20 gives 10 and an angle step of (pi / 4) /
            // 20. The minimum of 5 has no effect here, as the radius is at least 20.
            const int n = std::max(int(float(m.radius) * 0.5f + 0.5f), 5);
            EXPECT_FLOAT_EQ(m.frequency, (kPi / 4) / float(2 * n));
        }
        // The origin lies on the circle round the new centre.
        EXPECT_NEAR(std::hypot(X() - m.centreX, Y() - m.centreY), m.radius, 1.5);
    }
    // Without this check, one of the two rules could go untested unnoticed.
    EXPECT_TRUE(sawNegative && sawPositive);
}

TEST_F(MotionTest, DriftingCirclesKeepTheirRadiusRoundADriftingCentre) {
    view.StartMotion(TEffMotion::kDriftingCircles, 0);
    int lastCx = m.centreX;
    for (int i = 0; i < 500; ++i) {
        Step();
        // The origin is in whole pixels. Cutting off both fractions can shift it by up to 1.41
        // pixels, which the tolerance of 1.5 covers.
        EXPECT_NEAR(std::hypot(X() - m.centreX, Y() - m.centreY), m.radius, 1.5) << i;
        EXPECT_LE(std::abs(m.centreX - lastCx), 1);
        EXPECT_GE(m.phase, 0.0f);
        EXPECT_LE(m.phase, 2 * kPi);
        lastCx = m.centreX;
    }
}

TEST_F(MotionTest, SpiralsShrinkAndGrowTheirRadiusByOne) {
    view.StartMotion(TEffMotion::kSpirals, 0);
    EXPECT_EQ(m.radius, m.largestRadius);
    EXPECT_EQ(m.counter, -1);
    int last = m.radius, turns = 0;
    for (int i = 0; i < 400; ++i) {
        // Read before the step, because the radius changes by the old value and the step may then
        // reverse it.
        const int counter = m.counter;
        Step();
        EXPECT_EQ(m.radius, last + counter);
        EXPECT_GE(m.radius, 4);
        EXPECT_LE(m.radius, m.largestRadius);
        turns += m.counter != counter;
        // While the radius shrinks the counter is -1, the product is negative and 5 wins, so the
        // angle step is (pi / 2) / 10. While it grows, a radius of 30 gives 15 and (pi / 2) / 30.
        const int n = std::max(int(float(m.radius) * 0.5f + 0.5f) * m.counter, 5);
        EXPECT_FLOAT_EQ(std::fabs(m.frequency), (kPi / 2) / float(2 * n));
        EXPECT_NEAR(std::hypot(X() - m.centreX, Y() - m.centreY), m.radius, 1.5) << i;
        last = m.radius;
    }
    EXPECT_GE(turns, 2);
}

// --- random travel ---

TEST_F(MotionTest, RandomForaysKeepAVelocityForThirtyFourSteps) {
    view.StartMotion(TEffMotion::kRandomForays, 0);
    // Only the sizes are compared, so a change of sign within a foray is allowed.
    const int speedX = std::abs(m.dx), speedY = std::abs(m.dy);
    for (int i = 0; i < TEffMotion::kForayLength; ++i) {
        Step();
        EXPECT_EQ(std::abs(m.dx), speedX) << i;
        EXPECT_EQ(std::abs(m.dy), speedY) << i;
    }
    EXPECT_EQ(m.counter, TEffMotion::kForayLength);
    Step();
    // The step that begins a new foray already counts as its first, so the counter restarts at 1
    // and not at 0.
    EXPECT_EQ(m.counter, 1);
}

TEST_F(MotionTest, RandomVelocitiesAreNeverStanding) {
    // Even a base speed of 0 has to give movement; the limit below is then 1 pixel on each axis.
    for (int speed : {0, 1, 2}) {
        m.baseSpeed = speed;
        for (std::uint32_t seed = 0; seed < 200; ++seed) {
            SeedRandom(seed);
            view.StartMotion(TEffMotion::kRandomTravel, 0);
            EXPECT_TRUE(m.dx != 0 || m.dy != 0) << speed << " " << seed;
            EXPECT_LE(std::abs(m.dx), std::max(speed, 1));
            EXPECT_LE(std::abs(m.dy), std::max(speed, 1));
        }
    }
}

TEST_F(MotionTest, RandomPatternsStayInTheWindowAndReplayWithTheSameSeed) {
    for (std::int32_t code :
         {TEffMotion::kRandomForays, TEffMotion::kRandomTravel, TEffMotion::kDriftingCircles}) {
        SeedRandom(77);
        PlaceOrigin(200, 150);
        view.StartMotion(code, 0);
        const auto first = Path(700);
        for (auto [x, y] : first) {
            // Leaves the window check at the first point, since circles are not held to the window
            // here; their replay is still compared below.
            if (code == TEffMotion::kDriftingCircles) break;
            EXPECT_GE(x, m.xMin - 3);
            EXPECT_LT(x, m.xMax + 3);
            EXPECT_GE(y, m.yMin - 3);
            EXPECT_LT(y, m.yMax + 3);
        }
        // Both the seed and the origin must be restored, as the path depends on the two together.
        SeedRandom(77);
        PlaceOrigin(200, 150);
        view.StartMotion(code, 0);
        EXPECT_EQ(Path(700), first) << code;
    }
}

// --- turning and zoom ---

TEST_F(MotionTest, ConstantRotationTurnsOneDegreeAStepAndWrapsAround) {
    view.StartMotion(TEffMotion::kConstantRotation, 0);
    EXPECT_EQ(m.rotationStep, 1);
    Step();
    EXPECT_EQ(view.scene->rotation, 1);
    EXPECT_EQ(X(), 200); // no travel
    // Steps down from 0 to 359 and then up again to 0, which covers the wrap in both directions.
    m.rotationStep = -1;
    view.SetRotation(0);
    Step();
    EXPECT_EQ(view.scene->rotation, 359);
    m.rotationStep = 1;
    Step();
    EXPECT_EQ(view.scene->rotation, 0);
    EXPECT_EQ(Record().rotation, 0);
}

TEST_F(MotionTest, SwitchingRotationsTurnEitherWayOneDegreeAStep) {
    view.StartMotion(TEffMotion::kSwitchingRotations, 0);
    int switches = 0, last = m.rotationStep, angle = view.scene->rotation;
    for (int i = 0; i < 2000; ++i) {
        Step();
        // The step is read after the move, so a switch must already count in the step that makes
        // it. Adding 360 keeps the remainder positive: 0 - 1 becomes 359.
        EXPECT_EQ((angle + m.rotationStep + 360) % 360, view.scene->rotation);
        switches += m.rotationStep != last;
        last = m.rotationStep;
        angle = view.scene->rotation;
    }
    // One chance in 88 a step.
    EXPECT_GT(switches, 5);
    EXPECT_LT(switches, 80);
}

TEST_F(MotionTest, RandomRotationsPickAStepForOtherPatterns) {
    m.randomRotations = 1;
    int seen[3] = {0, 0, 0};
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        SeedRandom(seed);
        view.StartMotion(TEffMotion::kHorizontalBounce, 0);
        // Must stop the test on failure, because the value plus one is used as an index into the
        // three counts.
        ASSERT_GE(m.rotationStep, -1);
        ASSERT_LE(m.rotationStep, 1);
        ++seen[m.rotationStep + 1];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], seen[0]); // 0 comes up two times in four
    EXPECT_GT(seen[2], 0);
    m.randomRotations = 0;
    view.StartMotion(TEffMotion::kHorizontalBounce, 0);
    EXPECT_EQ(m.rotationStep, 0);
}

TEST_F(MotionTest, TheZoomBreathesBetweenItsBounds) {
    view.StartMotion(TEffMotion::kZoomOnly, 0);
    // Read after StartMotion, as the lower bound differs from run to run within 24 to 47.
    const int low = view.zoomLowValue;
    EXPECT_GE(low, 24);
    EXPECT_LE(low, 47);
    EXPECT_EQ(m.zoomStep, -1);
    std::vector<int> percents;
    // Even with the lowest bound of 24, going down takes 76 steps and coming back another 76, so
    // 200 steps hold both turns.
    for (int i = 0; i < 200; ++i) {
        Step();
        percents.push_back(view.scene->zoomPercent);
    }
    EXPECT_EQ(percents[0], 99);
    int turns = 0;
    for (std::size_t i = 1; i < percents.size(); ++i) {
        // Every step changes the zoom by one, also at a bound, where it turns back without a
        // pause.
        EXPECT_EQ(std::abs(percents[i] - percents[i - 1]), 1) << i;
        EXPECT_GE(percents[i], low);
        EXPECT_LE(percents[i], 100);
        // Comparing two successive changes takes three values, so this starts at the third.
        if (i >= 2) turns += (percents[i] - percents[i - 1]) != (percents[i - 1] - percents[i - 2]);
    }
    EXPECT_GE(turns, 2); // down to the lower bound, up to 100, down again
    EXPECT_EQ(X(), 200);
}
