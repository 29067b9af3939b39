/*
 * Plays small scripts on a real engine without a window and checks, step by step, which code the
 * player reports and what it does to the view, the blocks and the streams. A script is written to
 * disk, opened and its track selected; each call of Step then either takes the next events or
 * reports one frame of a running stream. Tile frames are applied to the effect record by Step
 * itself, while room frames are only announced and have to be fetched with a second call. The last
 * tests cover the temporary files that hold the steps.
 */
#include "ScriptTestSupport.h"

#include "data/TScrPlayer.h"
#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TQuoStr.h"
#include "imagelib/TDibImg.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

using namespace scrtest;
using BrvImgUt::TDibImg;
using libtest::Filled;
using libtest::ReadFile;
using libtest::WriteFile;

class ScrPlayerTest : public ::testing::Test {
  protected:
    // The size of the test picture, small enough for the pixel values in ShowEffect to fit a byte.
    static constexpr int kFrameW = 64, kFrameH = 48;

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root = dir_.path().toStdString() + "/";
        // These variables decide where the standard data and settings folders are. They are set
        // before the engine is made, so that it finds the test's own folders and not those of the
        // user running the tests.
        setenv("XDG_DATA_HOME", (root + "user").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "shared").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "sysconfig").c_str(), 1);
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
        engine->tempFolder = root + "tmp/";
        std::filesystem::create_directories(engine->tempFolder);
        // Milliseconds per tick, so one second is four steps. The expected lengths of the timed
        // streams rest on this.
        engine->animationPeriod = 250;
        engine->roamingSwitch = 0;
        view = engine->currentView;
        ASSERT_NE(view, nullptr);
        player = std::make_unique<TScrPlayer>(engine.get(), nullptr);
    }

    // The player was given a bare pointer to the engine, so it has to go first. A test may have
    // reset it already, which makes no difference here.
    void TearDown() override {
        player.reset();
        engine.reset();
    }

    // A kaleidoscope effect shown in the view: identity tables over a
    // picture whose pixels tell where they are.
    void ShowEffect() {
        ASSERT_TRUE(picture.Create(kFrameW, kFrameH, 0, 0));
        for (int y = 0; y < kFrameH; ++y)
            for (int x = 0; x < kFrameW; ++x) {
                std::uint8_t* p = picture.PixelAt(x, y);
                // The values stay below 256, at most 63 * 3 = 189 and 47 * 5 = 235, so no two
                // pixels of the picture are alike and a moved effect changes the frame.
                p[0] = std::uint8_t(x * 3);
                p[1] = std::uint8_t(y * 5);
                p[2] = 200;
            }
        ASSERT_TRUE(ShowIdentityEffect(*engine, picture));
    }

    // Writes to the same path every time, so a test can load one script after another and each
    // replaces the one before it. Selecting the track puts the player at its start.
    void Load(const ScriptFile& script) {
        WriteFile(root + "show.qsc", script.Build());
        ASSERT_TRUE(player->OpenScript(root + "show.qsc"));
        ASSERT_TRUE(player->SelectTrack(0));
    }

    // Codes of the steps until the track ends (at most limit steps).
    std::vector<int> Codes(int limit = 100) {
        // The limit keeps a stream that never ends from hanging the test.
        std::vector<int> codes;
        short code = 0;
        while (int(codes.size()) < limit && player->Step(&code))
            codes.push_back(code);
        return codes;
    }

    TEffStr& Record() { return *view->currentRecord; }

    std::string root;
    std::unique_ptr<TEngine> engine;
    // Owned by the engine and valid only as long as it is.
    TEffView* view = nullptr;
    std::unique_ptr<TScrPlayer> player;
    TDibImg picture;

  private:
    QTemporaryDir dir_;
};

