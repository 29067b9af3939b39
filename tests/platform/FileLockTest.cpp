// The one lock of a file the program writes: the same for every name of the
// file and every user who may write it, out of reach of a user who may only
// read it, had in turn, waited for only a moment when another copy holds it
// without end, and never a file someone else put in its place.
#include "platform/TFileLock.h"
#include "support/AccessList.h"
#include "support/OtherUser.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

const testsupport::OtherUser kAsNobody{kNobody, kNoGroup, {}};

// How many descriptors and threads this process has.
int Entries(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

class FileLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString() + "/";
        // A folder other users may enter, as a shared folder is.
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        fs::create_directories(root_ + "files");
        file_ = root_ + "files/QuoLib.qlb";
        std::ofstream(file_) << "library";
        lockFile_ = root_ + "files/.QuoLib.qlb" + TFileLock::kMark;
    }
    void TearDown() override { EndHolders(); }

    // A copy that takes the file's lock and then stops, holding it; as
    // user 65534 when asUser.
    void StartStoppedHolder(const std::string& path, bool asUser = false) {
        const pid_t holder =
            asUser ? testsupport::HoldTheLockAs(kAsNobody, path) : testsupport::HoldTheLock(path);
        ASSERT_GT(holder, 0) << "the holder took its lock and stopped";
        holders_.push_back(holder);
    }

    void EndHolders() {
        for (const pid_t holder : holders_) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        holders_.clear();
    }

    QTemporaryDir dir_;
    std::string root_;
    std::string file_;
    std::string lockFile_;

  private:
    std::vector<pid_t> holders_;
};

