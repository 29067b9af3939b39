// Reading configuration files: every version with its upgrades, every
// status code, truncated and damaged files, relocation of moved paths.
#include "CfgFileBuilder.h"
#include "CfgTestEnv.h"

#include "platform/LeBytes.h"
#include "platform/TFileLock.h"

#include <algorithm>
#include <functional>
#include <set>

namespace cfgtest {
namespace {

// A negative entry counts as off, so the array is never indexed with one, as could happen with a
// code that has no entry.
bool IsEntryOn(const TCfgRec& rec, int entry) {
    return entry >= 0 && rec.enabled[entry] != 0;
}

// The tests built on this fixture share one path: take the builder from RichFile, alter a field or
// cut the built bytes, write the result through WriteFixture, read it into a TCfgRec and compare
// with literal values or with a second record made on the same engine. A change to a value in
// RichFile therefore has to be followed through the expectations of the tests below.
class CfgReadTest : public CfgEnvTest {
  protected:
    // A file with something in every section its version has.
    CfgFileBuilder RichFile(int version) const {
        // Bytes of blocks A and B that are not set below keep what a newly constructed record
        // holds.
        TCfgRec base(engine.get());
        CfgFileBuilder f;
        f.version = version;
        f.blockA = base.blockA;
        auto& a = f.blockA;
        // Apart from a[12], which is expected as 3 in every version, each value set in this block
        // differs from the one the reader puts in for files too old to have it. For example, a[11]
        // is stored as 0 and reads as 1 below version 46. With equal values, the version test
        // could not tell an upgrade from a plain read.
        a[0] = 1;
        a[1] = 'r';
        a[2] = 1;
        a[3] = 1;
        a[4] = 0;
        a[5] = 6;
        a[6] = 1;
        a[7] = 3;
        a[8] = 1;
        a[10] = 1;
        a[11] = 0;
        a[12] = 3;
        a[13] = 5;
        // A 16-bit little-endian field, filling bytes 22 and 23.
        LePut16(a.data(), 22, 9);
        a[24] = 1;
        a[27] = 8;
        a[32] = 0;
        a[46] = 1;
        a[47] = 3;
        a[54] = 1;
        a[55] = 1;
        a[56] = 0;
        a[57] = 0;
        // Catalogue order; 9999 is no catalogue effect.
        f.enabledCodes = {10, 30, 101, 1100, 2100, 9999};
        // Listed in reverse order, as are the scripts below: the version test expects both lists
        // sorted after reading. The paths are also expected back unchanged, so a picture that
        // cannot be found does not drop out of the gallery.
        f.gallery = {"/nowhere/b.jpg", "/nowhere/a.jpg"};
        f.pictureFolder = "/nowhere/pics";
        f.audioFolder = "/nowhere/audio";
        f.wanderInterval = 12;
        f.wanderCodes = {8200, 8550};
        f.roomInterval = 45;
        f.roomIds = {9001, 9003};
        f.scripts = {"/nowhere/z.qsc", "/nowhere/y.qsc"};
        f.surfaces = {1, 2};
        f.blockB = base.blockB;
        LePut16(f.blockB.data(), 0, 50);
        // In files that have block B, this field reads back as 33 below version 49, bytes 26 to 29
        // read as 1 below version 50, and the field at 34 reads as 22 below version 54. The values
        // stored here differ from all of those, so both sides of each limit can be seen.
        LePut16(f.blockB.data(), 24, 40);
        for (int i = 26; i < 30; ++i)
            f.blockB[i] = 0;
        LePut16(f.blockB.data(), 34, 60);
        f.blockB[40] = 7;
        // The first map differs from the plain records in its frequency, its switch and its spare
        // bytes, the second in its frequency alone. The weight sum checked further down depends on
        // exactly these two: 5511 switched off, 5501 counting 8.
        MapRecord m1;
        m1.code = 5511;
        m1.frequency = 3;
        m1.enabled = 0;
        for (int i = 0; i < 9; ++i)
            m1.spare[i] = std::uint8_t(i + 1);
        MapRecord m2;
        m2.code = 5501;
        m2.frequency = 8;
        f.maps = {m1, m2};
        return f;
    }

    // The record a failed read must leave: the defaults of a new configuration.
    void ExpectNewDefaults(const TCfgRec& rec) const {
        // A failed read is measured against a record on which SetNewDefaults has run. The tests of
        // successful reads compare single parts with a record that was only constructed, so the
        // two yardsticks should not be swapped.
        TCfgRec fresh(engine.get());
        fresh.SetNewDefaults();
        ExpectSameRecord(rec, fresh);
    }

