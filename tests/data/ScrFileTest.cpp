/*
 * Writes small script files to a temporary folder, loads them through a script slot and checks
 * what the slot and the folder hold afterwards. A load copies the tile and room steps out of the
 * script into temporary files, so the tests look at the event list and at the files on disk
 * together. A second fixture builds on the first to read the parameter block of a single event
 * through an open file. The last tests work in memory alone and fit effect blocks to another
 * picture area.
 */
#include "ScriptTestSupport.h"

#include "data/TFileCopy.h"
#include "data/TScrBlocks.h"
#include "data/TScrSlot.h"
#include "engine/TBinFile.h"
#include "platform/TFileFaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace scrtest;
using libtest::Exists;
using libtest::Filled;
using libtest::ReadFile;
using libtest::WriteFile;

namespace fs = std::filesystem;

// Every test gets its own folder tree. The slots are locals of the test bodies, so they are gone,
// with the files they hold, before dir_ removes the tree.
class ScrFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root = dir_.path().toStdString() + "/";
        userFolder = root + "user/";
        tempFolder = root + "tmp/";
        fs::create_directories(userFolder);
        fs::create_directories(tempFolder);
    }

    // The file lands directly in root, outside the user folder, so no second copy competes with it
    // when it is loaded.
    std::string Write(const std::string& name, const ScriptFile& script) {
        const std::string path = root + name;
        WriteFile(path, script.Build());
        return path;
    }

    // The last argument is the slot number. It shows up in the names of the temporary files, which
    // start with QuoTil0 and QuoRom0 for slot 0.
    bool Load(TScrSlot& slot, const std::string& path) { return slot.Load(path, userFolder, tempFolder, 0); }

    // Sorted because a directory iterator gives its entries in no particular order.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tempFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // All three end in a slash, so file names are simply appended to them.
    std::string root, userFolder, tempFolder;

  private:
    QTemporaryDir dir_;
};

// Two events, three tile steps and two room steps. The tile steps are built at full size with a
// zoom of 150 and then cut to stepSize, so 12 gives the short stored form and 20 leaves them
// whole. The x of 10, 11 and 12 tells the copied steps apart.
ScriptFile WithSteps(int version, int stepSize) {
    ScriptFile script;
    script.version = version;
    script.events = {{1010, 0, Filled(32, 1)}, {8000, 1, TileBlock(0, 0, 2)}};
    for (int i = 0; i < 3; ++i) {
        Bytes step = TileStep(10 + i, 20, 1, 2, 3, 150, 4, 1, 2);
        step.resize(std::size_t(stepSize));
        script.tileSteps.push_back(step);
    }
    script.roomSteps = {RoomStep(1), RoomStep(2)};
    return script;
}

struct VersionCase {
    int version;
    // Bytes per tile step as written in the script; the copy in the temporary file has 20 whatever
    // this is.
    int storedStepSize;
    bool loads;
    int expectedZoom; // of the copied steps
};

class ScriptVersion : public ScrFileTest, public ::testing::WithParamInterface<VersionCase> {};

// A version that is refused must leave the slot as empty as before, without a path, a script or a
// temporary file. A version that loads must give the same 20-byte tile steps in the temporary
// file, whether 12 or 20 bytes of each were stored.
TEST_P(ScriptVersion, LoadsWithItsUpgrades) {
    const VersionCase& c = GetParam();
    TScrSlot slot;
    const std::string path = Write("s.qsc", WithSteps(c.version, c.storedStepSize));
    ASSERT_EQ(Load(slot, path), c.loads);
    if (!c.loads) {
        EXPECT_TRUE(slot.scriptPath.empty());
        EXPECT_FALSE(slot.HasScript());
        EXPECT_TRUE(TempFiles().empty());
        return;
    }
    EXPECT_EQ(slot.scriptPath, path);
    EXPECT_EQ(slot.events.size(), 2u);
    ASSERT_EQ(slot.tile.stepCount, 3);
    const Bytes tile = ReadFile(slot.tile.Path());
    // Three steps of 20 bytes each, also when the script stored only 3 times 12.
    ASSERT_EQ(tile.size(), 60u);
    for (int i = 0; i < 3; ++i) {
        Bytes expected = TileStep(10 + i, 20, 1, 2, 3, c.expectedZoom, 4, 1, 2);
        // Bytes 12 to 19 were not in the script, so the upgrade has to fill them with zeros and
        // not with bytes of the following step.
        if (c.storedStepSize == 12) std::fill(expected.begin() + 12, expected.end(), 0);
        EXPECT_EQ(Bytes(tile.begin() + 20 * i, tile.begin() + 20 * (i + 1)), expected) << i;
    }
    // Room steps get no upgrade in these cases: they are copied byte for byte and in order.
    EXPECT_EQ(ReadFile(slot.room.Path()), (libtest::Bytes{[] {
                  Bytes b = RoomStep(1);
                  Append(b, RoomStep(2));
                  return b;
              }()}));
    EXPECT_TRUE(slot.fresh);
}

