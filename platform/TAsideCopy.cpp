#include "platform/TAsideCopy.h"

#include "platform/LeBytes.h"
#include "platform/TFileBytes.h"
#include "platform/TFileFaults.h"
#include "platform/TAccessList.h"
#include "platform/TFileLock.h"
#include "platform/TFileOverlay.h"
#include "platform/TKeptOldBytes.h"
#include "platform/TLinkRule.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// The trailer behind the rest, little-endian. Copies of the earlier mark
// name no file (their path's length is 0).
constexpr char kTrailerMark[] = "QssAsid3";
constexpr char kEarlierMark[] = "QssAsid2";
constexpr std::size_t kDeviceAt = 8;
constexpr std::size_t kInodeAt = 16;
constexpr std::size_t kBornSecondsAt = 24;
constexpr std::size_t kBornNanosecondsAt = 32;
constexpr std::size_t kOldLengthAt = 40;
constexpr std::size_t kNewLengthAt = 48;
constexpr std::size_t kRangeCountAt = 56;
constexpr std::size_t kBodyLengthAt = 64;
constexpr std::size_t kBodySumAt = 72;
constexpr std::size_t kPathLengthAt = 80;
constexpr std::size_t kTrailerSumAt = 88;
constexpr std::size_t kTrailerSize = 96;
// Each range in the table: its offset and length.
constexpr std::int64_t kRangeEntry = 16;
constexpr std::int64_t kSumSize = 8;
// No file this program writes comes near this; a length beyond it is damage.
constexpr std::int64_t kLongest = std::int64_t(1) << 50;
// The longest path a copy names.
constexpr std::uint64_t kLongestPath = 4096;

// FNV-1a, 64 bits: enough to tell a copy whose bytes did not all reach the
// disk (a power cut while it was synced), and a block piece the write put
// from one it did not, which is all it is asked.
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

std::int64_t Clamped(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::min(std::max(value, low), high);
}

// Calls piece for each part of range within one block and on one side of
// both lengths, in order: a part a write cut short has either written or
// not, and not cut off in part.
template <typename Piece>
bool EachPiece(const TAsideCopy::Range& range, std::int64_t oldLength, std::int64_t newLength, Piece piece) {
    const std::int64_t end = range.at + range.length;
    for (std::int64_t at = range.at; at < end;) {
        std::int64_t next = std::min(end, (at / TAsideCopy::kBlock + 1) * TAsideCopy::kBlock);
        for (const std::int64_t length : {oldLength, newLength})
            if (length > at && length < next) next = length;
        if (!piece(at, next)) return false;
        at = next;
    }
    return true;
}

// How many pieces EachPiece gives, counted without walking them (a damaged
// copy may claim any range).
std::int64_t PieceCount(const TAsideCopy::Range& range, std::int64_t oldLength, std::int64_t newLength) {
    const std::int64_t end = range.at + range.length;
    std::int64_t count = (end - 1) / TAsideCopy::kBlock - range.at / TAsideCopy::kBlock + 1;
    const auto cuts = [&](std::int64_t length) {
        return length > range.at && length < end && length % TAsideCopy::kBlock != 0;
    };
    if (cuts(oldLength)) ++count;
    if (newLength != oldLength && cuts(newLength)) ++count;
    return count;
}

// Where each range's old bytes and new sums lie in the copy; the length of
// all before the trailer, or -1 when the ranges are no write's.
std::int64_t LayOut(const std::vector<TAsideCopy::Range>& ranges, std::int64_t oldLength,
                    std::int64_t newLength, std::vector<std::int64_t>& oldAt,
                    std::vector<std::int64_t>& sumsAt) {
    oldAt.clear();
    sumsAt.clear();
    const std::int64_t longer = std::max(oldLength, newLength);
    std::int64_t at = std::int64_t(ranges.size()) * kRangeEntry;
    std::int64_t previousEnd = 0;
    for (const TAsideCopy::Range& range : ranges) {
        if (range.at < previousEnd || range.length <= 0 || range.length > longer - range.at) return -1;
        previousEnd = range.at + range.length;
        oldAt.push_back(at);
        at += Clamped(oldLength, range.at, previousEnd) - range.at;
    }
    for (const TAsideCopy::Range& range : ranges) {
        sumsAt.push_back(at);
        at += PieceCount(range, oldLength, newLength) * kSumSize;
    }
    return at;
}

