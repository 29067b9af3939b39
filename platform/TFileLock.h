#pragma once
// The lock of a file written in place, taken on the file itself: an open
// file description lock (fcntl F_OFD_SETLK), as a database locks its own
// file. Every copy of the program that can write the file reaches it, by
// any of the file's names, whatever its per-user folders and whoever its
// user; it belongs to the open file, so it holds between threads and
// processes alike and goes only when its holder lets it go or ends.
//
// - A writer holds it exclusive from before the old bytes go aside until
//   they are removed (TReplacingFile, TBinFile); a put-back of a write cut
//   short holds it the same way (TAsideCopy).
// - Only a descriptor open for writing takes it: no one who may only read
//   the file can hold off its writers. A reader holds nothing; it only asks
//   whether a writer holds the file now (WriterHolds).
// - Waits are bounded (TPathLock::kPatienceMs): a holder for longer is a
//   stopped or hung copy, and the caller is told (Busy).
// - Where the file system keeps no locks the answer is Unavailable, with
//   the system's reason: a write in place is then refused, never made
//   unguarded.
#include "platform/TPathLock.h"

class TFileLock {
  public:
    using Outcome = TPathLock::Outcome;

    TFileLock() = default;
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // Locks the file open (for writing) at fd, exclusive, tried until it is
    // had or patienceMs have passed (0: tried once). Unavailable, with
    // Error(), where no lock can be had (EBADF for a descriptor open only
    // for reading).
    Outcome Lock(int fd, int patienceMs = TPathLock::kPatienceMs);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // Why the last Lock did not hold: the system's error (EWOULDBLOCK when
    // another held the file).
    int Error() const { return error_; }

    // True when another open of the file open at fd (for reading or
    // writing) holds its lock now.
    static bool WriterHolds(int fd);

  private:
    // A duplicate of the locked descriptor: the lock is the open file's,
    // which this keeps open until it lets the lock go.
    int fd_ = -1;
    int error_ = 0;
};
