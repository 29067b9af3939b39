#include "platform/TAsideCopy.h"

#include "platform/LeBytes.h"
#include "platform/ShellFolders.h"
#include "platform/TFileBytes.h"
#include "platform/TFileFaults.h"
#include "platform/TLinkRule.h"
#include "platform/TPathLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace {

// The trailer behind the old bytes, little-endian.
constexpr char kTrailerMark[] = "QssAside";
constexpr std::size_t kMarkAt = 0;
constexpr std::size_t kDeviceAt = 8;
constexpr std::size_t kInodeAt = 16;
constexpr std::size_t kBornSecondsAt = 24;
constexpr std::size_t kBornNanosecondsAt = 32;
constexpr std::size_t kLengthAt = 40;
constexpr std::size_t kBytesSumAt = 48;
constexpr std::size_t kTrailerSumAt = 56;
constexpr std::size_t kTrailerSize = 64;

// FNV-1a, 64 bits: enough to tell a copy whose bytes did not all reach the
// disk (a power cut while it was synced), which is all it is asked.
constexpr std::uint64_t kSumStart = 0xcbf29ce484222325ull;
std::uint64_t Summed(std::uint64_t sum, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        sum = (sum ^ std::uint8_t(bytes[i])) * 0x100000001b3ull;
    return sum;
}

void Put64(std::uint8_t* block, std::size_t at, std::uint64_t value) {
    LePut32(block, at, std::int64_t(value & 0xFFFFFFFFu));
    LePut32(block, at + 4, std::int64_t(value >> 32));
}

std::uint64_t Get64(const std::uint8_t* block, std::size_t at) {
    return std::uint64_t(LeGetU32(block, at)) | std::uint64_t(LeGetU32(block, at + 4)) << 32;
}

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

bool NameLeadsTo(const std::string& name, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// True once the copy is locked here. Where the file system keeps no locks a
// live write cannot be told from a dead one: the copy is taken all the
// same, as its file could not be written in place again while it stays.
bool NoOneHolds(int copy) {
    const int error = TPathLock::Lock(copy, 0);
    return error == 0 || TPathLock::Unavailable(error);
}

} // namespace

TAsideCopy::~TAsideCopy() {
    if (fd_ >= 0) ::close(fd_);
}

bool TAsideCopy::IdentityOf(int fd, const char* path, Identity& identity) {
    struct statx info {};
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_UID | STATX_NLINK | STATX_BTIME;
    const int result = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, mask, &info)
                               : ::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, mask, &info);
    if (result != 0) return false;
    if (!S_ISREG(info.stx_mode)) {
        errno = EINVAL;
        return false;
    }
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    // Where the file system keeps no birth time the device and inode alone
    // name the file.
    if (info.stx_mask & STATX_BTIME) {
        identity.bornSeconds = info.stx_btime.tv_sec;
        identity.bornNanoseconds = info.stx_btime.tv_nsec;
    }
    identity.owner = info.stx_uid;
    identity.links = info.stx_nlink;
    return true;
}

std::string TAsideCopy::NameOf(const Identity& identity) {
    return kMark + Hex(identity.device) + "-" + Hex(identity.inode);
}

std::string TAsideCopy::UserPlace() {
    const std::string data = ShellFolders::AppData();
    return data.empty() ? std::string() : data + "/" + ShellFolders::kProgramFolder + "/";
}

bool TAsideCopy::Make(int file, const std::string& path, TFileFaults* faults) {
    error_ = 0;
    Identity identity;
    struct stat info {};
    if (!IdentityOf(file, nullptr, identity) || ::fstat(file, &info) != 0) {
        error_ = errno;
        return false;
    }
    const std::string beside = TLinkRule::FolderOf(path).empty() ? "./" : TLinkRule::FolderOf(path);
    const std::string user = UserPlace();
    const std::string first = identity.links > 1 && !user.empty() ? user : beside;
    const std::string second = first == beside ? user : beside;
    if (MakeAt(first, file, identity, info.st_size, faults)) return true;
    // The second place's reason is told only where the first refused the
    // copy outright (its folder is not this user's to write).
    const int firstError = error_;
    const bool refused = firstError == EACCES || firstError == EPERM || firstError == EROFS;
    if (!second.empty() && second != first && MakeAt(second, file, identity, info.st_size, faults))
        return true;
    if (!refused || second.empty() || second == first) error_ = firstError;
    return false;
}