// A step takes the next event however far off it is, then gathers the ones due no more than one
// tick later, at most one of a kind. The first step thus takes the picture at 0 and the effect at
// 1, but leaves the second effect at 1 for the next step.
TEST_F(ScrPlayerTest, EventsDueWithinTheStepAreGatheredOneOfEachKind) {
    ScriptFile script;
    script.events = {{100, 0, PictureBlock(10, 10)},
                     {1010, 1, Filled(32, 1)},
                     {1020, 1, Filled(32, 2)}, // a second effect waits for the next step
                     {9000, 3, {}},
                     {5000, 3,
                      [] {
                          Bytes b = Filled(52, 3);
                          Append(b, CountedString("s.png"));
                          return b;
                      }()},
                     {6000, 5, Filled(16, 4)}};
    Load(script);
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 1010) << "a gathered effect reports its own code";
    EXPECT_TRUE(player->loaded.picture);
    EXPECT_TRUE(player->loaded.effect);
    EXPECT_EQ(player->blocks.quo.TypeCode(), LeGet16(Filled(32, 1).data(), 0));
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 1020);
    EXPECT_FALSE(player->loaded.picture);
    // The counter has moved to the time of the event just taken.
    EXPECT_EQ(player->stepCounter, 1);
    // From 1 to 3 is two ticks, which is why neither of these events was gathered by the step
    // before.
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 9000);
    EXPECT_TRUE(player->loaded.mask) << "due at the same step";
    EXPECT_EQ(player->trackSlots[0].stencilPath, "s.png");
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 6000) << "due at plus 2: waited";
    EXPECT_TRUE(player->loaded.wander);
    EXPECT_FALSE(player->Step(&code));
}

// A control event that comes first in a step is reported with its own code. Here it falls inside
// the window of another event: it is skipped without being reported, and gathering goes on behind
// it.
TEST_F(ScrPlayerTest, ADueControlEventIsPassedOverWhileGathering) {
    ScriptFile script;
    script.events = {{1010, 0, Filled(32, 1)}, {9000, 1, {}}, {6000, 1, Filled(16, 4)}};
    Load(script);
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    EXPECT_TRUE(player->loaded.wander);
    // All three events are used up by the single step.
    EXPECT_EQ(player->eventIndex, 3);
}

// The picture at 1 joins the effect at 0. The picture at 3 is just as close to the effect at 2,
// but a picture block has been read by then, so it has to wait and be reported as a step of its
// own.
TEST_F(ScrPlayerTest, APictureIsGatheredOnlyBeforeTheFirstPictureBlock) {
    ScriptFile script;
    script.events = {{1010, 0, Filled(32, 1)},
                     {100, 1, PictureBlock(10, 10, 0, 0, "a.jpg")},
                     {1020, 2, Filled(32, 2)},
                     {100, 3, PictureBlock(10, 10, 0, 0, "b.jpg")}};
    Load(script);
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    EXPECT_TRUE(player->loaded.picture);
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 1020);
    EXPECT_FALSE(player->loaded.picture);
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 100);
    EXPECT_EQ(player->trackSlots[0].picturePath, "b.jpg");
}

// The closing event at 100 lies far beyond the window of the tile event, so it comes up only once
// the stream is over.
ScriptFile TileScript(int mode, int first, int last, int repeat, int steps) {
    ScriptFile script;
    script.events = {{8000, 0, TileBlock(mode, first, last, repeat, 0, 1)}, {6000, 100, Filled(16, 4)}};
    // The x of a step is 100 plus its number, which lets a test read the frame number back from
    // the position of the record.
    for (int i = 0; i < steps; ++i)
        script.tileSteps.push_back(TileStep(100 + i, 60 - i, 0, 0, 3));
    return script;
}

