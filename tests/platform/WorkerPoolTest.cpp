// The worker pool: the thread setting from the environment's text, every
// index run exactly once whatever the pool and run sizes, runs started from
// inside a task or from a second thread completing instead of deadlocking.
#include "platform/TWorkerPool.h"
#include "support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

int Cores() {
    return TWorkerPool::ParseThreadSetting(nullptr);
}

struct SettingCase {
    const char* text;
    int expected; // 0: the machine's cores
};

class WorkerSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(WorkerSetting, ParsesOrFallsBackToTheCores) {
    const SettingCase& c = GetParam();
    EXPECT_EQ(TWorkerPool::ParseThreadSetting(c.text), c.expected == 0 ? Cores() : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, WorkerSetting,
                         ::testing::Values(SettingCase{"1", 1}, SettingCase{"8", 8}, SettingCase{"256", 256},
                                           SettingCase{"", 0}, SettingCase{"0", 0}, SettingCase{"-3", 0},
                                           SettingCase{"257", 0}, SettingCase{"4x", 0}, SettingCase{"abc", 0},
                                           SettingCase{"99999999999999999999", 0}));

TEST(WorkerSetting, CoresAreAtLeastOne) {
    EXPECT_GE(Cores(), 1);
}

std::vector<int> RunCounts(TWorkerPool& pool, int count) {
    std::vector<std::atomic<int>> hits(std::size_t(count > 0 ? count : 0));
    pool.Run(count, [&](int i) { hits[std::size_t(i)].fetch_add(1); });
    std::vector<int> result;
    for (auto& h : hits)
        result.push_back(h.load());
    return result;
}

class WorkerPoolSizes : public ::testing::TestWithParam<int> {};

TEST_P(WorkerPoolSizes, RunsEveryIndexOnce) {
    TWorkerPool pool(GetParam());
    EXPECT_EQ(pool.ThreadCount(), GetParam());
    for (int round = 0; round < 50; ++round)
        for (int count : {0, 1, 2, 7, 64, 1000}) {
            const std::vector<int> hits = RunCounts(pool, count);
            EXPECT_EQ(hits, std::vector<int>(std::size_t(count), 1)) << count;
        }
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerPoolSizes, ::testing::Values(1, 2, 3, 8));

TEST(WorkerPool, RunFromInsideATaskCompletes) {
    TWorkerPool pool(4);
    std::atomic<int> inner{0};
    pool.Run(8, [&](int) { pool.Run(5, [&](int) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 40);
}

TEST(WorkerPool, RunsFromTwoThreadsBothComplete) {
    TWorkerPool pool(4);
    std::atomic<int> total{0};
    const auto work = [&] {
        for (int round = 0; round < 200; ++round)
            pool.Run(16, [&](int) { total.fetch_add(1); });
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(total.load(), 2 * 200 * 16);
}

// The processors the calling thread may run on, in order.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

struct AffinitySeen {
    int cores = 0;     // the setting without a value
    int poolCount = 0; // threads of a pool made with it
    int threadsVariable = 0;
};

// On a thread of its own, held to the first `count` allowed processors (the
// test's own threads keep theirs).
AffinitySeen SeenWithin(const std::vector<int>& cpus, int count) {
    AffinitySeen seen;
    std::thread probe([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < count; ++i)
            CPU_SET(cpus[std::size_t(i)], &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        seen.cores = TWorkerPool::ParseThreadSetting(nullptr);
        seen.poolCount = TWorkerPool(TWorkerPool::ParseThreadSetting(nullptr)).ThreadCount();
        const char* before = std::getenv(TWorkerPool::kThreadsVariable);
        const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
        setenv(TWorkerPool::kThreadsVariable, "7", 1);
        seen.threadsVariable = TWorkerPool::ThreadSetting();
        if (saved)
            setenv(TWorkerPool::kThreadsVariable, saved->c_str(), 1);
        else
            unsetenv(TWorkerPool::kThreadsVariable);
    });
    probe.join();
    return seen;
}

// A process held to some of the machine's processors gets a pool of that
// many threads; the environment's setting still wins where it is set.
TEST(WorkerSetting, FollowsTheProcessorAffinity) {
    const std::vector<int> cpus = AllowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(Cores(), int(cpus.size()));
    for (int count : {1, 2}) {
        if (count > int(cpus.size())) continue;
        const AffinitySeen seen = SeenWithin(cpus, count);
        EXPECT_EQ(seen.cores, count);
        EXPECT_EQ(seen.poolCount, count);
        EXPECT_EQ(seen.threadsVariable, 7);
    }
}

TEST(WorkerPool, SharedPoolFollowsTheSetting) {
    EXPECT_EQ(TWorkerPool::Shared().ThreadCount(), TWorkerPool::ThreadSetting());
}

} // namespace

TEST(WorkerPool, AThreadScopeSendsTheThreadsRunsToItsPool) {
    TWorkerPool pool(3);
    std::atomic<bool> stop{false};
    EXPECT_EQ(&TWorkerPool::Current(), &TWorkerPool::Shared());
    EXPECT_EQ(TWorkerPool::StopFlag(), nullptr);
    {
        const TWorkerPool::ThreadScope scope(pool, &stop);
        EXPECT_EQ(&TWorkerPool::Current(), &pool);
        EXPECT_EQ(TWorkerPool::StopFlag(), &stop);
        // Another thread keeps the shared pool.
        std::thread other([] { EXPECT_EQ(&TWorkerPool::Current(), &TWorkerPool::Shared()); });
        other.join();
        {
            const TWorkerPool::ThreadScope inner(TWorkerPool::Shared(), nullptr);
            EXPECT_EQ(&TWorkerPool::Current(), &TWorkerPool::Shared());
        }
        EXPECT_EQ(&TWorkerPool::Current(), &pool);
    }
    EXPECT_EQ(&TWorkerPool::Current(), &TWorkerPool::Shared());
    EXPECT_EQ(TWorkerPool::StopFlag(), nullptr);
}

TEST(WorkerPool, BackgroundPoolRunsEveryIndexOnce) {
    TWorkerPool pool(4, TWorkerPool::Priority::kBackground);
    EXPECT_EQ(RunCounts(pool, 100), std::vector<int>(100, 1));
}

// A thread whose runs go to a pool (its ThreadScope) leaves where it looks
// at the stop once that pool is let go; its owner may still join it, as
// std::thread asks of every thread it made. The leave is a bare exit of
// the thread, which ThreadSanitizer never hears of: its join then waits
// for the thread's end forever, spinning, where the plain and the address
// sanitizer builds return at once. Fails every time under ThreadSanitizer
// only (the join is given a minute); so does any join of a worker's
// thread, or of a pool's, that left (a pool let go and then destroyed).
// The program joins none today (the worker detaches its thread), so it
// bites tests run under ThreadSanitizer and any owner that joins.
TEST(WorkerPool, DISABLED_AThreadThatLeftAtALetGoPoolsStopCanBeJoined) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* pool = new TWorkerPool(2, TWorkerPool::Priority::kBackground);
            std::atomic<bool> stop{false};
            std::atomic<bool> looking{false};
            std::thread leaving([pool, &stop, &looking] {
                const TWorkerPool::ThreadScope scope(*pool, &stop);
                looking = true;
                while (!TWorkerPool::StopAsked(&stop))
                    std::this_thread::yield();
                ::_exit(3); // it returned from the stop instead of leaving
            });
            while (!looking)
                std::this_thread::yield();
            pool->Abandon();
            stop = true;
            std::mutex mutex;
            std::condition_variable joinedChanged;
            bool joined = false;
            std::thread joiner([&] {
                leaving.join();
                const std::lock_guard<std::mutex> lock(mutex);
                joined = true;
                joinedChanged.notify_all();
            });
            std::unique_lock<std::mutex> lock(mutex);
            // The deadline only fails.
            const bool done = joinedChanged.wait_for(lock, std::chrono::minutes(1), [&] { return joined; });
            ::_exit(done ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A pool let go while idle has its threads leave at once, by returning:
// each ends, still joinable, and nothing joins it (the pool is never
// destroyed). ThreadSanitizer reports every such thread as leaked when the
// process ends, and its exit code (66) replaces the process's own 0. So
// BackgroundWorker.TakesNoWorkOnceLetGo fails under ThreadSanitizer every
// time (8 of 8 runs), and with it the threaded tests' run, whose filter
// takes BackgroundWorker.*; the saver's let-go case (QuoScrEnd, run there
// too) ends the same way after its saves. Fails under ThreadSanitizer only;
// the program itself ends by the end program and never reports.
TEST(WorkerPool, DISABLED_AnIdlePoolLetGoLeavesNoThreadForTheEndToReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A thread made and joined first: a sanitizer's own thread,
            // started with the process's first thread, is not the pool's.
            std::thread([] {}).join();
            const std::set<std::string> before = testsupport::ThreadsNow();
            auto* pool = new TWorkerPool(3, TWorkerPool::Priority::kBackground);
            const std::set<std::string> threads = testsupport::ThreadsMadeSince(before);
            if (threads.empty()) ::_exit(2);
            pool->Abandon();
            // The deadline only fails.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            ::_exit(testsupport::AllLeftBy(threads, until) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