    // Returns the path so that the call can stand inside ReadConfigFile. A test that needs two
    // files at once has to pass a second name, or the later one replaces the earlier.
    std::string WriteFixture(const BuiltFile& built, const std::string& name = "cfg/test.qfg") const {
        const std::string path = Path(name);
        WriteBytes(path, built.bytes);
        return path;
    }
};

// The parameter is the version as a whole number without its point: 57 stands for the "05.7" of
// the header.
class CfgVersionTest : public CfgReadTest, public ::testing::WithParamInterface<int> {};

// Checks one version's file section by section against values that switch at the version where a
// field or section came in, and then looks at what the read did to the file on disk.
TEST_P(CfgVersionTest, ReadsEverySectionItsVersionHasAndUpgradesTheRest) {
    const int v = GetParam();
    const BuiltFile built = RichFile(v).Build();
    const std::string path = WriteFixture(built);

    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(path));
    // The status carries two kinds of result: after a successful read it is the file's version,
    // after a failed one a kCfg code or, for a file that is too old, a number above any accepted
    // version.
    EXPECT_EQ(rec.status, v);
    EXPECT_EQ(rec.configPath, path);

    // Block A: the fix-ups of each version.
    const auto& a = rec.blockA;
    // The stored byte counts only from the version given in each line. A version 36 file has 1 at
    // a[0] but reads as 0, while version 37 keeps the 1.
    EXPECT_EQ(a[0], v < 37 ? 0 : 1);
    EXPECT_EQ(a[1], v < 37 ? 's' : 'r');
    EXPECT_EQ(a[2], v < 37 ? 0 : 1);
    EXPECT_EQ(a[13], v < 37 ? 0 : 5);
    EXPECT_EQ(a[3], v < 38 ? 0 : 1);
    EXPECT_EQ(a[24], v < 38 ? 0 : 1);
    EXPECT_EQ(a[10], v < 41 ? 0 : 1);
    EXPECT_EQ(a[27], v < 45 ? 0 : 8);
    EXPECT_EQ(a[11], v < 46 ? 1 : 0);
    EXPECT_EQ(a[32], v < 49 ? 2 : 0);
    EXPECT_EQ(a[12], 3);
    EXPECT_EQ(a[46], v < 32 ? 0 : 1);
    EXPECT_EQ(a[47], v < 32 ? 1 : 3);
    EXPECT_EQ(a[54], v < 34 ? 0 : 1);
    EXPECT_EQ(a[55], v < 54 ? 0 : 1);
    EXPECT_EQ(a[56], v < 54 ? 1 : 0);
    // Files without scripts get the script settings of a new configuration.
    const bool scriptless = v <= 39;
    // These seven settings change together. A version 39 file reads as 1, 4, 0, 1, 2, 6 and 1
    // whatever it stores, and version 40 is the first to give back the stored 0, 6, 1, 3, 1, 9 and
    // 0.
    EXPECT_EQ(a[4], scriptless ? 1 : 0);
    EXPECT_EQ(a[5], scriptless ? 4 : 6);
    EXPECT_EQ(a[6], scriptless ? 0 : 1);
    EXPECT_EQ(a[7], scriptless ? 1 : 3);
    EXPECT_EQ(a[8], scriptless ? 2 : 1);
    EXPECT_EQ(LeGet16(a.data(), 22), scriptless ? 6 : 9);
    EXPECT_EQ(a[57], scriptless ? 1 : 0);

    // Enabled effects, with the funnels and pattern classes older files lack.
    std::set<std::int16_t> on = {10, 30, 101, 1100, 2100};
    // This upgrade goes by code and stops at version 49, whereas the one for the two mirror
    // classes goes by class and lasts until version 56. Files from 49 to 55 therefore get only the
    // second. The stored 9999 is left out of the set because no entry has that code.
    if (v < 49) on.insert({1500, 1550});
    // Going through the whole catalogue, and not just the expected codes, also catches an effect
    // that was switched on by mistake.
    for (int i = 0; i < Cat().mainCount; ++i) {
        const int cls = Cat().mainGroups[i] / 10;
        bool expected = on.count(Cat().mainCodes[i]) > 0;
        if (v < 56 && (cls == kClassMirrorRtTri || cls == kClassMirrorEqTri)) expected = true;
        EXPECT_EQ(rec.enabled[i] != 0, expected) << "code " << Cat().mainCodes[i];
    }

    EXPECT_EQ(rec.gallery, (std::vector<std::string>{"/nowhere/a.jpg", "/nowhere/b.jpg"}));
    EXPECT_EQ(rec.galleryCount, 2);
    // The two folders came in at different versions: 24 is the first to give a picture folder and
    // 33 the first to give an audio folder. Older files leave them empty.
    EXPECT_EQ(rec.pictureFolder, v > 23 ? "/nowhere/pics" : "");
    EXPECT_EQ(rec.audioFolder, v > 32 ? "/nowhere/audio" : "");

