// The background worker: each piece of work runs on its own thread, in the
// order given, with the worker's pool and stop flag as the thread's, and
// hands over to its finish only after the work; a stop is seen by the work
// under way and cleared for the next. Its owner never waits for the thread:
// not for one kept off the cores after telling its finish, not when the
// worker goes. A worker let go as the process is about to end has its
// threads leave, the idle ones at once and the ones at work where they look
// at the stop flag, neither returning from the work nor telling its finish.
#include "platform/TBackgroundWorker.h"
#include "platform/TWorkerPool.h"
#include "support/EndAtOnce.h"
#include "support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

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

// Opened once; a wait gives up after a minute, so a fault shows as a
// failure rather than a hang. A gate is a handle: the worker's thread may
// still be inside Open (telling the waiters) when the test that waited is
// done with it, so what Open touches lives as long as the last handle,
// which the work's copies keep.
class Gate {
  public:
    bool Wait() const {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->opened.wait_for(lock, std::chrono::minutes(1), [this] { return state_->open; });
    }
    void Open() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = true;
        state_->opened.notify_all();
    }
    bool IsOpen() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->open;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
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

// The thread told the finish and then stood still (a thread of low
// priority kept off the cores): the next piece starts at once all the same.
TEST(BackgroundWorker, TheNextWorkStartsWhileTheThreadBeforeIsStillOnItsWayBack) {
    TBackgroundWorker worker;
    Gate told, wayBack, secondRan;
    worker.Start([] {},
                 [told, wayBack] {
                     told.Open();
                     wayBack.Wait();
                 });
    ASSERT_TRUE(told.Wait());
    EXPECT_FALSE(worker.Busy());
    // The opener stands in for the scheduler: on a start that waited for the
    // thread, it lets the thread go after a minute, so the case ends.
    std::thread scheduler([secondRan, wayBack] {
        if (!secondRan.Wait()) wayBack.Open();
    });
    const bool started = worker.Start([] {}, [secondRan] { secondRan.Open(); });
    const bool waitedForTheThread = wayBack.IsOpen();
    wayBack.Open();
    EXPECT_TRUE(started);
    EXPECT_FALSE(waitedForTheThread) << "the start waited for the thread of the work before";
    EXPECT_TRUE(secondRan.Wait());
    scheduler.join();
}

// One piece at a time: a start while one is out takes nothing.
TEST(BackgroundWorker, AStartWhileWorkIsOutTakesNothing) {
    TBackgroundWorker worker;
    Gate release, finished;
    ASSERT_TRUE(worker.Start([release] { release.Wait(); }, [finished] { finished.Open(); }));
    EXPECT_TRUE(worker.Busy());
    bool ran = false;
    EXPECT_FALSE(worker.Start([&] { ran = true; }, [] {}));
    release.Open();
    ASSERT_TRUE(finished.Wait());
    EXPECT_FALSE(ran);
}

// The worker going lets its thread end by itself: work still out runs on to
// its end, on what it holds, and nothing joins it.
TEST(BackgroundWorker, GoingDoesNotWaitForItsThread) {
    Gate release, ranToItsEnd, started;
    auto worker = std::make_unique<TBackgroundWorker>();
    worker->Start(
        [release, ranToItsEnd, started] {
            started.Open();
            release.Wait();
            ranToItsEnd.Open();
        },
        [] {});
    ASSERT_TRUE(started.Wait());
    // A worker that joined its thread is let go after a minute.
    std::thread watchdog([release, ranToItsEnd] {
        if (!ranToItsEnd.Wait()) release.Open();
    });
    worker.reset();
    const bool heldWhenGone = !release.IsOpen();
    release.Open();
    EXPECT_TRUE(heldWhenGone) << "the worker waited for its work when it went";
    EXPECT_TRUE(ranToItsEnd.Wait());
    watchdog.join();
}

