// Writers that should meet at one lock and do not, tried as other users
// would: a lock or journal inheriting its folder's default access list, and
// one left in the shared place by a file long gone.
#include "platform/TAsideCopy.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TReplacingFile.h"
#include "support/AccessList.h"
#include "support/CutSave.h"
#include "support/OtherUser.h"
#include "support/SharedCopies.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <sys/xattr.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kUserA = 1001;
constexpr uid_t kUserC = 1002;

namespace acl = testsupport::acl;
using testsupport::AsUser;
using testsupport::OtherUser;

// Each user in its own group alone, and user 1002 in user 1001's group
// too: a writer of its files by the group.
const OtherUser kAsNobody{kNobody, kNobody, {}};
const OtherUser kAsUserA{kUserA, kUserA, {}};
const OtherUser kAsGroupWriter{kUserC, kUserC, {gid_t(kUserA)}};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(int fd, const std::string& bytes) {
    return ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) &&
           ::ftruncate(fd, off_t(bytes.size())) == 0;
}

class WritersLockBreakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString() + "/";
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        folder_ = root_ + "shared";
        fs::create_directories(folder_);
        file_ = folder_ + "/Shared.qfg";
    }
    void TearDown() override {
        for (const pid_t child : stopped_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        testsupport::RemoveSharedCopiesUnder(root_);
        // A lock in the shared place of a one-name file.
        const std::string key = TFileLock::KeyOf(file_);
        if (!key.empty()) ::unlink((std::string(TFileLock::kSharedPlace) + TFileLock::kMark + "-" + key).c_str());
    }

    QTemporaryDir dir_;
    std::string root_;
    std::string folder_;
    std::string file_;
    std::vector<pid_t> stopped_;
};

// A lock in the shared place is kept for good, and the inode number is
// given again once its file is gone. A user's file with two names that gets
// the number of another user's deleted file is still written in place: the
// lock left there (which the user cannot remove) is not its lock.
TEST_F(WritersLockBreakTest, ALockLeftByADeletedFileRefusesNoLaterFileOfItsInode) {
    const std::string theirs = root_ + "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(folder_.c_str(), kUserA, kUserA), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
    std::string left;
    ASSERT_EQ(AsUser(kAsNobody,
                     [&] {
                         const std::string file = theirs + "/gone.qfg";
                         std::ofstream(file) << "x";
                         fs::create_hard_link(file, theirs + "/gone2.qfg");
                         TFileLock lock;
                         if (lock.Lock(file, 0) != TFileLock::Outcome::Held) return 1;
                         lock.Release();
                         ::unlink((theirs + "/gone2.qfg").c_str());
                         ::unlink(file.c_str());
                         return 0;
                     }),
              0);
    // The locks user 65534 left in the shared place, by device and inode.
    std::map<std::string, std::string> leftFor;
    const std::string prefix = std::string(TFileLock::kMark) + "-";
    for (const auto& entry : fs::directory_iterator(TFileLock::kSharedPlace)) {
        const std::string name = entry.path().filename().string();
        struct stat lock {};
        if (name.rfind(prefix, 0) != 0 || ::lstat(entry.path().c_str(), &lock) != 0 || lock.st_uid != kNobody)
            continue;
        const std::string key = name.substr(prefix.size());
        const std::size_t second = key.find('-', key.find('-') + 1);
        leftFor[key.substr(0, second)] = entry.path().string();
    }
    // The user's files, until one has a number a lock is left for.
    std::string reused;
    for (int i = 0; i < 2000 && reused.empty() && !leftFor.empty(); ++i) {
        const std::string file = folder_ + "/f" + std::to_string(i) + ".qfg";
        std::ofstream(file) << "old";
        struct stat info {};
        ::stat(file.c_str(), &info);
        char key[40];
        std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino));
        if (leftFor.count(key) != 0) {
            reused = file;
            left = leftFor[key];
        }
    }
    if (reused.empty()) {
        // A file system busy with other files (a loaded machine) may hand
        // the freed number to one of theirs: nothing here to try.
        for (const auto& [key, path] : leftFor)
            ::unlink(path.c_str());
        GTEST_SKIP() << "no inode number given again to this folder's files";
    }
    fs::create_hard_link(reused, reused + ".second");
    ASSERT_EQ(::chown(reused.c_str(), kUserA, kUserA), 0);
    EXPECT_EQ(AsUser(kAsUserA,
                     [&] {
                         TReplacingFile file;
                         if (!file.Create(reused) || !WriteAll(file.Descriptor(), "new")) return 2;
                         return file.Commit() ? 0 : 100 + file.Error();
                     }),
              0)
        << "the owner's save (100 + error: refused) of " << reused << " beside " << left;
    ::unlink(left.c_str());
}

// Gives folder a default access list (the kernel's own layout) that lets
// user 65534 read and write what is made in it; groupPerm is the group's.
int GiveDefaultList(const std::string& folder, std::uint16_t groupPerm) {
    return testsupport::SetAccessList(folder,
                                      {{acl::kUserObj, 7, acl::kNoId},
                                       {acl::kUser, 6, kNobody},
                                       {acl::kGroupObj, groupPerm, acl::kNoId},
                                       {acl::kMask, 7, acl::kNoId},
                                       {acl::kOtherTag, 5, acl::kNoId}},
                                      acl::kDefault);
}

