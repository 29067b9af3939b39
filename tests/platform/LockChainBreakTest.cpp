// The chain of names a file's lock may have, and the start's sweep of the
// shared place, tried as other users would. The cases disabled reproduce
// faults not mended yet (their comments say what they show and how bad);
// run them with --gtest_also_run_disabled_tests --gtest_filter='LockChainBreak*'.
#include "platform/RegistryKey.h"
#include "platform/TAsideCopy.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TFileOverlay.h"
#include "platform/TReplacingFile.h"
#include "support/AccessList.h"
#include "support/OtherUser.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A named namespace: the batched build compiles this file with its
// neighbours, whose unnamed-namespace helpers share names with these.
namespace lockchainbreak {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 1002;   // the file's owner (group 1002 of its own)
constexpr uid_t kNamed = 1001;   // a writer by the file's access list
constexpr uid_t kNobody = 65534; // given write later, or a reader only
constexpr uid_t kLater = 1003;   // given write last
constexpr int kChainNames = 8;

using namespace testsupport::acl;
using testsupport::EndHolder;

// A user of that id whose group has the same id, in no other group.
testsupport::OtherUser User(uid_t uid) { return {uid, uid, {}}; }

using testsupport::SetAccessList;

// A child as uid (group uid) running body; its id. Its exit code is body's,
// 100 when it could not become that user.
pid_t StartAs(uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!testsupport::Become(User(uid))) ::_exit(100);
        ::_exit(body());
    }
    return child;
}

int ExitOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) != 100 ? WEXITSTATUS(status) : -1;
}

int AsUser(uid_t uid, const std::function<int()>& body) {
    return testsupport::AsUser(User(uid), body);
}

using testsupport::LockOutcome;

// A child as uid running body, which calls stop where the child is to be
// held still: the child tells it got there and stops. Its id, or -1 when
// body ended without getting there. End it with EndHolder.
pid_t StopWithin(uid_t uid, const std::function<void(const std::function<void()>& stop)>& body) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (!testsupport::Become(User(uid))) ::_exit(100);
        body([&] {
            if (::write(ready[1], "s", 1) != 1) ::_exit(1);
            ::raise(SIGSTOP);
        });
        ::_exit(0);
    }
    ::close(ready[1]);
    char sign = 0;
    const bool told = ::read(ready[0], &sign, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    if (!told || ::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// A child as uid that runs take (true: it holds what it took) and stops
// holding it; its id, or -1.
pid_t StopHolding(uid_t uid, const std::function<bool()>& take) {
    return testsupport::StopHolding(User(uid), take);
}

// True while someone holds byte at of the file at name (the superuser asks).
bool ByteHeld(const std::string& name, off_t at) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Waits for condition, bounded by a deadline that only fails.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// True while the process pauses between its looks (a sleep of its own).
bool Pausing(pid_t process) {
    std::ifstream calls("/proc/" + std::to_string(process) + "/syscall");
    long call = -1;
    return calls >> call && (call == SYS_clock_nanosleep || call == SYS_nanosleep);
}

// Byte at of the file open at fd taken (F_WRLCK) or let go (F_UNLCK) by
// that open file description, tried once: true when done.
bool SetByte(int fd, short type, off_t at) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool StopAndWait(pid_t process) {
    int status = 0;
    return ::kill(process, SIGSTOP) == 0 && ::waitpid(process, &status, WUNTRACED) == process &&
           WIFSTOPPED(status);
}

// How many times the process has gone off its core of its own (each pause
// between its looks is one), and whether it has ended; -1 once it is gone.
long PausesOf(pid_t process, bool& ended) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    long pauses = -1;
    ended = !status;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) ended = line.find('Z') != std::string::npos;
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) pauses = std::stol(line.substr(24));
    }
    return pauses;
}

class LockChainBreakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "other users' cases need the superuser";
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString() + "/";
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        folder_ = root_ + "shared";
        fs::create_directories(folder_);
        ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
        file_ = folder_ + "/Shared.qlb";
    }
    void TearDown() override {
        for (const pid_t child : holders_)
            EndHolder(child);
        if (first_.empty()) return;
        for (int at = 0; at < kChainNames; ++at)
            ::unlink((at == 0 ? first_ : first_ + "." + std::to_string(at)).c_str());
        ::unlink(journal_.c_str());
    }

    // A copy as uid that takes the file's lock at once and stops holding
    // it; its id, or -1 when it took nothing.
    pid_t HoldingTheLock(uid_t uid) {
        return StopHolding(uid, [this] {
            static TFileLock lock;
            return lock.Lock(file_, 0) == TFileLock::Outcome::Held;
        });
    }

    // A copy of the owner's that waits for the lock, stopped once it holds
    // the queue's byte at; true once it is (it is ended with the holders).
    bool StoppedWaitingAt(off_t at) {
        const pid_t copy = StartAs(kOwner, [this] { return LockOutcome(file_, 60000); });
        holders_.push_back(copy);
        return WaitFor([&] { return ByteHeld(first_, at); }) && StopAndWait(copy);
    }

    void MakeFile(mode_t mode) {
        std::ofstream(file_) << "library";
        ASSERT_EQ(::chown(file_.c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    }

    // The file gets a second name: its lock and journal lie in the shared
    // place, by the file's key.
    void SecondName() {
        fs::create_directories(root_ + "other");
        fs::create_hard_link(file_, root_ + "other/" + fs::path(file_).filename().string());
        first_ = TFileLock::LockPathOf(file_);
        journal_ = std::string(TFileLock::kSharedPlace) + TAsideCopy::kMark + TFileLock::KeyOf(file_);
        ASSERT_EQ(first_.rfind(TFileLock::kSharedPlace, 0), 0u);
    }

    std::string Name(int at) const { return at == 0 ? first_ : first_ + "." + std::to_string(at); }

    // Ends holder, the one holder kept, behind which the copies first and
    // second wait: each must have had the lock within its wait (what names
    // each in a failure).
    void BothHeldOnceTheHolderEnds(pid_t holder, pid_t first, const char* firstWhat, pid_t second,
                                   const char* secondWhat) {
        EndHolder(holder);
        holders_.clear();
        const int firstGot = ExitOf(first);
        const int secondGot = ExitOf(second);
        EXPECT_EQ(firstGot, 0) << firstWhat << " (1 busy)";
        EXPECT_EQ(secondGot, 0) << secondWhat << " (1 busy)";
    }

    // The owner may write; 1001, 65534 and 1003 have the rights given.
    int GiveWriters(std::uint16_t named, std::uint16_t nobody, std::uint16_t later = 4) {
        return SetAccessList(file_, {{kUserObj, 6, kNoId},
                               {kUser, named, kNamed},
                               {kUser, later, kLater},
                               {kUser, nobody, kNobody},
                               {kGroupObj, 4, kNoId},
                               {kMask, 6, kNoId},
                               {kOtherTag, 4, kNoId}});
    }

    // A single save asked while another copy saves item after item, each
    // write as long as two of the single save's pauses between its looks:
    // got is the single save's outcome (0 held, 1 busy), items how many
    // saves the other held after the single save asked (99: one refused,
    // or the single save never ended). The other copy's own saves may
    // wait long: a busy machine may keep it off its core between looks,
    // each such gap counting the free time afresh; the single save waits
    // as a save does.
    void SingleSaveBetweenBackToBackSaves(int& got, int& items) {
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t single = StartAs(kOwner, [&] {
            char sign = 0;
            ::close(go[1]);
            if (::read(go[0], &sign, 1) != 1) return 20;
            return LockOutcome(file_, TFileLock::kPatienceMs);
        });
        ::close(go[0]);
        // Holds each lock until the single save has looked at least once
        // while it is held (or has ended).
        const pid_t saver = StartAs(kOwner, [&] {
            for (int item = 0; item < 12; ++item) {
                TFileLock lock;
                if (lock.Lock(file_, 60000) != TFileLock::Outcome::Held) return 99;
                bool ended = false;
                const long from = PausesOf(single, ended);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!ended && PausesOf(single, ended) < from + 2 &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                if (ended) return item;
            }
            return 99;
        });
        holders_.push_back(saver);
        ASSERT_TRUE(WaitFor([&] { return ByteHeld(first_, 1); })) << "the saves over and over begin";
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        got = ExitOf(single);
        items = ExitOf(saver);
        holders_.pop_back();
    }

    QTemporaryDir dir_;
    std::string root_;
    std::string folder_;
    std::string file_;
    std::string first_;
    std::string journal_;
    std::vector<pid_t> holders_;
};

// Two writers that judge the chain otherwise, asking at once. The owner's
// lock (the first name) lets 1001 in; 65534, given write after it was made,
// makes the next name; 1003, given write after that, makes the third. While
// a 1003 copy holds the third name, a 1001 copy takes the first name and a
// 65534 copy the second, each waiting for the other names. When the 1003
// copy ends, each of the two holds its own name and waits for the other's:
// neither writes until the first gives up (Busy: "Item could not be
// saved!") after its whole wait, although no one wrote. A save refused,
// and every save behind the two stalled for the wait; no file mixed.
TEST_F(LockChainBreakTest, TwoWritersOnTwoNamesDoNotWaitForEachOtherForever) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    ASSERT_EQ(GiveWriters(6, 6, 4), 0);
    ASSERT_EQ(AsUser(kNobody, [&] { return LockOutcome(file_, 0); }), 0) << "65534 made the second name";
    ASSERT_EQ(GiveWriters(6, 6, 6), 0);
    const pid_t holder = HoldingTheLock(kLater);
    ASSERT_GT(holder, 0) << "1003 holds a third name";
    holders_.push_back(holder);
    ASSERT_TRUE(fs::exists(Name(2)));

    const int patienceMs = 3000;
    const pid_t named = StartAs(kNamed, [&] { return LockOutcome(file_, patienceMs); });
    const pid_t nobody = StartAs(kNobody, [&] { return LockOutcome(file_, patienceMs); });
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(Name(0), 1) && ByteHeld(Name(1), 1); }))
        << "1001 holds the first name, 65534 the second";
    // Each holds for a moment only: both are had well within the wait.
    BothHeldOnceTheHolderEnds(holder, named, "1001", nobody, "65534");
}

