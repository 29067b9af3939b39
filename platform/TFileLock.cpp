#include "platform/TFileLock.h"

#include "platform/TAccessList.h"
#include "platform/TFileAttributes.h"
#include "platform/TLinkRule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kQueueByte = 0;
constexpr off_t kHeldByte = 1;
// Between tries of a held lock: short at first (most writes end within
// milliseconds), then no more than this.
constexpr auto kLongestLockPause = std::chrono::milliseconds(10);
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// One byte of the lock file locked (F_WRLCK) or let go (F_UNLCK), tried
// once: 0 or the error, a lock another holds being EWOULDBLOCK.
int LockByte(int fd, short type, off_t at) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
    }
    return 0;
}

// In turn: the queue is taken at the first try that finds it free and kept
// until the lock is had or the wait given up.
int WaitInTurn(int fd, int patienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    auto pause = std::chrono::milliseconds(1);
    bool queued = false;
    for (;;) {
        if (!queued) {
            const int error = LockByte(fd, F_WRLCK, kQueueByte);
            if (error != 0 && error != EWOULDBLOCK) return error;
            queued = error == 0;
        }
        if (queued) {
            const int error = LockByte(fd, F_WRLCK, kHeldByte);
            if (error != EWOULDBLOCK) {
                LockByte(fd, F_UNLCK, kQueueByte);
                return error;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (queued) LockByte(fd, F_UNLCK, kQueueByte);
            return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestLockPause);
    }
}

std::string LockNameHex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

bool UserInGroup(uid_t uid, gid_t gid) {
    if (uid == ::geteuid()) {
        if (gid == ::getegid()) return true;
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        const int count = ::getgroups(int(groups.size()), groups.data());
        return count > 0 && std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> text(16384);
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == gid) return true;
    int count = 256;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// The access list of a lock file: the file's (or its mode's) with every
// read and search bit taken out, and, where a writer other than the file's
// owner makes it, an entry that lets the file's owner in. Given always, so
// that no entry the folder's default list handed the lock file stays.
using AclEntry = TAccessList::Entry;

std::vector<AclEntry> FileAcl(const std::string& file, const struct stat& info) {
    std::vector<AclEntry> entries = TAccessList::At(file.c_str());
    if (!entries.empty()) return entries;
    return {{TAccessList::kUserObj, std::uint16_t((info.st_mode >> 6) & 7), TAccessList::kNoId},
            {TAccessList::kGroupObj, std::uint16_t((info.st_mode >> 3) & 7), TAccessList::kNoId},
            {TAccessList::kOther, std::uint16_t(info.st_mode & 7), TAccessList::kNoId}};
}

bool GiveLockAcl(int fd, const std::string& file, const struct stat& info) {
    std::vector<AclEntry> entries = FileAcl(file, info);
    const uid_t me = ::geteuid();
    std::uint16_t ownerWrite = 0;
    for (AclEntry& entry : entries) {
        entry.perm &= TAccessList::kWrite;
        if (entry.tag == TAccessList::kUserObj) ownerWrite = entry.perm;
    }
    if (me != 0 && me != info.st_uid) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const AclEntry& e) {
                                         return e.tag == TAccessList::kUser && (e.id == me || e.id == info.st_uid);
                                     }),
                      entries.end());
        for (AclEntry& entry : entries)
            if (entry.tag == TAccessList::kUserObj) entry.perm = TAccessList::kWrite;
        if (ownerWrite != 0) entries.push_back({TAccessList::kUser, ownerWrite, std::uint32_t(info.st_uid)});
    }
    return TAccessList::Give(fd, entries);
}

// A lock file found is used only when no one but the file's writers can
// have opened it: a plain file of one name, readable by no one, whose owner
// may write the file.
bool LockTrusted(int fd, const std::string& path, const struct stat& file, bool fileExists, bool made) {
    struct stat lock {};
    if (::fstat(fd, &lock) != 0 || !S_ISREG(lock.st_mode) || lock.st_nlink != 1) return false;
    const bool owner = fileExists
                           ? TFileLock::MayWrite(lock.st_uid, file)
                           : lock.st_uid == ::geteuid() || lock.st_uid == 0 || lock.st_uid == file.st_uid;
    if (!owner) return false;
    // No entry of its list lets in a user or group that may not write the
    // file (one a folder's default list handed it); one made now is given
    // its list next.
    if (fileExists && !made && !TAccessList::WritesWithin(TAccessList::Of(fd), FileAcl(path, file), file)) return false;
    if ((lock.st_mode & 07777 & ~kWriteBits) == 0) return true;
    return lock.st_uid == ::geteuid() && ::fchmod(fd, lock.st_mode & kWriteBits) == 0;
}

} // namespace

TFileLock::~TFileLock() {
    Release();
}

bool TFileLock::MayWrite(uid_t uid, const struct stat& file) {
    if (uid == 0) return true;
    if (uid == file.st_uid) return (file.st_mode & S_IWUSR) != 0;
    if (UserInGroup(uid, file.st_gid)) return (file.st_mode & S_IWGRP) != 0;
    return (file.st_mode & S_IWOTH) != 0;
}

