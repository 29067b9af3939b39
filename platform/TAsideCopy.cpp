#include "platform/TAsideCopy.h"

#include "platform/LeBytes.h"
#include "platform/ShellFolders.h"
#include "platform/TFileBytes.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TFileOverlay.h"
#include "platform/TKeptOldBytes.h"
#include "platform/TLinkRule.h"
#include "platform/TPathLock.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The trailer behind the rest, little-endian.
constexpr char kTrailerMark[] = "QssAsid2";
constexpr std::size_t kDeviceAt = 8;
constexpr std::size_t kInodeAt = 16;
constexpr std::size_t kBornSecondsAt = 24;
constexpr std::size_t kBornNanosecondsAt = 32;
constexpr std::size_t kOldLengthAt = 40;
constexpr std::size_t kNewLengthAt = 48;
constexpr std::size_t kRangeCountAt = 56;
constexpr std::size_t kBodyLengthAt = 64;
constexpr std::size_t kBodySumAt = 72;
constexpr std::size_t kTrailerSumAt = 88;
constexpr std::size_t kTrailerSize = 96;
// Each range in the table: its offset and length.
constexpr std::int64_t kRangeEntry = 16;
constexpr std::int64_t kSumSize = 8;
// No file this program writes comes near this; a length beyond it is damage.
constexpr std::int64_t kLongest = std::int64_t(1) << 50;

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

// A write of the file is going on: someone holds the file's lock, or the
// writer its copy. Neither is kept here: a writer's settling of a dead
// write's copy must not find it held by a reader.
bool Live(int file, int copy) {
    if (TFileLock::WriterHolds(file)) return true;
    const int error = TPathLock::Lock(copy, 0);
    if (error == 0) ::flock(copy, LOCK_UN);
    return error == EWOULDBLOCK;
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
    // name the file; the bytes a put-back finds tell the rest.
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

// Where a copy of the file at path may lie: beside it, in the shared place
// and in the per-user folder.
std::vector<std::string> TAsideCopy::Places(const std::string& path) {
    const std::string beside = TLinkRule::FolderOf(path).empty() ? "./" : TLinkRule::FolderOf(path);
    std::vector<std::string> places = {beside};
    for (const std::string& place : {std::string(kSharedPlace), UserPlace()})
        if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    return places;
}

// A file with several names has its copy where every name finds it; one
// with one name beside it, where every copy of the program finds it too.
std::vector<std::string> TAsideCopy::MakeOrder(const std::string& path, std::uint32_t links) {
    std::vector<std::string> places = Places(path);
    if (links > 1 && places.size() > 1) std::swap(places[0], places[1]);
    return places;
}

// ---- making the copy --------------------------------------------------------

bool TAsideCopy::Make(int file, const std::string& path, const std::vector<Range>& ranges,
                      std::int64_t newLength, const NewBytes& newBytes, TFileFaults* faults) {
    error_ = 0;
    Identity identity;
    struct stat info {};
    if (!IdentityOf(file, nullptr, identity) || ::fstat(file, &info) != 0) {
        error_ = errno;
        return false;
    }
    // A later place's reason is told only where the first refused the copy
    // outright (its folder is not this user's to write, or holds a name
    // someone else made there).
    int told = 0;
    for (const std::string& place : MakeOrder(path, identity.links)) {
        if (MakeAt(place, file, identity, ranges, info.st_size, newLength, newBytes, faults)) return true;
        const bool refused = error_ == EACCES || error_ == EPERM || error_ == EROFS || error_ == EEXIST;
        if (told == 0 || !refused) told = error_;
        if (!refused) break;
    }
    error_ = told == EEXIST ? EBUSY : told;
    return false;
}

bool TAsideCopy::MakeAt(const std::string& folder, int file, const Identity& identity,
                        const std::vector<Range>& ranges, std::int64_t oldLength, std::int64_t newLength,
                        const NewBytes& newBytes, TFileFaults* faults) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string name = folder + NameOf(identity);
    // Once, the copy's name may be taken by a reader that found the copy
    // still empty and removed it as one cut short: it is made anew.
    for (int tries = 0; tries < 2; ++tries) {
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            // A copy already there that the file's settling left (one this
            // user may not trust or remove): the next place is tried.
            error_ = errno;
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
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 ||
            !WriteCopy(fd, file, identity, ranges, oldLength, newLength, newBytes, faults)) {
            error_ = errno != 0 ? errno : EIO;
            ::unlink(name.c_str());
            ::close(fd);
            return false;
        }
        TFileBytes::SyncFolder(folder);
        fd_ = fd;
        path_ = name;
        return true;
    }
    error_ = EBUSY;
    return false;
}

