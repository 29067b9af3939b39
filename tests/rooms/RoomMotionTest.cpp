// The renderer's own rules, without a device: view set-up, headings, camera
// paths, bubbles, the room keys and the room events of scripts.
#include "FailingAllocations.h"
#include "RoomTestEnv.h"

#include "data/TScrPlayer.h"
#include "engine/PattOptsLayout.h"
#include "rooms/RoomKeys.h"
#include "rooms/RoomMotions.h"
#include "rooms/TRoomDef.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Headings from the two heading functions and from bubbles are in radians, while the observer's
// heading is in degrees, so this constant also serves to convert between them.
constexpr float kPi = 3.14159265f;

// A renderer whose device parts always succeed, so rooms can be selected
// and stepped without OpenGL.
class BareRoom : public TQuoRoom {
  public:
    using TQuoRoom::TQuoRoom;
    // Goes up once per geometry build, so a test can tell a room that was really loaded again from
    // a request that left the loaded room alone.
    int selections = 0;

  protected:
    // The assignment is also the return value. Once slot 0 has been asked for, made_ stays true
    // and the other slots succeed too; before that a request for another slot fails.
    bool MakeSlotTexture(int slot, int, int, char) override { return made_ = slot == 0 || made_; }
    // Only slot 0 is ever reported as present, and only after it has been made, so a new renderer
    // starts with no textures.
    bool SlotExists(int slot) const override { return made_ && slot == 0; }
    bool SlotRecordExists(int slot) const override { return made_ && slot == 0; }
    // Stands in for the device work: it counts the call and reports success, which lets SelectRoom
    // run through to its end.
    bool BuildRoomGeometry() override {
        ++selections;
        return true;
    }

  private:
    bool made_ = false;
};

// Fixture that owns the renderer and borrows the engine and the view from RoomEnv. The renderer is
// built on raw pointers to both, which fixes the order of set-up and tear-down below.
class RoomRules : public roomtest::RoomEnv {
  protected:
    void SetUp() override {
        RoomEnv::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // next line could use a view that was not set up.
        if (HasFatalFailure()) return;
        // Set before the renderer exists, so that all tests start from the same speed setting.
        view->motion.baseSpeed = 2;
        room = std::make_unique<BareRoom>(nullptr, engine.get(), view, nullptr);
    }
    void TearDown() override {
        // The renderer goes first, because it was given pointers to the engine and view that the
        // base class is about to take down.
        room.reset();
        RoomEnv::TearDown();
    }
    // The ASSERT ends this helper and not the test that called it: after a failed selection the
    // test is marked as failed but runs on.
    void Select(int number) { ASSERT_TRUE(room->SelectRoom(number, true, false, false)); }
    // Reads the number stored in the room state, which scripts and keys share. CurrentRoom() is
    // the renderer's own answer, and the script tests compare both.
    int RecordedRoom() const { return room->RoomState()->settings.Int16(TRoomState::kRoomNumber); }

    std::unique_ptr<BareRoom> room;
};

TEST_F(RoomRules, ViewSetUpGivesTheProjectionAndTheRoamingSpeeds) {
    room->SetupView(true);
    // 2.4142 is the cotangent of 22.5 degrees, that is a vertical field of view of 45 degrees.
    // Element 0 is the same value scaled by height over width, so shapes keep their proportions on
    // a wide output.
    EXPECT_NEAR(room->projection[5], 2.4142f, 1e-4f);
    EXPECT_NEAR(room->projection[0], 2.4142f * kOutputHeight / kOutputWidth, 1e-4f);
    EXPECT_EQ(room->projection[11], 1.0f);
    EXPECT_EQ(room->projection[15], 1.0f);
    EXPECT_NEAR(room->motionStep, 0.115f, 1e-6f);
    EXPECT_NEAR(room->rotationStep, 3.5f, 1e-6f);
}

TEST_F(RoomRules, FourViewsRenderOneQuadrant) {
    Select(6);
    // SetupView takes the view count from the room state each time it runs, so a test can change
    // the split after the selection without selecting the room again.
    room->RoomState()->settings.SetInt16(TRoomState::kViewCount, 4);
    room->SetupView(false);
    EXPECT_EQ(room->viewWidth, kOutputWidth / 2);
    EXPECT_EQ(room->viewHeight, kOutputHeight / 2);
    // The total width covers both columns, while viewWidth and viewHeight describe a single
    // quadrant.
    EXPECT_EQ(room->totalWidth, kOutputWidth);
}

// The views a room state's count gives: 3 draws two like 2, and counts
// outside 1 to 4 draw one.
TEST_F(RoomRules, ViewCountsSplitTheOutput) {
    struct Case {
        int stored, views, width, height;
    };
    // A stored 3 remains 3 in viewCount, although its views have the size of those for 2. Stored
    // 0, 5 and -2 all fall back to one view over the whole output.
    const Case cases[] = {
        {1, 1, kOutputWidth, kOutputHeight},     {2, 2, kOutputWidth / 2, kOutputHeight},
        {3, 3, kOutputWidth / 2, kOutputHeight}, {4, 4, kOutputWidth / 2, kOutputHeight / 2},
        {0, 1, kOutputWidth, kOutputHeight},     {5, 1, kOutputWidth, kOutputHeight},
        {-2, 1, kOutputWidth, kOutputHeight}};
    Select(6);
    for (const Case& c : cases) {
        room->RoomState()->settings.SetInt16(TRoomState::kViewCount, c.stored);
        room->SetupView(false);
        EXPECT_EQ(room->viewCount, c.views) << "stored " << c.stored;
        EXPECT_EQ(room->viewWidth, c.width) << "stored " << c.stored;
        EXPECT_EQ(room->viewHeight, c.height) << "stored " << c.stored;
        // Expected as twice the view width and not as the output width, because halving an odd
        // width in integers drops a pixel that the total then lacks as well.
        EXPECT_EQ(room->totalWidth, c.views > 1 ? 2 * c.width : c.width) << "stored " << c.stored;
    }
}

