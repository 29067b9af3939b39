// The worker pool: the thread setting from the environment's text, every
// index run exactly once whatever the pool and run sizes, runs started from
// inside a task or from a second thread completing instead of deadlocking.
#include "platform/TWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