// Old bytes that differ from the file's, in a run written at once up to the
// next boundary of a copy piece, so a write killed between pieces leaves
// every block piece old or new.
class RunWriter {
  public:
    RunWriter(int target, std::int64_t size, TFileFaults* faults)
        : target_(target), size_(size), faults_(faults) {}

    bool Add(std::int64_t at, const char* bytes, std::size_t count) {
        if (!run_.empty() &&
            (at != start_ + std::int64_t(run_.size()) || at % off_t(TFileBytes::kPiece) == 0) && !Flush())
            return false;
        if (run_.empty()) start_ = at;
        run_.insert(run_.end(), bytes, bytes + count);
        return true;
    }

    bool Flush() {
        if (run_.empty()) return true;
        const std::int64_t end = start_ + std::int64_t(run_.size());
        const bool written = TFileBytes::MayWrite(faults_, end > size_) &&
                             TFileBytes::WriteAt(target_, off_t(start_), run_.data(), run_.size());
        size_ = std::max(size_, end);
        run_.clear();
        return written;
    }

  private:
    int target_;
    std::int64_t size_;
    TFileFaults* faults_;
    std::int64_t start_ = 0;
    std::vector<char> run_;
};

} // namespace

TAsideCopy::~TAsideCopy() {
    if (fd_ >= 0) ::close(fd_);
}

bool TAsideCopy::IdentityOf(int fd, const char* path, Identity& identity) {
    struct statx info {};
    const unsigned mask =
        STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_GID | STATX_NLINK | STATX_BTIME;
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
    // name the file; the bytes a put-back finds tell the rest.
    if (info.stx_mask & STATX_BTIME) {
        identity.bornSeconds = info.stx_btime.tv_sec;
        identity.bornNanoseconds = info.stx_btime.tv_nsec;
    }
    identity.owner = info.stx_uid;
    identity.group = info.stx_gid;
    identity.mode = info.stx_mode;
    identity.links = info.stx_nlink;
    return true;
}

std::string TAsideCopy::NameOf(const Identity& identity) {
    return kMark + TFileLock::KeyOf(identity.device, identity.inode, identity.bornSeconds, identity.bornNanoseconds);
}

// Where a copy of the file at path may lie: beside it, and in the shared
// place, where the file's lock lies too when it has several names (no one
// folder is beside all of them). A write makes its copy where the lock it
// holds lies, which the names the file has now may no longer give; a read
// looks in both, as the file may have gained or lost a name since.
std::vector<std::string> TAsideCopy::Places(const std::string& path) {
    const std::string beside = TLinkRule::FolderOf(path).empty() ? "./" : TLinkRule::FolderOf(path);
    return {beside, std::string(TFileLock::kSharedPlace)};
}

// ---- making the copy --------------------------------------------------------

bool TAsideCopy::Make(int file, const std::string& path, TFileLock& lock, const std::vector<Range>& ranges,
                      std::int64_t newLength, const NewBytes& newBytes, TFileFaults* faults) {
    error_ = 0;
    Identity identity;
    struct stat info {};
    if (!IdentityOf(file, nullptr, identity) || ::fstat(file, &info) != 0) {
        error_ = errno;
        return false;
    }
    // The sweep of the shared place removes a copy there only while it
    // holds the chain of the lock there, and would take one made there
    // beside a lock a second name moved since for a dead write's. A lock
    // that follows the name given lies where a read by that name looks too.
    lock.FollowNames(path);
    const std::string place = Places(path)[lock.Shared() ? 1 : 0];
    return MakeAt(place, file, identity, path, ranges, info.st_size, newLength, newBytes, faults);
}

bool TAsideCopy::MakeAt(const std::string& folder, int file, const Identity& identity,
                        const std::string& path, const std::vector<Range>& ranges, std::int64_t oldLength,
                        std::int64_t newLength, const NewBytes& newBytes, TFileFaults* faults) {
    const std::string name = folder + NameOf(identity);
    // A copy that is there already is a dead write's (the caller holds the
    // file's lock and has settled it): one whose old bytes could not go
    // back stays, and the write is refused; a stale one (cut while it was
    // made, or emptied by a writer who could not remove it) is written over.
    // A name no writer of the file made is refused.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info {};
        Journal found;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !Trusted(fd, info, file, identity) ||
                        Check(fd, identity, found) == Found::Whole || ::ftruncate(fd, 0) != 0)) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
    }
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (!GiveReach(fd, file, identity) ||
        !WriteCopy(fd, file, identity, path, ranges, oldLength, newLength, newBytes, faults)) {
        error_ = errno != 0 ? errno : EIO;
        if (::unlink(name.c_str()) != 0 && ::ftruncate(fd, 0) != 0) error_ = errno;
        ::close(fd);
        return false;
    }
    TFileBytes::SyncFolder(folder);
    fd_ = fd;
    path_ = name;
    return true;
}

