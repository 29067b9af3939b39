#include "platform/TFileLock.h"

#include "platform/TAccessList.h"
#include "platform/TFileAttributes.h"
#include "platform/TLinkRule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr off_t kQueueByte = 0;
constexpr off_t kHeldByte = 1;
// The queue of the copies that wait to take the lock past a stopped holder
// of the queue: taken and kept as the queue is, so that they too have the
// lock in turn, whoever of them looks first once it is let go.
constexpr off_t kPassingByte = 2;
// Between tries of a held lock: short at first (most writes end within
// milliseconds), then no more than this.
constexpr auto kLongestLockPause = std::chrono::milliseconds(10);
// How long the lock stays free, with the queue held, before a copy behind
// takes it past the queue's holder: many times that holder's pause between
// looks, so a waiter kept off its core a while keeps its turn.
constexpr auto kQueueNotLooking = 25 * kLongestLockPause;
// The same for a copy behind the holder of the passing queue as well: far
// longer than that holder's own count, so a live one keeps its turn; a
// stopped one is passed by too.
constexpr auto kPassingNotLooking = 2 * kQueueNotLooking;
// A gap between two of this copy's own looks longer than this is a wait
// it did not watch.
constexpr auto kLookMissed = 10 * kLongestLockPause;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// Tries of a lock whose name led elsewhere once locked, however short the
// wait: more mean someone replaces it without end.
constexpr int kRenamedTries = 3;
// Not an error: another copy held a name earlier in the chain, and this
// one let go of its own to take it again in turn.
constexpr int kEarlierHeld = -1;
// How long a copy that let go of its name for the holder of an earlier one
// stays off it at most: longer than that holder's pause between looks, so
// that it sees this name free.
constexpr auto kLetGoPause = 3 * kLongestLockPause;
// How long into its wait a copy counts a later name of its chain that
// anyone else could have opened (a former writer's, a reader's): far
// longer than a write of the program's files, so a write begun while its
// holder could write is let end, yet well short of kPatienceMs, so a
// reader that holds such a name delays a save by no more than this and
// refuses none.
constexpr auto kAnyoneCounted = std::chrono::milliseconds(TFileLock::kPatienceMs * 3 / 10);
// Names a file's lock may have: more are taken by things no writer of the
// file can use (another user's, made to keep the file's writers out).
constexpr int kChainNames = 8;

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

// True while no one holds byte at of the lock file open at fd.
bool ByteFree(int fd, off_t at) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
}

// Where a copy waits in turn: at the queue, at the queue of the copies
// passing a stopped holder of it, or behind both.
enum class Place { Behind, Passing, Queued };

// The copy's place, tried again at each look until it has the queue: the
// queue at the first try that finds it free (the passing queue let go
// then, for the copy behind), else the passing queue likewise. 0, or the
// system's error.
int TakePlace(int fd, Place& place) {
    if (place == Place::Queued) return 0;
    int error = LockByte(fd, F_WRLCK, kQueueByte);
    if (error == 0) {
        if (place == Place::Passing) LockByte(fd, F_UNLCK, kPassingByte);
        place = Place::Queued;
    } else if (error == EWOULDBLOCK && place == Place::Behind) {
        error = LockByte(fd, F_WRLCK, kPassingByte);
        if (error == 0) place = Place::Passing;
    }
    return error == EWOULDBLOCK ? 0 : error;
}

void LeavePlace(int fd, Place place) {
    if (place == Place::Queued) LockByte(fd, F_UNLCK, kQueueByte);
    if (place == Place::Passing) LockByte(fd, F_UNLCK, kPassingByte);
}

// One look at the lock from place: 0 when taken, EWOULDBLOCK when not yet,
// else the system's error. The queue's holder takes a free lock at once;
// a copy behind it only once the lock has lain free on every look for
// longer than the queue's holder, looking, would leave it (that holder is
// stopped), and longer still behind the passing queue's holder.
int LookInTurn(int fd, Place place, std::chrono::steady_clock::time_point look,
               std::optional<std::chrono::steady_clock::time_point>& freeSince) {
    if (place == Place::Queued) return LockByte(fd, F_WRLCK, kHeldByte);
    if (!ByteFree(fd, kHeldByte)) {
        freeSince.reset();
        return EWOULDBLOCK;
    }
    if (!freeSince) freeSince = look;
    if (look - *freeSince <= (place == Place::Passing ? kQueueNotLooking : kPassingNotLooking)) return EWOULDBLOCK;
    const int error = LockByte(fd, F_WRLCK, kHeldByte);
    if (error == EWOULDBLOCK) freeSince.reset();
    return error;
}

