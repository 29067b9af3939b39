// The one way a user's file is replaced: through symbolic links, with the
// old file's mode and group, a new file with the mode an ordinary save gives
// it, and the temporary file held against sweeps until it has its place.
#include "platform/TReplacingFile.h"
#include "platform/TStaleFiles.h"
#include "support/LinkedFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::LinkedFile;
using testsupport::UmaskScope;
using Bytes = LinkedFile::Bytes;

class ReplacingFileTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    static bool WriteAndCommit(TReplacingFile& file, const Bytes& bytes) {
        return ::write(file.Descriptor(), bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
               file.Commit();
    }

    static unsigned ModeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
    }

    QTemporaryDir dir_;
};

TEST_F(ReplacingFileTest, WritesThroughLinksAndKeepsTheModeOfTheFileBehindThem) {
    // Two links in a row, the first relative with "..", lead to the file.
    LinkedFile linked;
    linked.Make(Path("middle/Mine.qfg"), Path("synced/Mine.qfg"), {1, 2, 3});
    fs::create_directories(Path("home"));
    fs::create_symlink("../middle/Mine.qfg", Path("home/Mine.qfg"));

    TReplacingFile file;
    ASSERT_TRUE(file.Create(Path("home/Mine.qfg")));
    EXPECT_TRUE(fs::equivalent(fs::path(file.TempPath()).parent_path(), Path("synced")))
        << "the temporary file lies beside the file the links lead to";
    ASSERT_TRUE(WriteAndCommit(file, {7, 8}));

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("home/Mine.qfg"))));
    EXPECT_TRUE(linked.IsLink());
    EXPECT_EQ(linked.TargetBytes(), (Bytes{7, 8}));
    EXPECT_EQ(linked.TargetMode(), 0600u);
    EXPECT_EQ(LinkedFile::Names(Path("home")), (std::set<std::string>{"Mine.qfg"}));
    EXPECT_EQ(linked.LinkFolderNames(), (std::set<std::string>{"Mine.qfg"}));
    EXPECT_EQ(linked.TargetFolderNames(), (std::set<std::string>{"Mine.qfg"}));
}

TEST_F(ReplacingFileTest, ANewFileGetsWhatAnOrdinarySaveGivesIt) {
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        const std::string path = Path("new" + std::to_string(mask) + ".qfg");
        UmaskScope scope(mask);
        TReplacingFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_TRUE(WriteAndCommit(file, {1}));
        EXPECT_EQ(ModeOf(path), 0666u & ~unsigned(mask)) << "umask " << mask;
    }
    // An existing file keeps its own mode, whatever the umask says.
    const std::string kept = Path("kept.qfg");
    std::ofstream(kept) << "old";
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    UmaskScope scope(0);
    TReplacingFile file;
    ASSERT_TRUE(file.Create(kept));
    ASSERT_TRUE(WriteAndCommit(file, {1}));
    EXPECT_EQ(ModeOf(kept), 0640u);
}

// A link whose file does not exist yet: the file is made where the link
// leads, as opening the link to write would make it.
TEST_F(ReplacingFileTest, ALinkToAMissingFileGetsItsFileWhereItLeads) {
    fs::create_directories(Path("synced"));
    fs::create_symlink("synced/Later.qlb", Path("Later.qlb"));
    TReplacingFile file;
    ASSERT_TRUE(file.Create(Path("Later.qlb")));
    ASSERT_TRUE(WriteAndCommit(file, {4, 5}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("Later.qlb"))));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path("synced/Later.qlb"))));
}