bool TAsideCopy::WriteCopy(int copy, int file, const Identity& identity, const std::string& path,
                           const std::vector<Range>& ranges, std::int64_t oldLength, std::int64_t newLength,
                           const NewBytes& newBytes, TFileFaults* faults) {
    Journal& journal = journal_;
    const std::int64_t bodyLength = LayOut(ranges, oldLength, newLength, journal.oldAt, journal.sumsAt);
    if (bodyLength < 0) {
        errno = EINVAL;
        return false;
    }
    journal.oldLength = oldLength;
    journal.newLength = newLength;
    journal.ranges = ranges;
    std::uint64_t sum = kSumStart;
    std::int64_t at = 0;
    const auto put = [&](const void* bytes, std::size_t count) {
        sum = Summed(sum, static_cast<const char*>(bytes), count);
        const bool written =
            TFileBytes::MayWrite(faults, true) && TFileBytes::WriteAt(copy, off_t(at), bytes, count);
        at += std::int64_t(count);
        return written;
    };
    std::vector<std::uint8_t> table(ranges.size() * kRangeEntry);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        Put64(table.data(), i * kRangeEntry, std::uint64_t(ranges[i].at));
        Put64(table.data(), i * kRangeEntry + 8, std::uint64_t(ranges[i].length));
    }
    if (!table.empty() && !put(table.data(), table.size())) return false;
    std::vector<char> piece(TFileBytes::kPiece);
    for (const Range& range : ranges) {
        const std::int64_t end = Clamped(oldLength, range.at, range.at + range.length);
        for (std::int64_t from = range.at; from < end;) {
            const std::size_t count =
                std::size_t(std::min<std::int64_t>(end - from, std::int64_t(piece.size())));
            if (!TFileBytes::ReadAt(file, off_t(from), piece.data(), count) || !put(piece.data(), count))
                return false;
            from += std::int64_t(count);
        }
    }
    // The new bytes' sums, a block piece each.
    std::vector<std::uint8_t> sums;
    const auto flushSums = [&] {
        const bool written = sums.empty() || put(sums.data(), sums.size());
        sums.clear();
        return written;
    };
    for (const Range& range : ranges) {
        const bool summed = EachPiece(range, oldLength, newLength, [&](std::int64_t from, std::int64_t to) {
            const std::int64_t end = Clamped(newLength, from, to);
            if (end > from && !newBytes(from, piece.data(), std::size_t(end - from))) return false;
            sums.resize(sums.size() + kSumSize);
            Put64(sums.data(), sums.size() - kSumSize,
                  Summed(kSumStart, piece.data(), std::size_t(end - from)));
            return sums.size() < TFileBytes::kPiece || flushSums();
        });
        if (!summed) return false;
    }
    if (!flushSums()) return false;
    // The name the file was written through, by which a sweep finds a copy
    // whose file is gone (RemoveOrphans).
    const std::string named = path.size() <= kLongestPath ? path : std::string();
    if (at != bodyLength || (!named.empty() && !put(named.data(), named.size())) || ::fsync(copy) != 0)
        return false;
    std::uint8_t trailer[kTrailerSize] = {};
    std::memcpy(trailer, kTrailerMark, 8);
    Put64(trailer, kDeviceAt, identity.device);
    Put64(trailer, kInodeAt, identity.inode);
    Put64(trailer, kBornSecondsAt, std::uint64_t(identity.bornSeconds));
    LePut32(trailer, kBornNanosecondsAt, identity.bornNanoseconds);
    Put64(trailer, kOldLengthAt, std::uint64_t(oldLength));
    Put64(trailer, kNewLengthAt, std::uint64_t(newLength));
    Put64(trailer, kRangeCountAt, ranges.size());
    Put64(trailer, kBodyLengthAt, std::uint64_t(bodyLength));
    Put64(trailer, kBodySumAt, sum);
    Put64(trailer, kPathLengthAt, named.size());
    Put64(trailer, kTrailerSumAt, Summed(kSumStart, reinterpret_cast<const char*>(trailer), kTrailerSumAt));
    return put(trailer, sizeof trailer) && ::fsync(copy) == 0;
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
    return RollBack(fd_, journal_, target, false, nullptr) && Drop();
}