// The frames a tile stream showed, read from the record after each 8888.
std::vector<int> TileFrames(ScrPlayerTest& test, TScrPlayer& player, TEffStr& record,
                            std::vector<int>* shifts = nullptr) {
    std::vector<int> frames;
    short code = 0;
    // Ends on any other code or at the end of the track. The step that ends it has already taken
    // the next event, so callers can look at that event's loaded flags right away. Frame numbers
    // come out right only while no scaling is in force.
    for (int i = 0; i < 200 && player.Step(&code) && code == TScrPlayer::kTileFrameCode; ++i) {
        frames.push_back(record.positionX - 100);
        if (shifts) shifts->push_back(player.tileStep.Int16(TTileStep::kShiftValue));
    }
    (void)test;
    return frames;
}

TEST_F(ScrPlayerTest, APingPongTileStreamPlaysForwardThenBackward) {
    ShowEffect();
    Load(TileScript(2, 10, 20, 1, 30));
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 8000);
    EXPECT_TRUE(player->tileStream.active);
    std::vector<int> shifts;
    const std::vector<int> frames = TileFrames(*this, *player, Record(), &shifts);
    std::vector<int> expected;
    // The last frame number is not played itself: 10 to 20 gives 10 to 19 forward and 19 to 10
    // back, twenty frames in all, with 19 shown twice in a row.
    for (int f = 10; f < 20; ++f)
        expected.push_back(f);
    for (int f = 19; f >= 10; --f)
        expected.push_back(f);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(shifts[0], 3);
    // Index 10 is the first frame of the way back.
    EXPECT_EQ(shifts[10], -3) << "shifts run backwards on the way back";
    EXPECT_FALSE(player->tileStream.active);
    EXPECT_TRUE(player->loaded.wander) << "the stream ended and the next event was taken";
}

TEST_F(ScrPlayerTest, TileFramesMoveTheRecordAndRenderTheFrame) {
    ShowEffect();
    Load(TileScript(0, 0, 5, 1, 5));
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    // Taken after the tile event but before its first frame: the event itself does not move the
    // record yet.
    const std::vector<std::uint8_t> before(view->frame->bits, view->frame->bits + view->frame->ImageSize());
    ASSERT_TRUE(player->Step(&code));
    ASSERT_EQ(code, TScrPlayer::kTileFrameCode);
    EXPECT_EQ(Record().positionX, 100);
    EXPECT_EQ(Record().positionY, 60);
    EXPECT_EQ(Record().originX, 100);
    EXPECT_EQ(Record().motionMode, 1) << "the block's motion mode when the step sets none";
    // A tile frame counts as one tick of the track.
    EXPECT_EQ(player->stepCounter, 1);
    ASSERT_TRUE(player->Step(&code));
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(Record().positionX, 102);
    EXPECT_EQ(Record().positionY, 58);
    const std::vector<std::uint8_t> after(view->frame->bits, view->frame->bits + view->frame->ImageSize());
    EXPECT_NE(before, after);
}

// Only mode 1 uses the repeat count here: frames 1 and 2 three times over. Each Load below starts
// again with a new script in the same slot.
TEST_F(ScrPlayerTest, RepeatCountsAndStreamsLongerThanTheirSteps) {
    ShowEffect();
    Load(TileScript(1, 1, 3, 3, 10));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(TileFrames(*this, *player, Record()), (std::vector<int>{1, 2, 1, 2, 1, 2}));

    Load(TileScript(0, 1, 3, 5, 10));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(TileFrames(*this, *player, Record()), (std::vector<int>{1, 2})) << "mode 0 plays once";

    // Asks for frames up to 49, but the script has only steps 0 to 7.
    Load(TileScript(0, 5, 50, 1, 8));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(TileFrames(*this, *player, Record()), (std::vector<int>{5, 6, 7})) << "ends at the last step";

    Load(TileScript(0, 5, 5, 1, 8));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_FALSE(player->tileStream.active) << "no frames between first and last";
}