    EXPECT_EQ(rec.wanderInterval, v > 33 ? 12 : 8);
    // The count has to be right before the codes are looked at, so a wrong one ends the test here.
    ASSERT_EQ(rec.wanderCount, v > 33 ? 2 : 0);
    if (v > 33) {
        EXPECT_EQ(rec.wanderCodes[0], 8200);
        EXPECT_EQ(rec.wanderCodes[1], 8550);
    }
    // Files from 37 to 48 get two more rooms after their own. Version 48 gives 9001, 9003, 9010,
    // 9011, version 49 only the stored 9001 and 9003, and version 36 none at all.
    std::vector<int> rooms;
    if (v >= 37) rooms = {9001, 9003};
    if (v >= 37 && v < 49) rooms.insert(rooms.end(), {9010, 9011});
    EXPECT_EQ(rec.roomInterval, v >= 37 ? 45 : 30);
    ASSERT_EQ(rec.roomCount, int(rooms.size()));
    for (std::size_t i = 0; i < rooms.size(); ++i)
        EXPECT_EQ(rec.roomIds[i], rooms[i]);

    const std::vector<std::string> scripts =
        v > 39 ? std::vector<std::string>{"/nowhere/y.qsc", "/nowhere/z.qsc"} : std::vector<std::string>{};
    EXPECT_EQ(rec.scripts, scripts);
    EXPECT_EQ(rec.scriptCount, v > 39 ? 2 : 0);
    std::vector<std::int32_t> surfaces;
    // Surfaces follow the same pattern with other limits: version 44 gives none, version 45 gives
    // 1, 2, 15, 16, 17, and version 49 only the stored 1 and 2.
    if (v > 44) surfaces = {1, 2};
    if (v > 44 && v < 49) surfaces.insert(surfaces.end(), {15, 16, 17});
    EXPECT_EQ(rec.surfaces, surfaces);

    TCfgRec fresh(engine.get());
    // Block B is read from version 46 on, and older files keep the block of a newly constructed
    // record. Its fields are then upgraded one by one: version 49 already keeps the stored 40 at
    // offset 24 but still has bytes 26 to 29 set to 1 and the field at 34 set to 22.
    if (v > 45) {
        const auto& b = rec.blockB;
        EXPECT_EQ(LeGet16(b.data(), 0), 50);
        EXPECT_EQ(LeGet16(b.data(), 24), v < 49 ? 33 : 40);
        for (int i = 26; i < 30; ++i)
            EXPECT_EQ(b[i], v < 50 ? 1 : 0);
        EXPECT_EQ(LeGet16(b.data(), 34), v < 54 ? 22 : 60);
        EXPECT_EQ(b[40], 7);
    } else {
        EXPECT_EQ(rec.blockB, fresh.blockB);
    }

    // The expected list is the constructed one with two records changed in place. Records from the
    // file are matched by code, so neither the order nor the number of the held maps may change,
    // although the file stores 5511 before 5501.
    if (v > 53) {
        std::vector<TCfgMapRec> maps = fresh.mapRecords;
        for (TCfgMapRec& m : maps) {
            if (m.code == 5511) {
                m.frequency = 3;
                m.enabled = 0;
                m.spare = {1, 2, 3, 4, 5, 6, 7, 8, 9};
            }
            if (m.code == 5501) m.frequency = 8;
        }
        EXPECT_EQ(rec.mapRecords, maps);
    } else {
        EXPECT_EQ(rec.mapRecords, fresh.mapRecords);
    }

