#pragma once
// Locks shared by every copy of the program (flock), and the one place that
// knows what to do where a file system keeps none.
//
// A folder lock serialises work on a file that replaces it by a rename (the
// effect library, the settings file): the folder stays the same object
// while the file in it is replaced, so a copy that waits for the lock works
// on the new file once it has it. Where the file system keeps no locks
// (some network shares), the work goes on without one: a save must not fail
// for want of a lock.
#include <string>

class TPathLock {
  public:
    TPathLock() = default;
    ~TPathLock();
    TPathLock(const TPathLock&) = delete;
    TPathLock& operator=(const TPathLock&) = delete;

    // Waits for the lock on the folder of the file path's links lead to.
    // False when the folder cannot be opened or the file system keeps no
    // locks: the caller then goes on without one.
    bool LockFolderOf(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }

    // flock on fd, exclusive, waiting for it or not: 0, or the system's
    // error (EWOULDBLOCK: another holds it).
    static int Lock(int fd, bool wait);
    // True for the errors that mean the file system keeps no locks here.
    static bool Unavailable(int error);

  private:
    int fd_ = -1;
};
