// Writing configuration files: the byte layout and section order, the round
// trip, the limits a reader accepts, and saves that cannot be completed.
#include "CfgFileBuilder.h"
#include "CfgTestEnv.h"
#include "support/LinkedFile.h"

#include "platform/LeBytes.h"
#include "platform/TFileLock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfgtest {
namespace {

// Saves configuration records through TCfgRec and judges the result from three sides: reading it
// back into a second record, comparing the raw bytes with those of the independent CfgFileBuilder,
// and listing the folder afterwards. Fill supplies a record with telling values and AsBuilder
// translates it for the byte comparison. WriteConfigFile takes the path by reference and moves it
// to the per-user folder when it falls back, so the tests check the path as well as the return
// value. FileSizeLimit makes saves fail partway, and EntriesIn then shows whether stray files
// remain.
class CfgWriteTest : public CfgEnvTest {
  protected:
    // A new configuration with something non-default in every section.
    void Fill(TCfgRec& rec) const {
        // Has to come first: it resets the record, so values set before it would be lost.
        rec.SetNewDefaults();
        rec.blockA[kARoomSelection] = 'r';
        rec.blockA[kAImageSource] = 'F';
        rec.blockA[59] = 0xA5; // a byte nobody reads, kept all the same
        LePut32(rec.blockA.data(), kAImageMinutes, 7);
        rec.blockB[kBMaskShapes + 4] = 1;
        rec.blockB[50] = 0x5A;
        LePut16(rec.blockB.data(), kBMappingPercent, 40);
        rec.enabled[Entry(10)] = 0;
        rec.enabled[Entry(2100)] = 0;
        // Deliberately unsorted, like the scripts below. The byte test expects this order in the
        // file, while the round trip expects a sorted list, which shows that sorting belongs to
        // reading and not to writing.
        rec.gallery = {"/pics/c.jpg", "C:\\Users\\Pat\\Pictures\\b.png", "/pics/a.jpg"};
        rec.pictureFolder = "D:\\Photos";
        rec.audioFolder = "/music";
        rec.wanderInterval = 21;
        rec.wanderCount = 3;
        // The codes are not in ascending order, so a writer that sorted them would be noticed:
        // 8100 would then come first, where the byte test expects 8600.
        rec.wanderCodes[0] = 8600;
        rec.wanderCodes[1] = 8100;
        rec.wanderCodes[2] = 8999;
        rec.roomInterval = 90;
        rec.roomCount = 2;
        rec.roomIds[0] = 9004;
        rec.roomIds[1] = 9002;
        rec.scripts = {"/scripts/two.qsc", "/scripts/one.qsc"};
        rec.surfaces = {0, 5, 17};
        rec.mapRecords[3].frequency = 6;
        rec.mapRecords[4].enabled = 0;
        // Nine different values, so that a lost, shifted or swapped spare byte changes the
        // comparison.
        rec.mapRecords[5].spare = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        rec.BuildFamilyLists(57, false);
    }

    // The same contents through the test's own writer of the documented layout.
    CfgFileBuilder AsBuilder(const TCfgRec& rec) const {
        // Built without calling the record's own writer, so a mistake in that writer cannot hide
        // by appearing on both sides of a comparison.
        CfgFileBuilder f;
        f.version = 57;
        f.blockA = rec.blockA;
        // Walks the catalogue by index and stores the code found there: the record keeps one
        // switch per entry, the file a list of the codes that are on.
        for (int i = 0; i < Cat().mainCount; ++i) {
            if (rec.enabled[i]) f.enabledCodes.push_back(Cat().mainCodes[i]);
        }
        f.gallery = rec.gallery;
        f.pictureFolder = rec.pictureFolder;
        f.audioFolder = rec.audioFolder;
        f.wanderInterval = rec.wanderInterval;
        for (int i = 0; i < rec.wanderCount; ++i)
            f.wanderCodes.push_back(rec.wanderCodes[i]);
        // The first code has a field of its own besides the list. With Fill's values 8600 is
        // stored twice, once as a short before the list and once as its first int.
        f.wanderFirst = rec.wanderCodes[0];
        f.roomInterval = rec.roomInterval;
        for (int i = 0; i < rec.roomCount; ++i)
            f.roomIds.push_back(rec.roomIds[i]);
        f.roomFirst = rec.roomIds[0];
        f.scripts = rec.scripts;
        f.surfaces = rec.surfaces;
        f.blockB = rec.blockB;
        for (const TCfgMapRec& m : rec.mapRecords) {
            MapRecord out;
            out.code = m.code;
            out.frequency = m.frequency;
            out.enabled = m.enabled;
            out.spare = m.spare;
            f.maps.push_back(out);
        }
        return f;
    }