// A scene whose effect covers part of the output gives the room that part;
// a whole-output area, or one that does not lie within the output, gives
// the room the whole output.
TEST_F(RoomRules, ViewportIsTheScenesEffectAreaWhenItIsSmaller) {
    auto& pattern = view->scene->patternOpts;
    pattern.SetInt16(PattOptsLayout::kSizeMode, 2);
    // An odd width on purpose: two views get 101 / 2 = 50 pixels each, and the total becomes 100,
    // not 101.
    pattern.SetInt16(PattOptsLayout::kFixedWidth, 101);
    pattern.SetInt16(PattOptsLayout::kFixedHeight, 80);
    pattern.SetInt16(PattOptsLayout::kPositionMode, 1);
    pattern.SetInt16(PattOptsLayout::kFixedX, 20);
    pattern.SetInt16(PattOptsLayout::kFixedY, 30);
    // The options alone change nothing in the scene's area; this call turns them into the
    // rectangle that SetupView reads.
    view->ComputeOutputRect(kOutputWidth, kOutputHeight);
    Select(6);
    room->RoomState()->settings.SetInt16(TRoomState::kViewCount, 2);
    room->SetupView(false);
    EXPECT_TRUE(room->subRectFlag);
    EXPECT_EQ(room->viewLeft, 20);
    EXPECT_EQ(room->viewTop, 30);
    EXPECT_EQ(room->viewWidth, 50);
    EXPECT_EQ(room->totalWidth, 100);
    EXPECT_EQ(room->viewHeight, 80);
    // The aspect is that of one view, 80 / 50, not of the whole area, 80 / 100. The element is
    // therefore about 3.863.
    EXPECT_NEAR(room->projection[0], 2.4142f * 80 / 50, 1e-4f);

    // Written straight into the scene, without computing the rectangle again, so that a bad area
    // really reaches SetupView. An area 101 wide that starts 10 pixels before the right edge ends
    // 91 pixels beyond it.
    view->scene->areaX = kOutputWidth - 10; // runs past the right edge
    room->SetupView(false);
    EXPECT_FALSE(room->subRectFlag);
    EXPECT_EQ(room->viewLeft, 0);
    EXPECT_EQ(room->viewWidth, kOutputWidth / 2);

    pattern.SetInt16(PattOptsLayout::kSizeMode, 0);
    // Computing the rectangle again also replaces the area position that was set by hand above.
    view->ComputeOutputRect(kOutputWidth, kOutputHeight);
    room->SetupView(false);
    EXPECT_FALSE(room->subRectFlag);
    EXPECT_EQ(room->viewTop, 0);
    EXPECT_EQ(room->viewHeight, kOutputHeight);
}

// The arguments are a start point and an end point, each as x and z. A step to +x must give 3 pi /
// 2, since -sin of that angle is 1 and its cosine is 0; the diagonal step to (-1, 1) gives pi / 4.
TEST(RoomHeadings, PointTheWayTheObserverSteps) {
    EXPECT_NEAR(TQuoRoom::HeadingToDx(0, 0, 1, 0), 3 * kPi / 2, 1e-6f);
    EXPECT_NEAR(TQuoRoom::HeadingToDx(0, 0, -1, 0), kPi / 2, 1e-6f);
    // The heading h names the direction (-sin h, cos h).
    const float h = TQuoRoom::HeadingToDx(0, 0, -1, 1);
    EXPECT_NEAR(-std::sin(h), -1 / std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(std::cos(h), 1 / std::sqrt(2.0f), 1e-5f);
    // For a step along x both functions give the same angle, so this line checks the turn about x
    // and says nothing about the sign of z.
    EXPECT_NEAR(TQuoRoom::HeadingToGl(0, 0, 1, 0), 3 * kPi / 2, 1e-6f);
}

TEST_F(RoomRules, WalkToWallAndBounceTurnsAtTheMarginAndNeverCrossesIt) {
    Select(6);
    room->StartRoaming(1, false, false);
    // StartRoaming may settle on another motion than the one asked for, so the code is confirmed
    // before the path is judged by the rules of motion 1.
    ASSERT_EQ(engine->currentMotionCode, 1);
    // Without this switch the observer is not meant to travel by itself; the tests that step the
    // camera all set it before SetupView.
    room->observerMotion = true;
    room->SetupView(true);
    TQuoRoom::Observer start = room->GetObserver();
    EXPECT_EQ(start.x, 0.0f);
    EXPECT_EQ(start.z, 3.0f); // z far - 2
    int reversals = 0;
    float heading = start.heading;
    for (int i = 0; i < 400; ++i) {
        // Held at 0 so that the turn limit is not reached. At the limit StepRoaming would start a
        // newly chosen motion, and the path would no longer be that of motion 1.
        room->turnCounter = 0;
        room->StepRoaming();
        const TQuoRoom::Observer o = room->GetObserver();
        // The walls of this room stand at -5 and 5 and the margin is 0.5, so the position has to
        // stay strictly between -4.5 and 4.5 on both axes after each step.
        EXPECT_GT(o.z, -5 + 0.5f);
        EXPECT_LT(o.z, 5 - 0.5f);
        EXPECT_GT(o.x, -5 + 0.5f);
        EXPECT_LT(o.x, 5 - 0.5f);
        if (o.heading != heading) {
            // The heading may be turned by +180 or -180 and may or may not be wrapped, so the
            // absolute difference is reduced by 360 before it is compared.
            EXPECT_NEAR(std::fmod(std::fabs(o.heading - heading), 360.0f), 180.0f, 1e-3f);
            ++reversals;
            heading = o.heading;
        }
    }
    // The walk goes back and forth along z, so two reversals mean that it turned at both ends. The
    // loop's other checks would also hold for an observer that stood still.
    EXPECT_GE(reversals, 2);
}

TEST_F(RoomRules, ReachingTheTurnLimitStartsANewMotionOfTheRoom) {
    Select(0);
    room->observerMotion = true;
    room->SetupView(true);
    const std::set<int> boxMotions = {1, 2, 3, 4};
    // Puts the counter at its limit by hand, so that the very next step is the one that picks a
    // new motion and sets the counter back to 0.
    room->turnCounter = room->turnLimit;
    room->StepRoaming();
    EXPECT_EQ(room->turnCounter, 0);
    EXPECT_TRUE(boxMotions.count(engine->currentMotionCode));
    const TQuoRoom::Observer o = room->GetObserver();
    // The new motion is drawn at random, so the expected place depends on the outcome. This room
    // reaches 15 from the centre: motion 3 starts 1 in from the left and far walls, at (-14, 14),
    // and the others start 2 in from the far wall, at (0, 13).
    if (engine->currentMotionCode == 3) {
        EXPECT_EQ(o.x, -14.0f);
        EXPECT_EQ(o.z, 14.0f);
    } else {
        EXPECT_EQ(o.x, 0.0f);
        EXPECT_EQ(o.z, 13.0f);
    }
}

TEST_F(RoomRules, MotionListsComeFromTheCatalogueWithRepeats) {
    Select(8);
    const auto& list = engine->roomMotionCodes;
    // The list keeps repeats and is not reduced to distinct codes. A draw by position in the list
    // would therefore meet 22 six times as often as 24 or 25.
    EXPECT_EQ(std::count(list.begin(), list.end(), 22), 6);
    EXPECT_EQ(std::count(list.begin(), list.end(), 24), 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), 25), 1);
}