// A user who may only read the file makes first the names its writers
// need, where any user may make names: every name of the lock's chain
// beside a file in a shared sticky folder, or in the shared place for a
// file with two names (its key is in its status), or the one journal name
// there. The owner's saves are refused for good ("File exists"): only
// their maker may remove names in a sticky folder. Any local reader keeps
// a shared folder's file, or any file with several names, from ever being
// saved again.
TEST_F(LockChainBreakTest, DISABLED_AReadersNamesRefuseNoSave) {
    struct Case {
        const char* what;
        bool twoNames;
        bool journal;
    };
    const Case cases[] = {
        {"every lock name beside the file", false, false},
        {"every lock name in the shared place", true, false},
        {"the journal's name in the shared place", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_ = folder_ + "/" + std::to_string(&c - cases) + ".qlb";
        MakeFile(0644);
        if (c.twoNames) SecondName();
        else
            first_ = TFileLock::LockPathOf(file_);
        ASSERT_EQ(AsUser(kNobody,
                         [&] {
                             std::vector<std::string> names;
                             if (c.journal) names.push_back(journal_);
                             for (int at = 0; !c.journal && at < kChainNames; ++at)
                                 names.push_back(Name(at));
                             for (const std::string& name : names) {
                                 const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                                 if (fd < 0) return 1;
                                 ::close(fd);
                             }
                             return 0;
                         }),
                  0)
            << "the reader made the names";
        EXPECT_EQ(AsUser(kOwner,
                         [&] {
                             const std::string next = "changed";
                             TReplacingFile file;
                             if (!file.Create(file_) ||
                                 ::pwrite(file.Descriptor(), next.data(), next.size(), 0) != ssize_t(next.size()))
                                 return 10 + file.Error();
                             return file.Commit() ? 0 : 10 + file.Error();
                         }),
                  0)
            << "the owner's save (10 + error: refused)";
        TearDown();
        first_.clear();
        journal_.clear();
    }
}

// A former writer's lock at the first name (1001 made it, its write since
// taken away) lets the owner open it but is passed by: the owner's copy
// makes and holds the next name while it makes its journal. The start's
// sweep (the owner's configuration program) tries only the first name,
// finds it free, takes the journal in the making for one cut while made and
// removes it under the live write. A cut of that write then leaves the
// file part old, part new, with no old bytes to put back.
TEST_F(LockChainBreakTest, TheSweepLeavesAJournalInTheMakingUnderAnotherNameOfTheChain) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kNamed, [&] { return LockOutcome(file_, 0); }), 0) << "1001 made the first name";
    ASSERT_EQ(GiveWriters(4, 4), 0);
    const pid_t writer = StopHolding(kOwner, [&] {
        static TFileLock lock;
        if (lock.Lock(file_, 0) != TFileLock::Outcome::Held) return false;
        // The journal's first bytes, its trailer not written yet.
        const int fd = ::open(journal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool begun = fd >= 0 && ::write(fd, "old bytes", 9) == 9;
        if (fd >= 0) ::close(fd);
        return begun;
    });
    ASSERT_GT(writer, 0) << "the owner's write holds a name and makes its journal";
    holders_.push_back(writer);
    ASSERT_TRUE(fs::exists(Name(1))) << "the owner passed the former writer's name by";

    ASSERT_EQ(AsUser(kOwner, [] { return TAsideCopy::RemoveOrphans() >= 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(fs::exists(journal_)) << "the sweep removed a live write's journal";
}

// A one-name file's lock lies beside it; a file with two names has the
// shared place's. A copy that took one goes on writing when the file gets
// a second name or loses it (the lock beside, made before, decides for a
// one-name file again), and another writer that locks after that takes the
// other lock at once: two writes in place at the same time, each with its
// journal by the file's one key, the file mixed and its old bytes lost. A
// name given or taken while a save goes on (a backup made by hard links, a
// user's "ln" or "rm" of the second name) is enough.
TEST_F(LockChainBreakTest, ANameGivenOrTakenWhileTheLockIsHeldLetsNoOneBeside) {
    const bool losesIt[] = {false, true};
    for (const bool loses : losesIt) {
        SCOPED_TRACE(loses ? "the second name taken away" : "a second name given");
        file_ = folder_ + (loses ? "/Loses.qlb" : "/Gets.qlb");
        MakeFile(0664);
        ASSERT_EQ(GiveWriters(6, 4), 0);
        const std::string beside = TFileLock::LockPathOf(file_);
        ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the lock beside is made";
        if (loses) SecondName();
        const pid_t holder = HoldingTheLock(kOwner);
        ASSERT_GT(holder, 0) << "the owner holds the file's lock";
        holders_.push_back(holder);
        if (loses)
            ASSERT_EQ(::unlink((root_ + "other/Loses.qlb").c_str()), 0);
        else
            SecondName();
        EXPECT_EQ(AsUser(kNamed, [&] { return LockOutcome(file_, 0); }), 1)
            << "1001 while the owner holds (0: held beside, 10 + error: refused)";
        TearDown();
        holders_.clear();
        ::unlink(beside.c_str());
    }
}

// A copy that holds the lock beside the file and one that holds the shared
// place's, each waiting for a third: the folder's holder goes first and the
// shared place's lets go for it, so both are had within the wait once the
// third ends, neither refused ("Item could not be saved!") after waiting
// for the other.
TEST_F(LockChainBreakTest, HoldersInTheFolderAndTheSharedPlaceDoNotWaitForEachOtherForever) {
    MakeFile(0664);
    ASSERT_EQ(GiveWriters(6, 4), 0);
    const std::string beside = TFileLock::LockPathOf(file_);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the lock beside";
    SecondName();
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the shared lock";
    ASSERT_EQ(GiveWriters(6, 6), 0);
    const pid_t holder = HoldingTheLock(kNobody);
    ASSERT_GT(holder, 0) << "65534 holds a name of the shared chain";
    holders_.push_back(holder);
    ASSERT_TRUE(fs::exists(Name(1)));
    const std::string second = root_ + "other/" + fs::path(file_).filename().string();
    ASSERT_EQ(::unlink(second.c_str()), 0);
    ASSERT_EQ(TFileLock::LockPathOf(file_), beside);

    const int patienceMs = 3000;
    const pid_t inFolder = StartAs(kOwner, [&] { return LockOutcome(file_, patienceMs); });
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(beside, 1); })) << "the owner holds the lock beside";
    fs::create_hard_link(file_, second);
    ASSERT_EQ(TFileLock::LockPathOf(file_), first_);
    const pid_t shared = StartAs(kNamed, [&] { return LockOutcome(file_, patienceMs); });
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(first_, 1); })) << "1001 holds the shared lock";
    BothHeldOnceTheHolderEnds(holder, inFolder, "the owner beside", shared, "1001 in the shared place");
}

