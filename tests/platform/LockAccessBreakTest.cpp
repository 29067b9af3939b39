// Who may open a file's lock, tried as other users would. The cases still
// disabled reproduce faults not mended yet (their comments say what they
// show); run them with --gtest_also_run_disabled_tests
// --gtest_filter='LockAccessBreak*'.
#include "platform/TAsideCopy.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TKeptOldBytes.h"
#include "platform/TReplacingFile.h"
#include "support/AccessList.h"
#include "support/CutSave.h"
#include "support/OtherUser.h"
#include "support/ScratchMount.h"
#include "support/SharedCopies.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <initializer_list>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// A named namespace: the batched build compiles this file with its
// neighbours, whose unnamed-namespace helpers share names with these.
namespace lockaccessbreak {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 1001;   // the file's owner (group 1001 of its own)
constexpr uid_t kOther = 1002;   // a user named in the file's access list
constexpr uid_t kNobody = 65534; // in group 65534 by the user database

using namespace testsupport::acl;
using testsupport::AccessEntry;
using testsupport::AsUser;
using testsupport::EndHolder;
using testsupport::LockAs;
using testsupport::MayOpenForWriting;
using testsupport::OtherUser;
using testsupport::SetAccessList;

// Each user in its own group alone; the owner in the file's group too.
const OtherUser kAsOwner{kOwner, kOwner, {}};
const OtherUser kAsOther{kOther, kOther, {}};
const OtherUser kAsNobody{kNobody, kNobody, {}};
const OtherUser kAsOwnerInTheGroup{kOwner, kOwner, {gid_t(kNobody)}};

// The owner may write, its group read, user 1002 what otherPerm says,
// others read (the mask lets write through).
std::vector<AccessEntry> OtherNamed(std::uint16_t otherPerm) {
    return {{kUserObj, 6, kNoId},
            {kUser, otherPerm, kOther},
            {kGroupObj, 4, kNoId},
            {kMask, 6, kNoId},
            {kOtherTag, 4, kNoId}};
}

// The same, and group 65534 may write.
std::vector<AccessEntry> OtherAndGroupNamed(std::uint16_t otherPerm) {
    return {{kUserObj, 6, kNoId}, {kUser, otherPerm, kOther}, {kGroupObj, 4, kNoId},
            {kGroup, 6, kNobody}, {kMask, 6, kNoId},          {kOtherTag, 4, kNoId}};
}

// The file's own group may only read, while group 1001 named beside it may
// write (so the mask, and the mode's group bits, say write).
std::vector<AccessEntry> OwningGroupReads() {
    return {{kUserObj, 6, kNoId},
            {kGroupObj, 4, kNoId},
            {kGroup, 6, kOwner},
            {kMask, 6, kNoId},
            {kOtherTag, 4, kNoId}};
}

class LockAccessBreakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "other users' cases need the superuser";
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString() + "/";
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        folder_ = root_ + "shared";
        fs::create_directories(folder_);
        // A folder every user may make names in but not take another's, as
        // a shared group folder is.
        ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
        file_ = folder_ + "/Shared.qlb";
    }
    void TearDown() override {
        for (const std::string& lock : sharedLocks_) {
            ::unlink(lock.c_str());
            ::unlink((lock + ".1").c_str());
        }
    }

    // Makes the file with the owner's bytes, owner and group.
    void MakeFile(uid_t owner, gid_t group, mode_t mode) {
        std::ofstream(file_) << "library";
        ASSERT_EQ(::chown(file_.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    }

    // The file gets a second name: its lock moves to the shared place.
    void SecondName() {
        fs::create_directories(root_ + "other");
        fs::create_hard_link(file_, root_ + "other/Second.qlb");
        sharedLocks_.push_back(TFileLock::LockPathOf(file_));
    }

    QTemporaryDir dir_;
    std::string root_;
    std::string folder_;
    std::string file_;
    std::vector<std::string> sharedLocks_;
};

// A file's access list lets user 1002 write it; the owner's save makes the
// lock, which lets 1002 in. Then 1002's write is taken away (setfacl -m
// u:1002:r). The owner's next lock used to be refused for good ("File
// exists"): the lock's list still named 1002 with write, so it was not
// trusted. A writer who may change the folder now puts a lock of its own
// in its place.
TEST_F(LockAccessBreakTest, AWriteTakenAwayLeavesTheOwnerLocking) {
    MakeFile(kOwner, kOwner, 0664);
    ASSERT_EQ(SetAccessList(file_, OtherNamed(6)), 0);
    ASSERT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's first lock";
    ASSERT_EQ(LockAs(kAsOther, file_), 0) << "user 1002 may write the file";

    ASSERT_EQ(SetAccessList(file_, OtherNamed(4)), 0);
    ASSERT_FALSE(MayOpenForWriting(kAsOther, file_)) << "1002 may only read the file now";
    EXPECT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's lock (10 + error: refused)";
    EXPECT_NE(LockAs(kAsOther, file_), 0) << "1002, a reader now, took the lock";
}

// The reverse: user 1002 is given write on a file whose lock the owner
// made before (setfacl -m u:1002:rw; the mask, and so the mode, stay).
// The lock used to be given its file's list again only when the file's
// mode or group changed, so 1002 could never open it ("Permission
// denied"). Its maker now gives it the file's writers whenever they
// differ from the lock's.
TEST_F(LockAccessBreakTest, AWriteGivenLetsTheNewWriterLock) {
    MakeFile(kOwner, kOwner, 0664);
    // Group 65534 may write (so the mask does), 1002 only read.
    ASSERT_EQ(SetAccessList(file_, OtherAndGroupNamed(4)), 0);
    ASSERT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's first lock";
    ASSERT_NE(LockAs(kAsOther, file_), 0) << "1002, a reader, took the lock";

    ASSERT_EQ(SetAccessList(file_, OtherAndGroupNamed(6)), 0);
    ASSERT_TRUE(MayOpenForWriting(kAsOther, file_)) << "1002 may write the file now";
    ASSERT_EQ(LockAs(kAsOwner, file_), 0) << "the owner saves once more";
    EXPECT_EQ(LockAs(kAsOther, file_), 0) << "1002's lock (10 + error: refused)";
}

// A user the file's access list lets write (a named user, not the owner,
// not in its group) makes its lock: "only a writer makes the lock" is the
// system's word, not the mode bits', which name neither.
TEST_F(LockAccessBreakTest, AWriterByTheAccessListMakesTheLock) {
    MakeFile(kOwner, kOwner, 0664);
    ASSERT_EQ(SetAccessList(file_, OtherNamed(6)), 0);
    ASSERT_TRUE(MayOpenForWriting(kAsOther, file_));
    EXPECT_EQ(LockAs(kAsOther, file_), 0) << "1002's lock (10 + error: refused)";
}

// The same rule the other way: a member of the file's group whose group
// entry may only read, while a named group may write (so the mask, and the
// mode's group bits, say write), is no writer. With no lock made yet (here:
// a file with two names, whose lock lies in the shared place, where anyone
// may make names) that reader neither makes the lock nor holds it.
TEST_F(LockAccessBreakTest, AReaderOfTheOwningGroupCannotTakeTheLock) {
    MakeFile(kOwner, kNobody, 0664);
    ASSERT_EQ(SetAccessList(file_, OwningGroupReads()), 0);
    SecondName();
    ASSERT_FALSE(MayOpenForWriting(kAsNobody, file_)) << "user 65534 may only read the file";
    EXPECT_NE(LockAs(kAsNobody, file_), 0) << "the reader took the lock";
    struct stat lock {};
    if (::lstat(TFileLock::LockPathOf(file_).c_str(), &lock) == 0) {
        EXPECT_NE(lock.st_uid, kNobody) << "the reader made and owns the lock";
    }
}

// That reader makes the lock's name in the shared place by hand, one every
// user may open to write. Judged by the mode bits (whose group bits are
// the mask) its maker would be a writer and the lock trusted: the reader
// could hold off every save of the owner's. By the file's list it is no
// writer's: the owner passes it by for a lock of its own, and the reader
// holding its name holds off none of the owner's locks after.
TEST_F(LockAccessBreakTest, AReaderOfTheOwningGroupMakesNoLockForTheOwner) {
    MakeFile(kOwner, kNobody, 0664);
    ASSERT_EQ(SetAccessList(file_, OwningGroupReads()), 0);
    SecondName();
    const std::string name = TFileLock::LockPathOf(file_);
    ASSERT_EQ(AsUser(kAsNobody,
                     [&] {
                         const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0200);
                         return fd >= 0 && ::fchmod(fd, 0222) == 0 ? 0 : 1;
                     }),
              0)
        << "user 65534 made the name";
    EXPECT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's lock (10 + error: refused)";

    // The reader holds a lock on its name, as a copy of the program would
    // hold the file's lock, and stops.
    const pid_t reader = testsupport::StopHolding(kAsNobody, [&] {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &range) == 0;
    });
    ASSERT_GT(reader, 0) << "the reader locked its name";
    EXPECT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's lock beside the reader's hold (1: busy)";
    EndHolder(reader);
    struct stat made {};
    ASSERT_EQ(::lstat(name.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kNobody) << "the reader's name was taken over";
}