// The first step brings a motion mode of its own, 2, along with the flag that makes it count. The
// second has the flag at 0, so the mode goes back to the 1 given by the tile block.
TEST_F(ScrPlayerTest, StepsCarryZoomRotationAndTheirOwnMotionMode) {
    ShowEffect();
    ScriptFile script;
    script.events = {{8000, 0, TileBlock(0, 0, 2, 1, 0, 1)}};
    script.tileSteps = {TileStep(0, 0, 0, 0, 0, 150, 30, 1, 2), TileStep(0, 0, 0, 0, 0, 100, 0, 0, 0)};
    Load(script);
    ASSERT_TRUE(player->Step(nullptr));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(view->scene->zoomPercent, 150);
    EXPECT_EQ(view->scene->rotation, 30);
    EXPECT_EQ(Record().motionMode, 2);
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(view->scene->zoomPercent, 100);
    EXPECT_EQ(view->scene->rotation, 0);
    EXPECT_EQ(Record().motionMode, 1);
}

// Without ShowEffect there is no effect to move. The stream gives no frame at all and the track
// goes straight on to the next event.
TEST_F(ScrPlayerTest, NoFramesWhileNoEffectIsShown) {
    Load(TileScript(0, 0, 5, 1, 5));
    EXPECT_EQ(Codes(), (std::vector<int>{8000, 6000}));
}

TEST_F(ScrPlayerTest, ATimedTileStreamHoldsForItsDuration) {
    ShowEffect();
    ScriptFile script = TileScript(4, 0, 0, 1, 5);
    // Replaced because TileScript writes a duration of 0, which would leave the length to the
    // engine's option.
    script.events[0].block = TileBlock(4, 0, 0, 1, 1);
    Load(script);
    const std::int32_t x = Record().positionX;
    // 1 second at 250 ms a tick.
    EXPECT_EQ(Codes(), (std::vector<int>{8000, 8888, 8888, 8888, 8888, 6000}));
    EXPECT_EQ(Record().positionX, x) << "a held stream reads no frames";
    EXPECT_TRUE(player->wanderRequest);
}

// When the block has no duration the option decides, and when that is 0 as well the stream lasts 4
// seconds: 4 * 1000 / 250 = 16 frames. With the option at 2 it is 8.
TEST_F(ScrPlayerTest, ATimedStreamWithoutDurationsLastsFourSeconds) {
    ShowEffect();
    LePut16(engine->optBlock->scrOpts.data(), ScrOptsLayout::kDuration, 0);
    ScriptFile script = TileScript(5, 0, 0, 1, 0);
    Load(script);
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(player->tileStream.endFrame, 16);
    LePut16(engine->optBlock->scrOpts.data(), ScrOptsLayout::kDuration, 2);
    // The length is worked out when the tile event is taken, so the track has to be started again
    // for the new option to count.
    ASSERT_TRUE(player->SelectTrack(0));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_EQ(player->tileStream.endFrame, 8);
}

// The script was recorded on an area 32 wide at x 10, and the picture now has one 64 wide at x 3.
// Positions are moved and scaled, and offsets are only scaled.
TEST_F(ScrPlayerTest, TileFramesAreScaledFromTheRecordedSourceArea) {
    ShowEffect();
    view->loadedPicture = std::make_unique<TDibImg>();
    view->scene->sourceWidth = 64;
    view->scene->sourceHeight = 48;
    view->scene->sourceX = 3;
    view->scene->sourceY = 0;
    ScriptFile script;
    // The tile event is five ticks away, so the first step reads the picture block alone and the
    // scale can be worked out before a frame is shown.
    script.events = {{100, 0, PictureBlock(32, 0, 10, 0)}, {8000, 5, TileBlock(0, 0, 1)}};
    script.tileSteps = {TileStep(15, 7, 5, -3)};
    Load(script);
    ASSERT_TRUE(player->Step(nullptr));
    player->ComputeScale();
    EXPECT_TRUE(player->scaling);
    EXPECT_FLOAT_EQ(player->scaleX, 2.0f);
    EXPECT_FLOAT_EQ(player->scaleY, 1.0f) << "a recorded height of 0 keeps the axis";
    ASSERT_TRUE(player->Step(nullptr));
    ASSERT_TRUE(player->Step(nullptr));
    // This is 13. The offset of 5 becomes 10, and the origin is the difference between the two, 3.
    EXPECT_EQ(Record().positionX, 2 * (15 - 10) + 3);
    EXPECT_EQ(Record().positionY, 7);
    EXPECT_EQ(Record().offsetX, 10);
    EXPECT_EQ(Record().offsetY, -3);
    EXPECT_EQ(Record().originX, 3);

    // The same area as recorded: no scaling.
    player->blocks.picture.SetInt16(TScrBlocks::kSourceWidth, 64);
    // The vertical source position is 0 on both sides already, so with these three values nothing
    // differs any more.
    player->blocks.picture.SetInt16(TScrBlocks::kSourceHeight, 48);
    player->blocks.picture.SetInt16(TScrBlocks::kSourceX, 3);
    player->ComputeScale();
    EXPECT_FALSE(player->scaling);
}