// A folder whose default access list lets another user in (read and
// write), and a file in it that keeps that user to reading (its own list
// taken off, mode 0664, the user in neither its owner nor its group). The
// lock made beside the file is given the file's list, not the folder's: the
// reader can neither open it nor hold off a writer.
TEST_F(WritersLockBreakTest, AFoldersDefaultListGivesNoReaderTheLock) {
    ASSERT_EQ(GiveDefaultList(folder_, 5), 0);
    std::ofstream(file_) << "old";
    ::removexattr(file_.c_str(), acl::kAccess);
    ASSERT_EQ(::chown(file_.c_str(), kUserA, kUserA), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0664), 0);
    ASSERT_EQ(AsUser(kAsNobody, [&] { return ::open(file_.c_str(), O_WRONLY) < 0 ? 0 : 1; }), 0)
        << "user 65534 may only read the file";
    {
        TFileLock lock;
        ASSERT_EQ(lock.Lock(file_, 0), TFileLock::Outcome::Held) << "a writer's save made the lock";
    }
    EXPECT_EQ(AsUser(kAsNobody,
                     [&] {
                         const int fd = ::open(TFileLock::LockPathOf(file_).c_str(), O_WRONLY);
                         return fd < 0 ? 0 : 1;
                     }),
              0)
        << "the reader opened the lock " << TFileLock::LockPathOf(file_);
    const pid_t holder = testsupport::HoldTheLockAs(kAsNobody, file_);
    if (holder > 0) stopped_.push_back(holder);
    EXPECT_LT(holder, 0) << "the reader holds the lock";
    TFileLock lock;
    EXPECT_EQ(lock.Lock(file_, 100), TFileLock::Outcome::Held);
}

std::uint64_t Fnv(const char* bytes, std::size_t count) {
    std::uint64_t sum = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i)
        sum = (sum ^ std::uint8_t(bytes[i])) * 0x100000001b3ull;
    return sum;
}

// The same folder's default list, and a group writer's save in place cut
// after its new bytes were in (killed before its journal went): the
// journal, made beside the file, is given the file's list, not the
// folder's, so the reader cannot rewrite the old bytes it holds (the sums
// are no secret), and the next read by a writer puts back the old file.
TEST_F(WritersLockBreakTest, AJournalInheritingTheFoldersListTakesNoReadersBytes) {
    ASSERT_EQ(::chown(folder_.c_str(), 0, kUserA), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 02775), 0);
    ASSERT_EQ(GiveDefaultList(folder_, 7), 0);
    const std::string old(600, 'O');
    const std::string next(600, 'C');
    const std::string journal = testsupport::CutSaveLeavingItsJournal(
        kAsGroupWriter, file_, next,
        [&] {
            ::unlink(file_.c_str());
            std::ofstream(file_) << old;
            ::removexattr(file_.c_str(), acl::kAccess);
            ASSERT_EQ(::chown(file_.c_str(), kUserA, kUserA), 0);
            ASSERT_EQ(::chmod(file_.c_str(), 0664), 0);
        },
        [&] { return folder_ + "/" + std::string(TAsideCopy::kMark) + TFileLock::KeyOf(file_); });
    ASSERT_FALSE(journal.empty()) << "no cut write left its new bytes and its journal";
    ASSERT_EQ(AsUser(kAsNobody, [&] { return ::open(file_.c_str(), O_WRONLY) < 0 ? 0 : 1; }), 0)
        << "user 65534 may only read the file";
    EXPECT_EQ(AsUser(kAsNobody,
                     [&] {
                         const int fd = ::open(journal.c_str(), O_RDWR);
                         if (fd < 0) return 0;
                         std::string copy(std::size_t(::lseek(fd, 0, SEEK_END)), '\0');
                         if (::pread(fd, copy.data(), copy.size(), 0) != ssize_t(copy.size())) return 2;
                         const std::size_t trailer = copy.size() - 96;
                         std::uint64_t count = 0;
                         std::memcpy(&count, copy.data() + trailer + 56, 8);
                         std::memcpy(copy.data() + count * 16, "EVIL", 4);
                         const std::uint64_t body = Fnv(copy.data(), trailer);
                         std::memcpy(copy.data() + trailer + 72, &body, 8);
                         const std::uint64_t sum = Fnv(copy.data() + trailer, 88);
                         std::memcpy(copy.data() + trailer + 88, &sum, 8);
                         return ::pwrite(fd, copy.data(), copy.size(), 0) == ssize_t(copy.size()) ? 1 : 2;
                     }),
              0)
        << "the reader wrote the journal " << journal;
    // The group writer reads the file next (its put-back).
    AsUser(kAsGroupWriter, [&] { return TAsideCopy::Restore(file_) ? 0 : 1; });
    EXPECT_EQ(ReadAll(file_).substr(0, 4), "OOOO") << "the file after a writer's read";
}

} // namespace