// A copy another writer made in the shared (sticky) place cannot be removed
// by this one: it is emptied, which no one takes for old bytes, and written
// over by the next write.
bool TAsideCopy::RemoveLocked(int copy, const std::string& name) {
    if (!TFileLock::NameLeadsTo(name, copy)) return false;
    if (::unlink(name.c_str()) != 0) {
        const int writable = ::open(("/proc/self/fd/" + std::to_string(copy)).c_str(), O_WRONLY | O_CLOEXEC);
        const bool emptied = writable >= 0 && ::ftruncate(writable, 0) == 0 && ::fsync(writable) == 0;
        if (writable >= 0) ::close(writable);
        return emptied;
    }
    TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
    return true;
}

// ---- a copy found -------------------------------------------------------------

// A copy is trusted when a writer of the file made it and no one else may
// write it, by its bits or its access list: no other user can plant bytes
// into the file through it.
bool TAsideCopy::Trusted(int copyFd, const struct stat& copy, int fileFd, const Identity& file) {
    struct stat of {};
    of.st_uid = file.owner;
    of.st_gid = file.group;
    of.st_mode = file.mode;
    return S_ISREG(copy.st_mode) && copy.st_nlink == 1 &&
           TFileLock::MayWrite(copy.st_uid, of, TAccessList::Of(fileFd)) &&
           (copy.st_mode & (S_IWGRP | S_IWOTH) & ~file.mode) == 0 &&
           ((copy.st_mode & S_IWGRP) == 0 || copy.st_gid == file.group) &&
           TAccessList::WritesWithin(TAccessList::Of(copyFd), TAccessList::Of(fileFd), of);
}

// Every writer of the file may read the copy and put it back, as it may
// the file: it has the file's owner (where the superuser writes), group
// and mode, write bits no wider.
// A group this user is not in leaves the copy the user's own group,
// given nothing: fewer writers may put it back, never anyone else.
// Its access list is the file's (none beyond the bits where the file
// has none), never the one its folder's default list handed it, which
// may let in a user who may only read the file.
// Another writer's copy, trusted as it is (a stale one written over),
// keeps what its maker gave it: only its owner may change that.
bool TAsideCopy::GiveReach(int copy, int file, const Identity& identity) {
    struct stat info {};
    if (::fstat(copy, &info) != 0) return false;
    if (info.st_uid != ::geteuid() && ::geteuid() != 0) return true;
    const uid_t owner = ::geteuid() == 0 ? identity.owner : uid_t(-1);
    const bool grouped = ::fchown(copy, owner, identity.group) == 0;
    const mode_t mode = (grouped ? identity.mode & 0666 : identity.mode & 0606) | S_IRUSR | S_IWUSR;
    return GiveList(copy, file, mode, grouped);
}

// The copy's list from the file open at file: the file's with the owner's
// read and write the copy needs, or, where the copy could not take the
// file's group (whose entry would then be another group's), the bits mode
// alone, which let fewer writers in, never more.
bool TAsideCopy::GiveList(int copy, int file, mode_t mode, bool grouped) {
    std::vector<TAccessList::Entry> entries = grouped ? TAccessList::Of(file) : std::vector<TAccessList::Entry>{};
    if (entries.empty())
        entries = {{TAccessList::kUserObj, std::uint16_t((mode >> 6) & 7), TAccessList::kNoId},
                   {TAccessList::kGroupObj, std::uint16_t((mode >> 3) & 7), TAccessList::kNoId},
                   {TAccessList::kOther, std::uint16_t(mode & 7), TAccessList::kNoId}};
    for (TAccessList::Entry& entry : entries)
        if (entry.tag == TAccessList::kUserObj) entry.perm |= 6;
    return TAccessList::Give(copy, entries);
}