bool TAsideCopy::MakeAt(const std::string& folder, int file, const Identity& identity, std::int64_t size,
                        TFileFaults* faults) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string name = folder + NameOf(identity);
    // Once, the copy's name may be taken by a reader that found the copy
    // still empty and removed it as one cut short: it is made anew.
    for (int tries = 0; tries < 2; ++tries) {
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            // A copy already there belongs to a write still going on, or is
            // one this user may not trust: the file is not written.
            error_ = errno == EEXIST ? EBUSY : errno;
            return false;
        }
        const int lockError = TPathLock::Lock(fd, TPathLock::kPatienceMs);
        if (lockError != 0 && !TPathLock::Unavailable(lockError)) {
            if (NameLeadsTo(name, fd)) ::unlink(name.c_str());
            ::close(fd);
            error_ = lockError;
            return false;
        }
        if (!NameLeadsTo(name, fd)) {
            ::close(fd);
            continue;
        }
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !WriteCopy(fd, file, identity, size, faults)) {
            error_ = errno != 0 ? errno : EIO;
            ::unlink(name.c_str());
            ::close(fd);
            return false;
        }
        TFileBytes::SyncFolder(folder);
        fd_ = fd;
        path_ = name;
        length_ = size;
        return true;
    }
    error_ = EBUSY;
    return false;
}

bool TAsideCopy::WriteCopy(int copy, int file, const Identity& identity, std::int64_t size,
                           TFileFaults* faults) {
    std::uint64_t sum = kSumStart;
    const auto summed = [&](off_t, const char* bytes, std::size_t count) {
        sum = Summed(sum, bytes, count);
        return TFileBytes::MayWrite(faults, true);
    };
    if (!TFileBytes::Copy(file, copy, off_t(size), true, summed)) return false;
    // The trailer marks the copy complete only once its bytes are on disk.
    if (::fsync(copy) != 0) return false;
    std::uint8_t trailer[kTrailerSize] = {};
    std::memcpy(trailer + kMarkAt, kTrailerMark, 8);
    Put64(trailer, kDeviceAt, identity.device);
    Put64(trailer, kInodeAt, identity.inode);
    Put64(trailer, kBornSecondsAt, std::uint64_t(identity.bornSeconds));
    LePut32(trailer, kBornNanosecondsAt, identity.bornNanoseconds);
    Put64(trailer, kLengthAt, std::uint64_t(size));
    Put64(trailer, kBytesSumAt, sum);
    Put64(trailer, kTrailerSumAt, Summed(kSumStart, reinterpret_cast<const char*>(trailer), kTrailerSumAt));
    return TFileBytes::MayWrite(faults, true) &&
           TFileBytes::WriteAt(copy, off_t(size), trailer, sizeof trailer) && ::fsync(copy) == 0;
}

bool TAsideCopy::Drop() {
    if (fd_ < 0) return true;
    if (!RemoveLocked(fd_, path_)) return false;
    ::close(fd_);
    fd_ = -1;
    return true;
}

bool TAsideCopy::PutBack(int target) {
    if (fd_ < 0) return false;
    return CopyBack(fd_, length_, target, nullptr) && Drop();
}

bool TAsideCopy::RemoveLocked(int copy, const std::string& name) {
    if (!NameLeadsTo(name, copy) || ::unlink(name.c_str()) != 0) return false;
    TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
    return true;
}

bool TAsideCopy::CopyBack(int copy, std::int64_t length, int target, TFileFaults* faults) {
    if (const int error = TFileBytes::Claim(target, off_t(length)); error != 0) {
        errno = error;
        return false;
    }
    const auto allowed = [faults](off_t, const char*, std::size_t) {
        return TFileBytes::MayWrite(faults, false);
    };
    if (!TFileBytes::Copy(copy, target, off_t(length), true, allowed)) return false;
    return ::ftruncate(target, off_t(length)) == 0 && ::fsync(target) == 0;
}