// In turn: the queue is taken at the first try that finds it free and kept
// until the lock is had or the wait given up. A copy that waits at the
// queue looks at the lock at least every kLongestLockPause; a lock left
// free far longer than that while the queue is held has a waiter that does
// not look (stopped, frozen), and is taken past it rather than left free
// for as long as that copy lives. The copies that pass it by wait in turn
// as well, at the passing queue: one that lets go and asks again at once
// waits behind one that was there first.
int WaitInTurn(int fd, int patienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    auto pause = std::chrono::milliseconds(1);
    Place place = Place::Behind;
    std::optional<std::chrono::steady_clock::time_point> freeSince;
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
        // Kept off its core between two looks, this copy knows nothing of
        // the lock meanwhile: the time it was free is counted again.
        const auto look = std::chrono::steady_clock::now();
        if (look - lastLook > kLookMissed) freeSince.reset();
        lastLook = look;
        int error = TakePlace(fd, place);
        if (error == 0) error = LookInTurn(fd, place, look, freeSince);
        const auto now = std::chrono::steady_clock::now();
        if (error != EWOULDBLOCK || now >= deadline) {
            LeavePlace(fd, place);
            return error;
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

std::vector<AclEntry> LockAcl(const std::string& file, const struct stat& info) {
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
    return entries;
}

// True when this user may write the file (its access list too, as the
// system says); for a file not made yet, by the mode it will get.
bool WriterHere(const std::string& file, const struct stat& info) {
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return true;
    return errno == ENOENT && TFileLock::MayWrite(::geteuid(), info);
}

// True when no one but the file's writers can have opened the lock file of
// status lock and access list list, whoever judges: a plain file of one
// name, readable by no one, made by a writer of the file, whose list lets
// in no user or group that may not write the file (one a folder's default
// list handed it, one whose write was taken away since); a lock just made
// is given its list next.
bool WritersOnly(const struct stat& lock, const std::vector<AclEntry>& list, const std::string& path,
                 const struct stat& file, bool fileExists, bool made) {
    if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1 || (lock.st_mode & 07777 & ~kWriteBits) != 0) return false;
    if (!fileExists) return lock.st_uid == ::geteuid() || lock.st_uid == 0 || lock.st_uid == file.st_uid;
    const bool maker = lock.st_uid == ::geteuid()
                           ? WriterHere(path, file)
                           : TFileLock::MayWrite(lock.st_uid, file, TAccessList::At(path.c_str()));
    // This user's own lock, whose list still lets in a writer whose right
    // was taken away since, is given the file's list again when taken:
    // passed by, it would leave a name of the chain behind for good.
    const bool refreshed = made || lock.st_uid == ::geteuid();
    return maker && (refreshed || TAccessList::WritesWithin(list, FileAcl(path, file), file));
}

// A lock file found is used only when it is the file's writers' only; its
// maker takes away read bits it has (a lock an older copy made).
bool LockTrusted(int fd, const std::string& path, const struct stat& file, bool fileExists, bool made) {
    struct stat lock {};
    if (::fstat(fd, &lock) != 0) return false;
    if (S_ISREG(lock.st_mode) && lock.st_uid == ::geteuid() && (lock.st_mode & 07777 & ~kWriteBits) != 0 &&
        ::fchmod(fd, lock.st_mode & kWriteBits) == 0)
        lock.st_mode &= S_IFMT | kWriteBits;
    return WritersOnly(lock, made ? std::vector<AclEntry>{} : TAccessList::Of(fd), path, file, fileExists, made);
}

} // namespace