TAsideCopy::Found TAsideCopy::Check(int copy, const Identity& identity, Journal& journal) {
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
    const std::uint64_t oldLength = Get64(trailer, kOldLengthAt);
    const std::uint64_t newLength = Get64(trailer, kNewLengthAt);
    const std::uint64_t count = Get64(trailer, kRangeCountAt);
    const std::uint64_t bodyLength = Get64(trailer, kBodyLengthAt);
    const std::uint64_t pathLength = Get64(trailer, kPathLengthAt);
    const bool marked = std::memcmp(trailer, kTrailerMark, 8) == 0 ||
                        (std::memcmp(trailer, kEarlierMark, 8) == 0 && pathLength == 0);
    if (!marked ||
        Get64(trailer, kTrailerSumAt) !=
            Summed(kSumStart, reinterpret_cast<const char*>(trailer), kTrailerSumAt) ||
        !(stored == identity) || pathLength > kLongestPath ||
        bodyLength + pathLength != std::uint64_t(info.st_size) - kTrailerSize ||
        oldLength > std::uint64_t(kLongest) || newLength > std::uint64_t(kLongest) ||
        count > bodyLength / kRangeEntry)
        return Found::Stale;
    std::vector<std::uint8_t> table(std::size_t(count * kRangeEntry));
    if (!table.empty() && !TFileBytes::ReadAt(copy, 0, table.data(), table.size())) return Found::Unreadable;
    journal.oldLength = std::int64_t(oldLength);
    journal.newLength = std::int64_t(newLength);
    journal.ranges.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = Get64(table.data(), std::size_t(i * kRangeEntry));
        const std::uint64_t length = Get64(table.data(), std::size_t(i * kRangeEntry + 8));
        if (at > std::uint64_t(kLongest) || length > std::uint64_t(kLongest)) return Found::Stale;
        journal.ranges.push_back({std::int64_t(at), std::int64_t(length)});
    }
    if (LayOut(journal.ranges, journal.oldLength, journal.newLength, journal.oldAt, journal.sumsAt) !=
        std::int64_t(bodyLength))
        return Found::Stale;
    std::uint64_t sum = kSumStart;
    const auto summed = [&sum](off_t, const char* bytes, std::size_t count) {
        sum = Summed(sum, bytes, count);
        return true;
    };
    if (!TFileBytes::Copy(copy, -1, off_t(bodyLength + pathLength), true, summed)) return Found::Unreadable;
    journal.path.assign(std::size_t(pathLength), '\0');
    if (pathLength != 0 &&
        !TFileBytes::ReadAt(copy, off_t(bodyLength), journal.path.data(), journal.path.size()))
        return Found::Unreadable;
    return sum == Get64(trailer, kBodySumAt) ? Found::Whole : Found::Stale;
}

bool TAsideCopy::OwnedBy(int copy, const Journal& journal, int file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return false;
    const std::int64_t length = info.st_size;
    if (length < std::min(journal.oldLength, journal.newLength) ||
        length > std::max(journal.oldLength, journal.newLength))
        return false;
    char now[kBlock];
    char old[kBlock];
    std::uint8_t sum[kSumSize];
    for (std::size_t i = 0; i < journal.ranges.size(); ++i) {
        std::int64_t oldAt = journal.oldAt[i];
        std::int64_t sumAt = journal.sumsAt[i];
        const bool owned = EachPiece(
            journal.ranges[i], journal.oldLength, journal.newLength, [&](std::int64_t from, std::int64_t to) {
                const std::int64_t here = Clamped(length, from, to) - from;
                const std::int64_t wasOld = Clamped(journal.oldLength, from, to) - from;
                const std::int64_t wasNew = Clamped(journal.newLength, from, to) - from;
                const bool read = TFileBytes::ReadAt(file, off_t(from), now, std::size_t(here)) &&
                                  TFileBytes::ReadAt(copy, off_t(oldAt), old, std::size_t(wasOld)) &&
                                  TFileBytes::ReadAt(copy, off_t(sumAt), sum, sizeof sum);
                oldAt += wasOld;
                sumAt += kSumSize;
                if (!read) return false;
                const bool isOld = here == wasOld && std::memcmp(now, old, std::size_t(here)) == 0;
                const bool isNew =
                    here == wasNew && Summed(kSumStart, now, std::size_t(here)) == Get64(sum, 0);
                return isOld || isNew;
            });
        if (!owned) return false;
    }
    return true;
}