// A member of the file's group saves first and makes the lock (owned by
// that member) in the shared place. Then the group's write is taken away
// (chmod g-w). The lock's owner may no longer write the file, and no one
// else may remove it there: the owner's every lock used to be refused for
// good ("File exists"). The owner now passes it by for a lock of its own.
TEST_F(LockAccessBreakTest, AGroupsWriteTakenAwayLeavesTheOwnerLocking) {
    MakeFile(kOwner, kNobody, 0664);
    SecondName();
    ASSERT_EQ(LockAs(kAsNobody, file_), 0) << "the group writer's lock";
    ASSERT_EQ(LockAs(kAsOwner, file_), 0) << "the owner meets it";
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    EXPECT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's lock (10 + error: refused)";
    EXPECT_NE(LockAs(kAsNobody, file_), 0) << "the group, readers now, took the lock";
}

// Every writer of the file meets the others at one lock, whoever made it:
// the owner, a user the file's access list names (1002), a member of a
// group it names (65534). While the maker holds it, every other writer's
// lock is busy, and no writer passes it by for a name of its own.
TEST_F(LockAccessBreakTest, EveryWriterMeetsTheLockWhoeverMadeIt) {
    for (const OtherUser& maker : {kAsOwner, kAsOther, kAsNobody}) {
        SCOPED_TRACE("made by user " + std::to_string(maker.uid));
        ::unlink(file_.c_str());
        MakeFile(kOwner, kOwner, 0664);
        ASSERT_EQ(SetAccessList(file_, OtherAndGroupNamed(6)), 0);
        const std::string lock = TFileLock::LockPathOf(file_);
        ::unlink(lock.c_str());
        const pid_t holder = testsupport::HoldTheLockAs(maker, file_, 0);
        ASSERT_GT(holder, 0) << "the maker's lock";
        struct stat made {};
        ASSERT_EQ(::lstat(lock.c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, maker.uid);
        for (const OtherUser& other : {kAsOwner, kAsOther, kAsNobody})
            if (other.uid != maker.uid) {
                EXPECT_EQ(LockAs(other, file_), 1) << "user " << other.uid << " (0: held beside)";
            }
        EndHolder(holder);
        for (const OtherUser& other : {kAsOwner, kAsOther, kAsNobody})
            EXPECT_EQ(LockAs(other, file_), 0) << "user " << other.uid;
        EXPECT_FALSE(fs::exists(lock + ".1")) << "a writer passed the maker's lock by";
        ::unlink((lock + ".1").c_str());
    }
}

// Two writers that take two names of the lock's chain: the owner's copy
// holds the lock it made, then 1002 is given write (setfacl -m u:1002:rw).
// Until the owner's next lock gives its lock the file's writers again,
// 1002 cannot open it and makes the next name. Neither ever holds beside
// the other: each waits for the other's hold.
TEST_F(LockAccessBreakTest, WritersOnTwoNamesNeverHoldAtOnce) {
    MakeFile(kOwner, kOwner, 0664);
    ASSERT_EQ(SetAccessList(file_, OtherAndGroupNamed(4)), 0);
    pid_t holder = testsupport::HoldTheLockAs(kAsOwner, file_, 0);
    ASSERT_GT(holder, 0) << "the owner's lock, 1002 left out";
    ASSERT_EQ(SetAccessList(file_, OtherAndGroupNamed(6)), 0);
    EXPECT_EQ(LockAs(kAsOther, file_), 1) << "1002 while the owner holds (0: held beside)";
    EndHolder(holder);
    const std::string first = TFileLock::LockPathOf(file_);
    ASSERT_TRUE(fs::exists(first + ".1")) << "1002 made a name of its own";

    holder = testsupport::HoldTheLockAs(kAsOther, file_, 0);
    ASSERT_GT(holder, 0) << "1002's lock";
    EXPECT_EQ(LockAs(kAsOwner, file_), 1) << "the owner while 1002 holds (0: held beside)";
    EXPECT_EQ(LockAs(kAsNobody, file_), 1) << "the group while 1002 holds (0: held beside)";
    EndHolder(holder);
    // The owner's lock gave the first name the file's writers again:
    // 1002 comes back to it.
    holder = testsupport::HoldTheLockAs(kAsOther, file_, 0);
    ASSERT_GT(holder, 0);
    const int fd = ::open(first.c_str(), O_WRONLY | O_CLOEXEC);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 1;
    range.l_len = 1;
    EXPECT_TRUE(fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK)
        << "1002 holds the first name";
    if (fd >= 0) ::close(fd);
    EndHolder(holder);
}

// A folder whose default list lets user 1002 write what is made in it. A
// settings save takes the lock before its file is there: the lock gets the
// list the file will get from the folder (reads taken out), so 1002, who
// may write the file made, reaches its lock.
TEST_F(LockAccessBreakTest, ALockMadeBeforeItsFileLetsTheFoldersWritersIn) {
    const std::string folder = root_ + "group";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    ASSERT_EQ(SetAccessList(folder,
                            {{kUserObj, 7, kNoId},
                             {kUser, 7, kOther},
                             {kGroupObj, 5, kNoId},
                             {kMask, 7, kNoId},
                             {kOtherTag, 5, kNoId}},
                            kDefault),
              0);
    const std::string file = folder + "/QuoScr.qfg";
    ASSERT_EQ(AsUser(kAsOwner,
                     [&] {
                         TFileLock lock;
                         if (lock.Lock(file, 0) != TFileLock::Outcome::Held) return 1;
                         const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                         return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0 ? 0 : 2;
                     }),
              0)
        << "the owner's first save";
    ASSERT_TRUE(MayOpenForWriting(kAsOther, file)) << "1002 may write the file made";
    ASSERT_EQ(LockAs(kAsOwner, file), 0) << "the owner saves once more";
    EXPECT_EQ(LockAs(kAsOther, file), 0) << "1002's lock (10 + error: refused)";
}

// A file system that keeps no access lists (ramfs here; a FAT stick, some
// network shares): a group member's save makes the lock, and the entry
// meant to let the file's owner in cannot be given. The lock has the
// file's group and write bits, so the file's owner, a member of the
// group as in a group's shared folder, and every other member reach it.
TEST_F(LockAccessBreakTest, WithoutAccessListsTheOwnerMeetsAGroupWritersLock) {
    const std::string plain = root_ + "plain";
    fs::create_directories(plain);
    if (::mount("ramfs", plain.c_str(), "ramfs", 0, "mode=1777") != 0)
        GTEST_SKIP() << "no ramfs mount here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{plain};
    const std::string file = plain + "/Shared.qlb";
    std::ofstream(file) << "library";
    ASSERT_EQ(::chown(file.c_str(), kOwner, kNobody), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    ASSERT_EQ(LockAs(kAsNobody, file), 0) << "the group writer's lock";
    EXPECT_EQ(LockAs(kAsOwnerInTheGroup, file), 0) << "the owner's lock (10 + error: refused)";
}

// A file with two names has its lock in the shared place under a name
// anyone may compute (device, inode, birth time: a stat of the file). A
// user who may not even read the file makes that name first. Nothing of
// that user's is ever used as the lock, nor taken over (only its maker or
// the superuser may remove it from the sticky shared place): the owner
// passes it by for the next name of the lock.
TEST_F(LockAccessBreakTest, AnotherUsersNameInTheSharedPlaceIsPassedBy) {
    MakeFile(kOwner, kOwner, 0600);
    SecondName();
    ASSERT_EQ(AsUser(kAsNobody,
                     [&] {
                         const int fd = ::open(TFileLock::LockPathOf(file_).c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                         return fd >= 0 ? 0 : 1;
                     }),
              0)
        << "user 65534 made the name";
    EXPECT_EQ(LockAs(kAsOwner, file_), 0) << "the owner's lock (1 busy, 10 + error: refused)";
    struct stat made {};
    ASSERT_EQ(::lstat(TFileLock::LockPathOf(file_).c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kNobody) << "the other user's name was taken over";
    ASSERT_EQ(::lstat((TFileLock::LockPathOf(file_) + ".1").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kOwner) << "the owner's lock";
    EXPECT_EQ(LockAs(kAsNobody, file_), 10 + EACCES) << "the other user, no writer, took the lock";
}

// A lock taken before its file is there (a first settings save) gets the
// group a new file gets (the folder's only where it is setgid, else its
// maker's) and the group write bits a new file would get (umask 002:
// 0664). A member of the folder's group, who may only read the file made,
// can neither open the lock nor hold it.
TEST_F(LockAccessBreakTest, ALockMadeBeforeItsFileGivesTheFoldersGroupNothing) {
    const std::string folder = root_ + "common";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string file = folder + "/QuoScr.qfg";
    ASSERT_EQ(AsUser(kAsOwnerInTheGroup,
                     [&] {
                         ::umask(002);
                         TFileLock lock;
                         if (lock.Lock(file, 0) != TFileLock::Outcome::Held) return 1;
                         const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
                         return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0 ? 0 : 2;
                     }),
              0)
        << "the owner's first save";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    ASSERT_EQ(info.st_gid, gid_t(kOwner)) << "the file has its maker's group";
    ASSERT_FALSE(MayOpenForWriting(kAsNobody, file)) << "user 65534 may only read the file";
    EXPECT_FALSE(MayOpenForWriting(kAsNobody, TFileLock::LockPathOf(file))) << "the reader opened the lock";
    EXPECT_NE(LockAs(kAsNobody, file), 0) << "the reader took the lock";
}

void PutAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saves bytes over the file at path as a copy of the program does: 0 when
// saved, 1 when the bytes did not go in, 10 + error when the save was
// refused.
int Save(const std::string& path, const std::string& bytes) {
    TReplacingFile file;
    if (!file.Create(path) ||
        ::pwrite(file.Descriptor(), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        return 1;
    return file.Commit() ? 0 : 10 + file.Error();
}

// A save in place of a file whose access list lets user 1002 write it is
// cut (killed) after its new bytes went in: its journal, with the file's
// list, waits for the put-back. Then 1002's write is taken away (setfacl
// -m u:1002:r) before anyone reads the file. The journal's list (and the
// lock's, in the shared place) still lets 1002 in. Distrusting it left the
// cut file read as it is and every later save in place refused ("File
// exists"), though 1002 could write the file itself as well as the journal
// while it had the right. The owner's read gives its own journal and lock
// the file's list again: the old bytes go back, and the next save is made.
TEST_F(LockAccessBreakTest, AWriteTakenAwayAfterACutSaveLeavesItsOldBytesToGoBack) {
    const std::string old(600, 'O');
    const std::string next(600, 'C');
    const std::string journal = testsupport::CutSaveLeavingItsJournal(
        kAsOwner, file_, next,
        [&] {
            ::unlink((root_ + "other/Second.qlb").c_str());
            ::unlink(file_.c_str());
            std::ofstream(file_) << old;
            ASSERT_EQ(::chown(file_.c_str(), kOwner, kOwner), 0);
            ASSERT_EQ(SetAccessList(file_, OtherNamed(6)), 0);
            // Two names: the save is made in place.
            SecondName();
        },
        [&] { return testsupport::SharedCopyOf(file_); });
    ASSERT_FALSE(journal.empty()) << "no cut save left its new bytes and its journal";
    sharedLocks_.push_back(journal);
    ASSERT_EQ(SetAccessList(file_, OtherNamed(4)), 0);
    EXPECT_EQ(AsUser(kAsOwner, [&] { return TAsideCopy::Restore(file_) ? 0 : 1; }), 0);
    EXPECT_EQ(ReadAll(file_).substr(0, 4), "OOOO") << "the file after its owner's read";
    EXPECT_EQ(AsUser(kAsOwner, [&] { return Save(file_, next); }), 0)
        << "the owner's next save (10 + error: refused)";
    EXPECT_FALSE(MayOpenForWriting(kAsOther, TFileLock::LockPathOf(file_)))
        << "1002, a reader now, opened the lock";
}

// An access list of more than 511 entries (over 4,096 bytes: tmpfs and
// XFS keep such lists) is read whole. Read as none, the lock would get
// the file's mode bits, whose group bits are the list's mask, not its
// owning group's entry: a member of the file's group who may only read it
// (group entry r, a named group's rw making the mask rw) would open it.
TEST_F(LockAccessBreakTest, ALongAccessListKeepsItsReadersOutOfTheLock) {
    testsupport::ScratchMount mount;
    ASSERT_TRUE(mount.Mount(root_ + "mounted", 1 << 20));
    ASSERT_EQ(::chmod((root_ + "mounted").c_str(), 01777), 0);
    const std::string file = root_ + "mounted/Shared.qlb";
    std::ofstream(file) << "library";
    ASSERT_EQ(::chown(file.c_str(), kOwner, kNobody), 0);
    std::vector<AccessEntry> entries = {{kUserObj, 6, kNoId}};
    for (std::uint32_t id = 2000; id < 2600; ++id)
        entries.push_back({kUser, 4, id});
    entries.push_back({kGroupObj, 4, kNoId});
    entries.push_back({kGroup, 6, kOwner});
    entries.push_back({kMask, 6, kNoId});
    entries.push_back({kOtherTag, 4, kNoId});
    ASSERT_EQ(SetAccessList(file, entries), 0) << std::strerror(errno);
    ASSERT_FALSE(MayOpenForWriting(kAsNobody, file)) << "user 65534 may only read the file";
    // The owner is in the file's group too.
    ASSERT_EQ(LockAs(kAsOwnerInTheGroup, file), 0) << "the owner's save made the lock";
    EXPECT_FALSE(MayOpenForWriting(kAsNobody, TFileLock::LockPathOf(file))) << "the reader opened the lock";
}

// A file with two names, the owner's, that its group may write: the
// owner's save in place is cut, and the file is changed since (another
// program's edit), so the old bytes cannot go back and are kept beside
// the file. The journal lies in the shared place, which is sticky: a group
// member's read cannot remove the owner's journal and empties it instead.
// That member's next save writes its own journal into the emptied one,
// which only its owner may give the file's group and list: trying to
// refused the save ("Operation not permitted"), and every later one, until
// the owner's own copy wrote the file.
TEST_F(LockAccessBreakTest, AGroupWriterKeepsTheOwnersOldBytesFromTheSharedPlace) {
    const std::string old(8192, 'O');
    const std::string next(8192, 'C');
    const std::string journal = testsupport::CutSaveLeavingItsJournal(
        kAsOwnerInTheGroup, file_, next,
        [&] {
            ::unlink((root_ + "other/Second.qlb").c_str());
            ::unlink(file_.c_str());
            MakeFile(kOwner, kNobody, 0664);
            PutAll(file_, old);
            SecondName();
        },
        [&] { return testsupport::SharedCopyOf(file_); });
    ASSERT_FALSE(journal.empty()) << "no cut save left its new bytes and its journal";
    sharedLocks_.push_back(journal);
    // Another program's edit since.
    {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, "EDIT", 4, 100), 4);
        ::close(fd);
    }
    // The group member reads the file, then saves it.
    EXPECT_EQ(AsUser(kAsNobody,
                     [&] {
                         TAsideCopy::Restore(file_);
                         return Save(file_, next);
                     }),
              0)
        << "the group member's save (10 + error: refused)";
    EXPECT_TRUE(fs::exists(file_ + TKeptOldBytes::kSuffix)) << "the old bytes were not kept beside the file";
    ::unlink((file_ + TKeptOldBytes::kSuffix).c_str());
}

} // namespace
} // namespace lockaccessbreak
