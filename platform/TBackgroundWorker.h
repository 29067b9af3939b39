#pragma once
// One thread for work that does not fit in a tick of the window (decoding a
// picture, building an effect's tables), one piece of work at a time. Its
// row bands run on a pool of its own whose threads, like this one, run at
// a lower priority: while the window's thread draws frames on the shared
// pool, they take the cores that drawing leaves.
//
// The caller never waits for that thread: a thread of lower priority may be
// kept off the cores for seconds by busy programs of normal priority.
// Handing work over takes no lock the thread may hold, and the object going
// lets the thread end by itself (with its pool) rather than joining it.
// Work still under way then runs to its end on what it captured, so the
// owner goes only once the work's finish has come, or ends the process.
//
// The thread and its pool start with the first piece of work.
#include "platform/TWorkerPool.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TBackgroundWorker {
  public:
    TBackgroundWorker() = default;
    ~TBackgroundWorker();
    TBackgroundWorker(const TBackgroundWorker&) = delete;
    TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

    // Runs work on the worker's thread and then finished, there too;
    // finished must not wait for the caller. The stop flag is cleared for
    // each piece of work. One piece at a time: while the finish of the
    // piece before has not come, nothing is started and Start returns false;
    // so once the worker was abandoned.
    bool Start(std::function<void()> work, std::function<void()> finished);
    // Asks the work under way to leave the row bands it has not begun (see
    // TRowBands); its result is then incomplete.
    void Stop();
    bool StopAsked() const;
    // A piece of work was started and its finish has not come yet.
    bool Busy() const;
    // The process is about to end: the worker's threads leave now, the
    // thread at work where it stands at its next look at the stop flag,
    // without returning from its work or telling its finish, and the idle
    // ones at once (TWorkerPool::Abandon). Nothing waits for them, and the
    // worker runs no work afterwards.
    void Abandon();

  private:
    struct Shared;
    static void Loop(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    // Let go (Abandon), with its thread or before it had one: it starts no
    // work again.
    bool abandoned_ = false;
};