    // The names in folder bar the files' own locks, which stay for good.
    std::size_t EntriesIn(const std::string& folder) const {
        // Looks at one folder without descending into others. A folder with whole.qfg and its lock
        // counts as 1, so a forgotten temporary file would make it 2.
        std::size_t count = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            count += IsLockName(e.path().filename().string()) ? 0 : 1;
        return count;
    }

    static bool IsLockName(const std::string& name) {
        const std::string mark = TFileLock::kMark;
        // The size test runs first because the subtraction is unsigned: for a name shorter than
        // the mark it would wrap round, and compare throws when its start lies past the end. A
        // name that is nothing but the mark is not taken for a lock.
        return name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0;
    }
};

TEST_F(CfgWriteTest, NewDefaultsWrittenAndReadBackAreUnchanged) {
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    std::string path = Path("cfg/new.qfg");
    std::filesystem::create_directories(Path("cfg"));
    ASSERT_TRUE(rec.WriteConfigFile(path));
    // The path is an in-out argument, so an unchanged value proves that the file went where it was
    // asked to go and not to the fallback.
    EXPECT_EQ(path, Path("cfg/new.qfg"));
    EXPECT_EQ(rec.configPath, path);

    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(path));
    EXPECT_EQ(back.status, 57);
    ExpectSameRecord(back, rec);
}

TEST_F(CfgWriteTest, AFilledRecordRoundTripsWithTheGallerySorted) {
    TCfgRec rec(engine.get());
    Fill(rec);
    std::string path = Path("cfg/filled.qfg");
    std::filesystem::create_directories(Path("cfg"));
    ASSERT_TRUE(rec.WriteConfigFile(path));

    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(path));
    EXPECT_EQ(back.status, 57);
    // Sorts the expected side, since the lists come back from reading in sorted order.
    std::sort(rec.gallery.begin(), rec.gallery.end());
    std::sort(rec.scripts.begin(), rec.scripts.end());
    ExpectSameRecord(back, rec);
    // Windows paths keep their bytes.
    EXPECT_EQ(back.gallery[0], "/pics/a.jpg");
    // The comparison goes by bytes: '/' (0x2F) sorts before 'C' (0x43), so both /pics names
    // precede the Windows path, although it was second in Fill.
    EXPECT_EQ(back.gallery[2], "C:\\Users\\Pat\\Pictures\\b.png");
    EXPECT_EQ(back.pictureFolder, "D:\\Photos");
}