// 65534, given write after the owner's lock was made, makes and holds the
// next name of the chain while it writes. Its write is taken away meanwhile
// (setfacl -m u:65534:r); its open file stays writable. The owner's copy,
// which holds its own first name and made nothing, must still count the
// other name though its maker may not write now (tried once, it finds it
// held): writing at once, it would write beside the write 65534 began while
// it could, the file mixed, two journals by one key.
TEST_F(LockChainBreakTest, AWriteBegunBeforeItsRightWasTakenIsLetEnd) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    ASSERT_EQ(GiveWriters(6, 6), 0);
    const pid_t holder = HoldingTheLock(kNobody);
    ASSERT_GT(holder, 0) << "65534 holds a name of its own";
    holders_.push_back(holder);
    ASSERT_TRUE(fs::exists(Name(1)));
    ASSERT_EQ(GiveWriters(6, 4), 0);
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 1)
        << "the owner while 65534's write goes on (0: held beside)";
}

// A user who may only read the file makes the name after the owner's lock
// by hand, as a former writer's copy would have made it, and holds it for
// good (stopped). The owner's copy counts it only for a bounded start of
// its wait: each save is had within its usual wait, none refused ("Item
// could not be saved!") for as long as the reader holds its name.
TEST_F(LockChainBreakTest, AReadersLaterNameHoldsOffNoSavePastOneBoundedWait) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    const pid_t reader = StopHolding(kNobody, [&] {
        const int fd = ::open(Name(1).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0200);
        return fd >= 0 && SetByte(fd, F_WRLCK, 1);
    });
    ASSERT_GT(reader, 0) << "the reader made and holds the second name";
    holders_.push_back(reader);
    for (int save = 0; save < 2; ++save)
        EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, TFileLock::kPatienceMs); }), 0)
            << "save " << save << " while the reader holds its name (1 busy)";
}

// A folder of an overlay whose layers lie on two file systems (a
// container's, where /var/tmp too is one): the status of a file there
// gives the upper layer's device, the system's table of locks the
// overlay's. The owner holds the first name of the chain; 65534, given
// write after it was made, makes the next name and looks in the table
// for the owner's hold: never found, it holds beside the owner and both
// write at once, the file mixed. Every writer on two names on such a
// file system (and on btrfs, whose subvolumes give a device of their own)
// writes unguarded.
TEST_F(LockChainBreakTest, TwoNamesOfAnOverlaysChainNeverHoldAtOnce) {
    const std::string lower = root_ + "lower";
    const std::string upper = root_ + "upper";
    const std::string work = root_ + "work";
    const std::string merged = root_ + "merged";
    for (const std::string& folder : {lower, upper, work, merged})
        fs::create_directories(folder);
    if (::mount("tmpfs", lower.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
    const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
        ::umount(lower.c_str());
        GTEST_SKIP() << "no overlay here: " << std::strerror(errno);
    }
    ASSERT_EQ(::chmod(merged.c_str(), 01777), 0);
    file_ = merged + "/Shared.qlb";
    MakeFile(0664);
    ASSERT_EQ(GiveWriters(6, 4), 0);
    first_ = TFileLock::LockPathOf(file_);
    const pid_t holder = HoldingTheLock(kOwner);
    EXPECT_GT(holder, 0) << "the owner holds the first name";
    if (holder > 0) {
        ASSERT_EQ(GiveWriters(6, 6), 0);
        EXPECT_EQ(AsUser(kNobody, [&] { return LockOutcome(file_, 0); }), 1)
            << "65534 while the owner holds (0: held beside)";
        EXPECT_TRUE(fs::exists(Name(1))) << "65534 made a name of its own";
        EndHolder(holder);
    }
    ::umount(merged.c_str());
    ::umount(lower.c_str());
    first_.clear();
}

// The owner made the first name while 65534 could write, so its access
// list still lets 65534 in after that right is taken away. 1001 passes that
// name by and makes the second; 1003, given write later, passes both and
// makes the third. 1001's name is then gone (its sweep removed it with an
// orphan journal), and a 1003 copy holds the third name. A 1001 copy
// passes the first name by, makes the second again and waits for every
// other name, the first too (as a former writer's write is let end). The
// owner's copy takes the first name (its own, given the file's list again)
// and waits for the later names. Each holds its name and waits for the
// other's: unless one lets go, no one writes until 1001 gives up, its save
// refused ("Item could not be saved!") after its whole wait with no one
// writing, every save of the file behind them stalled as long. Both are had
// well within the wait once the 1003 copy ends.
TEST_F(LockChainBreakTest, TheMakerOfANameAndTheFirstNamesOwnerDoNotWaitForEachOtherForever) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 6, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    ASSERT_EQ(GiveWriters(6, 4, 4), 0);
    ASSERT_EQ(AsUser(kNamed, [&] { return LockOutcome(file_, 0); }), 0) << "1001 made the second name";
    ASSERT_TRUE(fs::exists(Name(1)));
    ASSERT_EQ(GiveWriters(6, 4, 6), 0);
    const pid_t later = HoldingTheLock(kLater);
    ASSERT_GT(later, 0) << "1003 holds the third name";
    holders_.push_back(later);
    ASSERT_TRUE(ByteHeld(Name(2), 1));
    ASSERT_EQ(::unlink(Name(1).c_str()), 0);

    const int patienceMs = 3000;
    const pid_t named = StartAs(kNamed, [&] { return LockOutcome(file_, patienceMs); });
    // Once it pauses holding its name, it has looked at the chain's other
    // names: the first one while its list still let 65534 in.
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(Name(1), 1) && Pausing(named); }))
        << "1001 made and holds the second name, and waits for the others";
    const pid_t owner = StartAs(kOwner, [&] { return LockOutcome(file_, patienceMs); });
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(Name(0), 1); })) << "the owner holds the first name";
    BothHeldOnceTheHolderEnds(later, named, "1001 on the second name", owner, "the owner on the first name");
}

