#include "platform/TFileLock.h"

#include "platform/TAccessList.h"
#include "platform/TFileAttributes.h"
#include "platform/TLinkRule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
// Tries of a lock whose name led elsewhere once locked, however short the
// wait: more mean someone replaces it without end.
constexpr int kRenamedTries = 3;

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
    // A file not made yet will have what its folder's default list gives.
    if (entries.empty() && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT)
        entries = TAccessList::ForNewFile(TLinkRule::FolderOf(file), info.st_mode);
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

// True when this user may write the file (its access list too, as the
// system says); for a file not made yet, by the mode it will get.
bool WriterHere(const std::string& file, const struct stat& info) {
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return true;
    return errno == ENOENT && TFileLock::MayWrite(::geteuid(), info);
}

bool ListWithin(int fd, const std::string& path, const struct stat& file) {
    return TAccessList::WritesWithin(TAccessList::Of(fd), FileAcl(path, file), file);
}

// A lock file found is used only when no one but the file's writers can
// have opened it: a plain file of one name, readable by no one, whose owner
// may write the file.
bool LockTrusted(int fd, const std::string& path, const struct stat& file, bool fileExists, bool made) {
    struct stat lock {};
    if (::fstat(fd, &lock) != 0 || !S_ISREG(lock.st_mode) || lock.st_nlink != 1) return false;
    const bool mine = lock.st_uid == ::geteuid();
    const bool owner = fileExists
                           ? (mine ? WriterHere(path, file)
                                   : TFileLock::MayWrite(lock.st_uid, file, TAccessList::At(path.c_str())))
                           : mine || lock.st_uid == 0 || lock.st_uid == file.st_uid;
    if (!owner) return false;
    // No entry of its list lets in a user or group that may not write the
    // file (one a folder's default list handed it); one made now, or this
    // user's own whose list still names a writer whose right was taken
    // away since, is given its list next.
    if (fileExists && !made && !mine && !ListWithin(fd, path, file)) return false;
    if ((lock.st_mode & 07777 & ~kWriteBits) == 0) return true;
    return lock.st_uid == ::geteuid() && ::fchmod(fd, lock.st_mode & kWriteBits) == 0;
}

} // namespace

TFileLock::~TFileLock() {
    Release();
    ForgetDisplaced();
}