TFileLock::~TFileLock() {
    Release();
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

// The name at of the chain of names the file's lock may have: the first
// (LockPathOf), then the first with ".1", ".2" and so on.
std::string TFileLock::ChainName(const std::string& first, int at) {
    return at == 0 ? first : first + "." + std::to_string(at);
}

// The file's status, or, for a file not made yet, its folder's with the
// mode a new file there gets. The lock is the first name of the chain that
// holds a lock this writer can use, or that is free, where it makes one.
int TFileLock::OpenLockFile(const std::string& file, std::string& first, int& at, bool& made) {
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
    // Only a writer of the file takes its lock or makes one.
    if (!WriterHere(file, info)) {
        error_ = EACCES;
        return -1;
    }
    first = LockPathOf(file);
    for (at = 0; at < kChainNames; ++at) {
        made = false;
        const int fd = OpenNamed(ChainName(first, at), file, info, exists, made);
        if (fd >= 0) return GivenTheFilesWriters(fd, file, info, made);
        if (error_ != EEXIST) return -1;
    }
    return -1;
}

// The lock file at name open to write; -1 with error_ EEXIST when what is
// there is no lock this writer can use, so that the next name is tried.
int TFileLock::OpenNamed(const std::string& name, const std::string& file, const struct stat& info, bool exists,
                         bool& made) {
    for (int tries = 0; tries < 3; ++tries) {
        int fd = OpenFound(name);
        if (fd >= 0 && !LockTrusted(fd, file, info, exists, false)) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
        if (fd >= 0 || errno != ENOENT) {
            error_ = fd >= 0 ? 0 : EEXIST;
            return fd;
        }
        fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL,
                    S_IWUSR);
        if (fd >= 0 && !LockTrusted(fd, file, info, exists, true)) {
            ::close(fd);
            error_ = EEXIST;
            return -1;
        }
        made = fd >= 0;
        if (fd >= 0 || errno != EEXIST) {
            error_ = fd >= 0 ? 0 : errno;
            return fd;
        }
    }
    error_ = EEXIST;
    return -1;
}

// A lock file made here, or one whose file's writers have changed since
// (its group, its mode, its access list), is given the file's: the
// superuser's is the file's owner's; another writer's carries the file's
// group and an entry for its owner. Only its maker (or the superuser) can:
// until then a writer it leaves out passes it by for the next name. What
// cannot be given leaves a lock fewer writers can open, never more.
int TFileLock::GivenTheFilesWriters(int fd, const std::string& file, const struct stat& info, bool made) {
    struct stat found {};
    const std::vector<AclEntry> wanted = LockAcl(file, info);
    if (::fstat(fd, &found) != 0 || (::geteuid() != 0 && found.st_uid != ::geteuid()) ||
        (!made && found.st_gid == info.st_gid && TAccessList::Has(fd, wanted)))
        return fd;
    const uid_t owner = ::geteuid() == 0 ? info.st_uid : uid_t(-1);
    ::fchown(fd, owner, info.st_gid);
    // A list that cannot be given leaves the owner's bit alone: with no
    // group bits the mask keeps every entry a folder's list handed out.
    // Where the file system keeps no lists there is no such entry, and
    // the file's group bits let its owner reach a group member's lock.
    if (!TAccessList::Give(fd, wanted)) {
        struct stat given {};
        const bool fileGroup = errno == EOPNOTSUPP && ::fstat(fd, &given) == 0 && given.st_gid == info.st_gid;
        ::fchmod(fd, info.st_mode & (fileGroup ? S_IWUSR | S_IWGRP : S_IWUSR));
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

namespace {

// Whether another open file description holds the lock byte of the file
// open to write at fd: the kernel's own answer, whatever device its status
// gives (an overlay's, a btrfs subvolume's); false with asked false where
// the kernel gave none.
bool ByteHeldOn(int fd, bool& asked) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kHeldByte;
    range.l_len = 1;
    int result = 0;
    while ((result = ::fcntl(fd, F_OFD_GETLK, &range)) != 0 && errno == EINTR) {
    }
    asked = result == 0;
    return asked && range.l_type != F_UNLCK;
}

// True while the system's table of locks shows a hold of the lock byte on
// a file of one of the inode numbers: the device is not matched, as the
// table's may differ from the status's (an overlay, btrfs). A hold of the
// same number on another file system only makes a wait.
bool ByteHeldInTable(const std::vector<unsigned long long>& inodes) {
    std::FILE* table = inodes.empty() ? nullptr : std::fopen("/proc/locks", "re");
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
        const char* inode = std::strrchr(where, ':');
        held = inode != nullptr &&
               std::find(inodes.begin(), inodes.end(), std::strtoull(inode + 1, nullptr, 10)) != inodes.end() &&
               std::strtoll(start, nullptr, 10) <= kHeldByte &&
               (std::strcmp(end, "EOF") == 0 || std::strtoll(end, nullptr, 10) >= kHeldByte);
    }
    std::fclose(table);
    return held;
}

} // namespace