// Step i is filled from i + 1, so frame 1 of the stream holds RoomStep(2).
ScriptFile RoomScript(int room, int mode, int first, int last, int repeat, int steps) {
    ScriptFile script;
    script.events = {{7000, 0, RoomBlock(room, mode, first, last, repeat, 1)}, {6000, 100, Filled(16, 4)}};
    for (int i = 0; i < steps; ++i)
        script.roomSteps.push_back(RoomStep(i + 1));
    return script;
}

// Unlike a tile frame, a room frame is only announced by Step. StepRoomStream then reads it into
// roomStep, which the next frame overwrites, so the test copies each one. First 1 and last 4 give
// frames 1, 2 and 3.
TEST_F(ScrPlayerTest, RoomFramesAreReportedAndSteppedByTheRenderer) {
    ShowEffect();
    engine->roomsOn = 1;
    Load(RoomScript(3, 0, 1, 4, 1, 6));
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    EXPECT_EQ(code, 7000);
    ASSERT_TRUE(player->roomStream.active);
    std::vector<Bytes> frames;
    while (player->Step(&code) && code == TScrPlayer::kRoomFrameCode) {
        if (!player->StepRoomStream()) break;
        frames.emplace_back(player->roomStep.bytes.begin(), player->roomStep.bytes.end());
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], RoomStep(2));
    EXPECT_EQ(frames[2], RoomStep(4));
}

// Rooms have to be on for a room stream to give frames; if they are off, the track goes on with
// the next event.
TEST_F(ScrPlayerTest, RoomFramesWaitForRoomsAndStopWhileRoaming) {
    ShowEffect();
    Load(RoomScript(3, 0, 0, 4, 1, 6));
    EXPECT_EQ(Codes(), (std::vector<int>{7000, 6000})) << "rooms off: no room frames";

    engine->roomsOn = 1;
    // Random rotations (RoomOpts byte 29) are not roaming: the frames play.
    engine->roamingSwitch = 88;
    Load(RoomScript(3, 0, 0, 4, 1, 6));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_TRUE(player->StepRoomStream());

    // Real roaming ends the stream at the first attempt to step it, and it does not stay active
    // for later.
    engine->roamingOn = 1;
    Load(RoomScript(3, 0, 0, 4, 1, 6));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_FALSE(player->StepRoomStream());
    EXPECT_FALSE(player->roomStream.active);
}

// The script has no room steps, as timed streams do not read any. Mode 3 holds the view and mode 4
// roams; the end frame of 4 is one second at 250 ms a tick.
TEST_F(ScrPlayerTest, TimedRoomStreamsHoldOrRoam) {
    ShowEffect();
    engine->roomsOn = 1;
    Load(RoomScript(2, 3, 0, 0, 1, 0));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_TRUE(player->roomStream.hold);
    EXPECT_EQ(player->roomStream.endFrame, 4);
    Load(RoomScript(2, 4, 0, 0, 1, 0));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_TRUE(player->roomStream.roam);
    // Has a normal frame range and six steps, so only the room code can keep the stream from
    // starting.
    Load(RoomScript(9, 0, 0, 4, 1, 6));
    ASSERT_TRUE(player->Step(nullptr));
    EXPECT_FALSE(player->roomStream.active) << "room 9 turns rooms off";
}