// A copy waiting in turn keeps the queue byte of the lock until it has
// the lock. Stopped there (a configuration program suspended by its user,
// a debugger, a frozen session), it never takes it; once the holder ends,
// another copy still gets the free lock rather than "Item could not be
// saved!" for as long as the stopped copy lives.
TEST_F(LockChainBreakTest, AStoppedWaiterKeepsNoOneFromAFreeLock) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    const pid_t holder = HoldingTheLock(kOwner);
    ASSERT_GT(holder, 0) << "the owner holds the lock";
    holders_.push_back(holder);
    const pid_t waiter = StartAs(kOwner, [&] { return LockOutcome(file_, 60000); });
    holders_.push_back(waiter);
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(first_, 0); })) << "the second copy waits in turn";
    ASSERT_EQ(::kill(waiter, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, WUNTRACED), waiter);
    ASSERT_TRUE(WIFSTOPPED(status));
    EndHolder(holder);
    holders_.erase(holders_.begin());
    ASSERT_FALSE(ByteHeld(first_, 1)) << "no one holds the lock";
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 1000); }), 0)
        << "a third copy while the lock is free (1 busy)";
}

// Two copies stopped while they wait: one at the queue, one at the queue
// of the copies that pass a stopped waiter by. Once the holder ends, a
// fourth copy still gets the free lock past both, rather than "Item could
// not be saved!" for as long as they live. Its wait is longer than a
// save's: passing both takes half a second of looks without a gap, which
// a loaded machine may break once.
TEST_F(LockChainBreakTest, StoppedWaitersAtBothQueuesKeepNoOneFromAFreeLock) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    const pid_t holder = HoldingTheLock(kOwner);
    ASSERT_GT(holder, 0) << "the owner holds the lock";
    holders_.push_back(holder);
    ASSERT_TRUE(StoppedWaitingAt(0)) << "the second copy waits at the queue";
    ASSERT_TRUE(StoppedWaitingAt(2)) << "the third copy waits to pass it by";
    EndHolder(holder);
    holders_.erase(holders_.begin());
    ASSERT_FALSE(ByteHeld(first_, 1)) << "no one holds the lock";
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 5 * TFileLock::kPatienceMs); }), 0)
        << "a fourth copy while the lock is free (1 busy)";
}