enum class AtWork {
    kIdle,
    // The work looks at the stop flag itself.
    kLooking,
    // The work's bands run on every thread of the worker's pool.
    kBands,
};

struct AbandonCase {
    const char* name;
    AtWork work;
};

void PrintTo(const AbandonCase& c, std::ostream* out) { *out << c.name; }

// What the work did once let go, as the exit code: 1 it returned (or
// unwound), or a task of its bands did, 2 its finish was told, 4 a thread of the worker was still there
// after a minute, 8 the work never got under way.
constexpr int kReturned = 1, kFinished = 2, kStayed = 4, kNeverStarted = 8;

// Lets a worker go while its work is as asked, waits for its threads to
// leave, and ends the process with what happened. The worker is never
// destroyed: the process ends after it was let go.
[[noreturn]] void AbandonWhile(AtWork how) {
    const std::set<std::string> before = testsupport::ThreadsNow();
    auto* worker = new TBackgroundWorker;
    auto seen = std::make_shared<std::atomic<int>>(0);
    const Gate started;
    const auto work = [how, seen, started] {
        struct Mark {
            std::atomic<int>& seen;
            ~Mark() { seen |= kReturned; }
        } const mark{*seen};
        const std::atomic<bool>* stop = TWorkerPool::StopFlag();
        const auto untilStopped = [stop] {
            while (!TWorkerPool::StopAsked(stop))
                std::this_thread::yield();
        };
        if (how == AtWork::kLooking) {
            started.Open();
            untilStopped();
            return;
        }
        // One task a thread: each holds its thread until the stop.
        TWorkerPool& pool = TWorkerPool::Current();
        std::atomic<int> inside{0};
        pool.Run(pool.ThreadCount(), [&](int) {
            const Mark taskMark{*seen};
            if (++inside == pool.ThreadCount()) started.Open();
            untilStopped();
        });
    };
    if (how == AtWork::kIdle) {
        worker->Start([] {}, [started] { started.Open(); });
    } else {
        worker->Start(work, [seen] { *seen |= kFinished; });
    }
    if (!started.Wait()) ::_exit(kNeverStarted);
    const std::set<std::string> workers = testsupport::ThreadsMadeSince(before);
    if (workers.empty()) ::_exit(kNeverStarted);
    if (how == AtWork::kIdle) *seen = 0;
    worker->Abandon();
    // The deadline only fails.
    const bool stayed =
        !testsupport::AllLeftBy(workers, std::chrono::steady_clock::now() + std::chrono::minutes(1));
    testsupport::EndAtOnce(seen->load() | (stayed ? kStayed : 0));
}

class BackgroundWorkerLetGo : public testing::TestWithParam<AbandonCase> {};

TEST_P(BackgroundWorkerLetGo, ItsThreadsLeaveWithoutReturningFromTheirWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AbandonWhile(GetParam().work), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Work, BackgroundWorkerLetGo,
                         testing::Values(AbandonCase{"Idle", AtWork::kIdle},
                                         AbandonCase{"LookingAtTheStopFlag", AtWork::kLooking},
                                         AbandonCase{"BandsOnItsPool", AtWork::kBands}),
                         [](const testing::TestParamInfo<AbandonCase>& info) { return info.param.name; });

TEST(BackgroundWorker, TakesNoWorkOnceLetGo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* worker = new TBackgroundWorker;
            const Gate done;
            worker->Start([] {}, [done] { done.Open(); });
            if (!done.Wait()) ::_exit(2);
            worker->Abandon();
            testsupport::EndAtOnce(worker->Start([] {}, [] {}) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Let go before it was ever given work (the window closing while only work
// at the window's priority is out): it makes no thread for work after.
TEST(BackgroundWorker, TakesNoWorkWhenLetGoBeforeItsFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* worker = new TBackgroundWorker;
            worker->Abandon();
            const Gate ran;
            testsupport::EndAtOnce(worker->Start([ran] { ran.Open(); }, [] {}) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
