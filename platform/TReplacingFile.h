#pragma once
// The one way this program writes a whole file over a user's file, so the
// file is always either the old one or the new one and keeps everything its
// user set on it.
//
// Where the new file can be the old one in every respect, the new bytes go
// to a temporary file beside it, which is renamed over it once complete:
// - the old file is a regular file with one name (a rename would split a
//   hard link), this user may write it, and may make files in its folder;
// - the temporary file takes the old file's owner and group (the
//   superuser's save of a user's file stays the user's), its permission
//   bits, every extended attribute, the access list among them, and the
//   inode flags a rename would drop (no dump, no access time, ...).
// Otherwise (a link to a pipe or a device, a hard link, a folder this user
// may not write, an owner, group, attribute or flag that cannot be carried)
// the file is written in place, as opening it for writing would: the bytes
// are gathered in memory and go into the file at Commit (WriteInPlace).
// Either way the file's lock (TFileLock) is held for the commit, the rename
// or the write in place, so two copies writing it at once
// leave one write or the other, and one that cannot have the lock in time
// fails (EBUSY) rather than mix its bytes into the other's. Under the lock
// only the blocks whose bytes change are written: their old bytes are kept
// aside and synced first (TAsideCopy), and room for the whole new file is
// claimed, so a full disk leaves the old file whole and a write cut short is
// put back at the next read or write of the file. A file this user may not
// write, or that is append-only or immutable, is never written by either
// way: Create fails as opening it would.
//
// - Symbolic links are followed: the temporary file lies beside the file the
//   links lead to and is renamed over that file, so a link stays a link. A
//   link of another user in a shared sticky folder is not followed
//   (TLinkRule): Create fails as an open that does not follow links.
// - The temporary file is made private (0600) before any byte goes into it
//   and is widened to what the old file allowed only at Commit; a file that
//   did not exist gets what an ordinary save gives it (0666 less the umask,
//   or the folder's default access list).
// - The temporary file is locked from before anyone could take it for a
//   leftover until after its rename: TStaleFiles removes only temporary
//   files that no writer holds and whose name still leads to the file it
//   locked, and Create checks the same after locking, so no sweep of
//   another copy of the program can remove it while it is written. Where
//   the file system keeps no locks the save goes on without one.
// - Commit syncs the file, renames it and syncs the folder, so the new file
//   is the one found after a power cut once Commit returned.
//
// The temporary file is named ".<file>.qss-tmp-XXXXXXXX" (eight random
// letters or digits), the only naming TStaleFiles removes.
#include "platform/TAsideCopy.h"
#include "platform/TFileAttributes.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

class TFileFaults;
class TFileLock;

class TReplacingFile {
  public:
    TReplacingFile() = default;
    // Abandons a write that was not committed.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Makes the file the new bytes go to, open to read and write, for
    // target. False, with Error() saying why, when there is no folder, no
    // right to write there or to write the file, or target is a folder.
    bool Create(const std::string& target);
    // Puts the new bytes in the old file's place. False, with the old file
    // as it was (bar a pipe or device, which is written as it goes), when
    // any step failed; the temporary file is then gone.
    bool Commit();
    // Lets the new bytes go; the old file stays.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }
    // Where the new bytes go; it stays this object's (a stream on it must be
    // made on a duplicate, whose closing keeps the lock).
    int Descriptor() const { return fd_; }
    // A name that opens the file the new bytes go to, for code that opens
    // files by name.
    const std::string& TempPath() const { return tempPath_; }
    // The file the commit replaces: the target with its links followed.
    const std::string& FinalPath() const { return finalPath_; }
    // True when the file is written in place rather than replaced.
    bool InPlace() const { return targetFd_ >= 0; }
    // The system's error number of the last failure.
    int Error() const { return error_; }