TEST_F(CfgWriteTest, BytesFollowTheDocumentedSectionOrder) {
    TCfgRec rec(engine.get());
    Fill(rec);
    std::string path = Path("cfg/layout.qfg");
    std::filesystem::create_directories(Path("cfg"));
    ASSERT_TRUE(rec.WriteConfigFile(path));
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const BuiltFile expected = AsBuilder(rec).Build();
    // Covers every byte, but only against the builder. The fixed offsets below also catch an error
    // that the builder and the writer might share.
    EXPECT_EQ(bytes, expected.bytes);

    // The sections where the layout puts them.
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 14),
              (std::vector<std::uint8_t>{'Q', 'u', 'o', 'r', 'e', 'l', 'l', 'a', '0', '5', '.', '7', 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 14, bytes.begin() + 74),
              std::vector<std::uint8_t>(rec.blockA.begin(), rec.blockA.end()));
    // 14 bytes of signature and 60 of block A put the count at 74, and the codes start four bytes
    // later at 78.
    const int enabled = GetInt(bytes, 74);
    EXPECT_EQ(enabled, rec.enabledCount);
    // Fill switched code 10 off, so the list starts with 11.
    EXPECT_EQ(GetInt(bytes, 78), 11); // the first enabled entry, Equilateral Triangle (Split)
    // Each code takes four bytes, so 100 enabled entries, for example, would put the marker at 78
    // + 400 = 478.
    std::size_t at = 78 + 4 * std::size_t(enabled);
    EXPECT_EQ(expected.At("marker"), at);
    EXPECT_EQ(bytes[at], 'w');
    EXPECT_EQ(GetInt(bytes, at + 1), 3); // gallery count
    at = expected.At("wander");
    EXPECT_EQ(GetShort(bytes, at), 21);
    EXPECT_EQ(GetShort(bytes, at + 2), 3);
    EXPECT_EQ(GetShort(bytes, at + 4), 3);
    EXPECT_EQ(GetShort(bytes, at + 6), 8600);
    EXPECT_EQ(GetInt(bytes, at + 8), 8600);
    EXPECT_EQ(GetInt(bytes, at + 16), 8999);
    at = expected.At("rooms");
    // The section has four shorts (8 bytes) and then an int for each code: with three codes that
    // is 8 + 12 = 20 bytes.
    EXPECT_EQ(at, expected.At("wander") + 8 + 3 * 4);
    EXPECT_EQ(GetShort(bytes, at), 90);
    EXPECT_EQ(GetShort(bytes, at + 6), 9004);
    EXPECT_EQ(GetInt(bytes, at + 8), 9004);
    at = expected.At("surfaces");
    EXPECT_EQ(GetInt(bytes, at), 3);
    EXPECT_EQ(GetInt(bytes, at + 12), 17);
    at = expected.At("blockB");
    // One count and three surface numbers, four bytes each, make 16.
    EXPECT_EQ(at, expected.At("surfaces") + 16);
    EXPECT_EQ(bytes[at + 50], 0x5A);
    at = expected.At("maps");
    EXPECT_EQ(at, expected.At("blockB") + 60);
    EXPECT_EQ(GetInt(bytes, at), 14);
    EXPECT_EQ(GetInt(bytes, at + 4), rec.mapRecords[0].code);
    // The map records end the file: a count of 4 bytes and 14 records of 16 bytes, 228 bytes in
    // all, with nothing after them.
    EXPECT_EQ(bytes.size(), at + 4 + 14 * 16);
}

TEST_F(CfgWriteTest, ReadingAndWritingAgainKeepsEveryByte) {
    // Unknown bytes, the first-code fields of empty lists and the spare bytes
    // of map records all come back as they were.
    TCfgRec rec(engine.get());
    Fill(rec);
    CfgFileBuilder f = AsBuilder(rec);
    // Reading sorts both lists, so the input has to be sorted already, or the second file would
    // differ for that reason alone.
    std::sort(f.gallery.begin(), f.gallery.end());
    std::sort(f.scripts.begin(), f.scripts.end());
    f.wanderCodes.clear();
    // The list is empty, yet its first-code field holds a value. A writer that stored zero
    // whenever the count is 0 would fail the comparison; -2 below does the same for the rooms and
    // checks the sign too.
    f.wanderFirst = 8800;
    f.roomIds.clear();
    f.roomFirst = -2;
    const BuiltFile built = f.Build();
    std::string path = Path("cfg/keep.qfg");
    WriteBytes(path, built.bytes);

    TCfgRec read(engine.get());
    ASSERT_TRUE(read.ReadConfigFile(path));
    std::string out = Path("cfg/keep2.qfg");
    ASSERT_TRUE(read.WriteConfigFile(out));
    EXPECT_EQ(ReadBytes(out), built.bytes);
}

TEST_F(CfgWriteTest, NeverWritesMoreThanAReaderAccepts) {
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    rec.enabled.fill(1); // custom entries too: still at most 222 codes
    // Only the counts are raised, not the contents. The writer has to cut them to what a reader
    // takes: 40 becomes 11, and 300 becomes 12.
    rec.wanderCount = 40;
    rec.roomCount = 300;
    while (std::int32_t(rec.mapRecords.size()) < rec.mapCapacity + 2)
        rec.mapRecords.push_back(TCfgMapRec{});
    std::string path = Path("cfg/caps.qfg");
    std::filesystem::create_directories(Path("cfg"));
    ASSERT_TRUE(rec.WriteConfigFile(path));
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    EXPECT_LE(GetInt(bytes, 74), 222);

    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(path));
    EXPECT_EQ(back.status, 57);
    EXPECT_EQ(back.wanderCount, 11);
    EXPECT_EQ(back.roomCount, 12);
    // The map records came through rather than being skipped.
    EXPECT_EQ(back.mapRecords, TCfgRec(engine.get()).mapRecords);
    // The maps are the last section, so their count is found from the end of the file. If the
    // capacity were 15, 14 records would be written and the count would lie 4 + 14 * 16 = 228
    // bytes before the end.
    const std::size_t mapsAt = bytes.size() - 4 - std::size_t(rec.mapCapacity - 1) * 16;
    EXPECT_EQ(GetInt(bytes, mapsAt), rec.mapCapacity - 1);
}