    // A file whose pattern classes had to be switched on is rewritten as the
    // current version; others stay as they were.
    const std::vector<std::uint8_t> after = ReadBytes(path);
    // The length of 13 takes in the zero after the twelve characters of the version text. Without
    // it the string would end at that zero and the thirteenth byte of the file would go unchecked.
    if (v < 56) {
        ASSERT_GE(after.size(), 14u);
        EXPECT_EQ(std::string(after.begin(), after.begin() + 13), std::string("Quorella05.7\0", 13));
        // The rewritten file must hold the upgraded values themselves: read as version 57 it gets
        // none of the version fix-ups, and still has to give the same record.
        TCfgRec again(engine.get());
        ASSERT_TRUE(again.ReadConfigFile(path));
        EXPECT_EQ(again.status, 57);
        ExpectSameRecord(again, rec);
    } else {
        EXPECT_EQ(after, built.bytes);
    }
}

// The numbers lie on both sides of every version at which an expectation above changes, such as 23
// and 24 for the picture folder or 55 and 56 for the rewrite. A new limit in the reader needs both
// its neighbours in this list. The lowest, 20, is the oldest version accepted, since 19 is refused
// in the header test.
INSTANTIATE_TEST_SUITE_P(Versions, CfgVersionTest,
                         ::testing::Values(20, 23, 24, 31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 44, 45, 46, 48,
                                           49, 50, 53, 54, 55, 56, 57));

TEST_F(CfgReadTest, MissingFileGivesNewDefaultsAndCreatesNothing) {
    const std::string path = Path("cfg/none.qfg");
    TCfgRec rec(engine.get());
    EXPECT_FALSE(rec.ReadConfigFile(path));
    EXPECT_EQ(rec.status, kCfgMissing);
    ExpectNewDefaults(rec);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The record takes on a path only when the read succeeds; the truncation test checks the same
    // for files that end too early.
    EXPECT_TRUE(rec.configPath.empty());
}

// Something that exists but cannot be read as a file has its own status, apart from the one for a
// missing file, though both leave the same defaults.
TEST_F(CfgReadTest, AFolderInPlaceOfTheFileCannotBeOpened) {
    const std::string path = Path("cfg/folder.qfg");
    std::filesystem::create_directories(path);
    TCfgRec rec(engine.get());
    EXPECT_FALSE(rec.ReadConfigFile(path));
    EXPECT_EQ(rec.status, kCfgCannotOpen);
    ExpectNewDefaults(rec);
}

// The status is kCfgBadHeader when no version can be read from the bytes. A readable version below
// 20 gives that version times 1000 instead: "01.9" is 19 and gives 19000, which cannot be taken
// for the status of a successful read.
struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int status;
};

class CfgHeaderTest : public CfgReadTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(CfgHeaderTest, BadOrTooOldHeadersGiveTheirStatusAndDefaults) {
    const HeaderCase& c = GetParam();
    // These bytes do not come from the builder, so there are no section offsets to go with them.
    const std::string path = WriteFixture(BuiltFile{c.bytes, {}});
    TCfgRec rec(engine.get());
    EXPECT_FALSE(rec.ReadConfigFile(path));
    EXPECT_EQ(rec.status, c.status);
    ExpectNewDefaults(rec);
    // A refused file stays on disk byte for byte, even though the record now holds defaults.
    EXPECT_EQ(ReadBytes(path), c.bytes);
}

// The array type admits only literals of exactly twelve characters, so a text of the wrong length
// does not compile. Those twelve and two zeros make the 14-byte header, and the extra bytes of 1
// after it ensure that a refusal comes from the version and not from a lack of data: with an extra
// of 100 the file has 114 bytes.
std::vector<std::uint8_t> Header(const char (&text)[13], std::size_t extra) {
    std::vector<std::uint8_t> bytes(text, text + 12);
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.resize(bytes.size() + extra, 1);
    return bytes;
}

