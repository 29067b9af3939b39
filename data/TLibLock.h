#pragma once
// Holds the user's effect library against every other running copy of the
// program while one item write, header write, merge or repair runs, so the
// work of two copies never interleaves: an item one copy saves while
// another merges or repairs is in the library after both. The lock is on
// the library's folder (TPathLock), which stays the same while a merge or a
// repair puts a new file in the library's place. Holds nest; only the
// outermost one locks. Where the file system keeps no locks, the work goes
// on without one.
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

    bool Changed() const { return changed_; }

  private:
    TLibState& library_;
    bool outermost_;
    bool changed_ = false;
};
