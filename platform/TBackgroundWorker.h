#pragma once
// One thread for work that does not fit in a tick of the window (decoding a
// picture, building an effect's tables), one piece of work at a time. Its
// row bands run on a pool of its own whose threads, like this one, run at
// a lower priority: while the window's thread draws frames on the shared
// pool, they take the cores that drawing leaves.
//
// The thread and its pool start with the first piece of work and end with
// the object, which waits for the work under way first.
#include "platform/TWorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TBackgroundWorker {
  public:
    TBackgroundWorker() = default;
    ~TBackgroundWorker();
    TBackgroundWorker(const TBackgroundWorker&) = delete;
    TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

    // Runs work on the worker's thread, after the work before it, and then
    // finished, there too; finished must not wait for the caller. The stop
    // flag is cleared for each piece of work.
    void Start(std::function<void()> work, std::function<void()> finished);
    // Asks the work under way to leave the row bands it has not begun (see
    // TRowBands); its result is then incomplete.
    void Stop();
    bool StopAsked() const { return stop_.load(); }

  private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> work_;
    std::function<void()> finished_;
    bool pending_ = false;
    bool quitting_ = false;
    std::atomic<bool> stop_{false};
    std::unique_ptr<TWorkerPool> pool_;
    std::thread thread_;
};