// The way back of an outer excursion ends when the step it takes brings the
// eye within 1 of the axis, not when it started there.
TEST_F(RoomRules, ExcursionEndsWhenItsStepReachesTheAxis) {
    struct Case {
        float z, heading;
        int phase;
    };
    // Heading 0 steps toward -z, 180 toward +z; the speed is 0.2.
    const Case cases[] = {{1.1f, 0, 244}, {0.95f, 180, 243}, {1.5f, 0, 243}};
    Select(8);
    room->observerMotion = true;
    room->SetupView(true);
    for (const Case& c : cases) {
        // Started afresh for each case, since the first case leaves the observer in phase 244. The
        // phase, place and heading are then written over by hand.
        room->StartRoaming(24, false, false);
        ASSERT_EQ(engine->currentMotionCode, 24);
        TQuoRoom::Observer o = room->GetObserver();
        o.phase = 243;
        o.x = 0;
        o.y = 20;
        o.z = c.z;
        o.heading = c.heading;
        room->StoreObserver(o);
        room->excursionSpeed = 0.2f;
        room->turnCounter = 0;
        room->StepRoaming();
        const TQuoRoom::Observer after = room->GetObserver();
        EXPECT_EQ(after.phase, c.phase) << "from z " << c.z;
        if (c.phase == 244) {
            // Ending the way back also puts the eye exactly on the axis; the remainder of 0.9 from
            // the step is not kept.
            EXPECT_EQ(after.x, 0.0f);
            EXPECT_EQ(after.z, 0.0f);
        }
    }
}

// A script may replay a code below the corridors that names no walk while a
// pivot is under way: the pivot still turns and ends as the walks' does.
TEST_F(RoomRules, APivotGoesOnUnderACodeThatNamesNoWalk) {
    Select(0);
    room->observerMotion = true;
    room->SetupView(true);
    // These three codes belong to no motion group, as the group table below confirms, so no
    // group's own step can carry the pivot on.
    for (int code : {0, 5, 9}) {
        room->StartRoaming(1, false, false);
        // Written directly into the engine, the way a replayed code would arrive. StartRoaming is
        // used just before it to bring the observer into a known state.
        engine->currentMotionCode = code;
        TQuoRoom::Observer o = room->GetObserver();
        o.phase = RoomMotions::kPivotUp;
        o.heading = 10;
        room->StoreObserver(o);
        room->pivotCounter = 0;
        // With a length of 1 the pivot takes two calls. The first still turns the heading and
        // keeps the pivot phase; the second finds the pivot complete and sets the phase to the
        // current code.
        room->pivotLength = 1;
        room->turnCounter = 0;
        room->StepRoaming();
        EXPECT_GT(room->GetObserver().heading, 10.0f) << "code " << code;
        EXPECT_EQ(room->GetObserver().phase, RoomMotions::kPivotUp) << "code " << code;
        room->StepRoaming();
        EXPECT_EQ(room->GetObserver().phase, code) << "code " << code;
    }
}

// The radius is taken from wherever the start placed the observer, so the test does not depend on
// the room's measurements, just on the motion keeping its distance.
TEST_F(RoomRules, CircleMotionsKeepTheirDistanceFromTheAxis) {
    Select(5);
    room->StartRoaming(50, false, false);
    ASSERT_EQ(engine->currentMotionCode, 50);
    room->observerMotion = true;
    room->SetupView(true);
    const TQuoRoom::Observer first = room->GetObserver();
    const float r = std::hypot(first.x, first.z);
    for (int i = 0; i < 30; ++i) {
        room->turnCounter = 0;
        room->StepRoaming();
    }
    const TQuoRoom::Observer o = room->GetObserver();
    EXPECT_NEAR(std::hypot(o.x, o.z), r, 1e-3f);
    // An observer that did not move would also keep its distance, so this asks for a visible
    // change of place after the 30 steps.
    EXPECT_GT(std::fabs(o.x - first.x) + std::fabs(o.z - first.z), 0.1f);
}

// --- motion groups ---

using MotionGroup = RoomMotions::Group;

// The first and last code of every group and the codes just outside them.
TEST(RoomMotionGroups, EachCodeBelongsToTheGroupOfItsRange) {
    struct Case {
        int code;
        MotionGroup group;
    };
    // Code 3 lies inside the range of the box walks but has a group of its own. The gaps at 5 to
    // 9, 55 to 59 and from 80 on are tested at their edges, where a wrong bound would show.
    const Case cases[] = {
        {-1, MotionGroup::kNone},      {0, MotionGroup::kNone},        {1, MotionGroup::kBoxWalk},
        {2, MotionGroup::kBoxWalk},    {3, MotionGroup::kWallWalker},  {4, MotionGroup::kBoxWalk},
        {5, MotionGroup::kNone},       {9, MotionGroup::kNone},        {10, MotionGroup::kCorridor},
        {19, MotionGroup::kCorridor},  {20, MotionGroup::kSkyscraper}, {29, MotionGroup::kSkyscraper},
        {30, MotionGroup::kSphere},    {49, MotionGroup::kSphere},     {50, MotionGroup::kTorusRing},
        {53, MotionGroup::kTorusRing}, {54, MotionGroup::kTorusSpin},  {55, MotionGroup::kNone},
        {59, MotionGroup::kNone},      {60, MotionGroup::kPyramid},    {69, MotionGroup::kPyramid},
        {70, MotionGroup::kCarousel},  {79, MotionGroup::kCarousel},   {80, MotionGroup::kNone},
        {99, MotionGroup::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoomMotions::GroupOfCode(c.code), c.group)
            << "code " << c.code << " is in " << RoomMotions::GroupName(RoomMotions::GroupOfCode(c.code));
}

// A group without a start or a step would leave its motions standing still.
TEST(RoomMotionGroups, EveryGroupHasAStartAndAStep) {
    // The starts and steps are function pointers held in the group table, so a row added without
    // one of them compiles and would be noticed here.
    for (const RoomMotions::GroupDef& group : RoomMotions::Groups()) {
        EXPECT_NE(group.start, nullptr) << group.name;
        EXPECT_NE(group.step, nullptr) << group.name;
    }
}

// A room is one row of the table and one line of the catalogue, with its
// motions among the catalogue's.
TEST_F(RoomRules, EveryRoomOfTheTableHasItsCatalogueLineAndMotions) {
    // The table and the catalogue are kept separately, so a room added to one of them alone makes
    // the sizes differ.
    EXPECT_EQ(engine->catalogue.roomNames.size(), BuiltInRooms.size());
    for (int number = 0; number < kRoomCount; ++number) {
        const auto& codes = engine->catalogue.roomMotionCodes;
        // A catalogue code is the room number times 100 plus the motion code: 824 is motion 24 of
        // room 8. Dividing by 100 gives the room, and codes below 100 belong to room 0.
        EXPECT_TRUE(
            std::any_of(codes.begin(), codes.end(), [&](std::int32_t code) { return code / 100 == number; }))
            << "room " << number << " has no motion";
    }
}

TEST_F(RoomRules, EveryMotionOfTheCatalogueHasAGroup) {
    // An empty list would let the loop below pass without having checked anything.
    ASSERT_FALSE(engine->catalogue.roomMotionCodes.empty());
    // The remainder by 100 strips the room from the code and leaves the motion, so 824 is looked
    // up as 24.
    for (std::int32_t code : engine->catalogue.roomMotionCodes)
        EXPECT_NE(RoomMotions::GroupOfCode(code % 100), MotionGroup::kNone) << "motion " << code;
}

// A start leaves a direction as it was (cleared here), draws it at random,
// or sets it.
enum class Drawn { kUntouched, kEitherSign, kMinusOne };

// One motion of each group started in one of its rooms, from an observer
// off every start place and with both directions cleared, so that what the
// start placed and drew shows.
struct MotionStartCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    int room, code;
    MotionGroup group;
    // What the start leaves of the vertical and the turn direction.
    Drawn vertical, turn;
    // Where the start leaves the observer that stood at before.
    void (*check)(const TQuoRoom::Observer& before, const TQuoRoom::Observer& after);
};