// The owner's copy takes the lock beside the one-name file; a second name
// is given while it saves (a backup by hard links), before it makes its
// journal. The start's sweep holds the shared place's chain only: a journal
// made there under the lock beside would be found free, taken in the making
// (no trailer yet) for one cut while made, and removed under the live write,
// and a cut of that write would leave the file part old, part new, with no
// old bytes to put back. The journal lies where its writer's lock lies,
// and the lock follows the name given where it can.
TEST_F(LockChainBreakTest, TheSweepLeavesAJournalMadeUnderTheLockBeside) {
    MakeFile(0664);
    const std::string beside = TFileLock::LockPathOf(file_);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the lock beside is made";
    SecondName();
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the shared lock is made";
    const std::string second = root_ + "other/" + fs::path(file_).filename().string();
    ASSERT_EQ(::chmod((root_ + "other").c_str(), 0777), 0);
    ASSERT_EQ(::unlink(second.c_str()), 0);
    ASSERT_EQ(TFileLock::LockPathOf(file_), beside);
    const std::string journalBeside = folder_ + "/" + TAsideCopy::kMark + TFileLock::KeyOf(file_);
    // The owner's write: the second name is given once it holds the lock,
    // and it stops in the midst of making its journal, before its first byte.
    const pid_t writer = StopWithin(kOwner, [&](const std::function<void()>& stop) {
        TFileLock lock;
        if (lock.Lock(file_, 0) != TFileLock::Outcome::Held || ::link(file_.c_str(), second.c_str()) != 0 ||
            !TFileLock::InSharedPlace(file_))
            return;
        const int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
        const std::string next = "LIBRARY";
        const auto newBytes = [&next](std::int64_t at, char* bytes, std::size_t count) {
            std::memcpy(bytes, next.data() + at, count);
            return true;
        };
        TFileFaults faults(TFileFaults::Fault::Act, 1, stop);
        TAsideCopy journal;
        if (fd >= 0) journal.Make(fd, file_, lock, {{0, 7}}, 7, newBytes, &faults);
    });
    ASSERT_GT(writer, 0) << "the owner's write holds the lock beside and makes its journal";
    holders_.push_back(writer);
    ASSERT_TRUE(ByteHeld(beside, 1));
    ASSERT_TRUE(fs::exists(journalBeside) || fs::exists(journal_)) << "the write made its journal";

    ASSERT_EQ(AsUser(kOwner, [] { return TAsideCopy::RemoveOrphans() >= 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(fs::exists(journalBeside) || fs::exists(journal_))
        << "the sweep removed a live write's journal";
    ::unlink(journalBeside.c_str());
    ::unlink(beside.c_str());
}

// Four copies of two writers save over and over while the file's second
// name is given and taken again and again: the lock moves between the
// folder and the shared place under them. No two may ever hold at once
// (a mark made only by the holder, found made, says two did), and no save
// may be refused while each only holds for a moment.
TEST_F(LockChainBreakTest, ASecondNameGivenAndTakenOverAndOverLetsNoTwoHold) {
    MakeFile(0664);
    ASSERT_EQ(GiveWriters(6, 4), 0);
    const std::string beside = TFileLock::LockPathOf(file_);
    SecondName();
    const std::string second = root_ + "other/" + fs::path(file_).filename().string();
    const std::string marks = root_ + "marks";
    fs::create_directories(marks);
    ASSERT_EQ(::chmod(marks.c_str(), 0777), 0);
    const std::string mark = marks + "/holder";
    // 0 every save held alone, 1 one refused, 2 two held at once.
    const auto saves = [&] {
        int result = 0;
        for (int round = 0; round < 60; ++round) {
            TFileLock lock;
            if (lock.Lock(file_, 5000) != TFileLock::Outcome::Held) {
                result = std::max(result, 1);
                continue;
            }
            const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return 2;
            ::close(fd);
            for (int turn = 0; turn < 20; ++turn)
                std::this_thread::yield();
            ::unlink(mark.c_str());
        }
        return result;
    };
    std::vector<pid_t> copies;
    for (const uid_t uid : {kOwner, kNamed, kOwner, kNamed})
        copies.push_back(StartAs(uid, saves));
    std::vector<int> got(copies.size(), -1);
    std::size_t ended = 0;
    bool linked = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ended < copies.size() && std::chrono::steady_clock::now() < deadline) {
        if (linked)
            ::unlink(second.c_str());
        else
            ::link(file_.c_str(), second.c_str());
        linked = !linked;
        for (std::size_t at = 0; at < copies.size(); ++at) {
            int status = 0;
            if (got[at] != -1 || ::waitpid(copies[at], &status, WNOHANG) != copies[at]) continue;
            got[at] = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
            ++ended;
        }
    }
    for (std::size_t at = 0; at < copies.size(); ++at)
        if (got[at] == -1) {
            ::kill(copies[at], SIGKILL);
            ::waitpid(copies[at], nullptr, 0);
        }
    ::unlink(beside.c_str());
    for (std::size_t at = 0; at < copies.size(); ++at)
        EXPECT_EQ(got[at], 0) << "copy " << at << " (1 a save refused, 2 two held at once)";
}

// A copy behind a live holder of the queue looks once, finds the lock
// free and is then kept off its core (a busy machine, a debugger, a
// suspended session) while another copy holds the lock for far longer than
// the pass-by time. When the lock is let go and the copy behind comes back,
// the time it did not look does not count as time the lock lay free: the
// queue's holder, which never stopped looking, keeps its turn.
TEST_F(LockChainBreakTest, AWaiterThatMissedItsLooksTakesNoLockPastALiveQueue) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the lock file is made";
    const int queue = ::open(first_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(queue, 0);
    ASSERT_TRUE(SetByte(queue, F_WRLCK, 0)) << "this case holds the queue";
    const pid_t behind = StartAs(kOwner, [&] { return LockOutcome(file_, 60000); });
    holders_.push_back(behind);
    ASSERT_TRUE(WaitFor([&] { return Pausing(behind); })) << "the copy behind has looked once";
    ASSERT_TRUE(StopAndWait(behind));
    const int holder = ::open(first_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(SetByte(holder, F_WRLCK, 1)) << "another copy holds the lock";
    // The lock is held far longer than the pass-by time meanwhile: a third
    // copy's whole wait finds it held.
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 400); }), 1) << "a wait while it is held (0 held)";
    ::close(holder);
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(behind, SIGCONT), 0);
    // The lock has lain free for less than the pass-by time on every look
    // since it was let go: the copy behind must still wait.
    bool passed = false;
    while (!passed && std::chrono::steady_clock::now() - freed < std::chrono::milliseconds(200)) {
        passed = ByteHeld(first_, 1);
        std::this_thread::yield();
    }
    EXPECT_FALSE(passed) << "the copy behind took the lock past the queue's live holder";
    ::close(queue);
}

// A copy waits at the queue and is stopped there (as in the case above);
// one copy saves item after item, each write as long as one pause of the
// other copies between their looks (a save synced to a disk), and a single
// save is asked meanwhile. Each time the lock is let go, the copy that
// saves over and over looks at once and begins its count of the free time
// first, while the single save, which saw the lock held, only begins its
// own at its next look: were the pass-by a race of those counts, it would
// go to the first every time once it had had it first (about one run in
// three), and the single save would be refused ("Item could not be
// saved!") after its whole wait, for as long as the other kept saving and
// the stopped copy lived. The copies that pass the stopped one by wait in
// turn among themselves: the single save, waiting first, has the lock
// next. Run it with --gtest_repeat=20: a fault shows in some runs only.
TEST_F(LockChainBreakTest, ASaveAskedBetweenBackToBackSavesGetsItsTurnPastAStoppedWaiter) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    const pid_t holder = HoldingTheLock(kOwner);
    ASSERT_GT(holder, 0) << "the owner holds the lock";
    holders_.push_back(holder);
    ASSERT_TRUE(StoppedWaitingAt(0)) << "the second copy waits in turn";
    EndHolder(holder);
    holders_.erase(holders_.begin());
    int got = -1;
    int items = -1;
    SingleSaveBetweenBackToBackSaves(got, items);
    EXPECT_EQ(got, 0) << "the single save (1 busy)";
    EXPECT_LE(items, 1) << "the saves held after the single save asked (99 one refused)";
}

// Copies stopped at both queues (as in StoppedWaitersAtBothQueues...); one
// copy saves item after item and a single save is asked meanwhile (as in
// ASaveAskedBetweenBackToBackSaves...). Every copy now waits behind both,
// in no turn at all: each time the lock is let go, the copy that saves over
// and over asks again at once and begins its count of the free time first,
// while the single save begins its own only at its next look. Each pass-by
// takes over half the single save's wait, so it gets at most two tries and
// is refused ("Item could not be saved!") after its whole wait whenever the
// other copy wins both: in about two runs of three here, and at every save
// for as long as the stopped copies live and the other keeps saving. Two
// stopped copies of one file are rare, so it is rarely met; no file is
// harmed, a save is refused. Run it with --gtest_repeat=20.
TEST_F(LockChainBreakTest,
       DISABLED_ASaveAskedBetweenBackToBackSavesGetsItsTurnPastStoppedWaitersAtBothQueues) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    const pid_t holder = HoldingTheLock(kOwner);
    ASSERT_GT(holder, 0) << "the owner holds the lock";
    holders_.push_back(holder);
    ASSERT_TRUE(StoppedWaitingAt(0)) << "the second copy waits at the queue";
    ASSERT_TRUE(StoppedWaitingAt(2)) << "the third copy waits to pass it by";
    EndHolder(holder);
    holders_.erase(holders_.begin());
    int got = -1;
    int items = -1;
    SingleSaveBetweenBackToBackSaves(got, items);
    EXPECT_EQ(got, 0) << "the single save (1 busy)";
    EXPECT_LE(items, 1) << "the saves held after the single save asked (99 one refused)";
}

