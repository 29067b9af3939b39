// The locks copies of the program share: private to the user, the same for
// every name of what they lock, waited for only a moment when another copy
// holds one without end, and never a file someone else put in their place.
#include "platform/TPathLock.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class PathLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString() + "/";
        savedHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root_ + "data"));
        fs::create_directories(root_ + "files");
        file_ = root_ + "files/QuoLib.qlb";
        std::ofstream(file_) << "library";
    }
    void TearDown() override {
        EndHolders();
        qputenv("XDG_DATA_HOME", savedHome_);
    }

    // A copy that takes a lock with lock and then stops, holding it.
    void StartStoppedHolder(const std::function<bool(TPathLock&)>& lock) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            static TPathLock held;
            const char ok = lock(held) ? 1 : 0;
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        ::close(ready[1]);
        holders_.push_back(child);
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(ok, 1) << "the holder took its lock";
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
    }

    void EndHolders() {
        for (const pid_t holder : holders_) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        holders_.clear();
    }

    // The one lock file the folder holds after one lock.
    std::string OnlyLockFile() const {
        std::string found;
        for (const auto& entry : fs::directory_iterator(TPathLock::PrivateFolder())) {
            EXPECT_TRUE(found.empty()) << "more than one lock file";
            found = entry.path().string();
        }
        return found;
    }

    QTemporaryDir dir_;
    std::string root_;
    std::string file_;

  private:
    QByteArray savedHome_;
    std::vector<pid_t> holders_;
};

TEST_F(PathLockTest, TheLockFileAndItsFolderAreTheUsersAlone) {
    // A lock folder someone opened up is closed again.
    const std::string folder = root_ + "data/QuorelSS/.locks";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    TPathLock lock;
    ASSERT_EQ(lock.LockFolderOf(file_), TPathLock::Outcome::Held);
    EXPECT_EQ(TPathLock::PrivateFolder(), folder);
    EXPECT_EQ(ModeOf(folder), 0700u);
    const std::string lockFile = OnlyLockFile();
    EXPECT_EQ(ModeOf(lockFile), 0600u);
    struct stat info {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(fs::file_size(file_), 7u) << "the locked file is not touched";
}

// A lock folder that is a link, or another user's, is not used either.
TEST_F(PathLockTest, ALockFolderOfSomeoneElsesMakingIsNotUsed) {
    const std::string folder = root_ + "data/QuorelSS/.locks";
    const std::string elsewhere = root_ + "elsewhere";
    fs::create_directories(root_ + "data/QuorelSS");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder);
    const mode_t mode = ModeOf(elsewhere);
    TPathLock lock;
    EXPECT_EQ(lock.LockFolderOf(file_), TPathLock::Outcome::Unavailable);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(ModeOf(elsewhere), mode);
    // Only the superuser can give a folder away.
    if (::geteuid() != 0) return;
    fs::remove(folder);
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    EXPECT_EQ(lock.LockFolderOf(file_), TPathLock::Outcome::Unavailable);
    EXPECT_TRUE(fs::is_empty(folder));
}

// The superuser working in a user's folders (the program run with sudo)
// makes the lock folder the user's, so the user's own copies can use it,
// and goes on without a lock itself.
TEST_F(PathLockTest, TheSuperusersLockFolderInAUsersFolderIsTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "working in another user's folder needs the superuser";
    const std::string base = root_ + "data/QuorelSS";
    fs::create_directories(base);
    ASSERT_EQ(::chown(base.c_str(), 4242, 4243), 0);
    TPathLock lock;
    EXPECT_EQ(lock.LockFolderOf(file_), TPathLock::Outcome::Unavailable);
    struct stat info {};
    ASSERT_EQ(::lstat((base + "/.locks").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4243u);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(base + "/.locks"));
}

// Every name of what is locked leads to the one lock; a copy stopped while
// it holds it keeps another from it for no longer than the wait asked.
TEST_F(PathLockTest, ALockHeldByAStoppedCopyIsWaitedForOnlyAMoment) {
    fs::create_directories(root_ + "other");
    fs::create_symlink("../files/QuoLib.qlb", root_ + "other/link.qlb");
    fs::create_hard_link(file_, root_ + "other/second.qlb");
    const std::string viaLink = root_ + "other/link.qlb";
    const std::string viaSecond = root_ + "other/second.qlb";
    StartStoppedHolder([&](TPathLock& lock) { return lock.LockFolderOf(file_) == TPathLock::Outcome::Held; });
    StartStoppedHolder(
        [&](TPathLock& lock) { return lock.LockSettingsOf(file_) == TPathLock::Outcome::Held; });

    TPathLock lock;
    EXPECT_EQ(lock.LockFolderOf(file_, 100), TPathLock::Outcome::Busy);
    EXPECT_EQ(lock.LockFolderOf(viaLink, 100), TPathLock::Outcome::Busy) << "through a link";
    EXPECT_EQ(lock.LockSettingsOf(file_, 100), TPathLock::Outcome::Busy) << "the settings lock";
    EXPECT_EQ(lock.LockSettingsOf(viaLink, 0), TPathLock::Outcome::Busy) << "the settings lock, tried once";
    EXPECT_EQ(lock.LockFolderOf(viaSecond, 0), TPathLock::Outcome::Held) << "another name in another folder";

    EndHolders();
    EXPECT_EQ(lock.LockFolderOf(viaLink, 0), TPathLock::Outcome::Held);
    EXPECT_EQ(lock.LockSettingsOf(viaLink), TPathLock::Outcome::Held) << "once the given-up wait let go";
}