// The lock file lies beside the file, with its owner and group and its
// write bits only: a user who may only read the file can neither open it
// nor place a lock on it, and a read lock on the file itself holds off no
// one.
TEST_F(FileLockTest, AUserWhoMayOnlyReadTheFileCannotHoldItsLock) {
    ASSERT_EQ(::chown(file_.c_str(), 4242, kNoGroup), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    TFileLock lock;
    ASSERT_EQ(lock.Lock(file_), TFileLock::Outcome::Held);
    lock.Release();
    struct stat info {};
    ASSERT_EQ(::lstat(lockFile_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, kNoGroup);
    EXPECT_EQ(info.st_mode & 07777, 0200u);

    // The reader opens what it can and locks it for as long as it lives.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::close(ready[0]);
        if (!testsupport::Become(kAsNobody)) ::_exit(1);
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        const int file = ::open(file_.c_str(), O_RDONLY);
        const bool fileLocked =
            file >= 0 && ::fcntl(file, F_OFD_SETLK, &whole) == 0 && ::lockf(file, F_TEST, 0) == 0;
        const bool lockOpened =
            ::open(lockFile_.c_str(), O_RDONLY) >= 0 || ::open(lockFile_.c_str(), O_WRONLY) >= 0;
        TFileLock taken;
        const bool lockTaken = taken.Lock(file_, 0) == TFileLock::Outcome::Held;
        const char told = char((fileLocked ? 1 : 0) | (lockOpened ? 2 : 0) | (lockTaken ? 4 : 0));
        if (::write(ready[1], &told, 1) != 1) ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char told = 0;
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(told & 1, 1) << "the reader holds a read lock on the file";
    EXPECT_EQ(told & 2, 0) << "the reader opened the lock file";
    EXPECT_EQ(told & 4, 0) << "the reader took the lock";
    EXPECT_EQ(lock.Lock(file_, 0), TFileLock::Outcome::Held) << "the reader holds off the writer";
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
}

// Two users who may both write a group file meet at one lock, whoever made
// it: another user's copy holding it keeps this one out, through any name.
TEST_F(FileLockTest, EveryWriterOfTheFileMeetsAtOneLock) {
    ASSERT_EQ(::chown(file_.c_str(), 0, kNoGroup), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0664), 0);
    ASSERT_EQ(::chown((root_ + "files").c_str(), 0, kNoGroup), 0);
    ASSERT_EQ(::chmod((root_ + "files").c_str(), 02775), 0);
    fs::create_directories(root_ + "other");
    fs::create_symlink("../files/QuoLib.qlb", root_ + "other/link.qlb");
    StartStoppedHolder(file_, true);
    struct stat info {};
    ASSERT_EQ(::lstat(lockFile_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody) << "the other user made the lock";
    EXPECT_EQ(info.st_mode & 0555, 0u) << "readable by no one";

    TFileLock lock;
    EXPECT_EQ(lock.Lock(file_, 100), TFileLock::Outcome::Busy);
    EXPECT_EQ(lock.Lock(root_ + "other/link.qlb", 0), TFileLock::Outcome::Busy) << "through a link";
    EndHolders();
    EXPECT_EQ(lock.Lock(root_ + "other/link.qlb", 0), TFileLock::Outcome::Held);
    EXPECT_EQ(testsupport::LockAs(kAsNobody, file_), 1)
        << "the other user meets this one's lock (0: held beside)";
}

// A file with several names has its lock where every name finds it.
TEST_F(FileLockTest, EveryHardLinkOfTheFileLeadsToOneLock) {
    fs::create_directories(root_ + "other");
    const std::string second = root_ + "other/second.qlb";
    fs::create_hard_link(file_, second);
    EXPECT_EQ(TFileLock::LockPathOf(file_), TFileLock::LockPathOf(second));
    EXPECT_EQ(TFileLock::LockPathOf(file_).rfind(TFileLock::kSharedPlace, 0), 0u);
    StartStoppedHolder(file_);
    TFileLock lock;
    EXPECT_EQ(lock.Lock(second, 0), TFileLock::Outcome::Busy);
    EndHolders();
    EXPECT_EQ(lock.Lock(second, 0), TFileLock::Outcome::Held);
    lock.Release();
    fs::remove(TFileLock::LockPathOf(file_));
}

// True once someone holds the byte of the lock file at: 0 is the queue a
// waiter holds while it waits, 1 the lock itself.
bool ByteHeld(const std::string& lockFile, off_t at) {
    const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CLOEXEC);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    if (fd >= 0) ::close(fd);
    return held;
}

// A copy that lets the lock go and asks for it again at once (saving back
// to back) does not get it ahead of one that was waiting: the waiter has it
// next, however short the gap.
TEST_F(FileLockTest, TheLockGoesToTheCopyWaitingForIt) {
    TFileLock holder;
    ASSERT_EQ(holder.Lock(file_), TFileLock::Outcome::Held);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        ::close(told[0]);
        TFileLock lock;
        const char held = lock.Lock(file_, 60000) == TFileLock::Outcome::Held ? 1 : 0;
        if (::write(told[1], &held, 1) != 1 || !held) ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(told[1]);
    while (!ByteHeld(lockFile_, 0)) {
        int status = 0;
        ASSERT_EQ(::waitpid(waiter, &status, WNOHANG), 0) << "the waiter ended before it queued";
        std::this_thread::yield();
    }
    holder.Release();
    EXPECT_EQ(holder.Lock(file_, 0), TFileLock::Outcome::Busy) << "asked again at once";
    char held = 0;
    EXPECT_EQ(::read(told[0], &held, 1), 1);
    EXPECT_EQ(held, 1) << "the waiter had it";
    ::kill(waiter, SIGKILL);
    ::waitpid(waiter, nullptr, 0);
    ::close(told[0]);
}

// Waits given up beside a stopped copy leave no thread and no descriptor
// behind, and nothing of them holds the lock or its queue.
TEST_F(FileLockTest, AWaitGivenUpLeavesNothingBehind) {
    StartStoppedHolder(file_);
    const int descriptors = Entries("/proc/self/fd");
    const int threads = Entries("/proc/self/task");
    for (int i = 0; i < 15; ++i) {
        TFileLock lock;
        EXPECT_EQ(lock.Lock(file_, 20), TFileLock::Outcome::Busy);
        EXPECT_FALSE(lock.Held());
    }
    EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_FALSE(ByteHeld(lockFile_, 0)) << "a given-up wait still queues";
    EndHolders();
    TFileLock next;
    EXPECT_EQ(next.Lock(file_, 0), TFileLock::Outcome::Held);
}

// What someone put where a lock file goes is never used, followed, opened
// or removed: a writer passes it by for the next name of the lock's chain,
// where it makes a lock of its own, beside the file or in the shared place
// alike (where the name is its maker's, which no one else may remove).
struct Planted {
    const char* name;
    std::function<void(const std::string& lockFile, const std::string& elsewhere)> plant;
};

class PlantedLockFileTest : public FileLockTest, public ::testing::WithParamInterface<Planted> {
  protected:
    void TearDown() override {
        if (!planted_.empty()) {
            fs::remove_all(planted_);
            ::unlink((planted_ + ".1").c_str());
        }
        FileLockTest::TearDown();
    }

    // Plants the case's thing at lockFile, the first name of a lock, and
    // takes the lock: a writer's own, at the next name, the planted thing
    // and what it leads to as they were.
    void PlantAndLock(const std::string& lockFile) {
        elsewhere_ = root_ + "elsewhere";
        std::ofstream(elsewhere_) << "mine";
        ::chmod(elsewhere_.c_str(), 0644);
        planted_ = lockFile;
        GetParam().plant(lockFile, elsewhere_);
        struct stat before {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);

        TFileLock lock;
        EXPECT_EQ(lock.Lock(file_), TFileLock::Outcome::Held) << std::strerror(lock.Error());
        struct stat after {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the planted thing was replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        struct stat made {};
        ASSERT_EQ(::lstat((lockFile + ".1").c_str(), &made), 0) << "no lock at the next name";
        EXPECT_TRUE(S_ISREG(made.st_mode) && made.st_nlink == 1) << "a lock of the writer's own";
        EXPECT_EQ(made.st_mode & 0555, 0u);
        EXPECT_EQ(ModeOf(elsewhere_), 0644u);
        EXPECT_EQ(fs::file_size(elsewhere_), 4u);
    }

    std::string planted_;
    std::string elsewhere_;
};

TEST_P(PlantedLockFileTest, BesideTheFileIsPassedBy) {
    PlantAndLock(lockFile_);
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_ + "files"))
        ++names;
    EXPECT_EQ(names, 3u) << "the file, the planted thing and the lock, nothing left of the making";
}