TEST_F(ReplacingFileTest, LinksInACircleAndFoldersAreRefusedWithoutATrace) {
    fs::create_symlink("b.qfg", Path("a.qfg"));
    fs::create_symlink("a.qfg", Path("b.qfg"));
    fs::create_directory(Path("folder.qfg"));
    struct Case {
        std::string path;
        int error;
    };
    for (const Case& c : {Case{Path("a.qfg"), ELOOP}, Case{Path("folder.qfg"), EISDIR}, Case{"", ENOENT},
                          Case{Path("x/"), EISDIR}, Case{Path("no/such/x.qfg"), ENOENT}}) {
        TReplacingFile file;
        EXPECT_FALSE(file.Create(c.path)) << c.path;
        EXPECT_EQ(file.Error(), c.error) << c.path;
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(LinkedFile::Names(dir_.path().toStdString()),
              (std::set<std::string>{"a.qfg", "b.qfg", "folder.qfg"}));
}

TEST_F(ReplacingFileTest, AnAbandonedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string path = Path("keep.qfg");
    std::ofstream(path) << "old";
    {
        TReplacingFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_EQ(::write(file.Descriptor(), "new", 3), 3);
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_EQ(LinkedFile::Names(dir_.path().toStdString()), (std::set<std::string>{"keep.qfg"}));
}

// The sweep of another start finds the temporary file of a live write: it is
// held from its making to its rename, so the sweep leaves it.
TEST_F(ReplacingFileTest, TheSweepLeavesTheTemporaryFileOfALiveWrite) {
    const std::string path = Path("live.qfg");
    TReplacingFile file;
    ASSERT_TRUE(file.Create(path));
    EXPECT_EQ(fs::path(file.TempPath()).filename().string().rfind("live.qfg.~", 0), 0u);
    EXPECT_EQ(TStaleFiles::RemoveFor(path), 0);
    EXPECT_TRUE(fs::exists(file.TempPath()));
    EXPECT_TRUE(WriteAndCommit(file, {1, 2}));
    EXPECT_EQ(LinkedFile::Names(dir_.path().toStdString()), (std::set<std::string>{"live.qfg"}));
}

// A file of a shared group keeps its group, so its mode means what it meant.
// Only the superuser can hand a file to a group it is not in.
TEST_F(ReplacingFileTest, TheOldFilesGroupIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs the superuser";
    const gid_t group = 4242;
    const std::string path = Path("shared.qfg");
    std::ofstream(path) << "old";
    ASSERT_EQ(::chown(path.c_str(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    TReplacingFile file;
    ASSERT_TRUE(file.Create(path));
    ASSERT_TRUE(WriteAndCommit(file, {1}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ReplacingFileTest, NarrowingKeepsOutWhomTheSourceKeepsOut) {
    UmaskScope scope(022);
    const std::string path = Path("copy.qlb");
    TReplacingFile file;
    ASSERT_TRUE(file.Create(path));
    ASSERT_TRUE(file.NarrowMode(0600));
    ASSERT_TRUE(WriteAndCommit(file, {1}));
    EXPECT_EQ(ModeOf(path), 0600u);
    // A read-only source still gives a copy its owner can write.
    TReplacingFile again;
    ASSERT_TRUE(again.Create(Path("again.qlb")));
    ASSERT_TRUE(again.NarrowMode(0444));
    ASSERT_TRUE(WriteAndCommit(again, {1}));
    EXPECT_EQ(ModeOf(Path("again.qlb")), 0644u);
}

// In a folder all may write to (as /tmp), a link another user put there could
// lead a write or a sweep anywhere: it is not followed, as the system does
// not follow it when opening either. Only the superuser can make a link of
// another user to try it with.
TEST_F(ReplacingFileTest, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs the superuser";
    fs::create_directories(Path("shared"));
    fs::create_directories(Path("private"));
    ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
    fs::create_symlink(Path("private/mrglib.tmp"), Path("shared/mrglib.tmp"));
    EXPECT_EQ(TReplacingFile::FollowLinks(Path("shared/mrglib.tmp")), Path("private/mrglib.tmp"))
        << "a link of this user is followed";
    ASSERT_EQ(::lchown(Path("shared/mrglib.tmp").c_str(), 4242, 4242), 0);
    EXPECT_EQ(TReplacingFile::FollowLinks(Path("shared/mrglib.tmp")), Path("shared/mrglib.tmp"));
    // Nor in a folder of that user, or one that is not shared.
    ASSERT_EQ(::chown(Path("shared").c_str(), 4242, 4242), 0);
    EXPECT_EQ(TReplacingFile::FollowLinks(Path("shared/mrglib.tmp")), Path("private/mrglib.tmp"));
    ASSERT_EQ(::chown(Path("shared").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Path("shared").c_str(), 0755), 0);
    EXPECT_EQ(TReplacingFile::FollowLinks(Path("shared/mrglib.tmp")), Path("private/mrglib.tmp"));
}

} // namespace