// ---- The settings lock: had in turn ---------------------------------------

// True once someone holds the byte of the settings lock file at: 0 is the
// queue a waiter holds while it waits, 1 the lock itself.
bool ByteHeld(const std::string& lockFile, off_t at) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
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
TEST_F(PathLockTest, TheSettingsLockGoesToTheCopyWaitingForIt) {
    TPathLock holder;
    ASSERT_EQ(holder.LockSettingsOf(file_), TPathLock::Outcome::Held);
    const std::string lockFile = OnlyLockFile();
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        ::close(told[0]);
        TPathLock lock;
        const char held = lock.LockSettingsOf(file_, 60000) == TPathLock::Outcome::Held ? 1 : 0;
        if (::write(told[1], &held, 1) != 1 || !held) ::_exit(2);
        // Holds the lock until the test ends it.
        for (;;)
            ::pause();
    }
    ::close(told[1]);
    // The waiter is in the queue once it holds its byte.
    while (!ByteHeld(lockFile, 0)) {
        int status = 0;
        ASSERT_EQ(::waitpid(waiter, &status, WNOHANG), 0) << "the waiter ended before it queued";
        std::this_thread::yield();
    }

    holder.Release();
    EXPECT_EQ(holder.LockSettingsOf(file_, 0), TPathLock::Outcome::Busy) << "asked again at once";
    char held = 0;
    EXPECT_EQ(::read(told[0], &held, 1), 1);
    EXPECT_EQ(held, 1) << "the waiter had it";
    ::kill(waiter, SIGKILL);
    ::waitpid(waiter, nullptr, 0);
    ::close(told[0]);
}

// A wait that ran out goes on in its own thread, which lets the lock go as
// soon as it has it: the copy that gave up does not keep others out.
TEST_F(PathLockTest, ASettingsLockWaitGivenUpLeavesTheLockToOthers) {
    TPathLock holder;
    ASSERT_EQ(holder.LockSettingsOf(file_), TPathLock::Outcome::Held);
    const std::string lockFile = OnlyLockFile();
    {
        TPathLock gaveUp;
        EXPECT_EQ(gaveUp.LockSettingsOf(file_, 50), TPathLock::Outcome::Busy);
        EXPECT_FALSE(gaveUp.Held());
    }
    EXPECT_TRUE(ByteHeld(lockFile, 0)) << "the given-up wait is still in the queue";
    holder.Release();
    TPathLock next;
    EXPECT_EQ(next.LockSettingsOf(file_, 60000), TPathLock::Outcome::Held);
    next.Release();
    EXPECT_FALSE(ByteHeld(lockFile, 0));
    EXPECT_FALSE(ByteHeld(lockFile, 1)) << "nothing left holding the lock";
}

// What someone put where a lock file goes is never used (nor followed):
// the work goes on without the lock.
struct Planted {
    const char* name;
    std::function<void(const std::string& lockFile, const std::string& elsewhere)> plant;
};

class PlantedLockFileTest : public PathLockTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedLockFileTest, IsNotUsed) {
    TPathLock lock;
    ASSERT_EQ(lock.LockFolderOf(file_), TPathLock::Outcome::Held);
    lock.Release();
    const std::string lockFile = OnlyLockFile();
    ASSERT_FALSE(lockFile.empty());
    fs::remove(lockFile);
    const std::string elsewhere = root_ + "elsewhere";
    std::ofstream(elsewhere) << "mine";
    ::chmod(elsewhere.c_str(), 0644);
    GetParam().plant(lockFile, elsewhere);

    EXPECT_EQ(lock.LockFolderOf(file_), TPathLock::Outcome::Unavailable);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(ModeOf(elsewhere), 0644u);
    EXPECT_EQ(fs::file_size(elsewhere), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Things, PlantedLockFileTest,
    ::testing::Values(
        Planted{"ALink", [](const std::string& at, const std::string& to) { fs::create_symlink(to, at); }},
        Planted{"ASecondName",
                [](const std::string& at, const std::string& to) { fs::create_hard_link(to, at); }},
        Planted{"AFolder", [](const std::string& at, const std::string&) { fs::create_directory(at); }},
        Planted{"APipe", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); }},
        Planted{"AnotherUsersFile",
                [](const std::string& at, const std::string&) {
                    std::ofstream(at) << "";
                    // Only the superuser can give a file away; others plant
                    // a link instead.
                    if (::lchown(at.c_str(), 4242, 4242) != 0) {
                        fs::remove(at);
                        fs::create_symlink("/dev/null", at);
                    }
                }}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

} // namespace
