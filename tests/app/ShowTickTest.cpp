// The show's tick in its order: what a running script, a due group, the
// clock's picture and effect changes, the room interval, the wander
// interval, moving or cycling and the repaint each take of the tick, with a
// recorder standing in for the window's steps.
#include "app/TShowTick.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs TShowTick::Run for single ticks with callbacks that only note their names, then compares
// the notes with the expected order. A TickCase supplies both sides of the exchange: the show
// flags and clock intervals Run is given, and the answers its callbacks return. With a period of
// 50 an interval of 1 is due on the first tick and 0 is off, so the point where the notes stop
// shows which step took the tick. The last test keeps one clock over several ticks to see which of
// them it counts.
constexpr std::uint32_t kPeriod = 50;

// The table fills this by position, so a new or moved field means changing each row.
struct TickCase {
    const char* name;
    TShowTick::Show show;
    // The clock's intervals, each expiring on the first tick when 1.
    std::uint32_t pictureInterval, effectInterval, wanderInterval;
    TShowTick::Motion motion;
    // What the steps answer.
    bool roaming, animates;
    std::vector<std::string> expected;
};

// Cases print by name.
void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

// Stands in for the window: each callback appends a line to steps_ and, where Run expects an
// answer, returns the one the case prescribes.
class StepRecorder {
  public:
    explicit StepRecorder(const TickCase& c) : case_(c) {}

    // The callbacks capture this, so the recorder must stay in place for as long as the returned
    // Steps are used.
    TShowTick::Steps Steps() {
        TShowTick::Steps steps;
        steps.scriptStep = [this] { steps_.push_back("script step"); };
        steps.effectDue = [this] { steps_.push_back("next effect"); };
        steps.pictureDue = [this] { steps_.push_back("next picture and effect"); };
        // The period is noted too, which shows that Run passes the show's own 50 on. The answer
        // counts towards the repaint: a roaming room gets one even when animate returns false.
        steps.roomInterval = [this](std::uint32_t period) {
            steps_.push_back("room interval " + std::to_string(period));
            return case_.roaming;
        };
        steps.motionNow = [this] {
            steps_.push_back("motion");
            return case_.motion;
        };
        steps.wanderDue = [this] { steps_.push_back("next wander pattern"); };
        steps.animate = [this](bool moving, bool cycling) {
            // Moving is looked at first, so a call with both flags set would be noted as "move".
            steps_.push_back(std::string(moving ? "move" : cycling ? "cycle" : "stand"));
            return case_.animates;
        };
        steps.repaint = [this] { steps_.push_back("repaint"); };
        return steps;
    }
    const std::vector<std::string>& Recorded() const { return steps_; }

  private:
    // Held by reference, so the case must outlive the recorder; a temporary TickCase would leave
    // it dangling.
    const TickCase& case_;
    std::vector<std::string> steps_;
};

TShowTick::Show Running() {
    TShowTick::Show show;
    show.running = true;
    show.period = kPeriod;
    return show;
}

// Reverting does not clear scriptRunning; the script stays active but its step is held back, and
// the tick does nothing else.
TShowTick::Show Scripted(bool reverting) {
    TShowTick::Show show = Running();
    show.scriptRunning = true;
    show.reverting = reverting;
    return show;
}

TShowTick::Show GroupDue() {
    TShowTick::Show show = Running();
    show.groupChange = true;
    return show;
}

// The start of every tick that gets past the clock. It must stay defined above kTickCases, whose
// rows read it while they are being initialised.
const std::vector<std::string> kRoomsThenMotion = {"room interval 50", "motion"};

// Takes the first list by value, so the shared beginning is copied and not extended.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Where several intervals are 1, the row shows which goes first: a due picture is noted alone
// although the effect is due as well. The motion rows show moving win over cycling, unless the
// last motion flag is false, as in AnEffectNotShownCyclesInsteadOfMoving.
const TickCase kTickCases[] = {
    {"AScriptTakesTheWholeTick", Scripted(false), 1, 1, 1, {true, true, true, true}, true, true, {"script step"}},
    {"AScriptWaitsWhileAPictureChangeReverts", Scripted(true), 1, 1, 1, {}, true, true, {}},
    {"AStoppedShowDoesNothing", TShowTick::Show{}, 1, 1, 1, {}, true, true, {}},
    {"ADueGroupComesBeforeTheClock", GroupDue(), 1, 1, 1, {}, true, true, {"next effect"}},
    {"APictureDueTakesTheTick", Running(), 1, 1, 1, {true, false, false, true}, true, true,
     {"next picture and effect"}},
    {"AnEffectDueTakesTheTick", Running(), 0, 1, 1, {true, false, false, true}, true, true, {"next effect"}},
    {"TheWanderPatternChangesBeforeTheMove", Running(), 0, 0, 1, {true, false, true, true}, false, true,
     Then(kRoomsThenMotion, {"next wander pattern", "move", "repaint"})},
    {"ShiftingMovesWithoutTheWanderInterval", Running(), 0, 0, 1, {false, true, false, true}, false, true,
     Then(kRoomsThenMotion, {"move", "repaint"})},
    {"AnEffectNotShownCyclesInsteadOfMoving", Running(), 0, 0, 1, {true, false, true, false}, false, true,
     Then(kRoomsThenMotion, {"cycle", "repaint"})},
    {"ARoamingRoomRepaintsAStandingEffect", Running(), 0, 0, 1, {}, true, false,
     Then(kRoomsThenMotion, {"stand", "repaint"})},
    {"NothingChangedNothingRepainted", Running(), 0, 0, 1, {}, false, false, Then(kRoomsThenMotion, {"stand"})},
};

class ShowTickOrder : public ::testing::TestWithParam<TickCase> {};

TEST_P(ShowTickOrder, StepsComeInTheTicksOrder) {
    const TickCase& c = GetParam();
    TShowClock clock;
    // Set directly because the cases need intervals of 1 ms, shorter than Start's minutes and
    // seconds allow.
    clock.pictureInterval = c.pictureInterval;
    clock.effectInterval = c.effectInterval;
    clock.wanderInterval = c.wanderInterval;
    StepRecorder recorder(c);
    TShowTick::Run(recorder.Steps(), clock, c.show);
    EXPECT_EQ(recorder.Recorded(), c.expected);
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ShowTickOrder, ::testing::ValuesIn(kTickCases),
                         [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// The wander interval counts only while the effect moves, and a group or
// script tick leaves the clock alone.
TEST(ShowTick, TheClockCountsOnlyOnTheTicksThatReachIt) {
    // Wandering is asked for but the last motion flag is false, so nothing moves. The intervals in
    // this case are not read; the clock below is set up by itself.
    TickCase still{"", Running(), 0, 0, 100, {true, false, false, false}, false, false, {}};
    StepRecorder recorder(still);
    TShowClock clock;
    clock.effectInterval = 1000;
    clock.wanderInterval = 100;
    TShowTick::Run(recorder.Steps(), clock, Running());
    EXPECT_EQ(clock.effectElapsed, kPeriod);
    EXPECT_EQ(clock.wanderElapsed, 0u);
    // Neither tick reaches the clock, so the effect counter stays at the 50 of the first Run
    // instead of growing to 150.
    TShowTick::Run(recorder.Steps(), clock, GroupDue());
    TShowTick::Run(recorder.Steps(), clock, Scripted(false));
    EXPECT_EQ(clock.effectElapsed, kPeriod);
}

} // namespace