bool TAsideCopy::RollBack(int copy, const Journal& journal, int target, bool onlyChanged,
                          TFileFaults* faults) {
    struct stat info {};
    if (::fstat(target, &info) != 0) return false;
    if (const int error = TFileBytes::Claim(target, off_t(journal.oldLength)); error != 0) {
        errno = error;
        return false;
    }
    RunWriter writer(target, info.st_size, faults);
    char now[kBlock];
    char old[kBlock];
    for (std::size_t i = 0; i < journal.ranges.size(); ++i) {
        std::int64_t oldAt = journal.oldAt[i];
        const bool written = EachPiece(
            journal.ranges[i], journal.oldLength, journal.newLength, [&](std::int64_t from, std::int64_t to) {
                const std::int64_t wasOld = Clamped(journal.oldLength, from, to) - from;
                if (wasOld == 0) return true;
                if (!TFileBytes::ReadAt(copy, off_t(oldAt), old, std::size_t(wasOld))) return false;
                oldAt += wasOld;
                const std::int64_t here = Clamped(std::int64_t(info.st_size), from, to) - from;
                if (onlyChanged && here == wasOld &&
                    TFileBytes::ReadAt(target, off_t(from), now, std::size_t(here)) &&
                    std::memcmp(now, old, std::size_t(here)) == 0)
                    return true;
                return writer.Add(from, old, std::size_t(wasOld));
            });
        if (!written) return false;
    }
    return writer.Flush() && TFileBytes::MayWrite(faults, false) &&
           ::ftruncate(target, off_t(journal.oldLength)) == 0 && ::fsync(target) == 0;
}

std::unique_ptr<TFileOverlay> TAsideCopy::OldView(int copy, const Journal& journal, int file) {
    auto view = std::make_unique<TFileOverlay>(file, journal.oldLength);
    std::vector<char> old;
    for (std::size_t i = 0; i < journal.ranges.size(); ++i) {
        const Range& range = journal.ranges[i];
        const std::int64_t wasOld = Clamped(journal.oldLength, range.at, range.at + range.length) - range.at;
        if (wasOld == 0) continue;
        old.resize(std::size_t(wasOld));
        if (!TFileBytes::ReadAt(copy, off_t(journal.oldAt[i]), old.data(), old.size())) return nullptr;
        view->Put(range.at, old.data(), old.size());
    }
    return view;
}

// ---- settling, and reading beside a live write ------------------------------------

bool TAsideCopy::SettleAt(const std::string& name, const Identity& identity, int file,
                          const std::string& path, TFileFaults* faults) {
    const int copy = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (copy < 0) return true;
    struct stat info {};
    bool settled = true;
    // The caller holds the file's lock: no write of it goes on, and a copy
    // found is a dead write's. This user's own copy is given the file's
    // reach again first: a writer whose right to write was taken away since
    // the cut could write the file itself as well as the copy while it had
    // it, and a copy left letting that writer in would keep the old bytes
    // from ever going back.
    if (::fstat(copy, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        GiveReach(copy, file, identity))
        ::fstat(copy, &info);
    if (Trusted(copy, info, file, identity) &&
        TFileLock::NameLeadsTo(name, copy)) {
        Journal journal;
        const Found found = Check(copy, identity, journal);
        const bool mine = info.st_uid == ::geteuid();
        if (found == Found::Stale) {
            // The file was untouched while its copy was made: there is
            // nothing to put back.
            if (mine) RemoveLocked(copy, name);
        } else if (found == Found::Unreadable) {
            settled = false;
        } else if (OwnedBy(copy, journal, file)) {
            settled = RollBack(copy, journal, file, true, faults);
            if (settled && (!faults || faults->AllowChange())) RemoveLocked(copy, name);
        } else {
            // Someone changed the file since the cut, or a power cut left
            // part of it neither old nor new: its bytes stay, and the old
            // file the copy makes, the only one of the old bytes, is kept
            // for the user where no later write looks for it; then the
            // copy goes.
            const std::unique_ptr<TFileOverlay> old = OldView(copy, journal, file);
            if (old && TKeptOldBytes::Keep(*old, path)) RemoveLocked(copy, name);
        }
    }
    ::close(copy);
    return settled;
}

bool TAsideCopy::Settle(int file, const std::string& path, TFileFaults* faults) {
    Identity identity;
    if (!IdentityOf(file, nullptr, identity)) return true;
    bool settled = true;
    for (const std::string& place : Places(path))
        settled = SettleAt(place + NameOf(identity), identity, file, path, faults) && settled;
    return settled;
}

bool TAsideCopy::Restore(const std::string& path, TFileFaults* faults) {
    std::string file;
    if (TLinkRule::Follow(path, file) != TLinkRule::Walk::Followed) return true;
    Identity identity;
    if (!IdentityOf(-1, file.c_str(), identity)) return true;
    bool found = false;
    struct stat info {};
    for (const std::string& place : Places(file))
        found = found || ::lstat((place + NameOf(identity)).c_str(), &info) == 0;
    if (!found) return true;
    int target = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A file this user may only read can still have a stale copy removed.
    if (target < 0) target = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (target < 0) return false;
    Identity opened;
    bool settled = true;
    if (IdentityOf(target, nullptr, opened) && opened == identity &&
        ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) & ~O_NONBLOCK) == 0) {
        // The file's lock, which its writers hold: a live write's copy is
        // left to it, and no write starts while the old bytes go back. On a
        // file system that keeps no locks no write in place goes on (each
        // needs the lock) and no copy could be kept out anyway: the copy a
        // cut write left is put back without it, or the cut file is read.
        TFileLock lock;
        const TFileLock::Outcome outcome = lock.Lock(file, 0);
        if (outcome == TFileLock::Outcome::Held ||
            (outcome == TFileLock::Outcome::Unavailable && TFileLock::KeepsNoLocks(lock.Error())))
            settled = Settle(target, file, faults);
    }
    ::close(target);
    return settled;
}