// Only a recorded room (a code below 9) plays its camera steps; the codes
// from 9 on have none.
TEST_F(ScrPlayerTest, RoomStreamsPlayForRecordedRoomsOnly) {
    ShowEffect();
    engine->roomsOn = 1;
    for (const auto& [room, plays] : {std::pair{0, true}, std::pair{8, true}, std::pair{9, false},
                                      std::pair{10, false}, std::pair{11, false}}) {
        Load(RoomScript(room, 0, 0, 4, 1, 6));
        ASSERT_TRUE(player->Step(nullptr));
        EXPECT_EQ(player->roomStream.active, plays) << "room code " << room;
    }
}

// With both options set, the values of the scene and the engine replace those of the script in the
// blocks already read. The stencil path still comes from the script and is handed to the engine.
TEST_F(ScrPlayerTest, MaskAndRoomBlocksTakeTheEngineSettingsWhenAsked) {
    ShowEffect();
    LePut16(engine->optBlock->scrOpts.data(), ScrOptsLayout::kMaskFromScene, 1);
    LePut16(engine->optBlock->scrOpts.data(), ScrOptsLayout::kRoomFromEngine, 1);
    engine->roomViewCount = 4;
    TMaskRec& mask = *view->scene->maskRec;
    mask.shape = 3;
    mask.shapeMode = 1;
    mask.maskColor = 0x00112233;
    mask.shapeContrast = 77;
    mask.background = 2;
    mask.invert = 1;
    mask.shapeThreshold = 99;
    ScriptFile script;
    // Filled with one odd value, so that every byte the scene does not write can be recognised.
    Bytes maskBlock(52, 0xEE);
    Append(maskBlock, CountedString("stencils/star.png"));
    // Both events are due at 0, so a single step reads the two blocks.
    script.events = {{5000, 0, maskBlock}, {7000, 0, RoomBlock(3, 5, 0, 0)}};
    Load(script);
    ASSERT_TRUE(player->Step(nullptr));
    const TScrBlocks::MaskBlock& block = player->blocks.mask;
    EXPECT_EQ(block.Int16(0), 3);
    EXPECT_EQ(block.Byte(2), 0xEE) << "fields the scene does not give stay as read";
    EXPECT_EQ(block.Byte(3), 1);
    EXPECT_EQ(block.Int32(4), 0x00112233);
    EXPECT_EQ(block.Byte(9), 77);
    EXPECT_EQ(block.Int16(12), 2);
    EXPECT_EQ(block.Byte(14), 1);
    EXPECT_EQ(block.Byte(15), 99);
    EXPECT_EQ(engine->stencilPath, "stencils/star.png");
    // The script asked for room 3, and the engine's 4 has replaced it.
    EXPECT_EQ(player->blocks.room.Int16(TScrBlocks::kRoomCurrent), 4);
}