TEST_F(CfgWriteTest, AnUnwritableFolderFallsBackToThePerUserFolder) {
    // A folder path through a regular file cannot be created, even by root.
    WriteBytes(Path("blocker"), {1});
    std::string path = Path("blocker/sub/Mine.qfg");
    TCfgRec rec(engine.get());
    Fill(rec);
    ASSERT_TRUE(rec.WriteConfigFile(path));
    // Only the file name survives the fallback; the folder "sub" is dropped.
    EXPECT_EQ(path, UserFolder() + "Mine.qfg");
    EXPECT_EQ(rec.configPath, path);

    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(path));
    EXPECT_EQ(back.status, 57);
}

TEST_F(CfgWriteTest, NoFolderAtAllGivesFalseAndLeavesThePath) {
    WriteBytes(Path("blocker"), {1});
    // Sends the per-user folder through the same regular file, so that the fallback fails as well.
    engine->userFolder = Path("blocker/user/");
    std::string path = Path("blocker/sub/Mine.qfg");
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    rec.configPath = "/before.qfg";
    EXPECT_FALSE(rec.WriteConfigFile(path));
    EXPECT_EQ(path, Path("blocker/sub/Mine.qfg"));
    // The record adopts a path only when the save succeeds, so a failed one leaves it pointing at
    // the earlier file.
    EXPECT_EQ(rec.configPath, "/before.qfg");

    // A path that already is the per-user file fails the same way.
    std::string same = Path("blocker/user/Mine.qfg");
    EXPECT_FALSE(rec.WriteConfigFile(same));
    EXPECT_EQ(same, Path("blocker/user/Mine.qfg"));
}

TEST_F(CfgWriteTest, AMissingPerUserFolderIsMadeForItsOwnFile) {
    // A fresh system has no per-user data folder until the first save.
    engine->userFolder = Path("fresh/user/");
    std::string path = Path("fresh/user/Quorella.qfg");
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    ASSERT_TRUE(rec.WriteConfigFile(path));
    EXPECT_EQ(path, Path("fresh/user/Quorella.qfg"));
    TCfgRec back(engine.get());
    EXPECT_TRUE(back.ReadConfigFile(path));
}

