#pragma once
// Locks shared by every running copy of this user's program, and the one
// place that knows what to do where a lock cannot be had.
//
// A lock is a file of its own (flock), private to this user (0600), in a
// folder only this user may enter: ".locks" in the program's per-user data
// folder (0700). Another user can neither open nor make such a file, so no
// other user can hold a lock of this user's, whatever they may read of the
// locked file or its folder. Lock files are named after what they lock, so
// every copy of this user finds the same one:
// a file that is replaced by a rename (the effect library, a settings
// file) by its folder and its name, which both stay while the file in the
// folder is replaced: a copy that waits for the lock works on the new file
// once it has it; a settings file has a lock of its own kind
// (LockSettingsOf), which every copy gets in its turn. (A file written in
// place is locked on itself: TFileLock.)
//
// A copy holds a lock for one write, so a lock held for longer belongs to a
// copy that is stopped or hung: waits are bounded, and the caller is told
// (Busy) and decides what to do without the lock. Where no lock can be had
// at all (a file system that keeps none, no private folder), the work goes
// on without one: a save must not fail for want of a lock.
#include <functional>
#include <string>

class TPathLock {
  public:
    enum class Outcome {
        Held,
        // Another copy held the lock for the whole wait.
        Busy,
        // No lock can be had here; the caller goes on without one.
        Unavailable
    };

    // How long a lock another copy holds is waited for: far longer than
    // one write of the program's files takes, short enough that a window
    // waiting for it is not taken for frozen.
    static constexpr int kPatienceMs = 1000;
    // The folder of the lock files, in the per-user data folder.
    static constexpr char kFolderName[] = ".locks";

    TPathLock() = default;
    ~TPathLock();
    TPathLock(const TPathLock&) = delete;
    TPathLock& operator=(const TPathLock&) = delete;

    // Locks a file that is replaced by renames: the file path's links lead
    // to, by its folder and name. Unavailable when that folder cannot be
    // found.
    Outcome LockFolderOf(const std::string& path, int patienceMs = kPatienceMs);
    // Locks a settings file, replaced by renames, by its folder and name as
    // LockFolderOf does, in turn (TQueuedLock): a copy that saves it back
    // to back cannot keep another waiting out its whole patience.
    Outcome LockSettingsOf(const std::string& path, int patienceMs = kPatienceMs);
    void Release();
    bool Held() const { return fd_ >= 0; }

    // The private folder of the lock files, made when missing: a real
    // folder (no link) of this user that only this user may enter. Empty
    // when there is none and none can be made.
    static std::string PrivateFolder();

    // flock on fd, exclusive, tried until it is had or patienceMs have
    // passed (0: tried once): 0, or the system's error (EWOULDBLOCK: another
    // holds it).
    static int Lock(int fd, int patienceMs);
    // Tries attempt until it gives anything but EWOULDBLOCK (another holds
    // the lock) or patienceMs have passed, pausing a little longer after
    // each try: what attempt last gave.
    static int TryFor(int patienceMs, const std::function<int()>& attempt);
    // True for the errors that mean the file system keeps no locks here.
    static bool Unavailable(int error);

  private:
    Outcome LockNamed(const std::string& name, int patienceMs);
    // The lock file of that name, made when missing, open to read and
    // write; -1 when there is none that may be used.
    static int OpenNamed(const std::string& name);
    // The part of a lock file's name that says which folder and name it
    // locks; empty when the folder cannot be found.
    static std::string PlaceOf(const std::string& path);
    // Keeps fd when error is 0, else closes it; the outcome error gives.
    Outcome Take(int fd, int error);

    int fd_ = -1;
    // fd_ holds a TQueuedLock, let go before it is closed.
    bool queued_ = false;
};