// 39 and 40 lie on either side of the oldest accepted version. All the files store a zoom of 150,
// yet version 40 has to come out with 100, while 45 and 57 keep the stored value.
INSTANTIATE_TEST_SUITE_P(Versions, ScriptVersion,
                         ::testing::Values(VersionCase{39, 12, false, 0}, VersionCase{40, 12, true, 100},
                                           VersionCase{45, 12, true, 150}, VersionCase{57, 20, true, 150}),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

// The codes 9001 and 12000 are dropped while loading, and the others keep their order: 9000, then
// -5, then 7000. A negative code is no reason to drop an event.
TEST_F(ScrFileTest, EventsAbove9000VanishAnd9000Stays) {
    ScriptFile script;
    script.events = {{9001, 0, {}},
                     {9000, 1, {}},
                     {12000, 2, {}},
                     {-5, 3, PictureBlock(1, 1)},
                     {7000, 4, RoomBlock(1, 0, 0, 0), 7008}};
    TScrSlot slot;
    ASSERT_TRUE(Load(slot, Write("s.qsc", script)));
    ASSERT_EQ(slot.events.size(), 3u);
    EXPECT_EQ(slot.events[0].Code(), 9000);
    EXPECT_EQ(slot.events[1].Code(), -5);
    EXPECT_EQ(slot.events[2].Code(), 7000);
    EXPECT_EQ(slot.track.RoomsRecorded(), 1) << "a room event below 7009 records rooms";
}

// The counterpart of the 7008 above: 7009 is the first value that no longer counts as recording
// rooms.
TEST_F(ScrFileTest, ARoomEventOf7009DoesNotMarkRoomsRecorded) {
    ScriptFile script;
    script.events = {{7000, 0, RoomBlock(1, 0, 0, 0), 7009}};
    TScrSlot slot;
    ASSERT_TRUE(Load(slot, Write("s.qsc", script)));
    EXPECT_EQ(slot.track.RoomsRecorded(), 0);
}

// The newer of a script and its copy in the per-user scripts folder is read.
struct CopyCase {
    const char* what;
    bool original;
    bool copy;
    // Subtracted from the current time, so -60 dates the copy a minute after the original.
    int copyAgeSeconds; // positive: the copy is older than the original
    bool readsCopy;
};

class ScriptCopy : public ScrFileTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(ScriptCopy, TheNewerIsRead) {
    const CopyCase& c = GetParam();
    const std::string original = root + "media/show.qsc";
    const std::string copy = userFolder + "Scripts/show.qsc";
    ScriptFile script;
    script.events = {{1010, 0, Filled(32, 1)}};
    if (c.original) WriteFile(original, script.Build());
    if (c.copy) WriteFile(copy, script.Build());
    // The times are set by hand from a single clock reading. Two writes in a row could get equal
    // or reversed times, and the same_age case needs an exact tie, which the copy wins.
    if (c.original && c.copy) {
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(original, now);
        fs::last_write_time(copy, now - std::chrono::seconds(c.copyAgeSeconds));
    }
    TScrSlot slot;
    // The path asked for is the original's in every case, even in only_copy, where nothing exists
    // under it and the slot has to find the copy by itself.
    ASSERT_TRUE(Load(slot, original));
    EXPECT_EQ(slot.scriptPath, c.readsCopy ? copy : original);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCopy,
                         ::testing::Values(CopyCase{"copy_newer", true, true, -60, true},
                                           CopyCase{"same_age", true, true, 0, true},
                                           CopyCase{"original_newer", true, true, 60, false},
                                           CopyCase{"only_copy", false, true, 0, true},
                                           CopyCase{"only_original", true, false, 0, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ScrFileTest, AMissingScriptIsNotLoaded) {
    TScrSlot slot;
    EXPECT_FALSE(Load(slot, root + "none.qsc"));
}

// Damaged scripts are refused whole, never sized by their counts.
struct DamageCase {
    const char* what;
    // Changes the finished bytes, so the counts and offsets in them no longer agree with the rest
    // of the file.
    void (*damage)(ScriptFile&, Bytes&);
};

class DamagedScript : public ScrFileTest, public ::testing::WithParamInterface<DamageCase> {};

// The undamaged script loads and makes two temporary files, so the empty folder at the end shows
// that a refusal takes back whatever was made before the damage was found.
TEST_P(DamagedScript, IsRefusedAndLeavesNoFiles) {
    ScriptFile script = WithSteps(57, 20);
    Bytes bytes = script.Build();
    GetParam().damage(script, bytes);
    WriteFile(root + "bad.qsc", bytes);
    TScrSlot slot;
    EXPECT_FALSE(Load(slot, root + "bad.qsc"));
    EXPECT_FALSE(slot.HasScript());
    EXPECT_FALSE(slot.HasEvents());
    EXPECT_TRUE(slot.scriptPath.empty());
    EXPECT_TRUE(TempFiles().empty());
}

// The header takes 14 bytes and the track record follows it, with the event count at its offset 0,
// the tile step count at 8 and the tile step offset at 12. In short_events the count of 40 would
// need 40 times 28, or 1120 bytes of events, where the script has two. The room steps come last in
// the file, so cutting 10 bytes off the end leaves the second one incomplete.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedScript,
    ::testing::Values(
        DamageCase{"short_header", [](ScriptFile&, Bytes& b) { b.resize(10); }},
        DamageCase{"short_track", [](ScriptFile&, Bytes& b) { b.resize(14 + 40); }},
        DamageCase{"huge_event_count", [](ScriptFile&, Bytes& b) { Put32(b, 14, 0x7FFFFFFF); }},
        DamageCase{"short_events", [](ScriptFile&, Bytes& b) { Put32(b, 14, 40); }},
        DamageCase{"huge_tile_count", [](ScriptFile&, Bytes& b) { Put32(b, 14 + 8, 0x7FFFFFFF); }},
        DamageCase{"negative_tile_count", [](ScriptFile&, Bytes& b) { Put32(b, 14 + 8, -3); }},
        DamageCase{"tile_offset_beyond", [](ScriptFile&, Bytes& b) { Put32(b, 14 + 12, 0x7FFFFF00); }},
        DamageCase{"cut_room_steps", [](ScriptFile&, Bytes& b) { b.erase(b.end() - 10, b.end()); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ScrFileTest, LoadingAgainReplacesTheTemporaryFiles) {
    TScrSlot slot;
    ASSERT_TRUE(Load(slot, Write("a.qsc", WithSteps(57, 20))));
    // Kept before the second load, because the slot then holds the paths of the new files.
    const std::string firstTile = slot.tile.Path();
    const std::string firstRoom = slot.room.Path();
    EXPECT_EQ(TempFiles().size(), 2u);
    EXPECT_EQ(fs::path(firstTile).filename().string().rfind("QuoTil0", 0), 0u);
    EXPECT_EQ(fs::path(firstRoom).filename().string().rfind("QuoRom0", 0), 0u);
    EXPECT_EQ(fs::path(firstTile).extension(), ".tmp");
    ASSERT_TRUE(Load(slot, Write("b.qsc", WithSteps(57, 20))));
    EXPECT_FALSE(Exists(firstTile));
    EXPECT_FALSE(Exists(firstRoom));
    // Still one tile file and one room file, not four: the second load has deleted the first pair.
    EXPECT_EQ(TempFiles().size(), 2u);
    slot.Clear();
    EXPECT_TRUE(TempFiles().empty());
}

// A copy of a script into the per-user folder killed at any step leaves at
// most its temporary file, which the next load of the script takes away.
TEST_F(ScrFileTest, AKilledCopyLeavesNothingAfterTheNextLoad) {
    // Runs the copy in a child process that is stopped at step 1, then at step 2 and so on, until
    // a child gets through the whole copy. After each kill the script is loaded from the original
    // and the folder must be empty.
    const std::string original = Write("show.qsc", WithSteps(57, 20));
    const std::string scripts = userFolder + "Scripts/";
    fs::create_directories(scripts);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(scripts))
            found.push_back(entry.path().filename().string());
        return found;
    };
    bool leftoverSeen = false;
    int step = 1;
    for (; step < 50; ++step) {
        // Starts every round with an empty folder, so what is found in it comes from this child
        // alone.
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        const pid_t child = ::fork();
        if (child == 0) {
            // The child leaves through _exit, as a killed process would: no destructors run, so it
            // neither tidies up its half-made copy nor deletes the fixture's folder, which the
            // parent still uses.
            TFileFaults faults(TFileFaults::Fault::Stop, step, [] { ::_exit(77); });
            ::_exit(TFileCopy::Copy(original, scripts + "show.qsc", &faults) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // A status other than 77 means that the fault was never reached: the copy has fewer steps
        // than this number and every one of them has been tried.
        if (WEXITSTATUS(status) != 77) break;
        leftoverSeen = leftoverSeen || !names().empty();
        TScrSlot slot;
        EXPECT_TRUE(Load(slot, original)) << step;
        // A finished copy would be listed too, so this also shows that no stopped child got as far
        // as putting one under the final name.
        EXPECT_TRUE(names().empty()) << step;
    }
    // Holds only if the loop ended by its break. The check after it makes sure that at least one
    // kill left something behind, as the empty folders above would prove nothing otherwise.
    EXPECT_LT(step, 50);
    EXPECT_TRUE(leftoverSeen) << "no kill left a temporary file";
}

// --- parameter blocks ---

class ScrBlocksTest : public ScrFileTest {
  protected:
    // Reads the block of one event written alone in a file.
    bool ReadOne(int code, const Bytes& block) {
        // The file and the blocks belong to the fixture and live on between calls, so a second
        // call in a test also shows whether the values of the first are replaced.
        ScriptFile script;
        script.events = {{code, 0, block}};
        const Bytes bytes = script.Build();
        WriteFile(root + "one.qsc", bytes);
        EXPECT_TRUE(file.OpenRead(root + "one.qsc"));
        TScrEvent event;
        // The first event record comes after the 14 header bytes and the 80 bytes of the track,
        // and is 28 bytes long. It carries the offset at which Read finds the block.
        event.Load(bytes.data() + 14 + 80, 28);
        return blocks.Read(file, event, picturePath, stencilPath);
    }

    TBinFile file;
    TScrBlocks blocks;
    std::string picturePath, stencilPath;
};

TEST_F(ScrBlocksTest, APictureEventReadsItsBlocksAndPath) {
    Bytes block = PictureBlock(640, 480, 5, 6, "D:\\Pics\\a.jpg");
    ASSERT_TRUE(ReadOne(150, block));
    EXPECT_EQ(blocks.RecordedSourceWidth(), 640);
    EXPECT_EQ(picturePath, "D:\\Pics\\a.jpg");
    // Code 250 has a display block of 76 bytes between the first 32 bytes and the path. If it were
    // not read, the path would be taken from the wrong place.
    Bytes withDisplay = Filled(32, 1);
    Append(withDisplay, Filled(76, 2));
    Append(withDisplay, CountedString("b.png"));
    ASSERT_TRUE(ReadOne(250, withDisplay));
    EXPECT_EQ(Bytes(blocks.pictureDisplay.bytes.begin(), blocks.pictureDisplay.bytes.end()), Filled(76, 2));
    EXPECT_EQ(picturePath, "b.png");
}

// The origin is the position minus the offset: 100 - 30 = 70 across and 80 - (-10) = 90 down. The
// second family gives 5 - 7 = -2, so an origin may be negative.
TEST_F(ScrBlocksTest, AFamilyBlockGetsItsOriginFromPositionAndOffset) {
    Bytes quo(32, 0);
    Put16(quo, 16, 100);
    Put16(quo, 18, 80);
    Put16(quo, 20, 30);
    Put16(quo, 22, -10);
    ASSERT_TRUE(ReadOne(1010, quo));
    EXPECT_EQ(blocks.quo.OriginX(), 70);
    EXPECT_EQ(blocks.quo.OriginY(), 90);
    Bytes fun(32, 0);
    Put16(fun, 16, 5);
    Put16(fun, 20, 7);
    ASSERT_TRUE(ReadOne(4040, fun));
    EXPECT_EQ(blocks.fun.OriginX(), -2);
}

// The old block has 28 bytes and a 0 in its size marker. The read fills in the ten entries of each
// polygon setting, sets the marker to 206 and keeps the first four bytes as stored.
TEST_F(ScrBlocksTest, AnOldMirrorBlockGetsThePolygonDefaults) {
    Bytes old = Filled(28, 3);
    Put16(old, 2, 101);
    Put16(old, 24, 0);
    ASSERT_TRUE(ReadOne(2020, old));
    EXPECT_EQ(blocks.mir.SizeMarker(), 206);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(blocks.mir.ScalePercent(k), 'M');
        EXPECT_EQ(blocks.mir.RipplePeriod(k), 88);
        EXPECT_EQ(blocks.mir.SawWidth(k), 33);
        EXPECT_EQ(blocks.mir.SawAngle(k), 44);
        EXPECT_EQ(blocks.mir.WavePeriod(k), 99);
    }
    EXPECT_EQ(Bytes(blocks.mir.bytes.begin(), blocks.mir.bytes.begin() + 4),
              Bytes(old.begin(), old.begin() + 4));
}

// The block of 206 bytes is followed by a 16-bit count and that many polygons of 136 bytes.
TEST_F(ScrBlocksTest, ACustomMirrorReadsItsPolygons) {
    Bytes mir = Filled(206, 4);
    Put16(mir, 2, 990);
    Put16(mir, 24, 206);
    Append(mir, Le16(2));
    Append(mir, libtest::Polygon(1));
    Append(mir, libtest::Polygon(2));
    ASSERT_TRUE(ReadOne(2990, mir));
    ASSERT_EQ(blocks.polygons.size(), 2u);
    EXPECT_EQ(Bytes(blocks.mir.bytes.begin() + 8, blocks.mir.bytes.end()),
              Bytes(mir.begin() + 8, mir.begin() + 206));

    Bytes eleven = mir;
    // A count of 11 is not cut down to what is there: the list ends up empty, yet the read as a
    // whole succeeds.
    Put16(eleven, 206, 11);
    ASSERT_TRUE(ReadOne(2990, eleven));
    EXPECT_TRUE(blocks.polygons.empty());
    Bytes cut = mir;
    // Keeps the first polygon whole and 20 bytes of the second. The whole one is dropped as well.
    cut.resize(206 + 2 + 136 + 20);
    ASSERT_TRUE(ReadOne(2990, cut));
    EXPECT_TRUE(blocks.polygons.empty()) << "an incomplete polygon empties the list";
}

struct RoomSpeedCase {
    std::uint8_t stored;
    std::uint8_t read;
};

class RoomSpeed : public ScrBlocksTest, public ::testing::WithParamInterface<RoomSpeedCase> {};

// A digit character stands for its value, so '5', stored as 53, is read as 5. Values outside 1 to
// 20 become 2, among them 0 and 25, and '0' ends up there too.
TEST_P(RoomSpeed, DigitsAndOutOfRangeValues) {
    Bytes room = RoomBlock(3, 0, 0, 0);
    room[18] = GetParam().stored;
    ASSERT_TRUE(ReadOne(7000, room));
    EXPECT_EQ(blocks.room.Byte(18), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Values, RoomSpeed,
                         ::testing::Values(RoomSpeedCase{'5', 5}, RoomSpeedCase{0, 2}, RoomSpeedCase{25, 2},
                                           RoomSpeedCase{20, 20}, RoomSpeedCase{'0', 2},
                                           RoomSpeedCase{1, 1}));

TEST_F(ScrBlocksTest, RoomItemsAreReadWholeUpToWhatTheFileHolds) {
    Bytes room = RoomBlock(3, 0, 0, 0);
    room[20] = 1;
    // Claims 30000 items where the file holds two of 48 bytes and 20 bytes of a third. The two
    // whole ones are kept and the rest is ignored.
    Put16(room, 26, 30000);
    Append(room, Filled(48, 1));
    Append(room, Filled(48, 2));
    Append(room, Filled(20, 3));
    ASSERT_TRUE(ReadOne(7000, room));
    ASSERT_EQ(blocks.roomItems.size(), 2u);
    // Read after a block that gave two items, so the empty list also shows that the old ones are
    // cleared.
    Bytes rooms9 = RoomBlock(9, 0, 0, 0);
    rooms9[20] = 1;
    Put16(rooms9, 26, 1);
    Append(rooms9, Filled(48, 1));
    ASSERT_TRUE(ReadOne(7000, rooms9));
    EXPECT_TRUE(blocks.roomItems.empty()) << "room 9 turns rooms off and has no items";
}

// Room codes below 9 name a recorded room, whose items follow its block; 9
// turns the rooms off, and the codes above it name no recorded room.
struct RoomCodeCase {
    int code;
    bool items;
};

class RoomCodeItems : public ScrBlocksTest, public ::testing::WithParamInterface<RoomCodeCase> {};

TEST_P(RoomCodeItems, ComeWithRecordedRoomsOnly) {
    Bytes room = RoomBlock(GetParam().code, 0, 0, 0);
    room[20] = 1;
    Put16(room, 26, 1);
    Append(room, Filled(48, 7));
    ASSERT_TRUE(ReadOne(7000, room));
    EXPECT_EQ(blocks.roomItems.size(), GetParam().items ? 1u : 0u) << "room code " << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Codes, RoomCodeItems,
                         ::testing::Values(RoomCodeCase{-1, true}, RoomCodeCase{0, true},
                                           RoomCodeCase{8, true}, RoomCodeCase{9, false},
                                           RoomCodeCase{10, false}, RoomCodeCase{11, false}));

TEST_F(ScrBlocksTest, AMaskEventReadsItsStencil) {
    Bytes mask = Filled(52, 9);
    Append(mask, CountedString("stencil.png"));
    ASSERT_TRUE(ReadOne(5010, mask));
    EXPECT_EQ(stencilPath, "stencil.png");
    EXPECT_EQ(Bytes(blocks.mask.bytes.begin(), blocks.mask.bytes.end()), Filled(52, 9));
}

TEST_F(ScrBlocksTest, AnUnreachableOffsetOrImpossibleCodeFails) {
    ScriptFile script;
    script.events = {{1010, 0, Filled(32, 1)}};
    WriteFile(root + "one.qsc", script.Build());
    ASSERT_TRUE(file.OpenRead(root + "one.qsc"));
    TScrEvent event;
    // Put together by hand, since the point is an offset before the start of the file and then a
    // code beyond the accepted range.
    event.SetInt16(TScrEvent::kCode, 1010);
    event.SetInt32(TScrEvent::kBlockOffset, -4);
    EXPECT_FALSE(blocks.Read(file, event, picturePath, stencilPath));
    // This offset lies inside the file, so the next failure can only come from the code.
    event.SetInt32(TScrEvent::kBlockOffset, 14);
    event.SetInt16(TScrEvent::kCode, 10001);
    EXPECT_FALSE(blocks.Read(file, event, picturePath, stencilPath));
    // A control event has no block to read and succeeds without one.
    event.SetInt16(TScrEvent::kCode, 9000);
    EXPECT_TRUE(blocks.Read(file, event, picturePath, stencilPath));
}

// --- fitting effect blocks ---

TEST(ScrBlockFit, ScalesPositionsSizesAndExtentsWhenTheScriptFitFlagIsSet) {
    TScrBlocks blocks;
    TQuoParams& quo = blocks.quo;
    quo.SetInt16(2, 100);
    quo.SetInt16(16, 301);
    quo.SetInt16(4, 50);
    quo.SetInt16(18, -51);
    quo.SetInt16(20, 21);
    quo.SetInt16(22, -7);
    quo.SetInt16(6, 99);
    quo.SetInt16(8, 40);
    quo.SetByte(26, 1);
    // Positions become (value - old origin) * scale + new origin: 100 * 0.5 + 4 = 54 across and
    // (50 - 10) * 2 + 0 = 80 down. Offsets and sizes are only scaled, so 21 becomes 10.5 and
    // rounds to 11.
    blocks.FitEffectBlock(1010, true, 0.5f, 2.0f, 0, 10, 4, 0);
    EXPECT_EQ(quo.Int16(2), 54);
    EXPECT_EQ(quo.Int16(16), 155); // 150.5 rounds away from zero
    EXPECT_EQ(quo.Int16(4), 80);
    EXPECT_EQ(quo.Int16(18), -122);
    EXPECT_EQ(quo.Int16(20), 11);
    EXPECT_EQ(quo.Int16(22), -14);
    EXPECT_EQ(quo.Int16(6), 50);
    EXPECT_EQ(quo.Int16(8), 80);
}

// The scale of 2 is ignored while byte 26 is 0. Positions still move by the difference of the
// origins, 10 - 5 = +5 across and 0 - 5 = -5 down, and both sizes stay.
TEST(ScrBlockFit, OnlyMovesWithoutTheScriptFitFlag) {
    TScrBlocks blocks;
    TFunParams& fun = blocks.fun;
    fun.SetInt16(4, 10);
    fun.SetInt16(16, 20);
    fun.SetInt16(6, 30);
    fun.SetInt16(18, 40);
    fun.SetInt16(8, 100);
    fun.SetInt16(12, 50);
    blocks.FitEffectBlock(4040, true, 2.0f, 2.0f, 5, 5, 10, 0);
    EXPECT_EQ(fun.Int16(4), 15);
    EXPECT_EQ(fun.Int16(16), 25);
    EXPECT_EQ(fun.Int16(6), 25);
    EXPECT_EQ(fun.Int16(18), 35);
    EXPECT_EQ(fun.Int16(8), 100);
    EXPECT_EQ(fun.Int16(12), 50);
}

// Each family has its flag at its own offset: 42 for m3d, 26 for fun and 22 for mir.
TEST(ScrBlockFit, FamilyExtras) {
    TScrBlocks blocks;
    blocks.m3d.SetByte(42, 1);
    blocks.m3d.SetInt16(2, 2500);
    blocks.m3d.SetInt16(20, 100);
    blocks.m3d.SetInt16(24, 100);
    blocks.FitEffectBlock(3030, true, 2.0f, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(blocks.m3d.Int16(20), 50);
    EXPECT_EQ(blocks.m3d.Int16(24), 100) << "the skewed cone keeps its second size";
    // With 2100 in place of 2500 the second size follows the vertical scale: 100 * 0.5 = 50.
    blocks.m3d.SetInt16(2, 2100);
    blocks.FitEffectBlock(3030, true, 2.0f, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(blocks.m3d.Int16(24), 50);

    blocks.fun.SetByte(26, 1);
    blocks.fun.SetInt16(12, 30);
    blocks.FitEffectBlock(4040, true, 2.0f, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(blocks.fun.Int16(12), 60);

    blocks.mir.SetByte(22, 1);
    for (int k = 0; k < 10; ++k) {
        blocks.mir.SetRipplePeriod(k, 88);
        blocks.mir.SetSawWidth(k, 33);
        blocks.mir.SetWavePeriod(k, 99);
    }
    // The mirror periods and widths follow the horizontal scale alone: 33 * 0.5 = 16.5 rounds to
    // 17 and 99 * 0.5 = 49.5 to 50, untouched by the 3.0.
    blocks.FitEffectBlock(2020, true, 0.5f, 3.0f, 0, 0, 0, 0);
    EXPECT_EQ(blocks.mir.RipplePeriod(9), 44);
    EXPECT_EQ(blocks.mir.SawWidth(0), 17);
    EXPECT_EQ(blocks.mir.WavePeriod(4), 50);
}

} // namespace