TEST_F(CfgWriteTest, AReadOnlyFolderFallsBackToThePerUserFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    const std::string folder = Path("shared-cfg");
    std::filesystem::create_directories(folder);
    // Without the write bit the folder can still be listed and entered, but no file can be created
    // in it.
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string path = folder + "/Quorella.qfg";
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    ASSERT_TRUE(rec.WriteConfigFile(path));
    EXPECT_EQ(path, UserFolder() + "Quorella.qfg");
    // Gives the write permission back, without which an ordinary user could delete nothing inside
    // the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST_F(CfgWriteTest, AReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    std::string path = Path("cfg/locked.qfg");
    WriteBytes(path, {1, 2, 3});
    // The folder itself stays writable. On POSIX a rename over a file asks only for rights to the
    // folder, so the mode of the file has to be respected separately.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    ASSERT_TRUE(rec.WriteConfigFile(path));
    EXPECT_EQ(path, UserFolder() + "locked.qfg");
    EXPECT_EQ(ReadBytes(Path("cfg/locked.qfg")), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Holds the process's file size limit while a test runs, so writes past it
// fail the way a full disk makes them fail.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit returns
        // EFBIG instead, so this has to be in place before the limit is.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Lowers the soft limit only. An unprivileged process may raise that again up to the hard
        // limit, but could never restore a lowered hard limit.
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // Lifts the limit before the old signal handling returns, so there is no moment when an
        // oversized write could end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // False when the system refused the limit. Tests assert on it, because without the limit the
    // save would simply succeed.
    bool Active() const { return active_; }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool active_ = false;
};

TEST_F(CfgWriteTest, ASaveThatCannotCompleteLeavesThePreviousFileWhole) {
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    std::string path = Path("cfg/whole.qfg");
    std::filesystem::create_directories(Path("cfg"));
    ASSERT_TRUE(rec.WriteConfigFile(path));
    const std::vector<std::uint8_t> before = ReadBytes(path);

    // A bigger record that no longer fits.
    for (int i = 0; i < 200; ++i)
        rec.gallery.push_back("/pictures/a long folder name/picture " + std::to_string(i));
    rec.configPath = "/before.qfg";
    std::string target = path;
    {
        // The limit applies to the whole process, hence the narrow block. The 200 names add more
        // than 7,400 bytes where only 100 are to spare, so the save fails after it has got well
        // under way.
        FileSizeLimit limit(before.size() + 100);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(rec.WriteConfigFile(target));
    }
    EXPECT_EQ(target, path);
    EXPECT_EQ(rec.configPath, "/before.qfg");
    EXPECT_EQ(ReadBytes(path), before);
    // No temporary file is left behind.
    EXPECT_EQ(EntriesIn(Path("cfg")), 1u);

    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(path));
    EXPECT_TRUE(back.gallery.empty());
}

TEST_F(CfgWriteTest, TheRewriteAfterAnUpgradeCannotDamageTheFileEither) {
    // A version-50 file needs both triangle pattern classes switched on, so
    // reading it rewrites it; when that rewrite fails the old file stays.
    CfgFileBuilder f;
    f.version = 50;
    TCfgRec base(engine.get());
    f.blockA = base.blockA;
    f.blockB = base.blockB;
    f.enabledCodes = {10};
    // Counting from 1000 gives every name four digits, so the order by name is also the order by
    // number.
    for (int i = 0; i < 400; ++i)
        f.gallery.push_back("/nowhere/" + std::to_string(1000 + i) + ".jpg");
    const BuiltFile built = f.Build();
    const std::string path = Path("cfg/v50.qfg");
    WriteBytes(path, built.bytes);

    TCfgRec rec(engine.get());
    {
        FileSizeLimit limit(built.bytes.size() / 2);
        ASSERT_TRUE(limit.Active());
        // Reading succeeds although the rewrite fails: the record is already loaded, and its
        // status keeps the version found in the file, 50.
        EXPECT_TRUE(rec.ReadConfigFile(path));
    }
    EXPECT_EQ(rec.status, 50);
    EXPECT_EQ(ReadBytes(path), built.bytes);
    EXPECT_EQ(EntriesIn(Path("cfg")), 1u);
}

TEST_F(CfgWriteTest, AFailedSaveSaysWhichFileAndWhy) {
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    for (int i = 0; i < 200; ++i)
        rec.gallery.push_back("/pictures/a long folder name/picture " + std::to_string(i));
    std::filesystem::create_directories(Path("cfg"));
    std::string path = Path("cfg/full.qfg");
    std::string problem;
    {
        // The signature and block A alone take 74 of these 100 bytes, so the write fails early.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(rec.WriteConfigFile(path, &problem));
    }
    EXPECT_EQ(problem, path + ": " + std::strerror(EFBIG));

    WriteBytes(Path("blocker"), {1});
    engine->userFolder = Path("blocker/user/");
    std::string nowhere = Path("blocker/Mine.qfg");
    // Uses the same string again, so the comparison below also shows that the message is replaced
    // and not appended to.
    EXPECT_FALSE(rec.WriteConfigFile(nowhere, &problem));
    EXPECT_EQ(problem, nowhere + ": " + std::strerror(ENOTDIR)) << "the file asked for, not the fallback";
}