// A live copy waits at the queue while the lock is held, and a second copy
// waits behind it at the other queue. The queue's holder takes the lock
// and lets the queue go; a third copy that asked after the second (one that
// let go and asks again, as a copy saving item after item does) takes the
// queue first whenever it looks first: the second copy, there first, looks
// only every longest pause, while the third's first looks come after short
// ones. So the order of the copies behind a live queue is a race that a
// copy asking again at once mostly wins (about seven runs in ten here):
// the second copy waits a whole write longer each time it loses, and with
// saves back to back it may lose each time until its wait ends ("Item
// could not be saved!"). No file is harmed.
TEST_F(LockChainBreakTest, DISABLED_ACopyWaitingSecondHasTheLockBeforeOneThatAskedAfterIt) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the lock file is made";
    const int holder = ::open(first_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(SetByte(holder, F_WRLCK, 1)) << "another copy holds the lock";
    ASSERT_TRUE(SetByte(holder, F_WRLCK, 0)) << "and a live copy waits at the queue";
    const pid_t second = StartAs(kOwner, [&] { return LockOutcome(file_, 60000); });
    holders_.push_back(second);
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(first_, 2); })) << "the second copy waits behind it";
    bool ended = false;
    const long pauses = PausesOf(second, ended);
    ASSERT_TRUE(WaitFor([&] { return PausesOf(second, ended) >= pauses + 3; }))
        << "it waits at its longest pause";
    const pid_t third = StartAs(kOwner, [&] { return LockOutcome(file_, 60000); });
    holders_.push_back(third);
    ASSERT_TRUE(WaitFor([&] { return Pausing(third); })) << "the third copy has looked once";
    // The queue's holder takes the lock (it holds it already) and lets the
    // queue go just as the second copy begins a pause.
    const long now = PausesOf(second, ended);
    ASSERT_TRUE(WaitFor([&] { return PausesOf(second, ended) > now; }));
    ASSERT_TRUE(SetByte(holder, F_UNLCK, 0));
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(first_, 0); })) << "a copy behind takes the queue";
    // The copies share the open file description (forked since): let go.
    ASSERT_TRUE(SetByte(holder, F_UNLCK, 1));
    ::close(holder);
    // The first to end had the lock first.
    pid_t firstDone = 0;
    ASSERT_TRUE(WaitFor([&] {
        int status = 0;
        firstDone = ::waitpid(-1, &status, WNOHANG);
        return firstDone == second || firstDone == third;
    }));
    EXPECT_EQ(firstDone, second) << "the third copy had the lock before the second";
    ExitOf(firstDone == second ? third : second);
    holders_.clear();
}

// A stopped holder of the lock itself, with a stopped copy waiting at the
// queue behind it: the lock is never free, so a third copy that waits far
// longer than the pass-by time takes nothing past them (Busy), and the
// holder still holds it.
TEST_F(LockChainBreakTest, AStoppedHolderKeepsTheLockPastAStoppedWaiter) {
    MakeFile(0664);
    first_ = TFileLock::LockPathOf(file_);
    const pid_t holder = HoldingTheLock(kOwner);
    ASSERT_GT(holder, 0) << "the owner holds the lock";
    holders_.push_back(holder);
    ASSERT_TRUE(StoppedWaitingAt(0)) << "the second copy waits in turn";
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, TFileLock::kPatienceMs); }), 1)
        << "a third copy (0 held past the holder)";
    EXPECT_TRUE(ByteHeld(first_, 1)) << "the stopped holder still holds the lock";
}