bool TAsideCopy::WriteCopy(int copy, int file, const Identity& identity, const std::vector<Range>& ranges,
                           std::int64_t oldLength, std::int64_t newLength, const NewBytes& newBytes,
                           TFileFaults* faults) {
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
    // The trailer marks the copy complete only once the rest is on disk.
    if (at != bodyLength || ::fsync(copy) != 0) return false;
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

bool TAsideCopy::RemoveLocked(int copy, const std::string& name) {
    if (!NameLeadsTo(name, copy) || ::unlink(name.c_str()) != 0) return false;
    TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
    return true;
}

// ---- a copy found -------------------------------------------------------------

bool TAsideCopy::Trusted(const struct stat& copy, const Identity& file) {
    const bool owner = copy.st_uid == ::geteuid() || copy.st_uid == file.owner || copy.st_uid == 0;
    return S_ISREG(copy.st_mode) && copy.st_nlink == 1 && owner && (copy.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
    if (std::memcmp(trailer, kTrailerMark, 8) != 0 ||
        Get64(trailer, kTrailerSumAt) !=
            Summed(kSumStart, reinterpret_cast<const char*>(trailer), kTrailerSumAt) ||
        !(stored == identity) || bodyLength != std::uint64_t(info.st_size) - kTrailerSize ||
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
    if (!TFileBytes::Copy(copy, -1, off_t(bodyLength), true, summed)) return Found::Unreadable;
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
    // A copy its writer still holds belongs to a write going on.
    if (::fstat(copy, &info) == 0 && Trusted(info, identity) && NoOneHolds(copy) && NameLeadsTo(name, copy)) {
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
            // part of it neither old nor new: its bytes stay, and the copy,
            // the only one of the old bytes, is kept for the user where no
            // later write looks for it.
            TKeptOldBytes::Keep(copy, name, path);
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
        // The file's own lock, which its writers hold: a live write's copy
        // is left to it, and no write starts while the old bytes go back.
        TFileLock lock;
        if (lock.Lock(target, 0) != TFileLock::Outcome::Busy) settled = Settle(target, file, faults);
    }
    ::close(target);
    return settled;
}

std::unique_ptr<TFileOverlay> TAsideCopy::OldFile(int file, const std::string& path) {
    Identity identity;
    if (!IdentityOf(file, nullptr, identity)) return nullptr;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TPathLock::kPatienceMs);
    for (;;) {
        bool making = false;
        for (const std::string& place : Places(path)) {
            const std::string name = place + NameOf(identity);
            const int copy = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (copy < 0) continue;
            struct stat info {};
            std::unique_ptr<TFileOverlay> old;
            if (::fstat(copy, &info) == 0 && Trusted(info, identity) && NameLeadsTo(name, copy)) {
                Journal journal;
                const Found found = Check(copy, identity, journal);
                const bool live = Live(file, copy);
                // A dead write's copy whose bytes the file still holds reads
                // as its putting back would leave the file.
                if (found == Found::Whole && (live || OwnedBy(copy, journal, file)))
                    old = OldView(copy, journal, file);
                making = making || (found != Found::Whole && live);
            }
            ::close(copy);
            if (old) return old;
        }
        // A copy still being made: its writer has not touched the file yet,
        // but will once the copy is complete.
        if (!making || std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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

namespace {

// What changes with every write of the file: its change time (a write in
// place leaves it other than it found it), length and inode.
struct Stamp {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    std::uint64_t length = 0;
    std::uint64_t inode = 0;
    bool operator==(const Stamp& other) const {
        return seconds == other.seconds && nanoseconds == other.nanoseconds && length == other.length &&
               inode == other.inode;
    }
};

bool StampOf(int fd, Stamp& stamp) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_CTIME | STATX_SIZE | STATX_INO, &info) != 0) return false;
    stamp = {info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec, info.stx_size, info.stx_ino};
    return true;
}

} // namespace

// A seqlock read: the stamp and the writer's lock before and after a read
// of the whole file; the read stands only where nothing changed between.
std::unique_ptr<TFileOverlay> TAsideCopy::ReadSettled(int file, const std::string& path) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TPathLock::kPatienceMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        Restore(path);
        Stamp before;
        Stamp after;
        if (!StampOf(file, before)) return nullptr;
        if (!TFileLock::WriterHolds(file)) {
            std::unique_ptr<TFileOverlay> read = InMemory(TFileOverlay(file, std::int64_t(before.length)));
            if (!read) return nullptr;
            if (!TFileLock::WriterHolds(file) && StampOf(file, after) && after == before) return read;
        }
        // A write began: it is waited for, and the file read again once it
        // ended. One held longer than a lock is waited for (a stopped copy)
        // is read beside: the old file its writer kept aside.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            const std::unique_ptr<TFileOverlay> old = OldFile(file, path);
            return old ? InMemory(*old) : InMemory(TFileOverlay(file, std::int64_t(before.length)));
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}
