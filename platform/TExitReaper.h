#pragma once
// A process that ends while threads of low priority are still at work
// (a picture's decode, a table build) is gone only once each of those
// threads has been given a core to die on, and the last of them to go
// tears down the whole address space, hundreds of megabytes, at its own
// low priority: on a busy machine that takes seconds, and a host waiting
// for the process waits as long. An unprivileged thread cannot be raised
// again once lowered, so the memory is released by a helper process of
// the process's own priority instead: started early, while the process is
// small, it waits until the process says it is ending and then has the
// system free the dying process's memory at once (process_mrelease),
// whatever its threads are doing and however long they wait for a core.
// What they still have to do to die is then next to nothing.
//
// The helper ends by itself once the process has ended (or when its
// owner goes without asking for the release); it holds no file of the
// process's, so nothing waiting on the process's output waits for it.
// Where the system lacks the call, or no process can be started, the end
// is only slower.
#include <sys/types.h>

class TExitReaper {
  public:
    // Starts the helper. Called while the process is small: the helper is a
    // copy of it, and keeps only what it needs.
    TExitReaper();
    // Without a release asked for, the helper just ends.
    ~TExitReaper();
    TExitReaper(const TExitReaper&) = delete;
    TExitReaper& operator=(const TExitReaper&) = delete;

    // The helper is there to release the memory.
    bool Started() const { return signal_ >= 0; }
    // The process is about to end (the next call ends it): the helper frees
    // its memory as soon as the end has begun. Async-signal-safe.
    void ReleaseAtEnd() const;
    // The helper's process id, -1 without one.
    pid_t Helper() const { return helper_; }

  private:
    int signal_ = -1;
    pid_t helper_ = -1;
};
