#pragma once
// Holds the user's effect library against every other running copy of the
// program, of any user who may write it, while one item write (its read,
// check and append), header write, merge or repair runs, so the work of two
// copies never interleaves: an item one copy saves while another merges or
// repairs is in the library after both. The lock is the library file's own
// (TFileLock, beside the file its links lead to), by its folder and name,
// which stay while a merge or a repair puts a new file in the library's
// place. Holds nest; only the outermost one locks.
//
// A copy holds the library for one operation, so a copy that holds it for
// longer than the outermost hold waits is stopped or hung: the hold is then
// Busy, and the work must leave the library alone (a save refuses, a start
// leaves its repair or merge to a later start). So it is where no lock can
// be had at all.
//
// The outermost hold also says whether another copy changed the library
// since this copy last held it: this copy's headers and indexes are then
// stale and must be read again before anything is written.
struct TLibState;

class TLibLock {
  public:
    explicit TLibLock(TLibState& library);
    ~TLibLock();
    TLibLock(const TLibLock&) = delete;
    TLibLock& operator=(const TLibLock&) = delete;

    // True when the library could not be held: another copy held it for
    // the whole wait, or no lock can be had.
    bool Busy() const;
    bool Changed() const { return changed_; }

  private:
    TLibState& library_;
    bool outermost_;
    bool changed_ = false;
};