std::unique_ptr<TFileOverlay> TAsideCopy::OldFile(int file, const std::string& path) {
    Identity identity;
    if (!IdentityOf(file, nullptr, identity)) return nullptr;
    for (const std::string& place : Places(path)) {
        const std::string name = place + NameOf(identity);
        const int copy = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (copy < 0) continue;
        struct stat info {};
        std::unique_ptr<TFileOverlay> old;
        Journal journal;
        // A live write's file is its own (every piece old or new), and so
        // is a dead write's whose bytes the file still holds: both read as
        // the putting back would leave the file. A copy not yet complete
        // means a file not yet touched.
        if (::fstat(copy, &info) == 0 && Trusted(copy, info, file, identity) &&
            TFileLock::NameLeadsTo(name, copy) && Check(copy, identity, journal) == Found::Whole &&
            OwnedBy(copy, journal, file))
            old = OldView(copy, journal, file);
        ::close(copy);
        if (old) return old;
    }
    return nullptr;
}

std::unique_ptr<TFileOverlay> TAsideCopy::InMemory(const TFileOverlay& view) {
    auto whole = std::make_unique<TFileOverlay>(-1, 0);
    std::vector<char> piece(TFileBytes::kPiece);
    for (std::int64_t at = 0; at < view.Length();) {
        const std::size_t count =
            std::size_t(std::min<std::int64_t>(view.Length() - at, std::int64_t(piece.size())));
        if (!view.ReadAll(at, piece.data(), count)) return nullptr;
        whole->Put(at, piece.data(), count);
        at += std::int64_t(count);
    }
    return whole;
}

// What changes with every write of the file (its change time: a write in
// place leaves it other than it found it; its length and inode) and with
// every step of a journal's making or removal (the journals' inodes,
// lengths and change times).
struct TAsideCopy::Stamp {
    std::vector<std::int64_t> values;
    bool operator==(const Stamp& other) const { return values == other.values; }
};

bool TAsideCopy::StampOf(int file, const std::string& path, Stamp& stamp) {
    struct statx info {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_CTIME | STATX_SIZE | STATX_INO, &info) != 0) return false;
    const auto add = [&stamp](const struct statx& of) {
        stamp.values.insert(stamp.values.end(), {std::int64_t(of.stx_ino), std::int64_t(of.stx_size),
                                                 of.stx_ctime.tv_sec, of.stx_ctime.tv_nsec});
    };
    stamp.values.clear();
    add(info);
    Identity identity;
    if (!IdentityOf(file, nullptr, identity)) return false;
    for (const std::string& place : Places(path)) {
        struct statx copy {};
        const std::string name = place + NameOf(identity);
        if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME | STATX_SIZE | STATX_INO,
                    &copy) == 0)
            add(copy);
        else
            stamp.values.push_back(-1);
    }
    return true;
}

// A seqlock read, with no lock: a writer touches the file only while its
// complete journal is there, and leaves the file's change time other than
// it found it. A read between two equal stamps (the file's and its
// journals') took no write's bytes; one that a write began or ended during
// is made again. A file whose journal stays (a stopped or dead write) reads
// as the journal's putting back would leave it.
std::unique_ptr<TFileOverlay> TAsideCopy::ReadSettled(int file, const std::string& path) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TFileLock::kPatienceMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        Restore(path);
        Stamp before;
        Stamp after;
        if (!StampOf(file, path, before)) return nullptr;
        std::unique_ptr<TFileOverlay> read;
        if (const std::unique_ptr<TFileOverlay> old = OldFile(file, path))
            read = InMemory(*old);
        else
            read = InMemory(TFileOverlay(file, before.values[1]));
        if (!read) return nullptr;
        if (StampOf(file, path, after) && after == before) return read;
        // A write began or ended meanwhile: the file is read again, for as
        // long as a lock is waited for; then as the journal leaves it.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            const std::unique_ptr<TFileOverlay> old = OldFile(file, path);
            return old ? InMemory(*old)
                       : InMemory(TFileOverlay(file, after.values.empty() ? 0 : after.values[1]));
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// ---- copies whose file is gone ----------------------------------------------