// Compares a direction with what the start should have done to it. The check for an untouched
// direction relies on the caller having set it to 0, a value that neither of the other two
// outcomes gives.
void ExpectDirection(float direction, Drawn drawn) {
    switch (drawn) {
    case Drawn::kUntouched:
        EXPECT_EQ(direction, 0.0f);
        break;
    case Drawn::kEitherSign:
        EXPECT_TRUE(direction == 1.0f || direction == -1.0f) << direction;
        break;
    case Drawn::kMinusOne:
        EXPECT_EQ(direction, -1.0f);
        break;
    }
}

// For motions that start from wherever the observer is. Roll and pitch are not compared.
void ExpectUnmoved(const TQuoRoom::Observer& before, const TQuoRoom::Observer& after) {
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
    EXPECT_EQ(after.heading, before.heading);
}

const MotionStartCase kMotionStarts[] = {
    {"WalkToWallAndBounce", 6, 1, MotionGroup::kBoxWalk, Drawn::kUntouched, Drawn::kUntouched,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, 0.0f);
         EXPECT_EQ(o.z, 3.0f); // z far - 2
         EXPECT_EQ(o.heading, 0.0f);
     }},
    {"WallWalker", 0, 3, MotionGroup::kWallWalker, Drawn::kUntouched, Drawn::kUntouched,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, -14.0f); // x min + 1
         EXPECT_EQ(o.z, 14.0f);  // z far - 1
         // Two headings are possible at this start, and the test accepts either, as it does not
         // control which one comes out.
         EXPECT_TRUE(o.heading == 0.0f || o.heading == 90.0f) << o.heading;
     }},
    {"ForwardUpDown", 4, 15, MotionGroup::kCorridor, Drawn::kEitherSign, Drawn::kEitherSign,
     [](const TQuoRoom::Observer& before, const TQuoRoom::Observer& o) { ExpectUnmoved(before, o); }},
    {"OuterExcursion", 8, 24, MotionGroup::kSkyscraper, Drawn::kEitherSign, Drawn::kEitherSign,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, 0.0f);
         EXPECT_EQ(o.y, 0.0f);
         EXPECT_EQ(o.z, 0.0f);
         // Equal to its own floor, so the start heading is a whole number of degrees, from 0 to
         // 359.
         EXPECT_EQ(o.heading, std::floor(o.heading));
         EXPECT_GE(o.heading, 0.0f);
         EXPECT_LT(o.heading, 360.0f);
     }},
    {"BottomSpin", 1, 43, MotionGroup::kSphere, Drawn::kEitherSign, Drawn::kEitherSign,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, 0.0f); // the sphere's start place
         EXPECT_EQ(o.y, 6.5f);
         EXPECT_EQ(o.z, 3.0f);
         EXPECT_EQ(o.pitch, 30.0f);
     }},
    {"OutsideTravelClockwise", 5, 52, MotionGroup::kTorusRing, Drawn::kUntouched, Drawn::kMinusOne,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, 0.0f);
         EXPECT_EQ(o.y, 0.0f);
         // The comparison is exact, so the value is written as a sum of floats; a literal -8.3f
         // could differ from it in the last bit.
         EXPECT_EQ(o.z, -10.5f + 2.2f); // start z + 2.2, outside the ring
     }},
    {"OutsideCentralSpin", 5, 54, MotionGroup::kTorusSpin, Drawn::kEitherSign, Drawn::kUntouched,
     [](const TQuoRoom::Observer& before, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, 0.0f);
         EXPECT_EQ(o.y, 0.0f);
         EXPECT_EQ(o.z, 0.0f);
         EXPECT_EQ(o.heading, before.heading); // only a new room turns it
     }},
    {"PyramidSitAndSpin", 10, 62, MotionGroup::kPyramid, Drawn::kEitherSign, Drawn::kEitherSign,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.y, 6.0f);
         // The start may lie anywhere on a circle of radius 10 around the axis, so the distance is
         // checked and not x and z by themselves.
         EXPECT_NEAR(std::hypot(o.x, o.z), 10.0f, 1e-4f);
         EXPECT_EQ(o.pitch, 45.0f);
         // Facing the axis: the eye (at minus the position) looks along
         // (-sin h, cos h) toward the origin.
         const float h = o.heading * kPi / 180;
         // With a heading of 90 the sine is 1, so the position must be x = -10 and z = 0. The
         // tolerance covers the conversion from degrees and the float sine.
         EXPECT_NEAR(-std::sin(h) * 10, o.x, 1e-3f);
         EXPECT_NEAR(std::cos(h) * 10, o.z, 1e-3f);
     }},
    {"InnerRotate", 11, 72, MotionGroup::kCarousel, Drawn::kEitherSign, Drawn::kEitherSign,
     [](const TQuoRoom::Observer&, const TQuoRoom::Observer& o) {
         EXPECT_EQ(o.x, 0.0f);
         EXPECT_EQ(o.y, 2.5f);
         EXPECT_EQ(o.z, 9.5f);
         EXPECT_EQ(o.heading, 0.0f);
     }},
    {"NoGroup", 6, 5, MotionGroup::kNone, Drawn::kUntouched, Drawn::kUntouched,
     [](const TQuoRoom::Observer& before, const TQuoRoom::Observer& o) { ExpectUnmoved(before, o); }},
};

// RoomRules already derives from the test base class, so the parameter comes in through the
// interface alone; TestWithParam would bring in that base a second time.
class MotionStarts : public RoomRules, public ::testing::WithParamInterface<MotionStartCase> {};