struct TFileLock::ChainHandle {
    // Only a plain file is opened again through the handle (no pipe waits
    // for a reader, no device opens): the file it found, no link followed.
    explicit ChainHandle(const std::string& name) : handle(::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {
        if (handle < 0 || ::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) return;
        plain = true;
        writable = ::open(("/proc/self/fd/" + std::to_string(handle)).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    ~ChainHandle() {
        if (writable >= 0) ::close(writable);
        if (handle >= 0) ::close(handle);
    }
    ChainHandle(ChainHandle&& other) noexcept
        : handle(std::exchange(other.handle, -1)), writable(std::exchange(other.writable, -1)),
          plain(other.plain), writersOnly(other.writersOnly), status(other.status) {}
    ChainHandle(const ChainHandle&) = delete;
    ChainHandle& operator=(const ChainHandle&) = delete;
    ChainHandle& operator=(ChainHandle&&) = delete;

    int handle = -1;
    int writable = -1;
    bool plain = false;
    // False for a name anyone else could have opened (GatherChain judges).
    bool writersOnly = true;
    struct stat status {};
};

// Exact where this copy can open the file: the kernel is asked. Only where
// it cannot (or the kernel does not answer) is the table read, by inode number and byte alone: a false
// "held" only makes a wait, a missed hold would let two write.
bool TFileLock::HeldByAnyone(const std::vector<ChainHandle>& handles, bool countAny) {
    std::vector<unsigned long long> unopened;
    for (const ChainHandle& other : handles) {
        if (!countAny && !other.writersOnly) continue;
        bool asked = false;
        if (other.writable >= 0 && ByteHeldOn(other.writable, asked)) return true;
        if (!asked && other.plain) unopened.push_back(static_cast<unsigned long long>(other.status.st_ino));
    }
    return ByteHeldInTable(unopened);
}

bool TFileLock::HoldTheChain(const std::string& first, std::vector<int>& held) {
    held.assign(kChainNames, -1);
    std::vector<ChainHandle> unopened;
    bool free = true;
    for (int at = 0; free && at < kChainNames; ++at) {
        ChainHandle found(ChainName(first, at));
        if (found.writable >= 0 && TryOnce(found.writable) == 0)
            held[std::size_t(at)] = std::exchange(found.writable, -1);
        else if (found.writable >= 0)
            free = false;
        else if (found.plain)
            unopened.push_back(std::move(found));
    }
    if (free && !HeldByAnyone(unopened)) return true;
    for (int& fd : held)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    return false;
}

TFileLock::Outcome TFileLock::Lock(const std::string& path, int patienceMs) {
    Release();
    error_ = 0;
    shared_ = false;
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
    // The name this copy made on passing others by: taken again in turn
    // (let go for the holder of an earlier name), it still waits for them.
    std::string madeHere;
    // Later names anyone else could have opened count for the start of the
    // whole wait, the name taken again in turn or not.
    const auto anyUntil = std::chrono::steady_clock::now() + kAnyoneCounted;
    // A name that led elsewhere once locked is tried again, a few times
    // even by a copy that does not wait.
    for (int again = 0;; ++again) {
        std::string first;
        int at = 0;
        bool made = false;
        const int fd = OpenLockFile(file, first, at, made);
        shared_ = !first.empty() && first != BesideLock(file);
        if (fd < 0) return Outcome::Unavailable;
        if (made) madeHere = ChainName(first, at);
        int error = WaitInTurn(fd, left());
        // A lock file removed, or a file whose lock moved to the shared
        // place (a second name given) while this copy waited, is not the
        // lock any more: the one now named is taken instead.
        if (error == 0 && (!NameLeadsTo(ChainName(first, at), fd) || LockPathOf(file) != first)) {
            LockByte(fd, F_UNLCK, kHeldByte);
            if (left() > 0 || again < kRenamedTries) {
                ::close(fd);
                continue;
            }
            error = EWOULDBLOCK;
        } else if (error == 0) {
            error =
                WaitForTheOthers(file, first, at, ChainName(first, at) == madeHere, fd, deadline, anyUntil);
            // Let go for the holder of an earlier name: taken again in turn.
            if (error == kEarlierHeld) {
                ::close(fd);
                continue;
            }
            if (error != 0) LockByte(fd, F_UNLCK, kHeldByte);
        }
        if (error == 0) {
            fd_ = fd;
            return Outcome::Held;
        }
        ::close(fd);
        error_ = error;
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
    }
}

// The names of the chain whose first name is first that a copy holding the
// name at skip (-1: none of it) waits for: every plain file only the
// file's writers can have opened, and any plain file before the name at
// before where anyEarlier, from it on where anyLater (marked by
// writersOnly); those before go to earlier, the others to others.
void TFileLock::GatherChain(const std::string& first, int skip, int before, bool anyEarlier, bool anyLater,
                            const std::string& file, const struct stat& info, bool exists,
                            std::vector<ChainHandle>& earlier, std::vector<ChainHandle>& others) {
    for (int other = 0; other < kChainNames; ++other) {
        const std::string name = ChainName(first, other);
        if (other == skip) continue;
        ChainHandle found(name);
        if (!found.plain) continue;
        found.writersOnly =
            WritersOnly(found.status, TAccessList::At(name.c_str()), file, info, exists, false);
        if (!found.writersOnly && !(other < before ? anyEarlier : anyLater)) continue;
        (other < before ? earlier : others).push_back(std::move(found));
    }
}

// Copies that judged the names otherwise (a writer this one's maker left
// out passed it by, the file's writers changed meanwhile) hold another name
// of the chain: once this one is held, every other that only the file's
// writers can have opened is waited for, so of two holders at least one
// sees the other. A name of its own chain that anyone else could have
// opened (another user's, a former writer's) counts too: a write its holder
// began while it could write is let end, and a reader holds off no save
// past one bounded wait. An earlier one counts only for the copy that
// passed it by to make its name (passedBy), for as long as that wait
// lasts: the next copies take the name made and do not wait for it again.
// A later one counts for every copy until anyUntil: its maker passed this
// name by, as only a copy that could write the file does.
// Two holders that each see the other would wait until one gave up: the
// holder of the later name lets go of it (kEarlierHeld) and takes it again
// in turn once the earlier is free or after a short pause, while the holder
// of the earliest name held keeps waiting, whoever may have opened the
// earlier name (its holder, a writer that trusts it, may be waiting for
// this one). A copy keeps its name only while the names it waits for come
// after it (the folder's chain before the shared place's), so no two ever
// wait for each other. A copy still writes only once it has held its own
// name from before a look that found every other it counts free.
int TFileLock::WaitForTheOthers(const std::string& file, const std::string& first, int at, bool passedBy,
                                int fd, std::chrono::steady_clock::time_point deadline,
                                std::chrono::steady_clock::time_point anyUntil) {
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    std::vector<ChainHandle> earlier;
    std::vector<ChainHandle> others;
    GatherChain(first, at, at, passedBy, true, file, info, exists, earlier, others);
    // A name given or taken while a copy held the lock moves it between
    // the folder and the shared place: the other place's chain is counted
    // too (its names only writers can have opened: anyone may make the
    // shared place's), the folder's before the shared place's.
    const std::string beside = BesideLock(file);
    if (first != beside)
        GatherChain(beside, -1, kChainNames, false, false, file, info, exists, earlier, others);
    else if (exists && !KeyOf(file).empty())
        GatherChain(SharedLock(file), -1, 0, false, false, file, info, exists, earlier, others);
    const auto counting = [passedBy, anyUntil] {
        return passedBy || std::chrono::steady_clock::now() < anyUntil;
    };
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const bool any = counting();
        const bool earlierHeld = HeldByAnyone(earlier, any);
        if (!earlierHeld && !HeldByAnyone(others, any)) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        if (earlierHeld) {
            LockByte(fd, F_UNLCK, kHeldByte);
            const auto until = std::min<std::chrono::steady_clock::time_point>(deadline, now + kLetGoPause);
            for (auto off = std::chrono::steady_clock::now();
                 off < until && HeldByAnyone(earlier, counting()); off = std::chrono::steady_clock::now()) {
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - off));
                pause = std::min(pause * 2, kLongestLockPause);
            }
            return kEarlierHeld;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestLockPause);
    }
}