std::string TFileLock::KeyOf(std::uint64_t device, std::uint64_t inode, std::int64_t bornSeconds,
                             std::uint32_t bornNanoseconds) {
    std::string key = LockNameHex(device) + "-" + LockNameHex(inode);
    if (bornSeconds != 0 || bornNanoseconds != 0)
        key += "-" + LockNameHex(std::uint64_t(bornSeconds)) + "." + LockNameHex(bornNanoseconds);
    return key;
}

std::string TFileLock::KeyOf(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) return {};
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    return KeyOf(makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino,
                 born ? info.stx_btime.tv_sec : 0, born ? info.stx_btime.tv_nsec : 0);
}

bool TFileLock::KeepsNoLocks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

int TFileLock::TryOnce(int fd) {
    return LockByte(fd, F_WRLCK, kHeldByte);
}

namespace {

std::string BesideLock(const std::string& file) {
    const std::size_t cut = file.rfind('/');
    const std::string folder = cut == std::string::npos ? "" : file.substr(0, cut + 1);
    return folder + "." + file.substr(cut == std::string::npos ? 0 : cut + 1) + TFileLock::kMark;
}

std::string SharedLock(const std::string& file) {
    return std::string(TFileLock::kSharedPlace) + TFileLock::kMark + "-" + TFileLock::KeyOf(file);
}

} // namespace

// A lock already made decides, so a writer who may make names in the
// folder and one who may not meet at the one the first made.
bool TFileLock::InSharedPlace(const std::string& file) {
    struct stat info {};
    struct stat found {};
    if (::stat(file.c_str(), &info) != 0) return false;
    if (info.st_nlink > 1) return true;
    if (::lstat(BesideLock(file).c_str(), &found) == 0) return false;
    if (::lstat(SharedLock(file).c_str(), &found) == 0) return true;
    const std::string folder = TLinkRule::FolderOf(file).empty() ? "." : TLinkRule::FolderOf(file);
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0;
}

std::string TFileLock::LockPathOf(const std::string& file) {
    struct stat info {};
    if (InSharedPlace(file) && ::stat(file.c_str(), &info) == 0) return SharedLock(file);
    return BesideLock(file);
}

// The file's status, or, for a file not made yet, its folder's with the
// mode a new file there gets.
int TFileLock::OpenLockFile(const std::string& file) {
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (!exists) {
        const std::string folder = TLinkRule::FolderOf(file).empty() ? "." : TLinkRule::FolderOf(file);
        if (::stat(folder.c_str(), &info) != 0) {
            error_ = errno;
            return -1;
        }
        info.st_mode = S_IFREG | TFileAttributes::NewFileMode(folder) | S_IWUSR;
        info.st_uid = ::geteuid() == 0 ? info.st_uid : ::geteuid();
    }
    const std::string name = LockPathOf(file);
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat found {};
    bool made = false;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3; ++tries) {
        if (::lstat(name.c_str(), &found) == 0) {
            if (!S_ISREG(found.st_mode)) break;
            fd = ::open(name.c_str(), flags);
        } else if (errno == ENOENT) {
            // Only a writer of the file makes its lock.
            if (!MayWrite(::geteuid(), info)) {
                error_ = EACCES;
                return -1;
            }
            fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, S_IWUSR);
            made = fd >= 0;
        }
        if (fd < 0 && errno != EEXIST && errno != ENOENT) {
            error_ = errno;
            return -1;
        }
    }
    // The name is taken by something no writer made.
    if (fd < 0) {
        error_ = EEXIST;
        return -1;
    }
    if (!LockTrusted(fd, file, info, exists, made)) {
        ::close(fd);
        error_ = EEXIST;
        return -1;
    }
    // A lock file made here, or one whose file has changed group or mode
    // since, is given the file's: the superuser's is the file's owner's;
    // another writer's carries the file's group and an entry for its owner.
    // What cannot be given leaves a lock fewer writers can open, never more.
    if (::fstat(fd, &found) == 0 && (::geteuid() == 0 || found.st_uid == ::geteuid()) &&
        (made || found.st_gid != info.st_gid || (found.st_mode & 0777) != (info.st_mode & kWriteBits))) {
        const uid_t owner = ::geteuid() == 0 ? info.st_uid : uid_t(-1);
        if (::fchown(fd, owner, info.st_gid) != 0) made = false;
        // A list that cannot be given leaves the owner's bit alone: with no
        // group bits the mask keeps every entry a folder's list handed out.
        if (!GiveLockAcl(fd, file, info)) ::fchmod(fd, info.st_mode & S_IWUSR);
    }
    return fd;
}

TFileLock::Outcome TFileLock::Lock(const std::string& path, int patienceMs) {
    Release();
    error_ = 0;
    std::string file;
    if (TLinkRule::Follow(path, file) != TLinkRule::Walk::Followed) {
        error_ = ELOOP;
        return Outcome::Unavailable;
    }
    const int fd = OpenLockFile(file);
    if (fd < 0) return Outcome::Unavailable;
    const int error = WaitInTurn(fd, patienceMs);
    if (error == 0) {
        fd_ = fd;
        return Outcome::Held;
    }
    ::close(fd);
    error_ = error;
    return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
}

void TFileLock::Release() {
    if (fd_ < 0) return;
    // A process forked while it was held shares the open file description:
    // the lock is let go before the descriptor is closed.
    LockByte(fd_, F_UNLCK, kHeldByte);
    ::close(fd_);
    fd_ = -1;
}
