// The one way a user's file is replaced: through symbolic links, with the
// old file's mode and group, a new file with the mode an ordinary save gives
// it, and the temporary file held against sweeps until it has its place.
#include "platform/TFileAttributes.h"
#include "platform/TFileLock.h"
#include "platform/TReplacingFile.h"
#include "platform/TStaleFiles.h"
#include "support/AccessList.h"
#include "support/AttributeFolder.h"
#include "support/LinkedFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

namespace acl = testsupport::acl;
using testsupport::StoredAccessList;

std::string AttributeOf(const std::string& path, const char* name) {
    char value[1024];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, std::size_t(size));
}

// The permissions of a stored list's entry; -1 when it has none.
int PermsOf(const std::string& list, std::uint16_t tag) {
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8)
        if ((std::uint8_t(list[at]) | std::uint8_t(list[at + 1]) << 8) == tag)
            return std::uint8_t(list[at + 2]);
    return -1;
}

const std::string kSharedList = StoredAccessList({{acl::kUserObj, 6, acl::kNoId},
                                                  {acl::kUser, 6, 4242},
                                                  {acl::kGroupObj, 0, acl::kNoId},
                                                  {acl::kMask, 6, acl::kNoId},
                                                  {acl::kOtherTag, 4, acl::kNoId}});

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
    EXPECT_EQ(linked.TargetFolderNames(),
              (std::set<std::string>{std::string(".Mine.qfg") + TFileLock::kMark, "Mine.qfg"}))
        << "the file and its lock, which the rename took";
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
    EXPECT_TRUE(TStaleFiles::Matches(fs::path(file.TempPath()).filename().string(), "live.qfg"))
        << file.TempPath();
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

// Nobody but the file's owner can open the new bytes until they take the
// old file's place: a file others may read, by its bits or through its
// access list, is widened to them only at the commit.
TEST_F(ReplacingFileTest, TheNewBytesArePrivateUntilTheyTakeThePlace) {
    UmaskScope scope(022);
    const std::string open = Path("open.qfg");
    std::ofstream(open) << "old";
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    TReplacingFile file;
    ASSERT_TRUE(file.Create(open));
    EXPECT_EQ(ModeOf(file.TempPath()), 0600u);
    ASSERT_TRUE(WriteAndCommit(file, {1}));
    EXPECT_EQ(ModeOf(open), 0644u);

    if (testsupport::FolderKeepingAttributes().empty())
        GTEST_SKIP() << "no file system here keeps access lists";
    QTemporaryDir listed(QString::fromStdString(testsupport::FolderKeepingAttributes() + "/qss-test-XXXXXX"));
    const std::string shared = listed.filePath("shared.qfg").toStdString();
    std::ofstream(shared) << "old";
    ASSERT_EQ(
        ::setxattr(shared.c_str(), TFileAttributes::kAccessList, kSharedList.data(), kSharedList.size(), 0),
        0);
    const unsigned sharedMode = ModeOf(shared);
    TReplacingFile withList;
    ASSERT_TRUE(withList.Create(shared));
    const std::string whileWritten = AttributeOf(withList.TempPath(), TFileAttributes::kAccessList);
    EXPECT_EQ(PermsOf(whileWritten, acl::kMask), 0) << "the named user is masked out";
    EXPECT_EQ(PermsOf(whileWritten, acl::kOtherTag), 0);
    EXPECT_EQ(PermsOf(whileWritten, acl::kUser), 6) << "and comes back with the mask";
    EXPECT_EQ(ModeOf(withList.TempPath()), 0600u);
    ASSERT_TRUE(WriteAndCommit(withList, {2}));
    EXPECT_EQ(AttributeOf(shared, TFileAttributes::kAccessList), kSharedList);
    EXPECT_EQ(ModeOf(shared), sharedMode);
}

// A new file in a folder with a default access list gets what an ordinary
// save (an open for writing) gives a new file there: the list, with the
// umask playing no part.
TEST_F(ReplacingFileTest, ANewFileInAFolderWithADefaultListGetsWhatAnOrdinarySaveGives) {
    UmaskScope scope(077);
    if (testsupport::FolderKeepingAttributes().empty())
        GTEST_SKIP() << "no file system here keeps access lists";
    QTemporaryDir listed(QString::fromStdString(testsupport::FolderKeepingAttributes() + "/qss-test-XXXXXX"));
    const std::string folder = listed.filePath("team").toStdString();
    fs::create_directories(folder);
    ASSERT_EQ(testsupport::SetAccessList(folder,
                                         {{acl::kUserObj, 7, acl::kNoId},
                                          {acl::kUser, 6, 4242},
                                          {acl::kGroupObj, 4, acl::kNoId},
                                          {acl::kMask, 6, acl::kNoId},
                                          {acl::kOtherTag, 4, acl::kNoId}},
                                         acl::kDefault),
              0);
    const std::string ordinary = folder + "/ordinary.qfg";
    std::ofstream(ordinary) << "x";
    TReplacingFile file;
    ASSERT_TRUE(file.Create(folder + "/new.qfg"));
    ASSERT_TRUE(WriteAndCommit(file, {1}));
    EXPECT_EQ(ModeOf(folder + "/new.qfg"), ModeOf(ordinary));
    EXPECT_EQ(AttributeOf(folder + "/new.qfg", TFileAttributes::kAccessList),
              AttributeOf(ordinary, TFileAttributes::kAccessList));
}

// A file written in place (here: one with a second name) claims room for
// its new bytes before it touches the old ones: on a full disk the old file
// stays whole and the reason is told.
TEST_F(ReplacingFileTest, AFullDiskLeavesAFileWrittenInPlaceWhole) {
    const std::string path = Path("linked.qlb");
    std::ofstream(path) << "old bytes";
    fs::create_hard_link(path, Path("second name"));
    TReplacingFile file;
    ASSERT_TRUE(file.Create(path));
    EXPECT_TRUE(file.InPlace());
    const Bytes grown(64 * 1024, 7);
    ASSERT_EQ(::write(file.Descriptor(), grown.data(), grown.size()), ssize_t(grown.size()));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool committed = file.Commit();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(committed);
    EXPECT_EQ(file.Error(), EFBIG);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes");
    EXPECT_EQ(LinkedFile::Names(dir_.path().toStdString()),
              (std::set<std::string>{"linked.qlb", "second name"}));
}

// A save that replaces the file meets every other writer of it at the
// file's one lock, as a write in place does: while another copy holds it
// (here: in the midst of a write in place), the rename waits, and gives up
// with the reason rather than put a file in the place of one being
// written. A caller that holds the lock itself says so and is not held off.
TEST_F(ReplacingFileTest, AReplacingSaveTakesTheFilesLock) {
    const std::string path = Path("Shared.qfg");
    std::ofstream(path) << "old";
    TFileLock other;
    ASSERT_EQ(other.Lock(path), TFileLock::Outcome::Held);
    {
        TReplacingFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_FALSE(file.InPlace());
        EXPECT_FALSE(WriteAndCommit(file, {'n', 'e', 'w'}));
        EXPECT_EQ(file.Error(), EBUSY);
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    {
        TReplacingFile file;
        file.LockedByCaller(other);
        ASSERT_TRUE(file.Create(path));
        EXPECT_TRUE(WriteAndCommit(file, {'o', 'u', 'r', 's'}));
    }
    other.Release();
    TReplacingFile file;
    ASSERT_TRUE(file.Create(path));
    EXPECT_TRUE(WriteAndCommit(file, {'n', 'e', 'x', 't'}));
    std::ifstream after(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "next");
}

} // namespace