// Thirteen bytes are one short of a header, so that case fails on length, while "QuorellaXX.X" has
// the full length and fails on its missing digits.
INSTANTIATE_TEST_SUITE_P(Headers, CfgHeaderTest,
                         ::testing::Values(HeaderCase{"empty", {}, kCfgBadHeader},
                                           HeaderCase{"thirteenBytes", std::vector<std::uint8_t>(13, '5'),
                                                      kCfgBadHeader},
                                           HeaderCase{"noDigits", Header("QuorellaXX.X", 100), kCfgBadHeader},
                                           HeaderCase{"version12", Header("Quorella01.2", 100), 12000},
                                           HeaderCase{"version5", Header("Quorella00.5", 100), 5000},
                                           HeaderCase{"version19", Header("Quorella01.9", 100), 19000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The section is one of the names the built file knows its offsets by. The file keeps everything
// before that section plus the extra bytes, so an extra of 0 removes the section entirely.
struct CutCase {
    const char* section;
    int extra; // bytes past the section's start
    int status;
};

class CfgTruncationTest : public CfgReadTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CfgTruncationTest, AFileCutShortGivesTheStatusOfWhereItEnds) {
    const CutCase c = GetParam();
    BuiltFile built = RichFile(57).Build();
    built.bytes.resize(built.At(c.section) + std::size_t(c.extra));
    const std::string path = WriteFixture(built);

    TCfgRec rec(engine.get());
    const bool read = rec.ReadConfigFile(path);
    EXPECT_EQ(rec.status, c.status);
    // A cut file counts as read only when the cut lies in the optional sections at its end; the
    // status is then the version, as for a whole file.
    EXPECT_EQ(read, c.status == 57);
    if (!read) {
        ExpectNewDefaults(rec);
        EXPECT_TRUE(rec.configPath.empty());
    }
    // Reading never changes a file that was cut short.
    EXPECT_EQ(ReadBytes(path), built.bytes);
}

// Neighbouring cuts show where one status gives way to the next. With 3 bytes of the gallery
// section its count is incomplete, giving kCfgGalleryCountShort; with 4 the count is whole but the
// first path is missing, giving kCfgGalleryPathShort. The order of the cases is the order of the
// sections in the file.
INSTANTIATE_TEST_SUITE_P(
    Sections, CfgTruncationTest,
    ::testing::Values(
        CutCase{"header", 0, kCfgBadHeader}, CutCase{"header", 10, kCfgBadHeader},
        CutCase{"blockA", 0, kCfgBlockAShort}, CutCase{"blockA", 59, kCfgBlockAShort},
        // Without the enabled count the gallery count is missing too.
        CutCase{"enabled", 0, kCfgGalleryCountShort}, CutCase{"enabled", 6, kCfgEnabledShort},
        CutCase{"marker", 0, kCfgGalleryCountShort}, CutCase{"gallery", 0, kCfgGalleryCountShort},
        CutCase{"gallery", 3, kCfgGalleryCountShort}, CutCase{"gallery", 4, kCfgGalleryPathShort},
        CutCase{"gallery", 10, kCfgGalleryPathShort}, CutCase{"pictureFolder", 0, kCfgPictureFolderShort},
        CutCase{"pictureFolder", 6, kCfgPictureFolderShort}, CutCase{"audioFolder", 0, kCfgAudioFolderShort},
        CutCase{"wander", 0, kCfgWanderIntervalShort}, CutCase{"wander", 3, kCfgWanderIntervalShort},
        CutCase{"wanderCodesHead2", 0, kCfgWanderCountBad},
        CutCase{"wanderCodesHead2", 2, kCfgWanderCountBad}, CutCase{"wanderCodes", 0, kCfgWanderCodeShort},
        CutCase{"wanderCodes", 6, kCfgWanderCodeShort}, CutCase{"rooms", 0, kCfgRoomIntervalShort},
        CutCase{"roomIdsHead2", 0, kCfgRoomCountBad}, CutCase{"roomIds", 0, kCfgRoomIdShort},
        CutCase{"roomIds", 5, kCfgRoomIdShort}, CutCase{"scripts", 0, kCfgScriptShort},
        CutCase{"scripts", 4, kCfgScriptShort}, CutCase{"scripts", 9, kCfgScriptShort},
        // The later sections are optional: what came is kept.
        CutCase{"surfaces", 0, 57}, CutCase{"surfaces", 6, 57}, CutCase{"blockB", 0, 57},
        CutCase{"blockB", 30, 57}, CutCase{"maps", 0, 57}, CutCase{"maps", 20, 57}, CutCase{"end", 0, 57}));

TEST_F(CfgReadTest, FilesCutInTheOptionalSectionsKeepDefaultsForTheMissingParts) {
    BuiltFile built = RichFile(57).Build();
    // Thirty bytes take in the fields at 0, 24 and 26 to 29, and cut off the ones RichFile sets at
    // 34 and 40.
    built.bytes.resize(built.At("blockB") + 30);
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(built)));
    TCfgRec fresh(engine.get());
    const BuiltFile whole = RichFile(57).Build();
    // The first 30 bytes of block B came from the file, the rest are defaults.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(rec.blockB[i], whole.bytes[whole.At("blockB") + i]) << i;
    for (int i = 30; i < 60; ++i)
        EXPECT_EQ(rec.blockB[i], fresh.blockB[i]) << i;
    // The maps come after block B in the file and are lost with the cut, while the surfaces come
    // before it and survive.
    EXPECT_EQ(rec.mapRecords, fresh.mapRecords);
    EXPECT_EQ(rec.surfaces, (std::vector<std::int32_t>{1, 2}));
}

// The function changes the builder before the file is laid out, so a case can store a count that
// does not agree with the items that follow it.
struct DamageCase {
    const char* name;
    std::function<void(CfgFileBuilder&)> damage;
    int status;
};

class CfgDamageTest : public CfgReadTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CfgDamageTest, DamagedCountsGiveTheirStatusAndDefaults) {
    const DamageCase& c = GetParam();
    CfgFileBuilder f = RichFile(57);
    c.damage(f);
    const BuiltFile built = f.Build();
    const std::string path = WriteFixture(built);
    TCfgRec rec(engine.get());
    EXPECT_FALSE(rec.ReadConfigFile(path));
    EXPECT_EQ(rec.status, c.status);
    ExpectNewDefaults(rec);
    EXPECT_EQ(ReadBytes(path), built.bytes);
}