TEST_P(PlantedLockFileTest, InTheSharedPlaceIsPassedBy) {
    fs::create_directories(root_ + "other");
    fs::create_hard_link(file_, root_ + "other/second.qlb");
    const std::string shared = TFileLock::LockPathOf(file_);
    ASSERT_EQ(shared.rfind(TFileLock::kSharedPlace, 0), 0u);
    PlantAndLock(shared);
}

INSTANTIATE_TEST_SUITE_P(
    Things, PlantedLockFileTest,
    ::testing::Values(
        Planted{"ALink", [](const std::string& at, const std::string& to) { fs::create_symlink(to, at); }},
        Planted{"ASecondName",
                [](const std::string& at, const std::string& to) { fs::create_hard_link(to, at); }},
        Planted{"AFolder", [](const std::string& at, const std::string&) { fs::create_directory(at); }},
        Planted{"APipe", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); }},
        Planted{"AReadersFile",
                [](const std::string& at, const std::string&) {
                    // A user who may only read the file made the name first.
                    std::ofstream(at) << "";
                    ASSERT_EQ(::chown(at.c_str(), kNobody, kNoGroup), 0);
                    ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
                }}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// A group member made the lock while it could write the file; then the
// owner took the group's write away (by the mode, or by the access list's
// entry). The owner still reaches the lock (once the former writer's hold,
// taken before, has ended: never two at once), and the former writer, who
// may now only read, never does.
struct RightsTaken {
    const char* name;
    // Gives the file its shared rights (before) or takes the group's write
    // away (after); false when it could not.
    std::function<bool(const std::string& file)> share;
    std::function<bool(const std::string& file)> take;
    // True when the group may add names to the file's folder (the lock lies
    // beside the file), false when only the owner may (the member made it
    // in the shared place).
    bool groupFolder;
};

