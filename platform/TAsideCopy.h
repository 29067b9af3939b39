#pragma once
// The journal of a write in place: the old bytes of the ranges the write is
// about to change, kept aside until the new ones are all in and synced, so
// a write cut short (a kill, a crash, a power cut) never leaves a file
// partly old and partly new. The rules (its one place and name, its owner,
// group and mode, the lock its writer and put-back hold, how a reader reads
// beside it) are on one page: docs/ARCHITECTURE.md, "Writing a user's file".
//
// - The copy holds the ranges, the old bytes of each (as far as the old file
//   reached) and, for each of their pieces within one block of the file, a
//   sum of the new bytes the write puts there; then a trailer: a mark, the
//   file's device, inode and birth time (an inode number is given again once
//   its file is gone), its old and new lengths and a sum of all before it;
//   before the trailer, the name the file was written through, by which a
//   copy in the shared place whose file is certainly gone (that name now
//   leads to a new file of its inode) is found and removed.
//   The trailer is written once the rest is synced, and synced before the
//   file is touched: a copy without a whole trailer was cut short while the
//   file was still untouched.
// - The old bytes go back only onto a file that is provably the cut write's
//   own: its length between the old and the new one, and every block piece
//   the write changes either the old bytes or the new ones. Anything else
//   is someone's change since the cut, or a sector a power cut left neither
//   old nor new: the file is left alone, and the copy, the only one of the
//   old bytes, is kept beside it for its user (TKeptOldBytes).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

class TFileFaults;
class TFileLock;
class TFileOverlay;

class TAsideCopy {
  public:
    // A range of the file a write changes.
    struct Range {
        std::int64_t at = 0;
        std::int64_t length = 0;
    };
    // Gives the new bytes of a range (count bytes at at, all within the new
    // length); false when they cannot be had.
    using NewBytes = std::function<bool(std::int64_t at, char* bytes, std::size_t count)>;

    TAsideCopy() = default;
    // Lets the copy go without removing it: a write that never finished
    // leaves its copy for the next read to put back.
    ~TAsideCopy();
    TAsideCopy(const TAsideCopy&) = delete;
    TAsideCopy& operator=(const TAsideCopy&) = delete;

    // Keeps aside the old bytes of ranges (in order, apart, within the
    // longer of the old and new lengths) of the file open for reading at
    // file, whose links were followed to path, with the sums of the new
    // bytes, and syncs the copy, in the place of lock, the file's lock its
    // writer holds, once it has followed a name given to the file since it
    // was taken (TFileLock::FollowNames, Shared). False, with Error(), when that
    // place could not take a complete copy. faults: the fault layer its
    // writes go through (tests), or null.
    bool Make(int file, const std::string& path, TFileLock& lock, const std::vector<Range>& ranges,
              std::int64_t newLength, const NewBytes& newBytes, TFileFaults* faults);
    // The new bytes are in and synced: the copy goes. False (the copy still
    // held) when it cannot.
    bool Drop();
    // A write that failed after it began: the old bytes go back into the
    // file open for writing at target, and the copy goes. False (the copy
    // kept for the next read) when that failed too.
    bool PutBack(int target);
    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    int Error() const { return error_; }

    // Settles what a write in place of path (its links followed) cut short
    // left, where the file's lock can be had at once: the old bytes go back
    // onto a file still the write's own, and the copy goes. False only when
    // a complete copy was there and could not be put back. faults: the
    // fault layer the putting back goes through (tests), or null.
    static bool Restore(const std::string& path, TFileFaults* faults = nullptr);
    // The same for the file open for reading and writing at file, whose
    // links were followed to path, with its lock held by the caller.
    static bool Settle(int file, const std::string& path, TFileFaults* faults = nullptr);
    // The old file beside a write in place of it still going on: the file
    // open at file (its links followed to path) with the old bytes its
    // writer kept aside put over it. A copy not yet complete is waited for
    // (the writer has not touched the file yet) as long as a lock is. Null
    // when no live write keeps bytes aside: the file reads as it is (a dead
    // write's copy is settled first, where the file can be written).
    static std::unique_ptr<TFileOverlay> OldFile(int file, const std::string& path);
    // The whole file open for reading at file, whose links were followed to
    // path, read into memory as one write left it, never part before a
    // write and part after: what a write cut short left is settled first;
    // a read beside a write going on waits for it to end, and one that a
    // write began and ended during is read again, for as long as a lock is
    // waited for; then the old file a still-held write kept aside is read.
    // Null when the file could not be read.
    static std::unique_ptr<TFileOverlay> ReadSettled(int file, const std::string& path);
    // Removes this user's copies in the shared place that are certainly
    // orphans: holding nothing to put back (cut short while being made,
    // emptied), or whose file is certainly gone (the name it was written
    // through leads to a new file of its device and inode), under their
    // file's lock there, every name of its chain held or found free; once
    // at start. How many went.
    static int RemoveOrphans();