// The owner's copy holds the lock beside the file's one name (taken, or
// with its journal made beside: the shared place's chain was not followed,
// as the file had one name then). The file then gets a name in another
// folder (a backup by hard links, "ln", "mv" into another folder; or in
// its own folder, "ln F F~"), and 1001 saves by that name: its lock lies
// in the shared place (beside the new name, for a file moved), and it waits
// for the chain beside the name it came by and the shared place's only,
// never for the one beside the first name, which the owner holds. It is had at once: two writes in
// place at the same time, each with its journal in another place (beside
// the first name, in the shared place), the file mixed and the old bytes a
// cut leaves put back over the other's. Rare (a name given in another
// folder during a save, and a second writer by it within the same save),
// but silent and it loses data.
TEST_F(LockChainBreakTest, DISABLED_AWriterByANameGivenInAnotherFolderWaitsForTheHolderBeside) {
    struct Case {
        const char* what;
        bool moved;
        bool journalMade;
        // The new name's folder: another, or the file's own.
        bool sameFolder;
    };
    const Case cases[] = {
        {"a second name given once the lock was taken", false, false, false},
        {"a second name given once the journal was made beside", false, true, false},
        {"the file moved into another folder once the lock was taken", true, false, false},
        {"a second name given in the same folder once the lock was taken", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_ = folder_ + "/" + std::to_string(&c - cases) + ".qlb";
        MakeFile(0664);
        ASSERT_EQ(GiveWriters(6, 4), 0);
        const std::string beside = TFileLock::LockPathOf(file_);
        const std::string journalBeside = folder_ + "/" + TAsideCopy::kMark + TFileLock::KeyOf(file_);
        const pid_t holder = StopHolding(kOwner, [&] {
            static TFileLock lock;
            if (lock.Lock(file_, 0) != TFileLock::Outcome::Held || lock.Shared()) return false;
            if (!c.journalMade) return true;
            const int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
            const std::string next = "LIBRARY";
            const auto newBytes = [&next](std::int64_t at, char* bytes, std::size_t count) {
                std::memcpy(bytes, next.data() + at, count);
                return true;
            };
            static TAsideCopy journal;
            return fd >= 0 && journal.Make(fd, file_, lock, {{0, 7}}, 7, newBytes, nullptr) && !lock.Shared();
        });
        ASSERT_GT(holder, 0) << "the owner holds the lock beside the file's one name";
        holders_.push_back(holder);
        ASSERT_TRUE(ByteHeld(beside, 1));
        fs::create_directories(root_ + "other");
        ASSERT_EQ(::chmod((root_ + "other").c_str(), 0777), 0);
        const std::string second =
            c.sameFolder ? file_ + "~" : root_ + "other/" + fs::path(file_).filename().string();
        if (c.moved)
            ASSERT_EQ(::rename(file_.c_str(), second.c_str()), 0);
        else
            fs::create_hard_link(file_, second);
        first_ = TFileLock::LockPathOf(second);
        EXPECT_EQ(AsUser(kNamed, [&] { return LockOutcome(second, 0); }), 1)
            << "1001 by the new name while the owner holds (0: held beside the owner's write)";
        EndHolder(holder);
        holders_.clear();
        const std::string otherBeside = fs::path(second).parent_path().string() + "/." + fs::path(second).filename().string() +
                                        TFileLock::kMark;
        for (const std::string& name : {beside, journalBeside, otherBeside, second})
            ::unlink(name.c_str());
        TearDown();
        first_.clear();
    }
}

// The owner's write in place, under the lock beside the file's one name,
// follows a second name given in another folder (its journal goes to the
// shared place) and is cut after its first new bytes went in. Every other
// user reads the old file by either name: 1001, who may write (its read
// puts the old bytes back), and 65534, who may only read.
TEST_F(LockChainBreakTest, ACutWriteThatFollowedANewNameReadsOldForEveryUserByEitherName) {
    std::string old(200000, '\0');
    std::string next(200000, '\0');
    for (std::size_t i = 0; i < old.size(); ++i) {
        old[i] = char((i * 131 + i / 251 + 1) & 0xFF);
        next[i] = char((i * 131 + i / 251 + 2) & 0xFF);
    }
    fs::create_directories(root_ + "other");
    ASSERT_EQ(::chmod((root_ + "other").c_str(), 0777), 0);
    const std::string second = root_ + "other/" + fs::path(file_).filename().string();
    const auto readsOld = [&](const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 2;
        const std::unique_ptr<TFileOverlay> read = TAsideCopy::ReadSettled(fd, name);
        ::close(fd);
        std::string bytes(read ? std::size_t(read->Length()) : 0, '\0');
        if (!read || !read->ReadAll(0, bytes.data(), bytes.size())) return 3;
        return bytes == old ? 0 : 1;
    };
    struct Case {
        const char* what;
        uid_t reader;
        bool bySecond;
    };
    const Case cases[] = {
        {"1001 by the first name", kNamed, false},
        {"1001 by the second name", kNamed, true},
        {"65534 by the first name", kNobody, false},
        {"65534 by the second name", kNobody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool cut = false;
        for (int step = 1; step < 100 && !cut; ++step) {
            ::unlink(second.c_str());
            std::ofstream(file_, std::ios::binary | std::ios::trunc) << old;
            ASSERT_EQ(::chown(file_.c_str(), kOwner, kOwner), 0);
            ASSERT_EQ(::chmod(file_.c_str(), 0664), 0);
            ASSERT_EQ(GiveWriters(6, 4), 0);
            // What an earlier try left: its journal, wherever it lies.
            for (const std::string& place : {folder_ + "/", std::string(TFileLock::kSharedPlace)})
                ::unlink((place + TAsideCopy::kMark + TFileLock::KeyOf(file_)).c_str());
            const int status = AsUser(kOwner, [&] {
                TFileFaults faults(TFileFaults::Fault::Stop, step, [] { ::_exit(77); });
                TFileLock lock;
                if (lock.Lock(file_, 0) != TFileLock::Outcome::Held || lock.Shared()) return 2;
                if (::link(file_.c_str(), second.c_str()) != 0) return 3;
                const int file = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
                const auto bytes = [&](std::int64_t at, char* into, std::size_t count) {
                    std::memcpy(into, next.data() + at, count);
                    return true;
                };
                return file < 0 ? 4
                                : 10 + TReplacingFile::WriteInPlace(file, file_, lock, {{0, 200000}}, 200000, bytes,
                                                                    &faults);
            });
            ASSERT_TRUE(status == 10 || status == 77) << status << " (2 no lock beside, 3 no link, 10 + error)";
            std::ifstream in(file_, std::ios::binary);
            const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            cut = status == 77 && found != old && found != next;
        }
        ASSERT_TRUE(cut) << "no kill left the file cut";
        first_ = TFileLock::LockPathOf(file_);
        journal_ = std::string(TFileLock::kSharedPlace) + TAsideCopy::kMark + TFileLock::KeyOf(file_);
        EXPECT_TRUE(fs::exists(journal_)) << "the journal followed the new name";
        EXPECT_EQ(AsUser(c.reader, [&] { return readsOld(c.bySecond ? second : file_); }), 0)
            << "(1 the cut file read, 2 not opened, 3 not read)";
        TearDown();
        ::unlink(TFileLock::LockPathOf(file_).c_str());
    }
}

// The owner's copy holds the first name of the chain (its own, given the
// file's writers again as it took it) and writes. Meanwhile 1001's write is
// taken away (setfacl -m u:1001:r): the first name's list still lets 1001
// in, so 65534, which may write, no longer trusts it, and takes the second
// name, which it made earlier. Having made nothing in this call, it does
// not count the earlier name anyone else could have opened at all, though
// a writer holds it: it is had at once and writes beside the owner's live
// write, the file mixed, two journals by one key. Any change of a third
// user's rights during a save is enough, every time; no timing is needed.
TEST_F(LockChainBreakTest, DISABLED_AWriterLeftUntrustedByARightTakenMidSaveIsStillWaitedFor) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    ASSERT_EQ(GiveWriters(6, 6), 0);
    ASSERT_EQ(AsUser(kNobody, [&] { return LockOutcome(file_, 0); }), 0) << "65534 made the second name";
    ASSERT_TRUE(fs::exists(Name(1)));
    const pid_t owner = HoldingTheLock(kOwner);
    ASSERT_GT(owner, 0) << "the owner's save holds the first name";
    holders_.push_back(owner);
    ASSERT_TRUE(ByteHeld(Name(0), 1));
    ASSERT_EQ(GiveWriters(4, 6), 0) << "1001's write taken away mid-save";
    EXPECT_EQ(AsUser(kNobody, [&] { return LockOutcome(file_, 0); }), 1)
        << "65534 while the owner's save goes on (0: held beside it)";
}

// A user who may only read the file makes the first name of the lock's
// chain in the shared place (anyone may make names there) before the
// file's first save by a second name, and holds it (stopped). The owner's
// copy passes it by and makes the next name; having made it in this call,
// it counts the reader's name for its whole wait, lets go of its own each
// time it finds it held, and is refused after the full wait ("Item could
// not be saved!"), however long it waits: the save that makes the name is
// lost (the last save at exit too). The saves after it take the name made
// and are had at once. One save refused per file, every time.
TEST_F(LockChainBreakTest, DISABLED_AReadersEarlierNameRefusesNotTheSaveThatPassesItBy) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    const pid_t reader = StopHolding(kNobody, [&] {
        const int fd = ::open(Name(0).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0200);
        return fd >= 0 && SetByte(fd, F_WRLCK, 1);
    });
    ASSERT_GT(reader, 0) << "the reader made and holds the first name";
    holders_.push_back(reader);
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, TFileLock::kPatienceMs); }), 0)
        << "the owner's first save while the reader holds the first name (1 busy)";
    ASSERT_TRUE(fs::exists(Name(1))) << "the owner made the next name";
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, TFileLock::kPatienceMs); }), 0)
        << "the owner's next save (1 busy)";
}

// 65534, given write after the owner's lock was made, makes and holds the
// next name while it writes; its write is taken away meanwhile (setfacl -m
// u:65534:r) and its copy is kept off its core for longer than the bounded
// start of a wait (stopped, a slow sync). The owner's copy counts that name
// only for that start and is had while the write 65534 began while it could
// still goes on: two writes at once, the file mixed. Every write of a
// former writer that lasts past that start, every time.
TEST_F(LockChainBreakTest, DISABLED_AFormerWritersLongWriteIsLetEnd) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    ASSERT_EQ(GiveWriters(6, 6), 0);
    const pid_t holder = HoldingTheLock(kNobody);
    ASSERT_GT(holder, 0) << "65534 holds a name of its own";
    holders_.push_back(holder);
    ASSERT_TRUE(fs::exists(Name(1)));
    ASSERT_EQ(GiveWriters(6, 4), 0);
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, TFileLock::kPatienceMs); }), 1)
        << "the owner's save while 65534's write goes on (0: held beside it)";
}