// The status shows which check refused the file. A negative gallery count fails at the count
// itself, while a huge one passes there and fails when the paths run out, hence
// kCfgGalleryPathShort. The script section has a single status for both.
INSTANTIATE_TEST_SUITE_P(
    Counts, CfgDamageTest,
    ::testing::Values(
        // Above 222 the codes would be misread as marker and gallery.
        DamageCase{"enabled300", [](CfgFileBuilder& f) { f.enabledCountOverride = 300; }, kCfgEnabledShort},
        DamageCase{"enabled223", [](CfgFileBuilder& f) { f.enabledCountOverride = 223; }, kCfgEnabledShort},
        DamageCase{"enabledNegative", [](CfgFileBuilder& f) { f.enabledCountOverride = -1; },
                   kCfgEnabledShort},
        DamageCase{"galleryNegative", [](CfgFileBuilder& f) { f.galleryCountOverride = -3; },
                   kCfgGalleryCountShort},
        DamageCase{"galleryHuge", [](CfgFileBuilder& f) { f.galleryCountOverride = 0x7FFFFFFF; },
                   kCfgGalleryPathShort},
        DamageCase{"galleryPathHuge", [](CfgFileBuilder& f) { f.firstPathLengthOverride = 0x7FFFFFFF; },
                   kCfgGalleryPathShort},
        DamageCase{"wander12", [](CfgFileBuilder& f) { f.wanderCountOverride = 12; }, kCfgWanderCountBad},
        DamageCase{"wanderNegative", [](CfgFileBuilder& f) { f.wanderCountOverride = -1; },
                   kCfgWanderCountBad},
        DamageCase{"rooms13", [](CfgFileBuilder& f) { f.roomCountOverride = 13; }, kCfgRoomCountBad},
        DamageCase{"roomsNegative", [](CfgFileBuilder& f) { f.roomCountOverride = -32768; },
                   kCfgRoomCountBad},
        DamageCase{"scriptsNegative", [](CfgFileBuilder& f) { f.scriptCountOverride = -1; }, kCfgScriptShort},
        DamageCase{"scriptsHuge", [](CfgFileBuilder& f) { f.scriptCountOverride = 0x40000000; },
                   kCfgScriptShort}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CfgReadTest, HugeSurfaceCountReadsWhatIsThereAndKeepsTheFile) {
    CfgFileBuilder f = RichFile(57);
    // Surfaces belong to the optional sections, so a count far beyond the end of the file does not
    // fail the read the way a huge script count does.
    f.surfaceCountOverride = 0x7FFFFFFF;
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(f.Build())));
    EXPECT_EQ(rec.status, 57);
    // Block B and the maps were taken as surface numbers; the ones that name
    // no surface are kept, and only those that do are used.
    EXPECT_GT(rec.surfaces.size(), rec.UsableSurfaces().size());
    // The usable numbers run from 0 to 17.
    for (std::int32_t number : rec.UsableSurfaces())
        EXPECT_TRUE(number >= 0 && number < 18) << number;
}

TEST_F(CfgReadTest, CodesThisCatalogueLacksAreKeptButNotUsed) {
    CfgFileBuilder f = RichFile(57);
    // The three lists mix usable codes with ones just outside the limits: 8999 and 9012 enclose
    // the usable rooms 9000 to 9011, and -1 and 18 enclose the usable surfaces 0 to 17.
    f.wanderCodes = {8200, 8101, -5, 0, 8999};
    f.roomIds = {8999, 9000, 9012, 9011, -1};
    f.surfaces = {-1, 0, 17, 18, 100000};
    const BuiltFile built = f.Build();
    const std::string path = WriteFixture(built);
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(path));
    // The count covers every code read, known or not. Code that walks the raw arrays by this count
    // has to expect unknown and negative values; the Usable methods filter them out.
    ASSERT_EQ(rec.wanderCount, 5);
    EXPECT_EQ(rec.wanderCodes[2], -5);
    ASSERT_EQ(rec.roomCount, 5);
    EXPECT_EQ(rec.roomIds[4], -1);
    EXPECT_EQ(rec.surfaces, (std::vector<std::int32_t>{-1, 0, 17, 18, 100000}));
    // The show takes only what this catalogue knows.
    EXPECT_EQ(rec.UsableWanderCodes(), (std::vector<std::int16_t>{8200, 8999}));
    EXPECT_EQ(rec.UsableRoomIds(), (std::vector<std::int16_t>{9000, 9011}));
    EXPECT_EQ(rec.UsableSurfaces(), (std::vector<std::int32_t>{0, 17}));
    // A save writes them all back, so a later version finds its own codes.
    std::string out = path + ".again.qfg";
    // Written under a second name, so what is read next can come only from this save and not from
    // the original file.
    ASSERT_TRUE(rec.WriteConfigFile(out));
    TCfgRec again(engine.get());
    ASSERT_TRUE(again.ReadConfigFile(out));
    EXPECT_EQ(again.wanderCount, 5);
    EXPECT_EQ(again.wanderCodes, rec.wanderCodes);
    EXPECT_EQ(again.roomIds, rec.roomIds);
    EXPECT_EQ(again.surfaces, rec.surfaces);
}

