// The show director's random decisions with a seeded source, the timer
// period, the interval counters tick by tick and the key map.
#include "app/TSaverKeys.h"
#include "app/TShowChoices.h"
#include "app/TShowClock.h"
#include "data/TCfgRec.h"
#include "platform/Random.h"
#include "show/TEffCtl.h"

#include <gtest/gtest.h>

#include <Qt>
#include <map>

namespace {

// Checks the show's random picks, its interval clock and the key lookup as plain calls, with no
// window. The picks draw from one random source, which the Seeded fixture resets before its tests;
// they tally thousands of draws in a map and compare the shares with the weights, within a
// tolerance. TShowClock is driven by hand: Start turns the settings into intervals in
// milliseconds, then each Advance adds a period to counters the clock keeps between calls. Key
// cases come from a table, one test run per row.
TEST(TimerPeriod, SpeedsAndBadBytes) {
    // Speed 7 gives the same 50 ms that a byte outside 1 to 8 falls back to below.
    EXPECT_EQ(TShowChoices::TimerPeriod(7), 50);
    EXPECT_EQ(TShowChoices::TimerPeriod(1), 200);
    EXPECT_EQ(TShowChoices::TimerPeriod(8), 25);
    // A damaged registry byte never gives a period of 0 or below.
    for (int bad : {0, 9, 10, 200, 255})
        EXPECT_EQ(TShowChoices::TimerPeriod(std::uint8_t(bad)), 50) << bad;
}

TEST(ShowClock, PictureIntervalFiresOnTheTickThatReachesIt) {
    TShowClock clock;
    // One minute for pictures becomes 60000 ms and 16 seconds for effects 16000 ms, so the first
    // argument counts minutes and the third seconds.
    clock.Start(1, true, 16, 8, 0);
    EXPECT_EQ(clock.pictureInterval, 60000u);
    EXPECT_EQ(clock.effectInterval, 16000u);
    int ticks = 0;
    TShowClock::Due due = TShowClock::kNothingDue;
    // The bound on the ticks ends the loop even if the clock never reports anything.
    while (due == TShowClock::kNothingDue && ticks < 100000) {
        due = clock.Advance(50);
        ++ticks;
    }
    // The effect counter runs as well while the picture has not come due:
    // 16 s come first.
    EXPECT_EQ(due, TShowClock::kEffectDue);
    // 16000 / 50 = 320 ticks; the picture would have needed 60000 / 50 = 1200.
    EXPECT_EQ(ticks, 320);
}

TEST(ShowClock, NoPicturesOrNoMinutesMeansNoPictureInterval) {
    TShowClock clock;
    // Five minutes count for nothing while pictures are switched off; the second Start tries the
    // other way round, pictures on with 0 minutes.
    clock.Start(5, false, 0, 0, 0);
    EXPECT_EQ(clock.pictureInterval, 0u);
    clock.Start(0, true, 0, 0, 0);
    EXPECT_EQ(clock.pictureInterval, 0u);
    // An interval of 0 means off, not due at once: a plain "elapsed >= interval" test would fire
    // on the first of these ticks.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(clock.Advance(50), TShowClock::kNothingDue);
}

TEST(ShowClock, IntervalShorterThanPeriodExpiresEveryTick) {
    TShowClock clock;
    clock.Start(0, false, 0, 0, 0);
    // Set directly because Start takes whole seconds and could not give 20 ms.
    clock.effectInterval = 20;
    EXPECT_EQ(clock.Advance(50), TShowClock::kEffectDue);
    // Cleared by hand, so the second expiry comes from the second tick's own 50 ms, which already
    // exceeds 20.
    clock.effectElapsed = 0;
    EXPECT_EQ(clock.Advance(50), TShowClock::kEffectDue);
}

TEST(ShowClock, WanderAndRoomCounters) {
    TShowClock clock;
    clock.Start(0, false, 0, 1, 1);
    // 19 ticks make 950 ms, just short of the one second set above; the 20th reaches 1000.
    for (int i = 0; i < 19; ++i)
        EXPECT_FALSE(clock.AdvanceWander(50));
    EXPECT_TRUE(clock.AdvanceWander(50));
    for (int i = 0; i < 19; ++i)
        EXPECT_FALSE(clock.AdvanceRoom(50));
    EXPECT_TRUE(clock.AdvanceRoom(50));
    // AdvanceRoom clears its own counter when it reports true, so the next interval starts from 0
    // without help from the caller.
    EXPECT_EQ(clock.roomElapsed, 0u);
}

// With a fixed seed every run draws the same numbers, so a share test cannot fail now and then. An
// extra draw placed before a tally shifts the sequence and changes the counts slightly.
class Seeded : public ::testing::Test {
  protected:
    void SetUp() override { SeedRandom(12345); }
};

// A record without engine: only its weights matter here.
struct Weights {
    int quo, mir, fun, m3d;
};

// Looks a key up without inserting it, which operator[] would do; a value that was never drawn
// counts as 0.
int Count(const std::map<int, int>& m, int key) {
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

TEST_F(Seeded, FamilyWeightsShareTheDraws) {
    TCfgRec cfg(nullptr);
    // The four weights add up to 10, but only those of the families that are built enter the draw.
    cfg.kaleidoWeight = 3;
    cfg.mirrorWeight = 1;
    cfg.funnelWeight = 4;
    cfg.mirror3DWeight = 2;
    TShowChoices::Families built; // kaleidoscope and mirror only
    std::map<int, int> seen;
    for (int i = 0; i < 4000; ++i)
        ++seen[TShowChoices::PickFamily(cfg, built)];
    // Families this build cannot make are never chosen; the others share
    // 3 : 1.
    EXPECT_EQ(Count(seen, TEffCtl::kFunnel) + Count(seen, TEffCtl::k3DMirror) + Count(seen, -1), 0);
    // 3 / (3 + 1) = 0.75; the funnel's 4 and the 3D mirror's 2 are left out of the sum.
    EXPECT_NEAR(Count(seen, TEffCtl::kKaleidoscope) / 4000.0, 0.75, 0.04);

    TShowChoices::Families all{true, true, true, true};
    seen.clear();
    for (int i = 0; i < 10000; ++i)
        ++seen[TShowChoices::PickFamily(cfg, all)];
    // With all families built the sum is 10, so the funnel gets 4 / 10 and the 3D mirror 2 / 10.
    EXPECT_NEAR(Count(seen, TEffCtl::kFunnel) / 10000.0, 0.4, 0.03);
    EXPECT_NEAR(Count(seen, TEffCtl::k3DMirror) / 10000.0, 0.2, 0.03);
}

TEST_F(Seeded, ZeroWeightNeverChosenAndZeroTotal) {
    TCfgRec cfg(nullptr);
    cfg.kaleidoWeight = 0;
    cfg.mirrorWeight = 2;
    TShowChoices::Families built;
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(TShowChoices::PickFamily(cfg, built), TEffCtl::kMirror);
    cfg.mirrorWeight = 0;
    // Both built families now weigh 0, so there is nothing to share and the answer is -1 rather
    // than some default family.
    EXPECT_EQ(TShowChoices::PickFamily(cfg, built), -1);
    TShowChoices::Families with3D{true, true, true, true};
    // The funnel and 3D weights are not set in this test, so this result rests on the values a new
    // TCfgRec holds.
    EXPECT_EQ(TShowChoices::PickFamily(cfg, with3D), TEffCtl::k3DMirror);
}

TEST_F(Seeded, CodeFromListThenCatalogueThenNothing) {
    const std::vector<std::int16_t> list = {11, 22};
    const std::vector<std::int16_t> catalogue = {99};
    for (int i = 0; i < 100; ++i) {
        const std::int16_t c = TShowChoices::PickCode(list, catalogue);
        EXPECT_TRUE(c == 11 || c == 22);
    }
    // The catalogue is asked only when the list is empty; above, 99 never came up while the list
    // had entries. With both empty the code is 0.
    EXPECT_EQ(TShowChoices::PickCode({}, catalogue), 99);
    EXPECT_EQ(TShowChoices::PickCode({}, {}), 0);
}

TEST_F(Seeded, LibraryPercent) {
    // Either zero rules the library out: 100 percent of no entries, or 0 percent of ten.
    EXPECT_FALSE(TShowChoices::LibraryChosen(100, 0));
    EXPECT_FALSE(TShowChoices::LibraryChosen(0, 10));
    int hits = 0;
    for (int i = 0; i < 1000; ++i)
        hits += TShowChoices::LibraryChosen(100, 1);
    EXPECT_EQ(hits, 1000);
    hits = 0;
    for (int i = 0; i < 10000; ++i)
        hits += TShowChoices::LibraryChosen(25, 3);
    // The share is the percentage itself; the 3 entries do not scale it.
    EXPECT_NEAR(hits / 10000.0, 0.25, 0.02);
}

TEST_F(Seeded, CentreModeRandomShares) {
    std::map<int, int> seen;
    // Mode 3 asks for a random mode, weighted 6 : 2 : 1, so about 12000, 4000 and 2000 of the
    // 18000 draws.
    for (int i = 0; i < 18000; ++i)
        ++seen[TShowChoices::PickCentreMode(3)];
    EXPECT_NEAR(seen[0] / 18000.0, 6.0 / 9, 0.02);
    EXPECT_NEAR(seen[1] / 18000.0, 2.0 / 9, 0.02);
    EXPECT_NEAR(seen[2] / 18000.0, 1.0 / 9, 0.02);
    EXPECT_EQ(TShowChoices::PickCentreMode(1), 1);
}

TEST_F(Seeded, CycleTypeFromTheAllowedOnes) {
    // With neither type allowed the answer is still 0, the same as when only the first is allowed,
    // so callers cannot tell the two apart from the result.
    EXPECT_EQ(TShowChoices::PickCycleType(false, false), 0);
    EXPECT_EQ(TShowChoices::PickCycleType(true, false), 0);
    EXPECT_EQ(TShowChoices::PickCycleType(false, true), 1);
    std::map<int, int> seen;
    for (int i = 0; i < 4000; ++i)
        ++seen[TShowChoices::PickCycleType(true, true)];
    EXPECT_NEAR(seen[1] / 4000.0, 0.5, 0.03);
}

TEST_F(Seeded, CentringDecisions) {
    // Starts at 2 so that the 0 expected further down must have been written by one of the calls.
    std::uint8_t mode = 2;
    EXPECT_TRUE(TShowChoices::PickCentring(false, 0, 0, 0, mode));
    EXPECT_FALSE(TShowChoices::PickCentring(false, 0, 0, 1, mode));
    // With the first flag set the action code outranks the last setting: 501 turns centring off
    // although that setting is 0, and 600 turns it on although it is 1.
    EXPECT_FALSE(TShowChoices::PickCentring(true, 501, 0, 0, mode));
    EXPECT_TRUE(TShowChoices::PickCentring(true, 600, 1, 1, mode));
    EXPECT_EQ(mode, 0);
    int on = 0;
    for (int i = 0; i < 10000; ++i)
        on += TShowChoices::PickCentring(false, 0, 0, 2, mode);
    // A last setting of 2 leaves it to chance, with centring on in 8 of 10 draws.
    EXPECT_NEAR(on / 10000.0, 0.8, 0.02);
}

TEST_F(Seeded, MaskActions) {
    EXPECT_EQ(TShowChoices::PickMaskAction(false, false, true), 0);
    std::map<int, int> seen;
    for (int i = 0; i < 8000; ++i)
        ++seen[TShowChoices::PickMaskAction(true, false, true)];
    // Checked before seen is indexed with 600, since operator[] would add a missing key and raise
    // the size.
    EXPECT_EQ(seen.size(), 2u); // 0 or 600 only
    EXPECT_NEAR(seen[600] / 8000.0, 1.0 / 8, 0.02);
    seen.clear();
    for (int i = 0; i < 8000; ++i)
        ++seen[TShowChoices::PickMaskAction(false, true, true)];
    // The second flag brings in the 501, 502, 601 and 602 actions and rules out 600, which
    // belonged to the first flag.
    EXPECT_EQ(seen[600], 0);
    EXPECT_GT(seen[501] + seen[502], 0);
    EXPECT_GT(seen[601], 0);
    EXPECT_GT(seen[602], 0);
    // Without the third flag no action is drawn, even with both others set.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(TShowChoices::PickMaskAction(true, true, false), 0);
}

struct KeyCase {
    int key;
    const char* text;
    // Tells the two slash keys apart: the keypad's gives kRooms, the other kSingleStep.
    bool keypad;
    bool ctrl;
    TSaverKeys::Action action;
};
class KeyMap : public ::testing::TestWithParam<KeyCase> {};
TEST_P(KeyMap, Action) {
    const KeyCase& k = GetParam();
    EXPECT_EQ(TSaverKeys::Map(k.key, QString::fromUtf8(k.text), k.keypad, k.ctrl), k.action) << k.key;
}
using K = TSaverKeys;
// Some keys appear twice because a modifier changes their meaning, as Right and F9 do with Ctrl.
// Ctrl pressed alone must be ignored, or no Ctrl combination could be typed without closing an
// armed show, as Shift and Alt do.
const KeyCase kKeys[] = {
    {Qt::Key_Control, "", false, false, K::kIgnore},
    {Qt::Key_Space, " ", false, false, K::kPause},
    {Qt::Key_Pause, "", false, false, K::kPause},
    {Qt::Key_Return, "\r", false, false, K::kEnter},
    {Qt::Key_Right, "", false, false, K::kNextPicture},
    {Qt::Key_Right, "", false, true, K::kAudioNext},
    {Qt::Key_Left, "", false, false, K::kPreviousPicture},
    {Qt::Key_Down, "", false, false, K::kNewEffect},
    {Qt::Key_Down, "", false, true, K::kAudioPause},
    {Qt::Key_Up, "", false, true, K::kCycleColors},
    {Qt::Key_F1, "", false, false, K::kCentering},
    {Qt::Key_F9, "", false, false, K::kAnimateColors},
    {Qt::Key_F9, "", false, true, K::kAnimateColorsRedraw},
    {Qt::Key_Home, "", false, false, K::kRedraw},
    {Qt::Key_Z, "z", false, false, K::kReplay},
    {Qt::Key_F5, "", false, false, K::kRooms},
    {Qt::Key_Slash, "/", true, false, K::kRooms},
    {Qt::Key_Asterisk, "*", true, false, K::kRoaming},
    {Qt::Key_X, "x", false, false, K::kCloseAlways},
    {Qt::Key_N, "n", false, false, K::kNextGroup},
    {Qt::Key_Period, ".", false, false, K::kNextGroup},
    {Qt::Key_Slash, "/", false, false, K::kSingleStep},
    // Layouts where "." and "/" need Shift: the produced character counts.
    {Qt::Key_Colon, ".", false, false, K::kNextGroup},
    {Qt::Key_7, "/", false, false, K::kSingleStep},
    {Qt::Key_Shift, "", false, false, K::kCloseWhenArmed},
    {Qt::Key_Alt, "", false, false, K::kCloseWhenArmed},
    {Qt::Key_Q, "q", false, false, K::kCloseWhenArmed},
};
INSTANTIATE_TEST_SUITE_P(Keys, KeyMap, ::testing::ValuesIn(kKeys));

// Each axis is measured by itself and the limit is still inside. A move of 22, 22 is about 31 long
// on the diagonal, so a test on the distance would wrongly close here.
TEST(MouseTolerance, TwentyTwoStaysTwentyThreeCloses) {
    EXPECT_FALSE(TSaverKeys::MovedTooFar(22, 22, 22));
    EXPECT_FALSE(TSaverKeys::MovedTooFar(-22, -22, 22));
    EXPECT_TRUE(TSaverKeys::MovedTooFar(23, 0, 22));
    EXPECT_TRUE(TSaverKeys::MovedTooFar(0, -23, 22));
}

} // namespace