// A taker by another name, whose lock lies in the shared place, waits for
// the chain beside that name only: it sees this holder once it holds the
// shared place's chain too. So does the sweep there, which holds that chain
// before it removes a journal.
void TFileLock::FollowNames(const std::string& file) {
    if (fd_ < 0 || shared_ || LockPathOf(file) == BesideLock(file)) return;
    std::string first;
    int at = 0;
    bool made = false;
    const int error = error_;
    const int fd = OpenLockFile(file, first, at, made);
    error_ = error;
    if (fd < 0) return;
    std::vector<int> held;
    if (first != BesideLock(file) && HoldTheChain(first, held) && held[std::size_t(at)] >= 0) {
        shared_ = true;
        for (const int name : held)
            if (name >= 0) alsoHeld_.push_back(name);
    } else {
        for (const int name : held)
            if (name >= 0) ::close(name);
    }
    ::close(fd);
}

void TFileLock::Release() {
    // A process forked while it was held shares the open file description:
    // the lock is let go before the descriptor is closed.
    for (const int fd : alsoHeld_) {
        LockByte(fd, F_UNLCK, kHeldByte);
        ::close(fd);
    }
    alsoHeld_.clear();
    if (fd_ < 0) return;
    LockByte(fd_, F_UNLCK, kHeldByte);
    ::close(fd_);
    fd_ = -1;
}