// The recorded area is 800 by 600 at the corner and the current one 400 by 300 at 10, 20, so the
// scale is 0.5 both ways. The position becomes 200 * 0.5 + 10 = 110 and 100 * 0.5 + 20 = 70, and
// the width 80 * 0.5 = 40.
TEST_F(ScrPlayerTest, EffectBlocksAreFittedToTheCurrentPictureArea) {
    ShowEffect();
    view->loadedPicture = std::make_unique<TDibImg>();
    view->scene->SelectEffect(-1);
    view->scene->sourceWidth = 400;
    view->scene->sourceHeight = 300;
    view->scene->sourceX = 10;
    view->scene->sourceY = 20;
    view->scene->fitFlag = 1;
    ScriptFile script;
    Bytes quo(32, 0);
    Put16(quo, 16, 200);
    Put16(quo, 18, 100);
    Put16(quo, 6, 80);
    quo[26] = 1;
    // One tick apart, so the first step gathers both and the recorded area is known when the
    // effect block is fitted.
    script.events = {{100, 0, PictureBlock(800, 600, 0, 0)}, {1010, 1, quo}};
    Load(script);
    short code = 0;
    ASSERT_TRUE(player->Step(&code));
    player->RescaleBlocks(code);
    EXPECT_EQ(player->blocks.quo.PositionX(), 110);
    EXPECT_EQ(player->blocks.quo.PositionY(), 70);
    EXPECT_EQ(player->blocks.quo.Width(), 40);

    // Without the script fit flag the block only moves.
    quo[26] = 0;
    // The script is loaded again because RescaleBlocks changed the block in place; a second call
    // on it would start from the fitted values. Now 200 + 10 = 210, and the width stays 80.
    script.events[1].block = quo;
    Load(script);
    ASSERT_TRUE(player->Step(&code));
    player->RescaleBlocks(code);
    EXPECT_EQ(player->blocks.quo.PositionX(), 210);
    EXPECT_EQ(player->blocks.quo.Width(), 80);
}

// Fails on a player that has opened nothing. Once a script is open, asking for a slot without one
// falls back to the loaded slot 0.
TEST_F(ScrPlayerTest, SelectingATrackNeedsEvents) {
    EXPECT_FALSE(player->SelectTrack(0));
    Load(TileScript(0, 0, 1, 1, 1));
    EXPECT_TRUE(player->SelectTrack(2)) << "another slot number plays the loaded slot";
    EXPECT_EQ(player->playSlot, 0);
}

TEST_F(ScrPlayerTest, ThePlayerDeletesItsTemporaryFiles) {
    Load(TileScript(0, 0, 1, 1, 3));
    // Makes sure that there was something to delete, as the check after the reset would pass on an
    // untouched folder too.
    EXPECT_FALSE(std::filesystem::is_empty(engine->tempFolder));
    player.reset();
    EXPECT_TRUE(std::filesystem::is_empty(engine->tempFolder));
}

// The sub-stream files of a track slot made on their own: an empty file in
// the temporary folder named after the kind, the slot and the local date
// and time, holding from offset 0 exactly the records written to it.
struct TempFileCase {
    const char* what;
    // The two kinds differ only in the method that makes the file, the stream it belongs to, the
    // name and the record size, so member pointers let the same tests run on both.
    bool (TScrPlayer::*create)(short slot);
    TScrStream TScrSlot::*stream;
    const char* prefix;
    int recordSize;
};

class ScrTempFile : public ScrPlayerTest, public ::testing::WithParamInterface<TempFileCase> {
  protected:
    // A unique_ptr has no operator for member pointers, hence the get().
    bool Create(short slot) { return (player.get()->*GetParam().create)(slot); }
    TScrStream& Stream(short slot) { return player->trackSlots[std::size_t(slot)].*GetParam().stream; }
};