bool TFileLock::NameLeadsTo(const std::string& name, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool TFileLock::MayWrite(uid_t uid, const struct stat& file, const std::vector<TAccessList::Entry>& list) {
    if (uid == 0) return true;
    // With a list the mode's group bits are its mask, which may let the
    // group in where the group's own entry does not.
    if (!list.empty())
        return TAccessList::LetsWrite(list, uid, file, [uid](gid_t gid) { return UserInGroup(uid, gid); });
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

std::string TFileLock::Reason(const std::string& file, int error) {
    if (error != EEXIST) return std::strerror(error != 0 ? error : EIO);
    std::string followed;
    if (TLinkRule::Follow(file, followed) != TLinkRule::Walk::Followed) followed = file;
    return "the name of its lock (" + LockPathOf(followed) +
           ") or of its journal is taken by something this program did not make";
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
int TFileLock::OpenLockFile(const std::string& file, std::string& name) {
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (!exists) {
        const std::string folder = TLinkRule::FolderOf(file).empty() ? "." : TLinkRule::FolderOf(file);
        if (::stat(folder.c_str(), &info) != 0) {
            error_ = errno;
            return -1;
        }
        // The group a new file gets: the folder's where it is setgid, else ours.
        if ((info.st_mode & S_ISGID) == 0) info.st_gid = ::getegid();
        info.st_mode = S_IFREG | TFileAttributes::NewFileMode(folder) | S_IWUSR;
        info.st_uid = ::geteuid() == 0 ? info.st_uid : ::geteuid();
    }
    name = LockPathOf(file);
    bool made = false;
    int fd = -1;
    // Why the name found could not be used: EEXIST when no writer's lock
    // is there (something else, or a lock that lets in more than the
    // file's writers), else the open's own error.
    int unusable = EEXIST;
    for (int tries = 0; fd < 0 && tries < 3; ++tries) {
        fd = OpenFound(name);
        if (fd >= 0) {
            if (LockTrusted(fd, file, info, exists, false)) break;
            ::close(fd);
            fd = -1;
            break;
        }
        if (errno != ENOENT) {
            unusable = errno;
            break;
        }
        // Only a writer of the file makes its lock.
        if (!WriterHere(file, info)) {
            error_ = EACCES;
            return -1;
        }
        fd = ::open(name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL, S_IWUSR);
        made = fd >= 0;
        if (fd < 0 && errno != EEXIST) {
            error_ = errno;
            return -1;
        }
    }
    // A writer always reaches the lock: one that cannot use what it found
    // beside the file (a former writer's lock, or something another user
    // put there first) puts a lock of its own in its place, where it may.
    if (fd < 0 && MayReplace(file, info, name)) {
        fd = ReplaceFound(name);
        made = fd >= 0;
    } else if (fd < 0 && MayMoveBeside(file, info, name)) {
        fd = MoveBeside(file, name);
        made = fd >= 0;
    }
    if (fd < 0) {
        error_ = unusable == EACCES || unusable == EPERM ? unusable : EEXIST;
        return -1;
    }
    if (made && !LockTrusted(fd, file, info, exists, true)) {
        ::close(fd);
        error_ = EEXIST;
        return -1;
    }
    // A lock file made here, or one whose file has changed group or mode
    // since, is given the file's: the superuser's is the file's owner's;
    // another writer's carries the file's group and an entry for its owner.
    // What cannot be given leaves a lock fewer writers can open, never more.
    struct stat found {};
    if (::fstat(fd, &found) == 0 && (::geteuid() == 0 || found.st_uid == ::geteuid()) &&
        (made || found.st_gid != info.st_gid || (found.st_mode & 0777) != (info.st_mode & kWriteBits) ||
         !ListWithin(fd, file, info))) {
        const uid_t owner = ::geteuid() == 0 ? info.st_uid : uid_t(-1);
        if (::fchown(fd, owner, info.st_gid) != 0) made = false;
        // A list that cannot be given leaves the owner's bit alone: with no
        // group bits the mask keeps every entry a folder's list handed out.
        // Where the file system keeps no lists there is no such entry, and
        // the file's group bits let its owner reach a group member's lock.
        if (!GiveLockAcl(fd, file, info)) {
            struct stat given {};
            const bool fileGroup =
                errno == EOPNOTSUPP && ::fstat(fd, &given) == 0 && given.st_gid == info.st_gid;
            ::fchmod(fd, info.st_mode & (fileGroup ? S_IWUSR | S_IWGRP : S_IWUSR));
        }
    }
    return fd;
}

// Opened by a handle first, so a link is never followed and a pipe or a
// device never opened: only a plain file of one name is opened to write.
int TFileLock::OpenFound(const std::string& name) {
    const int handle = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return -1;
    struct stat found {};
    int fd = -1;
    if (::fstat(handle, &found) == 0) {
        if (S_ISREG(found.st_mode) && found.st_nlink == 1)
            fd = ::open(("/proc/self/fd/" + std::to_string(handle)).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        else
            errno = EEXIST;
    }
    const int error = errno;
    ::close(handle);
    errno = error;
    return fd;
}

// Only beside the file (in the shared place another user's name is that
// user's), only by a writer of the file who may change its folder, and
// never a folder, which a lock would not replace whole.
bool TFileLock::MayReplace(const std::string& file, const struct stat& info, const std::string& name) {
    if (name.rfind(kSharedPlace, 0) == 0 || !WriterHere(file, info)) return false;
    const std::string folder = TLinkRule::FolderOf(file).empty() ? "." : TLinkRule::FolderOf(file);
    struct stat found {};
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::lstat(name.c_str(), &found) == 0 && !S_ISDIR(found.st_mode);
}

// A file of one name whose lock lies in the shared place (a writer who
// could not add a name to the folder made it there) that this writer, who
// may, cannot use.
bool TFileLock::MayMoveBeside(const std::string& file, const struct stat& info, const std::string& name) {
    struct stat named {};
    const std::string folder = TLinkRule::FolderOf(file).empty() ? "." : TLinkRule::FolderOf(file);
    return name.rfind(kSharedPlace, 0) == 0 && ::stat(file.c_str(), &named) == 0 && named.st_nlink == 1 &&
           WriterHere(file, info) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// The lock is made beside the file, where every taker looks first from now
// on (InSharedPlace); a copy that took the old one and finds, once locked,
// that the file's lock is named elsewhere comes again (Lock), and one that
// held it before is waited for (displaced_).
int TFileLock::MoveBeside(const std::string& file, std::string& name) {
    ForgetDisplaced();
    displaced_ = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    name = BesideLock(file);
    return ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL,
                  S_IWUSR);
}

// A new lock file, made under a name of its own and exchanged with what
// the lock's name held in one step; what it held then goes. Anyone who
// opened the old one finds, once locked, that the name leads elsewhere and
// comes again (Lock); one already holding it is waited for (displaced_).
int TFileLock::ReplaceFound(const std::string& name) {
    ForgetDisplaced();
    std::string made = name + "-XXXXXX";
    const int fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fchmod(fd, S_IWUSR) != 0 ||
        ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        ::unlink(made.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    struct stat old {};
    displaced_ = ::open(made.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (displaced_ >= 0 && (::fstat(displaced_, &old) != 0 || !S_ISREG(old.st_mode))) {
        ::close(displaced_);
        displaced_ = -1;
    }
    if (::unlink(made.c_str()) != 0) ::rmdir(made.c_str());
    return fd;
}

// True while someone holds the lock byte of the file at fd (a lock file
// replaced), as the system's table of locks tells: that file can no
// longer be opened by name.
bool TFileLock::HeldByAnyone(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return false;
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::FILE* table = std::fopen("/proc/locks", "re");
    if (!table) return false;
    char line[256];
    bool held = false;
    while (!held && std::fgets(line, sizeof line, table)) {
        // "1: OFDLCK ADVISORY WRITE -1 08:01:1234 1 1"; a waiter's line has "->".
        char kind[16], mode[16], access[16], pid[16], where[64], start[32], end[32];
        if (std::strstr(line, "->") != nullptr ||
            std::sscanf(line, "%*d: %15s %15s %15s %15s %63s %31s %31s", kind, mode, access, pid, where,
                        start, end) != 7)
            continue;
        held = std::strcmp(where, device) == 0 && std::strtoll(start, nullptr, 10) <= kHeldByte &&
               (std::strcmp(end, "EOF") == 0 || std::strtoll(end, nullptr, 10) >= kHeldByte);
    }
    std::fclose(table);
    return held;
}

TFileLock::Outcome TFileLock::Lock(const std::string& path, int patienceMs) {
    Release();
    error_ = 0;
    std::string file;
    if (TLinkRule::Follow(path, file) != TLinkRule::Walk::Followed) {
        error_ = ELOOP;
        return Outcome::Unavailable;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    const auto left = [&deadline] {
        return int(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 deadline - std::chrono::steady_clock::now())
                                                 .count()));
    };
    // A name that led elsewhere once locked is tried again, a few times
    // even by a copy that does not wait.
    for (int again = 0;; ++again) {
        std::string name;
        const int fd = OpenLockFile(file, name);
        if (fd < 0) {
            ForgetDisplaced();
            return Outcome::Unavailable;
        }
        int error = WaitInTurn(fd, left());
        // A lock file replaced (or moved beside the file) while this copy
        // waited is not the lock any more: the one now named is taken
        // instead.
        if (error == 0 && (!NameLeadsTo(name, fd) || LockPathOf(file) != name)) {
            LockByte(fd, F_UNLCK, kHeldByte);
            if (left() > 0 || again < kRenamedTries) {
                ::close(fd);
                continue;
            }
            error = EWOULDBLOCK;
        } else if (error == 0) {
            error = WaitForDisplaced(deadline);
            if (error != 0) LockByte(fd, F_UNLCK, kHeldByte);
        }
        ForgetDisplaced();
        if (error == 0) {
            fd_ = fd;
            return Outcome::Held;
        }
        ::close(fd);
        error_ = error;
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
    }
}

// A copy that held the lock file this one replaced, and took it before
// the name led elsewhere, is still in its write: it is waited for.
int TFileLock::WaitForDisplaced(std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    while (displaced_ >= 0 && HeldByAnyone(displaced_)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestLockPause);
    }
    return 0;
}

void TFileLock::ForgetDisplaced() {
    if (displaced_ >= 0) ::close(displaced_);
    displaced_ = -1;
}

void TFileLock::Release() {
    if (fd_ < 0) return;
    // A process forked while it was held shares the open file description:
    // the lock is let go before the descriptor is closed.
    LockByte(fd_, F_UNLCK, kHeldByte);
    ::close(fd_);
    fd_ = -1;
}
