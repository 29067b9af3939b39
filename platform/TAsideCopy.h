#pragma once
// The old bytes of a file about to be written in place, kept aside until the
// new ones are all in and synced, so a write cut short (a kill, a crash, a
// power cut) never leaves a file partly old and partly new: the next read
// or write of the file finds the copy and puts it back first.
//
// - The copy is named after the file's device and inode
//   (".qss-aside-<device>-<inode>", in hex), so every name of the file finds
//   it: its other hard links and the links to it. It goes to the per-user
//   data folder for a file with several names (a name in another folder
//   would not look beside one of them), else beside the file; where one of
//   the two cannot take it, the other does. It is private (0600).
// - The copy holds the old bytes and then a trailer: a mark, the file's
//   device, inode and birth time (an inode number is given again once its
//   file is gone), the length and a checksum of the bytes. The trailer is
//   written once the bytes are synced, and synced before the file is
//   touched: a copy without a whole trailer was cut short while the file
//   was still untouched, and is removed. Only a complete copy is put back.
// - The writer holds the copy locked from its making to its removal, so no
//   other copy of the program puts back the copy of a write still going on.
//   Where the file system keeps no locks, a live write cannot be told from
//   a dead one; the copy is taken all the same, as the file could not be
//   written in place again while it stays.
// - A copy is trusted only when it is a plain file with one name, of this
//   user, of the file's owner or of the superuser, that no one else may
//   write: no other user can plant bytes into a file through it.
#include <cstdint>
#include <string>
#include <sys/stat.h>

class TFileFaults;

class TAsideCopy {
  public:
    TAsideCopy() = default;
    // Lets the copy go without removing it: a write that never finished
    // leaves its copy for the next read to put back.
    ~TAsideCopy();
    TAsideCopy(const TAsideCopy&) = delete;
    TAsideCopy& operator=(const TAsideCopy&) = delete;

    // Copies the file open for reading at file, whose links were followed to
    // path, aside and syncs the copy. False, with Error(), when no place
    // could take a complete copy. faults: the fault layer its writes go
    // through (tests), or null.
    bool Make(int file, const std::string& path, TFileFaults* faults);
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

    // Puts back the copy that a write of path (its links followed) cut short
    // left, and removes one that was itself cut short. False only when a
    // complete copy was there and could not be put back. faults: the fault
    // layer the putting back goes through (tests), or null.
    static bool Restore(const std::string& path, TFileFaults* faults = nullptr);

    static constexpr char kMark[] = ".qss-aside-";

  private:
    // Who the file is: device, inode and birth time.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t bornSeconds = 0;
        std::uint32_t bornNanoseconds = 0;
        std::uint32_t owner = 0;
        std::uint32_t links = 0;
        bool operator==(const Identity& other) const {
            return device == other.device && inode == other.inode && bornSeconds == other.bornSeconds &&
                   bornNanoseconds == other.bornNanoseconds;
        }
    };

    static bool IdentityOf(int fd, const char* path, Identity& identity);
    static std::string NameOf(const Identity& identity);
    static std::string UserPlace();
    bool MakeAt(const std::string& folder, int file, const Identity& identity, std::int64_t size,
                TFileFaults* faults);
    bool WriteCopy(int copy, int file, const Identity& identity, std::int64_t size, TFileFaults* faults);
    static bool RestoreAt(const std::string& name, const Identity& identity, const std::string& file,
                          TFileFaults* faults);
    static bool Trusted(const struct stat& copy, const Identity& file);
    // What a copy found is worth: whole (to be put back), stale (cut short
    // while it was made, or left by a file long gone) or not readable now.
    enum class Found { Whole, Stale, Unreadable };
    static Found Check(int copy, const Identity& identity, std::int64_t& length);
    static bool CopyBack(int copy, std::int64_t length, int target, TFileFaults* faults);
    static bool RemoveLocked(int copy, const std::string& name);

    int fd_ = -1;
    int error_ = 0;
    std::int64_t length_ = 0;
    std::string path_;
};