bool TAsideCopy::Trusted(const struct stat& copy, const Identity& file) {
    const bool owner = copy.st_uid == ::geteuid() || copy.st_uid == file.owner || copy.st_uid == 0;
    return S_ISREG(copy.st_mode) && copy.st_nlink == 1 && owner && (copy.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

TAsideCopy::Found TAsideCopy::Check(int copy, const Identity& identity, std::int64_t& length) {
    struct stat info {};
    if (::fstat(copy, &info) != 0) return Found::Unreadable;
    if (info.st_size < off_t(kTrailerSize)) return Found::Stale;
    std::uint8_t trailer[kTrailerSize];
    if (!TFileBytes::ReadAt(copy, info.st_size - off_t(kTrailerSize), trailer, sizeof trailer))
        return Found::Unreadable;
    Identity stored;
    stored.device = Get64(trailer, kDeviceAt);
    stored.inode = Get64(trailer, kInodeAt);
    stored.bornSeconds = std::int64_t(Get64(trailer, kBornSecondsAt));
    stored.bornNanoseconds = LeGetU32(trailer, kBornNanosecondsAt);
    length = std::int64_t(Get64(trailer, kLengthAt));
    if (std::memcmp(trailer + kMarkAt, kTrailerMark, 8) != 0 ||
        Get64(trailer, kTrailerSumAt) !=
            Summed(kSumStart, reinterpret_cast<const char*>(trailer), kTrailerSumAt) ||
        !(stored == identity) || length != std::int64_t(info.st_size) - std::int64_t(kTrailerSize))
        return Found::Stale;
    std::uint64_t sum = kSumStart;
    const auto summed = [&sum](off_t, const char* bytes, std::size_t count) {
        sum = Summed(sum, bytes, count);
        return true;
    };
    if (!TFileBytes::Copy(copy, -1, off_t(length), true, summed)) return Found::Unreadable;
    return sum == Get64(trailer, kBytesSumAt) ? Found::Whole : Found::Stale;
}

bool TAsideCopy::Restore(const std::string& path, TFileFaults* faults) {
    std::string file;
    if (TLinkRule::Follow(path, file) != TLinkRule::Walk::Followed) return true;
    Identity identity;
    if (!IdentityOf(-1, file.c_str(), identity)) return true;
    const std::string beside = TLinkRule::FolderOf(file).empty() ? "./" : TLinkRule::FolderOf(file);
    const std::string user = UserPlace();
    bool restored = RestoreAt(beside + NameOf(identity), identity, file, faults);
    if (!user.empty() && user != beside)
        restored = RestoreAt(user + NameOf(identity), identity, file, faults) && restored;
    return restored;
}

bool TAsideCopy::RestoreAt(const std::string& name, const Identity& identity, const std::string& file,
                           TFileFaults* faults) {
    const int copy = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (copy < 0) return true;
    struct stat info {};
    bool restored = true;
    // Only a copy no writer holds is taken: one still held belongs to a
    // write going on.
    if (::fstat(copy, &info) == 0 && Trusted(info, identity) && NoOneHolds(copy) && NameLeadsTo(name, copy)) {
        std::int64_t length = 0;
        const Found found = Check(copy, identity, length);
        if (found == Found::Stale) {
            // The file was untouched while its copy was made: there is
            // nothing to put back.
            if (info.st_uid == ::geteuid()) RemoveLocked(copy, name);
        } else if (found == Found::Whole) {
            const int target =
                ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            Identity opened;
            restored = target >= 0 && IdentityOf(target, nullptr, opened) && opened == identity &&
                       ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) & ~O_NONBLOCK) == 0 &&
                       CopyBack(copy, length, target, faults);
            if (target >= 0) ::close(target);
            if (restored && (!faults || faults->AllowChange())) RemoveLocked(copy, name);
        } else {
            restored = false;
        }
    }
    ::close(copy);
    return restored;
}