    // A file that does not exist yet takes the owner, group, permission
    // bits and extended attributes of source, as far as this user can give
    // them (a library's backup is as private as the library). Call before
    // Create.
    void TakeNewAttributesFrom(const std::string& source) { newFrom_ = source; }
    // Narrows the new file's mode to allowed (a copy is readable by no one
    // its source keeps out); its owner still may read and write it. A file
    // written in place keeps its own.
    bool NarrowMode(mode_t allowed);

    // The caller holds the file's lock (TFileLock) for the whole write: a
    // write in place takes no second one, and keeps its old bytes where
    // that lock lies. lock outlives the write.
    void LockedByCaller(TFileLock& lock) { callersLock_ = &lock; }

    // Puts the rename and the removal under a fault layer (tests).
    void SetFaults(TFileFaults* faults) { faults_ = faults; }

    // Writes the file open for reading and writing at file, whose links were
    // followed to path, in place: the new bytes newBytes gives for ranges
    // (in order and apart), then the new length. The old bytes of the ranges
    // (and of a tail cut off) are kept aside, where lock lies, until the
    // new ones are in and synced. The caller holds lock, the file's
    // (TFileLock), and has
    // settled what an earlier write cut short left (TAsideCopy::Settle). 0,
    // or the system's error: the file is then as it was, or, where even its
    // old bytes could not go back, they wait aside for the next read.
    static int WriteInPlace(int file, const std::string& path, TFileLock& lock,
                            std::vector<TAsideCopy::Range> ranges, std::int64_t newLength,
                            const TAsideCopy::NewBytes& newBytes, TFileFaults* faults);

    // path with its symbolic links followed to the file they lead to, which
    // need not exist. Empty when the links go round (or too deep). A link of
    // another user in a shared sticky folder (/tmp) is not followed
    // (TLinkRule): the path ends at that link.
    static std::string FollowLinks(const std::string& path);

    // The temporary file of target's file (its links followed) is named
    // "." + name + kTempMark + kUniqueLength letters or digits.
    static constexpr char kTempMark[] = ".qss-tmp-";
    static constexpr std::size_t kUniqueLength = 8;
    // A whole file written in place writes only the blocks that differ
    // from the file as it is, compared a page of the file cache at a time:
    // finer, a few scattered changes would split the write into many.
    static constexpr std::int64_t kComparedBlock = 4096;

  private:
    enum class Beside { Made, InPlace, Failed };

    bool Fail(int error);
    bool CreateNew();
    Beside CreateBeside(const TFileAttributes& old);
    bool MakeLockedTemp();
    bool OpenInPlace();
    bool CommitBeside();
    bool CommitLockedInPlace();
    // 0 once the file's lock is held (by lock, or by the caller), else why not.
    int TakeLock(TFileLock& lock) const;
    bool CommitInPlace(TFileLock& lock);
    // The blocks in which the new bytes differ from the file's.
    bool ChangedRanges(off_t size, std::vector<TAsideCopy::Range>& ranges);
    bool CopyInto(int to, off_t size);
    static bool LeaveChangeTime(int file, const struct timespec& found);
    static bool Narrow(int file, std::int64_t oldLength, std::int64_t newLength,
                       const TAsideCopy::NewBytes& newBytes, std::vector<TAsideCopy::Range>& ranges);
    // Changed bytes nearer than this go in as one run.
    static constexpr std::int64_t kNearRuns = 64;
    // A second's worth of the system clock's ticks, at most.
    static constexpr int kTouchTries = 1000;
    void RemoveTemp();
    void Release();

    int fd_ = -1;
    int targetFd_ = -1;
    int error_ = 0;
    bool targetRegular_ = false;
    std::string tempPath_;
    std::string finalPath_;
    std::string newFrom_;
    // What the new file takes at Commit: the old file's (or the copied
    // source's) attributes when carried, and the permission bits.
    TFileAttributes carried_;
    bool carries_ = false;
    // The file's lock the caller holds (LockedByCaller), or null.
    TFileLock* callersLock_ = nullptr;
    // The target was there at Create.
    bool existed_ = false;
    mode_t finalMode_ = 0600;
    TFileFaults* faults_ = nullptr;
};