TEST_F(CfgReadTest, CodesAreCutToTheirLow16Bits) {
    CfgFileBuilder f = RichFile(57);
    // 0x10000 + 10 is 65546, whose low 16 bits are 10, and 0x70000 + 8200 likewise leaves 8200.
    // The upper half is dropped and does not make the code unknown.
    f.enabledCodes = {0x10000 + 10, 30};
    f.wanderCodes = {0x70000 + 8200};
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(f.Build())));
    EXPECT_TRUE(IsEntryOn(rec, Entry(10)));
    EXPECT_TRUE(IsEntryOn(rec, Entry(30)));
    ASSERT_EQ(rec.wanderCount, 1);
    EXPECT_EQ(rec.wanderCodes[0], 8200);
}

TEST_F(CfgReadTest, CustomPatternCodesAreNotSwitchedOn) {
    CfgFileBuilder f = RichFile(57);
    f.enabledCodes = {10, 990, 999};
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(f.Build())));
    // Only code 10 is counted: 990 and 999 are passed over without failing the read.
    EXPECT_EQ(rec.enabledCount, 1);
    EXPECT_FALSE(IsEntryOn(rec, Entry(990)));
}

TEST_F(CfgReadTest, WeightsStoredAsDigitsAreRepaired) {
    CfgFileBuilder f = RichFile(57);
    // Weights end up between 1 and 8, and a digit character is turned into its number first. '3'
    // is 51, less 48 gives 3; '9' gives 9 and is then lowered to 8. Plain 12 and 200 also become
    // 8, 0 is raised to 1, and 8 itself stays.
    f.blockA[5] = '3';
    f.blockA[7] = 0;
    f.blockA[42] = 12;
    f.blockA[43] = '9';
    f.blockA[44] = 200;
    f.blockA[47] = 8;
    f.blockA[8] = '1';
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(f.Build())));
    EXPECT_EQ(rec.blockA[5], 3);
    EXPECT_EQ(rec.blockA[7], 1);
    EXPECT_EQ(rec.blockA[42], 8);
    EXPECT_EQ(rec.blockA[43], 8);
    EXPECT_EQ(rec.blockA[44], 8);
    EXPECT_EQ(rec.blockA[47], 8);
    EXPECT_EQ(rec.blockA[8], 1);

    // These two bytes have ranges of their own. The 4 in a[12] falls back to 0 and not to 3, the
    // value the version test shows to be accepted, and the 7 in a[8] becomes 2.
    f.blockA[8] = 7;
    f.blockA[12] = 4;
    TCfgRec other(engine.get());
    ASSERT_TRUE(other.ReadConfigFile(WriteFixture(f.Build(), "cfg/other.qfg")));
    EXPECT_EQ(other.blockA[8], 2);
    EXPECT_EQ(other.blockA[12], 0);
}

TEST_F(CfgReadTest, AFileWithoutTheMarkerByteReadsTheGalleryFromThere) {
    CfgFileBuilder f = RichFile(57);
    // Without the marker the gallery count starts one byte earlier. The reader must not use up
    // that byte, or every later section would be read one byte off; the two scripts found below
    // show that the sections still line up. The record's own marker is 'w' all the same.
    f.withMarker = false;
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(f.Build())));
    EXPECT_EQ(rec.marker, 'w');
    EXPECT_EQ(rec.gallery.size(), 2u);
    EXPECT_EQ(rec.scripts.size(), 2u);
}

TEST_F(CfgReadTest, MapRecordsOnlyUpdateHeldMapsAndTooManyAreSkipped) {
    CfgFileBuilder f = RichFile(57);
    MapRecord unknown;
    unknown.code = 4242;
    unknown.frequency = 6;
    f.maps.push_back(unknown);
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(f.Build())));
    TCfgRec fresh(engine.get());
    ASSERT_EQ(rec.mapRecords.size(), fresh.mapRecords.size());
    for (const TCfgMapRec& m : rec.mapRecords)
        EXPECT_NE(m.code, 4242);
    // Every other held map counts 1. Taking 5511 and 5501 out of the sum leaves the number of maps
    // less 2, and 5501 comes back with 8. The frequency 3 of 5511 adds nothing while that map is
    // off.
    EXPECT_EQ(rec.mapWeightSum, int(fresh.mapRecords.size()) - 2 + 8); // 5511 off, 5501 at 8

    // A count that reaches the capacity skips every record.
    f.maps.assign(std::size_t(fresh.mapCapacity), f.maps.front());
    TCfgRec full(engine.get());
    ASSERT_TRUE(full.ReadConfigFile(WriteFixture(f.Build(), "cfg/full.qfg")));
    EXPECT_EQ(full.mapRecords, fresh.mapRecords);
}