TEST_P(MotionStarts, StartPlacesTheObserverAndDrawsTheDirectionsOfItsGroup) {
    const MotionStartCase& c = GetParam();
    // Checked first, so that a row whose code has moved to another group fails here and not with a
    // confusing start place.
    ASSERT_EQ(RoomMotions::GroupOfCode(c.code), c.group);
    Select(c.room);
    TQuoRoom::Observer before = room->GetObserver();
    before.x = 0.5f;
    before.y = 0.25f;
    before.z = -1.5f;
    before.heading = 12;
    room->StoreObserver(before);
    // Zero is neither of the signs that a start can draw, so a direction that is still 0
    // afterwards was left alone.
    room->verticalDirection = room->turnDirection = 0;
    engine->roomMotionCodes.assign({c.code}); // the motion is the room's own
    room->StartRoaming(c.code, false, false);
    ASSERT_EQ(engine->currentMotionCode, c.code);
    const TQuoRoom::Observer after = room->GetObserver();
    // The phase takes the code even for the row without a group, whose observer otherwise stays as
    // it was.
    EXPECT_EQ(after.phase, c.code);
    c.check(before, after);
    ExpectDirection(room->verticalDirection, c.vertical);
    ExpectDirection(room->turnDirection, c.turn);
}

INSTANTIATE_TEST_SUITE_P(OnePerGroup, MotionStarts, ::testing::ValuesIn(kMotionStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- bubbles ---

TEST_F(RoomRules, BubbleCountsFollowTheDensity) {
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    // The upper bound grows with the density but stops: 5 allows up to 13 bubbles, while 10 and 40
    // both allow up to 21.
    for (int density : {5, 10, 40}) {
        LePut32(engine->optBlock->roomOpts.data(), RoomOptsLayout::kBubblesDensity, density);
        // The count is drawn anew at each selection, so one selection would say little about the
        // bounds.
        for (int i = 0; i < 40; ++i) {
            Select(0);
            const int n = room->RoomState()->ItemCount();
            EXPECT_GE(n, 2);
            EXPECT_LE(n, density == 5 ? 13 : 21);
            // The count is held twice, as the number of items and as a field of the settings, and
            // the two must agree after each selection.
            EXPECT_EQ(room->RoomState()->settings.Int16(TRoomState::kItemCountMirror), n);
        }
    }
}

TEST_F(RoomRules, BubblesMoveAndStayWithinTheRoomsBox) {
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    Select(1);
    room->bubblesMotion = true;
    room->bubblesSpin = false;
    room->SetupView(true);
    const auto before = room->Bubbles();
    // With no bubbles the loop below would check nothing and the test would pass.
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 200; ++i)
        room->MoveBubbles();
    const auto after = room->Bubbles();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The three distances are added as absolute values, so a movement along one axis cannot be
        // cancelled by one along another.
        EXPECT_GT(std::fabs(after[i].x - before[i].x) + std::fabs(after[i].y - before[i].y) +
                      std::fabs(after[i].z - before[i].z),
                  0.0f);
        // The walls are tested against the centre, one step at a time.
        EXPECT_LE(std::fabs(after[i].y), 8 + room->motionStep);
        EXPECT_EQ(after[i].spin, 0.0f);
    }
}

TEST_F(RoomRules, SpinningBubblesTurnInPlaceTheWayTheirVerticalDirectionSays) {
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    Select(0);
    // Motion is off and spin is on, which separates the two: the places must stay exactly equal
    // while the angle changes.
    room->bubblesMotion = false;
    room->bubblesSpin = true;
    room->SetupView(true);
    const auto before = room->Bubbles();
    room->MoveBubbles();
    const auto after = room->Bubbles();
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].z, before[i].z);
        // Direct3D keeps the angle in radians within [0, 2pi).
        const float step = before[i].vertical * 0.5f * room->rotationStep * kPi / 180;
        const float expected = step < 0 ? 2 * kPi + step : step;
        EXPECT_NEAR(after[i].spin, expected, 1e-4f);
    }
}

TEST_F(RoomRules, ABubbleCaughtInACornerTurnsThreeQuarters) {
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    Select(6);
    room->bubblesMotion = true;
    room->bubblesSpin = false;
    room->SetupView(true);
    auto bubbles = room->Bubbles();
    bubbles.resize(1);
    // Only 0.01 from the walls at 5 on both axes, which is less than one step, so a move toward
    // either wall crosses it at once.
    bubbles[0].x = 4.99f;
    bubbles[0].z = 4.99f;
    bubbles[0].y = 0;
    bubbles[0].heading = kPi / 2; // toward +x, into the right wall
    // Bubbles() hands back a list of its own, so changes to it have no effect until they are
    // stored.
    room->StoreBubbles(bubbles);
    room->MoveBubbles();
    const TBubble b = room->Bubbles()[0];
    // +90 degrees meets the far wall too, so a further 180: 270 in all, and
    // for this step the bubble stands at the second trial, beyond the wall.
    EXPECT_NEAR(std::fmod(b.heading, 2 * kPi), 0.0f, 1e-4f);
    // The first trial, along +x, is given up. The second goes along +z, so x is back at its old
    // value while z has passed 5.
    EXPECT_NEAR(b.x, 4.99f, 1e-4f);
    EXPECT_GT(b.z, 5.0f);
}

// Memory for the bubbles that cannot be had fails the selection, and the
// room is left without bubbles.
TEST_F(RoomRules, BubblesThatCannotBeHadFailTheSelection) {
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    // The number of bubbles is drawn at random. Seeding alike before each selection gives the same
    // count again, and with it the size of the allocation that has to be refused.
    SeedRandom(21);
    Select(0);
    const int count = room->RoomState()->ItemCount();
    ASSERT_GE(count, 2);
    SeedRandom(21);
    bool selected = true;
    int refused = 0;
    {
        // Refuses allocations of exactly this many bytes while the object lives. The inner block
        // ends its life before the checks, so that the test framework and the later selection can
        // allocate as usual.
        auto failing = roomtest::FailingAllocations::OfSize(std::size_t(count) * TBubble::kSize);
        selected = room->SelectRoom(0, true, false, false);
        refused = failing.Refused();
    }
    // Shows that the refusal really happened, so the failed selection is not due to some other
    // cause.
    EXPECT_GE(refused, 1);
    EXPECT_FALSE(selected);
    EXPECT_EQ(room->RoomState()->ItemCount(), 0);
    // With memory again the same room comes with its bubbles.
    SeedRandom(21);
    Select(0);
    // The same count as at first shows that the failed attempt left nothing behind that disturbs a
    // later selection.
    EXPECT_EQ(room->RoomState()->ItemCount(), count);
}

// --- keys ---

TEST_F(RoomRules, RoomKeysStepForwardAndBackWithWrapAround) {
    // Room 11 is the last, so the next step forward wraps to 0 and a step back from 0 returns to
    // 11. Each key here starts from the room that the key before it left.
    Select(11);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyF8, 1));
    EXPECT_EQ(RecordedRoom(), 0);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyF7, 1));
    EXPECT_EQ(RecordedRoom(), 11);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyDecimal, 1));
    EXPECT_EQ(RecordedRoom(), 10);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyNum0, 1));
    EXPECT_EQ(RecordedRoom(), 11);
    const int before = room->selections;
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyNum5, 1));
    EXPECT_EQ(RecordedRoom(), 11);
    // The number does not change with this key, so only the build count shows that the room was
    // loaded again.
    EXPECT_EQ(room->selections, before + 1);
}