class FormerWriterTest : public FileLockTest, public ::testing::WithParamInterface<RightsTaken> {
  protected:
    void TearDown() override {
        if (!shared_.empty()) {
            ::unlink(shared_.c_str());
            ::unlink((shared_ + ".1").c_str());
        }
        FileLockTest::TearDown();
    }

    std::string shared_;
};

bool ShareByTheMode(const std::string& file) {
    return ::chown(file.c_str(), uid_t(-1), kNoGroup) == 0 && ::chmod(file.c_str(), 0664) == 0;
}

bool TakeByTheMode(const std::string& file) {
    return ::chmod(file.c_str(), 0644) == 0;
}

// The owner's group reads; group 65534 writes by an entry of its own.
bool ShareByTheList(const std::string& file) {
    using namespace testsupport::acl;
    return testsupport::SetAccessList(file, {{kUserObj, 6, kNoId},
                                             {kGroupObj, 4, kNoId},
                                             {kGroup, 6, kNoGroup},
                                             {kMask, 6, kNoId},
                                             {kOtherTag, 4, kNoId}}) == 0;
}

bool TakeByTheList(const std::string& file) {
    return ::removexattr(file.c_str(), testsupport::acl::kAccess) == 0 && ::chmod(file.c_str(), 0644) == 0;
}

TEST_P(FormerWriterTest, TheOwnerStillReachesTheLockAndTheFormerWriterNever) {
    constexpr uid_t kOwner = 1001;
    ASSERT_EQ(::chown((root_ + "files").c_str(), kOwner, GetParam().groupFolder ? kNoGroup : kOwner), 0);
    ASSERT_EQ(::chmod((root_ + "files").c_str(), GetParam().groupFolder ? 02775 : 0755), 0);
    ASSERT_EQ(::chown(file_.c_str(), kOwner, kOwner), 0);
    ASSERT_TRUE(GetParam().share(file_));
    StartStoppedHolder(file_, true);
    const std::string made = TFileLock::LockPathOf(file_);
    shared_ = made.rfind(TFileLock::kSharedPlace, 0) == 0 ? made : std::string();
    EXPECT_EQ(shared_.empty(), GetParam().groupFolder) << made;
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    ASSERT_EQ(info.st_uid, kNobody) << "the group member made the lock";
    ASSERT_TRUE(GetParam().take(file_));

    const testsupport::OtherUser owner{kOwner, kOwner, {}};
    EXPECT_EQ(testsupport::LockAs(owner, file_, 200), 1)
        << "the former writer's hold from before still counts";
    EndHolders();
    EXPECT_EQ(testsupport::LockAs(owner, file_, 1000), 0) << "the owner, a writer, reaches the lock";
    // 10 + error: no lock can be had.
    EXPECT_GE(testsupport::LockAs(kAsNobody, file_), 10) << "the former writer, now a reader, takes no lock";
    TFileLock root;
    EXPECT_EQ(root.Lock(file_, 1000), TFileLock::Outcome::Held);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, FormerWriterTest,
    ::testing::Values(RightsTaken{"ByTheMode", ShareByTheMode, TakeByTheMode, true},
                      RightsTaken{"ByTheAccessList", ShareByTheList, TakeByTheList, true},
                      RightsTaken{"ByTheModeWhereOnlyTheOwnerAddsNames", ShareByTheMode, TakeByTheMode,
                                  false}),
    [](const ::testing::TestParamInfo<RightsTaken>& info) { return std::string(info.param.name); });

} // namespace