TEST_P(ScrTempFile, IsMadeEmptyUnderItsNameAndHoldsTheRecordsWritten) {
    const TempFileCase& c = GetParam();
    ASSERT_TRUE(Create(1));
    TScrStream& stream = Stream(1);
    ASSERT_TRUE(stream.IsOpen());
    const std::filesystem::path path(stream.Path());
    EXPECT_EQ(path.parent_path().string() + "/", engine->tempFolder);
    const std::string name = path.filename().string();
    const std::string head = std::string(c.prefix) + "1";
    ASSERT_EQ(name.rfind(head, 0), 0u) << name;
    // Must hold before the loop, which looks at 14 characters behind the slot number.
    ASSERT_GT(name.size(), head.size() + 14) << name;
    for (std::size_t i = head.size(); i < head.size() + 14; ++i)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name << " at " << i;
    EXPECT_EQ(path.extension(), ".tmp");
    EXPECT_TRUE(ReadFile(stream.Path()).empty());

    Bytes first(std::size_t(c.recordSize)), second(std::size_t(c.recordSize));
    // Counting up from 1 and down from 0xF0 gives no byte in common even with 44-byte records, so
    // a read from the wrong offset cannot pass for the right record.
    for (int i = 0; i < c.recordSize; ++i) {
        first[std::size_t(i)] = std::uint8_t(i + 1);
        second[std::size_t(i)] = std::uint8_t(0xF0 - i);
    }
    ASSERT_TRUE(stream.Append(first.data()));
    ASSERT_TRUE(stream.Append(second.data()));
    // Stepping the stream moves what was written out to the file.
    Bytes read(std::size_t(c.recordSize));
    // Records are counted from 0, so this goes to the second one.
    ASSERT_TRUE(stream.SeekRecord(1));
    ASSERT_TRUE(stream.ReadNext(read.data()));
    EXPECT_EQ(read, second);
    EXPECT_FALSE(stream.ReadNext(read.data())) << "no record past the end";
    Bytes both = first;
    Append(both, second);
    EXPECT_EQ(ReadFile(stream.Path()), both);
}

// The old path must be gone and the new file empty, so the record written before is not carried
// over.
TEST_P(ScrTempFile, MakingItAgainReplacesTheOldFile) {
    ASSERT_TRUE(Create(0));
    const std::string old = Stream(0).Path();
    const Bytes record(std::size_t(GetParam().recordSize), 7);
    ASSERT_TRUE(Stream(0).Append(record.data()));
    ASSERT_TRUE(Create(0));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(ReadFile(Stream(0).Path()).empty());
    player.reset();
    EXPECT_TRUE(std::filesystem::is_empty(engine->tempFolder)) << "the player deletes what it made";
}

// The slot numbers 3 and -1 are refused outright. In slot 0 a file is made first, so that the
// later failure has something to clean up.
TEST_P(ScrTempFile, AFailureLeavesTheSlotWithoutAFile) {
    EXPECT_FALSE(Create(3));
    EXPECT_FALSE(Create(-1));
    ASSERT_TRUE(Create(0));
    const std::string old = Stream(0).Path();
    // This folder is never created, so no file can be made in it.
    engine->tempFolder = root + "gone/";
    EXPECT_FALSE(Create(0));
    EXPECT_FALSE(Stream(0).IsOpen());
    EXPECT_TRUE(Stream(0).Path().empty());
    EXPECT_FALSE(std::filesystem::exists(old)) << "the slot's old file goes even so";
    const Bytes record(std::size_t(GetParam().recordSize), 1);
    EXPECT_FALSE(Stream(0).Append(record.data()));
}

// Without a place for the tile steps the whole script is refused, even though the file itself is
// sound, and the slot keeps no path to it.
TEST_F(ScrPlayerTest, AScriptWhoseStepsFindNoTemporaryFileIsNotLoaded) {
    engine->tempFolder = root + "gone/";
    WriteFile(root + "show.qsc", TileScript(0, 0, 1, 1, 3).Build());
    EXPECT_FALSE(player->OpenScript(root + "show.qsc"));
    EXPECT_TRUE(player->trackSlots[0].scriptPath.empty());
    EXPECT_FALSE(player->SelectTrack(0)) << "nothing to play";
}

// A tile step takes 20 bytes and a room step 44.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScrTempFile,
    ::testing::Values(TempFileCase{"tile", &TScrPlayer::CreateTileTempFile, &TScrSlot::tile, "QuoTil", 20},
                      TempFileCase{"room", &TScrPlayer::CreateRoomTempFile, &TScrSlot::room, "QuoRom", 44}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