TEST_F(CfgReadTest, AMovedGalleryPathIsRelocatedAndTheFileRewritten) {
    // The stored path points to a folder that has no such picture, but a file of the same name
    // lies in the user folder, and that is where the path is moved to.
    const std::string moved = UserFolder() + "a.jpg";
    WriteBytes(moved, {1, 2, 3});
    CfgFileBuilder f = RichFile(57);
    f.enabledCodes = {10, 30, 701, 801}; // nothing to upgrade
    f.gallery = {"/old/place/a.jpg"};
    const std::string path = WriteFixture(f.Build());

    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(path));
    ASSERT_EQ(rec.gallery.size(), 1u);
    EXPECT_EQ(rec.gallery[0], moved);

    TCfgRec again(engine.get());
    ASSERT_TRUE(again.ReadConfigFile(path));
    ASSERT_EQ(again.gallery.size(), 1u);
    EXPECT_EQ(again.gallery[0], moved);
    // The rewrite left no temporary file beside the configuration, only
    // its lock.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("cfg")))
        names.insert(e.path().filename().string());
    // The two names are the configuration and its lock, which is named after it with a dot in
    // front and the lock mark behind.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count("." + std::filesystem::path(path).filename().string() + TFileLock::kMark), 1u);
}

TEST_F(CfgReadTest, ADamagedFileIsNotRewrittenEvenWhenAPathMoved) {
    WriteBytes(UserFolder() + "a.jpg", {1, 2, 3});
    CfgFileBuilder f = RichFile(57);
    f.gallery = {"/old/place/a.jpg"};
    BuiltFile built = f.Build();
    // The cut lies after the gallery, in the audio folder, so the moved path comes before the
    // point where the read fails. By then the record holds defaults, and writing it back would
    // destroy what is left of the user's settings.
    built.bytes.resize(built.At("audioFolder") + 2);
    const std::string path = WriteFixture(built);
    TCfgRec rec(engine.get());
    EXPECT_FALSE(rec.ReadConfigFile(path));
    EXPECT_EQ(rec.status, kCfgAudioFolderShort);
    EXPECT_EQ(ReadBytes(path), built.bytes);
}

// The second file is older and lacks sections the first one has, so whatever the first read left
// behind would show up in them: the room interval must be 30 again, not the 45 of the first file.
TEST_F(CfgReadTest, ARecordReadTwiceHoldsOnlyTheSecondFile) {
    TCfgRec rec(engine.get());
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(RichFile(57).Build(), "cfg/new.qfg")));
    ASSERT_TRUE(rec.ReadConfigFile(WriteFixture(RichFile(36).Build(), "cfg/old.qfg")));
    EXPECT_EQ(rec.status, 36);
    TCfgRec fresh(engine.get());
    // Version 36 has no rooms, scripts, surfaces, block B or maps.
    EXPECT_EQ(rec.roomCount, 0);
    EXPECT_EQ(rec.roomInterval, 30);
    EXPECT_TRUE(rec.scripts.empty());
    EXPECT_TRUE(rec.surfaces.empty());
    EXPECT_EQ(rec.blockB, fresh.blockB);
    EXPECT_EQ(rec.mapRecords, fresh.mapRecords);
}

TEST_F(CfgReadTest, ThePictureIndexFallsInsideTheGallery) {
    CfgFileBuilder f = RichFile(57);
    f.gallery = {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"};
    const std::string path = WriteFixture(f.Build());
    for (int i = 0; i < 5; ++i) {
        TCfgRec rec(engine.get());
        // The index belongs to the engine, not to the record. Each pass starts from a value
        // outside the gallery, so a read that left the index alone would fail the checks.
        engine->pictureIndex = -7;
        ASSERT_TRUE(rec.ReadConfigFile(path));
        EXPECT_GE(engine->pictureIndex, 0);
        EXPECT_LT(engine->pictureIndex, 3);
    }
    // A failed read leaves an empty gallery and index 0.
    TCfgRec rec(engine.get());
    // Starting from 2 shows that the failed read resets the index, which would otherwise point
    // into a gallery that is now empty.
    engine->pictureIndex = 2;
    EXPECT_FALSE(rec.ReadConfigFile(WriteFixture(BuiltFile{{1, 2}, {}}, "cfg/bad.qfg")));
    EXPECT_EQ(engine->pictureIndex, 0);
}

} // namespace
} // namespace cfgtest