    static constexpr char kMark[] = ".qss-aside-";
    // The blocks whose pieces are either old or new after a cut: a disk
    // sector, which even a power cut leaves whole. A page of the file cache
    // (4 KB) survives a kill whole but may reach the disk in part, and a
    // piece that is then neither old nor new would be taken for a user's
    // change and left half written.
    static constexpr std::int64_t kBlock = 512;

  private:
    // Who the file is: device, inode and birth time.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t bornSeconds = 0;
        std::uint32_t bornNanoseconds = 0;
        std::uint32_t owner = 0;
        std::uint32_t group = 0;
        std::uint32_t mode = 0;
        std::uint32_t links = 0;
        bool operator==(const Identity& other) const {
            return device == other.device && inode == other.inode && bornSeconds == other.bornSeconds &&
                   bornNanoseconds == other.bornNanoseconds;
        }
    };
    // What a complete copy says: the file's lengths, its ranges and where
    // in the copy their old bytes and new sums lie.
    struct Journal {
        std::int64_t oldLength = 0;
        std::int64_t newLength = 0;
        std::vector<Range> ranges;
        std::vector<std::int64_t> oldAt;
        std::vector<std::int64_t> sumsAt;
        // The name the file was written through; empty in copies of the
        // earlier form.
        std::string path;
    };
    // What a copy found is worth: whole (to be put back), stale (cut short
    // while it was made, or left by a file long gone) or not readable now.
    enum class Found { Whole, Stale, Unreadable };
    // What a reader compares before and after its read.
    struct Stamp;
    static bool StampOf(int file, const std::string& path, Stamp& stamp);

    static bool IdentityOf(int fd, const char* path, Identity& identity);
    static std::string NameOf(const Identity& identity);
    static std::vector<std::string> Places(const std::string& path);
    bool MakeAt(const std::string& folder, int file, const Identity& identity, const std::string& path,
                const std::vector<Range>& ranges, std::int64_t oldLength, std::int64_t newLength,
                const NewBytes& newBytes, TFileFaults* faults);
    bool WriteCopy(int copy, int file, const Identity& identity, const std::string& path,
                   const std::vector<Range>& ranges, std::int64_t oldLength, std::int64_t newLength,
                   const NewBytes& newBytes, TFileFaults* faults);
    static bool SettleAt(const std::string& name, const Identity& identity, int file, const std::string& path,
                         TFileFaults* faults);
    static bool Trusted(int copyFd, const struct stat& copy, int fileFd, const Identity& file);
    static bool GiveReach(int copy, int file, const Identity& identity);
    static bool GiveList(int copy, int file, mode_t mode, bool grouped);
    static Found Check(int copy, const Identity& identity, Journal& journal);
    // True when every block piece of the file open at file is the old or
    // the new bytes of the journal's write.
    static bool OwnedBy(int copy, const Journal& journal, int file);
    // Writes the old bytes back into target and gives it its old length;
    // only where they differ when onlyChanged.
    static bool RollBack(int copy, const Journal& journal, int target, bool onlyChanged, TFileFaults* faults);
    static std::unique_ptr<TFileOverlay> OldView(int copy, const Journal& journal, int file);
    static bool RemoveLocked(int copy, const std::string& name);
    static bool StoredIdentity(int copy, Identity& identity);
    static bool Orphaned(int copy);
    static void RemoveOwnLocks(const std::string& first, const std::vector<int>& held);
    static std::unique_ptr<TFileOverlay> InMemory(const TFileOverlay& view);

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    Journal journal_;
};