TEST_F(RoomRules, CameraKeysMoveTheEyeAndOtherKeysAreNotHandled) {
    Select(0);
    TQuoRoom::Observer o = room->GetObserver();
    // At 90 degrees the sine is 1 and the cosine 0, so a step forward of 0.4 goes wholly into x
    // and leaves z alone.
    o.heading = 90;
    room->StoreObserver(o);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyNum8, 1));
    TQuoRoom::Observer moved = room->GetObserver();
    EXPECT_NEAR(moved.x, o.x + 0.4f, 1e-5f);
    EXPECT_NEAR(moved.z, o.z, 1e-5f);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyNum3, 1));
    EXPECT_EQ(room->GetObserver().heading, 75.0f);
    EXPECT_TRUE(room->Key(TQuoRoom::kKeyAdd, 1));
    // The stored position is the negative of the eye's, so raising the eye makes y smaller.
    EXPECT_NEAR(room->GetObserver().y, o.y - 0.4f, 1e-5f);
    EXPECT_FALSE(room->Key(0x41, 1));
}

using KeyAction = RoomKeys::Action;

struct RoomKeyCase {
    const char* name;
    std::uint32_t key;
    KeyAction action;
    int from, to;
};

// Covers both wrap-arounds, 11 to 0 and 0 to 11, as well as plain steps and the key that stays in
// its room.
const RoomKeyCase kRoomKeys[] = {
    {"Numpad0AfterTheLastRoom", TQuoRoom::kKeyNum0, KeyAction::kNextRoom, 11, 0},
    {"F8", TQuoRoom::kKeyF8, KeyAction::kNextRoom, 4, 5},
    {"NumpadDecimalBeforeTheFirstRoom", TQuoRoom::kKeyDecimal, KeyAction::kPreviousRoom, 0, 11},
    {"F7", TQuoRoom::kKeyF7, KeyAction::kPreviousRoom, 5, 4},
    {"Numpad5", TQuoRoom::kKeyNum5, KeyAction::kSameRoom, 7, 7},
};

class RoomKeySelects : public RoomRules, public ::testing::WithParamInterface<RoomKeyCase> {};