TEST_F(CfgWriteTest, ASaveRemovesWhatAKilledSaveOfItsFileLeftBehind) {
    std::filesystem::create_directories(Path("cfg"));
    // A temporary name is a dot, the name of the file, the .qss-tmp- mark and a suffix. The file
    // name in it ties a leftover to its own file, so the one for other.qfg has to stay.
    WriteBytes(Path("cfg/.mine.qfg.qss-tmp-Ab12Cd34"), {1, 2, 3});
    WriteBytes(Path("cfg/.other.qfg.qss-tmp-Ab12Cd34"), {1, 2, 3});
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    std::string path = Path("cfg/mine.qfg");
    ASSERT_TRUE(rec.WriteConfigFile(path));
    EXPECT_FALSE(std::filesystem::exists(Path("cfg/.mine.qfg.qss-tmp-Ab12Cd34")));
    EXPECT_TRUE(std::filesystem::exists(Path("cfg/.other.qfg.qss-tmp-Ab12Cd34")));
    // The two are mine.qfg and the leftover of other.qfg; locks are not counted.
    EXPECT_EQ(EntriesIn(Path("cfg")), 2u);

    // Reading the file at the next start does the same, beside that file
    // only: what saves of other files left waits for those.
    WriteBytes(Path("cfg/.mine.qfg.qss-tmp-Zz99Yy00"), {1});
    WriteBytes(Path("cfg/mine.qfg.~Ab12Cd"), {1});
    WriteBytes(Path("cfg/.notes.txt.qss-tmp-Ab12Cd34"), {1});
    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(path));
    EXPECT_FALSE(std::filesystem::exists(Path("cfg/.mine.qfg.qss-tmp-Zz99Yy00")));
    EXPECT_TRUE(std::filesystem::exists(Path("cfg/mine.qfg.~Ab12Cd"))) << "a name no writer of ours makes";
    EXPECT_TRUE(std::filesystem::exists(Path("cfg/.other.qfg.qss-tmp-Ab12Cd34")));
    EXPECT_TRUE(std::filesystem::exists(Path("cfg/.notes.txt.qss-tmp-Ab12Cd34")));
}

// A configuration file kept in a synced folder behind a link: Save and Save
// As onto it write into the file behind the link, which stays private; the
// link stays a link and nothing is left beside either.
TEST_F(CfgWriteTest, SavesGoThroughALinkAndKeepTheMode) {
    TCfgRec rec(engine.get());
    Fill(rec);
    for (const std::string name : {"Mine.qfg", "Saved as.qfg"}) {
        testsupport::LinkedFile linked;
        // Each round gets folders of its own, so the exact listings below cannot pick up files
        // from the round before.
        linked.Make(Path("cfg " + name + "/" + name), Path("synced " + name + "/" + name), {1, 2, 3});
        std::string path = linked.link;
        ASSERT_TRUE(rec.WriteConfigFile(path)) << name;
        EXPECT_EQ(path, linked.link) << name;
        EXPECT_TRUE(linked.IsLink()) << name;
        EXPECT_EQ(linked.TargetBytes(), AsBuilder(rec).Build().bytes) << name;
        EXPECT_EQ(linked.TargetMode(), 0600u) << name;
        EXPECT_EQ(linked.LinkFolderNames(), std::set<std::string>{name});
        // The lock lies beside the real file, not beside the link, whose folder holds nothing but
        // the link.
        EXPECT_EQ(linked.TargetFolderNames(), (std::set<std::string>{"." + name + TFileLock::kMark, name}))
            << "the file and its lock";
        // The next start reads it through the link and leaves the link.
        TCfgRec back(engine.get());
        ASSERT_TRUE(back.ReadConfigFile(path)) << name;
        EXPECT_EQ(back.status, 57) << name;
        EXPECT_TRUE(linked.IsLink()) << name;
    }
}

TEST_F(CfgWriteTest, ANewFileGetsTheModeAnOrdinarySaveGivesIt) {
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        testsupport::UmaskScope scope(mask);
        // The mask is printed in decimal, giving new18.qfg and new63.qfg. Separate names matter
        // because each save has to create its file and not replace one that already has a mode.
        std::string path = Path("new" + std::to_string(mask) + ".qfg");
        ASSERT_TRUE(rec.WriteConfigFile(path));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Mask 022 gives 0644 and mask 077 gives 0600. The second alone would also accept a writer
        // that always creates private files; the first rules that out.
        EXPECT_EQ(info.st_mode & 07777, 0666u & ~unsigned(mask)) << "umask " << mask;
    }
}

} // namespace
} // namespace cfgtest
