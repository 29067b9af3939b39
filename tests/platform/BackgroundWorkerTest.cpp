// The background worker: each piece of work runs on its own thread, in the
// order given, with the worker's pool and stop flag as the thread's, and
// hands over to its finish only after the work; a stop is seen by the work
// under way and cleared for the next.
#include "platform/TBackgroundWorker.h"
#include "platform/TWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Waits until done was set by the finish of the work started last.
class Finish {
  public:
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            ready_.notify_all();
        };
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_; });
        done_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
};

TEST(BackgroundWorker, RunsEachWorkOnItsThreadWithItsPool) {
    TBackgroundWorker worker;
    Finish finish;
    std::vector<int> order;
    std::thread::id where;
    const TWorkerPool* pool = nullptr;
    for (int i = 0; i < 5; ++i) {
        worker.Start(
            [&, i] {
                order.push_back(i);
                where = std::this_thread::get_id();
                pool = &TWorkerPool::Current();
            },
            finish.Callback());
        finish.Wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_NE(pool, &TWorkerPool::Shared());
    EXPECT_EQ(pool->ThreadCount(), TWorkerPool::ThreadSetting());
}

TEST(BackgroundWorker, AStopIsSeenByTheWorkUnderWayAndClearedForTheNext) {
    TBackgroundWorker worker;
    Finish finish;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, stopped = false;
    bool seen = false;
    worker.Start(
        [&] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return stopped; });
            }
            const std::atomic<bool>* flag = TWorkerPool::StopFlag();
            seen = flag && flag->load();
        },
        finish.Callback());
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
        worker.Stop();
        stopped = true;
    }
    changed.notify_all();
    finish.Wait();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(worker.StopAsked());
    bool seenAgain = true;
    worker.Start(
        [&] {
            const std::atomic<bool>* flag = TWorkerPool::StopFlag();
            seenAgain = flag && flag->load();
        },
        finish.Callback());
    finish.Wait();
    EXPECT_FALSE(seenAgain);
}

} // namespace