// The trailer's word of which file a copy is, for a copy found by its name
// alone; false when it has no whole trailer.
bool TAsideCopy::StoredIdentity(int copy, Identity& identity) {
    struct stat info {};
    std::uint8_t trailer[kTrailerSize];
    if (::fstat(copy, &info) != 0 || info.st_size < off_t(kTrailerSize) ||
        !TFileBytes::ReadAt(copy, info.st_size - off_t(kTrailerSize), trailer, sizeof trailer) ||
        Get64(trailer, kTrailerSumAt) !=
            Summed(kSumStart, reinterpret_cast<const char*>(trailer), kTrailerSumAt))
        return false;
    identity.device = Get64(trailer, kDeviceAt);
    identity.inode = Get64(trailer, kInodeAt);
    identity.bornSeconds = std::int64_t(Get64(trailer, kBornSecondsAt));
    identity.bornNanoseconds = LeGetU32(trailer, kBornNanosecondsAt);
    return true;
}

// Only this user's copies, of this program's naming, in the shared place,
// and only while this sweep holds the lock of their file there, and every
// other name of its chain or finds it free (a write may go on under any;
// a copy whose lock is not there waits for its file's next write): one
// that is certainly an orphan (Orphaned) goes, and this user's names of
// that chain with it (RemoveOwnLocks).
int TAsideCopy::RemoveOrphans() {
    const std::string place = TFileLock::kSharedPlace;
    DIR* folder = ::opendir(place.c_str());
    if (!folder) return 0;
    int removed = 0;
    const std::string mark = kMark;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind(mark, 0) != 0 || name.size() == mark.size()) continue;
        const std::string copyName = place + name;
        const std::string lockName = place + TFileLock::kMark + "-" + name.substr(mark.size());
        const int copy = ::open(copyName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (copy < 0) continue;
        struct stat info {};
        std::vector<int> locks;
        const bool unheld = TFileLock::HoldTheChain(lockName, locks) && locks[0] >= 0;
        if (::fstat(copy, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
            info.st_uid == ::geteuid() && unheld && TFileLock::NameLeadsTo(copyName, copy) &&
            Orphaned(copy)) {
            if (::unlink(copyName.c_str()) == 0) ++removed;
            RemoveOwnLocks(lockName, locks);
        }
        for (const int lock : locks)
            if (lock >= 0) ::close(lock);
        ::close(copy);
    }
    ::closedir(folder);
    return removed;
}

// This user's own names of the chain, held by the sweep (held[at]), go with
// their journal; a copy waiting in one sees the name lead elsewhere and comes
// again.
void TAsideCopy::RemoveOwnLocks(const std::string& first, const std::vector<int>& held) {
    for (std::size_t at = 0; at < held.size(); ++at) {
        const std::string name = TFileLock::ChainName(first, int(at));
        struct stat lock {};
        if (held[at] >= 0 && ::fstat(held[at], &lock) == 0 && lock.st_uid == ::geteuid() && lock.st_nlink == 1 &&
            TFileLock::NameLeadsTo(name, held[at]))
            ::unlink(name.c_str());
    }
}

// A copy holding nothing to put back (cut short while it was made, its
// file untouched; emptied), or one whose file is certainly gone: the name
// it was written through leads to a file of the same device and inode born
// at another time, and an inode number is given again only once its file
// is gone. A file no longer at that name may live on by another (a second
// name, a rename, the name given to a new file): the copy, the only old
// bytes of a cut write, stays.
bool TAsideCopy::Orphaned(int copy) {
    Identity stored;
    if (!StoredIdentity(copy, stored)) return true;
    Journal journal;
    const Found found = Check(copy, stored, journal);
    if (found != Found::Whole) return found == Found::Stale;
    Identity now;
    return !journal.path.empty() && IdentityOf(-1, journal.path.c_str(), now) && now.device == stored.device &&
           now.inode == stored.inode && (now.bornSeconds != 0 || now.bornNanoseconds != 0) && !(now == stored);
}