TEST_P(RoomKeySelects, TheRoomOfItsAction) {
    const RoomKeyCase& c = GetParam();
    const RoomKeys::Binding* binding = RoomKeys::Find(c.key);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->action, c.action);
    Select(c.from);
    // Read after the starting room has been selected, so the difference below counts the key's own
    // selection and nothing else.
    const int before = room->selections;
    EXPECT_TRUE(room->Key(c.key, 1));
    EXPECT_EQ(RecordedRoom(), c.to);
    EXPECT_EQ(room->selections, before + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryRoomKey, RoomKeySelects, ::testing::ValuesIn(kRoomKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Every camera key from one observer (heading 30, so sin h = 0.5 and
// cos h = 0.866): the axis and sign of its binding and where it leaves the
// observer. Roll and pitch start near 0 and 360 so their steps wrap.
struct CameraKeyCase {
    const char* name;
    std::uint32_t key;
    KeyAction axis;
    int sign;
    float x, y, z, heading, roll, pitch;
};

// Chosen so that one turn of 15 degrees wraps: roll 5 - 15 becomes 350 and pitch 350 + 15 becomes
// 5. The other two turns, to 20 and 335, do not wrap.
constexpr float kX = 1, kY = 0.5f, kZ = -2, kHeading = 30, kRoll = 5, kPitch = 350;
constexpr float kSin = 0.2f, kCos = 0.34641016f; // 0.4 sin h, 0.4 cos h

// Forward adds 0.4 sin h to x and takes 0.4 cos h from z; left adds 0.4 cos h to x and 0.4 sin h
// to z. With heading 30, forward from (1, -2) leads to (1.2, -2.346). The opposite key has the
// same axis with sign -1.
const CameraKeyCase kCameraKeys[] = {
    {"Numpad8Forward", TQuoRoom::kKeyNum8, KeyAction::kForward, 1, kX + kSin, kY, kZ - kCos, kHeading, kRoll,
     kPitch},
    {"Numpad2Back", TQuoRoom::kKeyNum2, KeyAction::kForward, -1, kX - kSin, kY, kZ + kCos, kHeading, kRoll,
     kPitch},
    {"Numpad4Left", TQuoRoom::kKeyNum4, KeyAction::kLeft, 1, kX + kCos, kY, kZ + kSin, kHeading, kRoll,
     kPitch},
    {"Numpad6Right", TQuoRoom::kKeyNum6, KeyAction::kLeft, -1, kX - kCos, kY, kZ - kSin, kHeading, kRoll,
     kPitch},
    {"NumpadAddRises", TQuoRoom::kKeyAdd, KeyAction::kUp, 1, kX, kY - 0.4f, kZ, kHeading, kRoll, kPitch},
    {"NumpadSubtractSinks", TQuoRoom::kKeySubtract, KeyAction::kUp, -1, kX, kY + 0.4f, kZ, kHeading, kRoll,
     kPitch},
    {"Numpad1", TQuoRoom::kKeyNum1, KeyAction::kHeading, 1, kX, kY, kZ, 45, kRoll, kPitch},
    {"Numpad3", TQuoRoom::kKeyNum3, KeyAction::kHeading, -1, kX, kY, kZ, 15, kRoll, kPitch},
    {"Numpad7", TQuoRoom::kKeyNum7, KeyAction::kRoll, 1, kX, kY, kZ, kHeading, 20, kPitch},
    {"Numpad9", TQuoRoom::kKeyNum9, KeyAction::kRoll, -1, kX, kY, kZ, kHeading, 350, kPitch},
    {"NumpadMultiply", TQuoRoom::kKeyMultiply, KeyAction::kPitch, 1, kX, kY, kZ, kHeading, kRoll, 5},
    {"NumpadDivide", TQuoRoom::kKeyDivide, KeyAction::kPitch, -1, kX, kY, kZ, kHeading, kRoll, 335},
};

class CameraKeys : public RoomRules, public ::testing::WithParamInterface<CameraKeyCase> {};

TEST_P(CameraKeys, MoveOrTurnTheObserverAlongTheirAxis) {
    const CameraKeyCase& c = GetParam();
    const RoomKeys::Binding* binding = RoomKeys::Find(c.key);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->action, c.axis);
    EXPECT_EQ(binding->sign, c.sign);
    Select(0);
    TQuoRoom::Observer o = room->GetObserver();
    o.x = kX, o.y = kY, o.z = kZ, o.heading = kHeading, o.roll = kRoll, o.pitch = kPitch;
    room->StoreObserver(o);
    const int selections = room->selections;
    // Taken after the selection and the stored observer, so that the later comparison sees just
    // what the key itself adds.
    const std::int32_t changes = room->RoomState()->roomChangeCounters[0];
    EXPECT_TRUE(room->Key(c.key, 1));
    const TQuoRoom::Observer after = room->GetObserver();
    EXPECT_NEAR(after.x, c.x, 1e-5f);
    EXPECT_NEAR(after.y, c.y, 1e-5f);
    EXPECT_NEAR(after.z, c.z, 1e-5f);
    EXPECT_NEAR(after.heading, c.heading, 1e-4f);
    EXPECT_NEAR(after.roll, c.roll, 1e-4f);
    EXPECT_NEAR(after.pitch, c.pitch, 1e-4f);
    EXPECT_EQ(room->selections, selections); // the room stays
    // Camera keys count as a change of the room state although no room is selected, and one key
    // press counts once.
    EXPECT_EQ(room->RoomState()->roomChangeCounters[0], changes + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryCameraKey, CameraKeys, ::testing::ValuesIn(kCameraKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys beside the room keys (F6, F9, the numpad separator, letters) are
// left to the caller and change nothing.
TEST_F(RoomRules, KeysOutsideTheTableChangeNothing) {
    Select(0);
    const TQuoRoom::Observer o = room->GetObserver();
    const std::int32_t changes = room->RoomState()->roomChangeCounters[0];
    const int selections = room->selections;
    // 0x5F and 0x6C border on or lie among the numpad codes, and 0x75 and 0x78 enclose F7 and F8.
    // 0x160 has the low byte of numpad 0, so a lookup that kept only one byte would wrongly find a
    // key.
    for (std::uint32_t key : {0x00u, 0x41u, 0x5Fu, 0x6Cu, 0x70u, 0x75u, 0x78u, 0x160u}) {
        EXPECT_EQ(RoomKeys::Find(key), nullptr) << std::hex << key;
        EXPECT_FALSE(room->Key(key, 1)) << std::hex << key;
    }
    const TQuoRoom::Observer after = room->GetObserver();
    EXPECT_EQ(after.x, o.x);
    EXPECT_EQ(after.z, o.z);
    EXPECT_EQ(after.heading, o.heading);
    EXPECT_EQ(room->RoomState()->roomChangeCounters[0], changes);
    EXPECT_EQ(room->selections, selections);
}

TEST_F(RoomRules, AttachingARendererOfTheOtherKindNegatesZOnce) {
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    Select(0);
    TRoomState& r = *room->RoomState();
    const float z = r.observer.Float(TRoomState::kObsZ);
    // Read from the stored bytes of the item and not through Bubbles(), because it is the record
    // itself that has to change sign.
    const float bubbleZ = LeGetFloat(r.items[0].data(), TBubble::kCentreZ);
    engine->optBlock->roomOpts[RoomOptsLayout::kRenderer] = '9';
    // The renderer letter in the options now differs from the kind the state was made for, and
    // attaching has to convert the state's z values.
    room->AttachView(view);
    EXPECT_EQ(r.observer.Float(TRoomState::kObsZ), -z);
    EXPECT_EQ(LeGetFloat(r.items[0].data(), TBubble::kCentreZ), -bubbleZ);
    // The kind is the same this time, so nothing may be converted; a second change of sign would
    // put the observer back on the wrong side.
    room->AttachView(view);
    EXPECT_EQ(r.observer.Float(TRoomState::kObsZ), -z);
}

TEST_F(RoomRules, RoomsOutsideTheTableAreRefused) {
    Select(4);
    // 12 is the first number past the table of rooms 0 to 11. The negative numbers check the lower
    // bound, which a test against the size alone would miss.
    for (int bad : {12, 99, -1, -300}) {
        EXPECT_FALSE(room->SelectRoom(bad, true, false, false));
        EXPECT_EQ(RecordedRoom(), 4);
    }
}

// --- script events ---

class RoomScript : public RoomRules {
  protected:
    void SetUp() override {
        RoomRules::SetUp();
        if (HasFatalFailure()) return;
        player = std::make_unique<TScrPlayer>(engine.get(), nullptr);
        // The renderer holds a plain pointer to the player, which the fixture owns.
        room->scrPlayer = player.get();
    }
    void TearDown() override {
        // The renderer has to go before the player it points to. The reset in RoomRules::TearDown
        // then finds an empty pointer and does nothing.
        room.reset();
        player.reset();
        RoomRules::TearDown();
    }
    // A room block for room n with count recorded bubbles.
    void Record(int n, int count, char letter = 'O') {
        // Writes straight into the player's block, so the events can be tested without reading a
        // script. The block is cleared first, since some tests record more than once.
        auto& b = player->blocks.room;
        b.Clear();
        b.SetByte(TRoomState::kRendererLetter, std::uint8_t(letter));
        b.SetInt16(TRoomState::kRoomNumber, n);
        b.SetInt16(TRoomState::kRoomCode, n);
        b.SetByte(TRoomState::kTileDensity, 2);
        b.SetByte(TRoomState::kIncludeBubbles, count > 0);
        // Must match the number of items assigned below, as the event reads the count from the
        // block and the bubbles from the items.
        b.SetInt16(TRoomState::kItemCountMirror, count);
        b.SetInt16(TRoomState::kViewCount, 1);
        player->blocks.roomItems.assign(std::size_t(count), TScrBlocks::RoomItem());
        for (int i = 0; i < count; ++i) {
            TBubble bubble;
            bubble.radius = 0.5f;
            // Gives each bubble its own z: 1, 2, 3 and so on. The bubble at index 2 can then be
            // recognised by its 3 after loading.
            bubble.z = 1.0f + float(i);
            bubble.vertical = 1;
            bubble.Write(player->blocks.roomItems[std::size_t(i)].Data());
        }
    }
    std::unique_ptr<TScrPlayer> player;
};

TEST_F(RoomScript, ARoomBlockLoadsItsRoomWithItsBubbles) {
    Record(3, 4);
    // The event works on the block that Record has just filled, so Record has to come first.
    room->ApplyScriptEvent(7000, 1);
    EXPECT_EQ(room->CurrentRoom(), 3);
    EXPECT_EQ(RecordedRoom(), 3);
    ASSERT_EQ(room->RoomState()->ItemCount(), 4);
    EXPECT_EQ(room->Bubbles()[2].z, 3.0f);
}

TEST_F(RoomScript, TheSameRoomAgainKeepsItsBubblesWhereTheyAre) {
    Record(3, 2);
    room->ApplyScriptEvent(7000, 1);
    const int selections = room->selections;
    room->bubblesMotion = true;
    room->MoveBubbles();
    const float x = room->Bubbles()[0].x;
    // Records the same room again with the bubbles at their first places. Since the room is
    // already loaded, the event may neither build it again nor put the bubbles back.
    Record(3, 2);
    room->ApplyScriptEvent(7000, 1);
    EXPECT_EQ(room->selections, selections);
    EXPECT_EQ(room->Bubbles()[0].x, x);
}

TEST_F(RoomScript, AScriptsBubbleCountIsClampedToWhatTheRendererDraws) {
    Record(2, 40);
    room->ApplyScriptEvent(7000, 1);
    EXPECT_EQ(room->RoomState()->ItemCount(), TQuoRoom::kMaxBubbles);
    // The lower count is also written back to the player's block, so that the block and the room
    // state agree on the number.
    EXPECT_EQ(player->blocks.room.Int16(TRoomState::kItemCountMirror), TQuoRoom::kMaxBubbles);
}

TEST_F(RoomScript, NegativeOrLargeRoomNumbersFromAScriptAreRefused) {
    Select(5);
    for (int bad : {-4, 12, 300}) {
        Record(bad, 0);
        // The bad number stands in the block, but neither the renderer's room nor the recorded one
        // may take it over.
        room->ApplyScriptEvent(7000, 1);
        EXPECT_EQ(room->CurrentRoom(), 5);
        EXPECT_EQ(RecordedRoom(), 5);
    }
}

// A room event whose bubbles cannot be had ends there: no selection, no
// view set-up, no camera or bubble step, and the room has no bubbles.
TEST_F(RoomScript, ARoomEventWhoseBubblesCannotBeHadEndsAtOnce) {
    Select(5);
    Record(3, 4);
    const int selections = room->selections;
    const std::int32_t changes = room->RoomState()->roomChangeCounters[0];
    int refused = 0;
    {
        // The count comes from the script and is known to be 4, so the size to refuse can be given
        // without seeding the random numbers.
        auto failing = roomtest::FailingAllocations::OfSize(4 * TBubble::kSize);
        room->ApplyScriptEvent(7000, 1);
        refused = failing.Refused();
    }
    EXPECT_GE(refused, 1);
    // The event asks for room 3 while room 5 is loaded, so an unchanged count means that it
    // stopped before the selection.
    EXPECT_EQ(room->selections, selections);
    EXPECT_EQ(room->RoomState()->roomChangeCounters[0], changes);
    EXPECT_EQ(room->RoomState()->ItemCount(), 0);
    // The next event, with memory, loads the room and its bubbles.
    room->ApplyScriptEvent(7000, 1);
    EXPECT_EQ(room->selections, selections + 1);
    EXPECT_EQ(room->RoomState()->ItemCount(), 4);
}

TEST_F(RoomScript, WithRoamingOnARoomEventStillLoadsItsRoom) {
    // Roaming chooses motions by itself, but it must not keep the script from choosing the room.
    // The flag is cleared at the end, before the fixture is taken down.
    engine->roamingOn = 1;
    Record(7, 0);
    room->ApplyScriptEvent(7000, 1);
    EXPECT_EQ(room->CurrentRoom(), 7);
    engine->roamingOn = 0;
}

} // namespace

namespace {

// A renderer that cannot start leaves the rooms off and the show flat; the
// user hears of it once, and a later switch tries again without a crash.
class RoomsUnavailable : public roomtest::RoomEnv, public ::testing::WithParamInterface<char> {};

TEST_P(RoomsUnavailable, RoomsStayOffAndTheFrameStaysFlat) {
    SetRoomOpts(GetParam(), 0);
    // A zero width makes the start fail for both renderer kinds, whether or not the machine has a
    // working device.
    engine->optBlock->outputWidth = 0; // no target can be made for this output
    const std::uint8_t before = view->frame->PixelAt(3, 3)[0];
    testing::internal::CaptureStderr();
    // The second attempt goes through the same failure with the note already set; it must end in
    // the same state and add no further message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ctl->ToggleRooms();
        EXPECT_EQ(engine->roomsOn, 0);
        EXPECT_EQ(ctl->roomRenderer, nullptr);
        EXPECT_EQ(engine->roomRenderer, nullptr);
        EXPECT_EQ(engine->roomsUnavailableNoted, 1);
        EXPECT_EQ(view->scene->roomsView, 0);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    int lines = 0;
    // Counts the message prefix and moves on by one character after each find, so that each
    // occurrence is counted once and the search comes to an end.
    for (std::size_t at = told.find("QuorelSS: "); at != std::string::npos;
         at = told.find("QuorelSS: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1) << told;
    EXPECT_EQ(view->frame->PixelAt(3, 3)[0], before);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomsUnavailable, ::testing::Values('O', '9'));

// A renderer whose device cannot be reset, as a device is that the driver
// refuses to reset for a new output size.
class UnresettableRoom : public BareRoom {
  public:
    using BareRoom::BareRoom;
    // Does what a refused reset does as far as the controller can see: it leaves the failure text
    // and returns false.
    bool ResetDevice() override {
        failureText = TQuoRoomDX9::kResetFailureText;
        return false;
    }
    // Render has no return value, so the failure text is the one way in which a reset that fails
    // while drawing can become known.
    void Render(bool) override { ResetDevice(); }
};

// "DirectX device could not be Reset" reaches the user as one line on
// standard error, once for each failure, and is not kept for later.
TEST_F(RoomRules, AFailedResetIsToldOnStandardError) {
    // Placed in the controller directly, without switching the rooms on, so no real device is
    // needed.
    ctl->roomRenderer = std::make_unique<UnresettableRoom>(nullptr, engine.get(), view, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ctl->ResetRoomDevice());
    // The failure has been told once by now, so this call must add nothing; the exact comparison
    // below would show a second line.
    ctl->ReportRoomMessage();
    const std::string afterReset = testing::internal::GetCapturedStderr();
    EXPECT_EQ(afterReset, "QuorelSS: DirectX device could not be Reset\n");
    EXPECT_TRUE(ctl->roomRenderer->failureText.empty());

    testing::internal::CaptureStderr();
    ctl->roomRenderer->Render(true);
    // After a failed Render the text waits in the renderer until this call prints it. A second
    // failure is told again, since the first text was cleared.
    ctl->ReportRoomMessage();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QuorelSS: DirectX device could not be Reset\n");
    // Removes the renderer while the engine and view that it points to still exist.
    ctl->DeleteRoomRenderer();
}

TEST_F(RoomRules, RoomsSwitchOnAndOffWithOneRenderer) {
    ctl->ToggleRooms();
    // Needs a real renderer, so on a machine where none can start the test ends here through the
    // helper.
    if (!engine->roomsOn) return testsupport::RoomsDidNotStart("rooms did not switch on");
    // Kept as a plain pointer to compare identities: switching the rooms off must leave the
    // renderer in place, so that switching them on again finds the same one.
    TQuoRoom* first = ctl->roomRenderer.get();
    EXPECT_EQ(engine->roomRenderer, first);
    EXPECT_EQ(view->scene->roomsView, 1);
    ctl->ToggleRooms();
    EXPECT_EQ(engine->roomsOn, 0);
    EXPECT_EQ(view->scene->roomsView, 0);
    ctl->ToggleRooms();
    EXPECT_EQ(ctl->roomRenderer.get(), first);
    // Switches the rooms off again, so that the fixture is taken down with the show in its flat
    // state.
    ctl->ToggleRooms();
}

} // namespace