// 1001 made the first name of the chain; 65534, given write after it, made
// the next (the first leaves it out, and only its maker gives it the
// file's writers again). Two owner's copies save over and over on the first
// name, each holding it until a single save of 65534 has looked at least
// once meanwhile (a write synced to a disk lasts that long). The single
// save lets go of its name each time it finds the first held and takes it
// again in turn: it still gets through between two of the owner's saves
// within its wait, rather than losing its turn for good to the stream of
// others ("Item could not be saved!"), and the owner's saves are had too.
TEST_F(LockChainBreakTest, ACopyThatLetsGoOfItsNameIsNotStarvedByBackToBackSaves) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kNamed, [&] { return LockOutcome(file_, 0); }), 0) << "1001 made the first name";
    ASSERT_EQ(GiveWriters(6, 6), 0);
    ASSERT_EQ(AsUser(kNobody, [&] { return LockOutcome(file_, 0); }), 0) << "65534 made the second name";
    ASSERT_TRUE(fs::exists(Name(1)));
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t single = StartAs(kNobody, [&] {
        char sign = 0;
        ::close(go[1]);
        if (::read(go[0], &sign, 1) != 1) return 20;
        return LockOutcome(file_, TFileLock::kPatienceMs);
    });
    ::close(go[0]);
    holders_.push_back(single);
    // 0 every save held, 1 one refused.
    const auto saves = [&] {
        int result = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            TFileLock lock;
            if (lock.Lock(file_, 5000) != TFileLock::Outcome::Held) {
                result = 1;
                continue;
            }
            const long from = PausesOf(single, ended);
            while (!ended && PausesOf(single, ended) < from + 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        return result;
    };
    const pid_t first = StartAs(kOwner, saves);
    holders_.push_back(first);
    const pid_t second = StartAs(kOwner, saves);
    holders_.push_back(second);
    ASSERT_TRUE(WaitFor([&] { return ByteHeld(Name(0), 1); })) << "the owner's saves begin";
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    const int got = ExitOf(single);
    const int firstGot = ExitOf(first);
    const int secondGot = ExitOf(second);
    holders_.clear();
    EXPECT_EQ(got, 0) << "65534's save between the owner's (1 busy)";
    EXPECT_EQ(firstGot, 0) << "the owner's first copy (1 a save refused)";
    EXPECT_EQ(secondGot, 0) << "the owner's second copy (1 a save refused)";
}

// The owner's copy holds the lock beside a one-name file (its list lets
// 1001 in) and writes; a second name is given meanwhile (a backup by hard
// links), so the lock of a copy that comes now lies in the shared place,
// and 1001's write is taken away (setfacl -m u:1001:r). 65534, which may
// write, makes and takes the shared place's lock, and counts only the
// names beside the file that it trusts: the owner's, which still lets 1001
// in, is not counted at all. 65534 is had at once and writes beside the
// owner's live write, the file mixed, two journals by one key. A name
// given and a third user's right taken during one save is enough, every
// time.
TEST_F(LockChainBreakTest, DISABLED_ANameGivenAndARightTakenMidSaveLetNoOneBesideTheHolder) {
    MakeFile(0664);
    ASSERT_EQ(GiveWriters(6, 4), 0);
    const std::string beside = TFileLock::LockPathOf(file_);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the lock beside";
    const pid_t owner = HoldingTheLock(kOwner);
    ASSERT_GT(owner, 0) << "the owner's save holds the lock beside";
    holders_.push_back(owner);
    SecondName();
    ASSERT_EQ(GiveWriters(4, 6), 0) << "1001's write taken away, 65534 given write, mid-save";
    EXPECT_EQ(AsUser(kNobody, [&] { return LockOutcome(file_, 0); }), 1)
        << "65534 while the owner's save goes on (0: held in the shared place beside it)";
    EXPECT_TRUE(ByteHeld(beside, 1)) << "the owner still holds the lock beside";
    ::unlink(beside.c_str());
}

// A user who may only read the file makes the name after the owner's lock
// by hand and holds it for good (stopped). The process's last save waits
// less than the start of a wait in which such a name counts: every last
// save of the file finds the lock held, for as long as the reader holds
// its name, and its values go no further than the backlog kept beside the
// file, which only a later save of some copy writes. Every time.
TEST_F(LockChainBreakTest, DISABLED_AReadersLaterNameHoldsOffNoLastSave) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 0) << "the owner made the first name";
    const pid_t reader = StopHolding(kNobody, [&] {
        const int fd = ::open(Name(1).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0200);
        return fd >= 0 && SetByte(fd, F_WRLCK, 1);
    });
    ASSERT_GT(reader, 0) << "the reader made and holds the second name";
    holders_.push_back(reader);
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, RegistryKey::kLastSavePatienceMs); }), 0)
        << "the last save while the reader holds its name (1 busy)";
}

// 1001 made the first name of the chain in the shared place, a file of its
// own there that it (and the system's cleaner of /var/tmp, which removes a
// file no one changed for weeks: a lock's times never change) may remove.
// The owner's copy holds it and writes; the name is removed meanwhile. A
// second owner's copy makes the name again, takes it and finds no other
// name held: it is had at once and writes beside the first, the file
// mixed, two journals by one key. Rare (a removal while a save holds the
// lock), every time it happens.
TEST_F(LockChainBreakTest, DISABLED_ALockFileRemovedUnderItsHolderLetsNoOneBeside) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    ASSERT_EQ(AsUser(kNamed, [&] { return LockOutcome(file_, 0); }), 0) << "1001 made the first name";
    const pid_t owner = HoldingTheLock(kOwner);
    ASSERT_GT(owner, 0) << "the owner's save holds the first name";
    holders_.push_back(owner);
    ASSERT_TRUE(ByteHeld(Name(0), 1));
    ASSERT_EQ(AsUser(kNamed, [&] { return ::unlink(Name(0).c_str()) == 0 ? 0 : 1; }), 0)
        << "1001 removed its name";
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 1)
        << "a second owner's copy while the first saves (0: held beside it)";
}

// 1001 made the first name of the chain, which the owner's copies use too,
// and holds it while it writes; its write is taken away meanwhile (setfacl
// -m u:1001:r). The owner's next copy passes that name by, makes the next
// and, having made it, counts the first for its wait (tried once, it finds
// it held). The owner's copy after it takes the name made and does not
// count the first at all: it is had at once and writes beside the write
// 1001 began while it could, the file mixed, two journals by one key. A
// right taken during a save and two saves of another writer meanwhile,
// every time.
TEST_F(LockChainBreakTest, DISABLED_AFormerWritersWriteOnAnEarlierNameIsLetEnd) {
    MakeFile(0664);
    SecondName();
    ASSERT_EQ(GiveWriters(6, 4), 0);
    const pid_t named = HoldingTheLock(kNamed);
    ASSERT_GT(named, 0) << "1001 made and holds the first name";
    holders_.push_back(named);
    ASSERT_EQ(GiveWriters(4, 4), 0) << "1001's write taken away mid-save";
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 1)
        << "the owner's copy that makes the next name (0: held beside 1001)";
    ASSERT_TRUE(fs::exists(Name(1)));
    EXPECT_EQ(AsUser(kOwner, [&] { return LockOutcome(file_, 0); }), 1)
        << "the owner's copy after it (0: held beside 1001)";
}

} // namespace
} // namespace lockchainbreak
