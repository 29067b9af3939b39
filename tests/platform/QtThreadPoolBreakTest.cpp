// Faults found in making Qt's shared pool at the window's priority while the
// process may make only some threads. Each case runs in a copy of the
// process that runs as another user (root is not held by the process limit)
// with room for only a few more threads. Each case shows what the fault
// did and now holds.
#include "platform/TQtThreadPool.h"
#include "platform/TWorkerPool.h"
#include "support/PoolThreads.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
namespace poolbreak {

using Clock = std::chrono::steady_clock;

// Generous: only a fault reaches it.
constexpr auto kDeadline = std::chrono::seconds(20);

// Exit codes of the copies.
constexpr int kHolds = 0;
constexpr int kFault = 1;
constexpr int kNoSetUp = 2;

// Becomes another user and leaves room for `more` threads besides this one.
// The limit counts every process of the user: the user is one no other
// process has (not the usual nobody, whom other cases run as meanwhile).
void LeaveRoomForThreads(int more, rlimit& before) {
    const uid_t ownUser = 40000 + uid_t(::getpid() % 20000);
    if (::geteuid() == 0 && (::setgid(ownUser) != 0 || ::setuid(ownUser) != 0)) ::_exit(kNoSetUp);
    if (::getrlimit(RLIMIT_NPROC, &before) != 0) ::_exit(kNoSetUp);
    const rlimit room{rlim_t(1 + more), before.rlim_max};
    if (::setrlimit(RLIMIT_NPROC, &room) != 0) ::_exit(kNoSetUp);
}

int ThreadsOfThisProcess() {
    DIR* const tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
    return count;
}

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto until = Clock::now() + kDeadline;
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

using testsupport::NiceOfThisThread;

// Two of the pool's threads can be made at the start, the rest cannot,
// and the limit still holds when the next large picture is converted. The
// two made threads are all the pool has: every later task must run on
// them. Instead, a task handed out while both are busy makes Qt try a third
// thread, which fails: Qt drops the task and counts the thread busy for
// good, so whoever waits for that task (a picture's conversion on the
// window's thread) waits for ever. Fault: the pool is left allowed more
// threads than could be made, so Qt goes on trying to make them.
void RunTasksWithTwoThreadsMade() {
    rlimit before{};
    LeaveRoomForThreads(2, before);
    QThreadPool* const pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() <= 2) ::_exit(kNoSetUp);
    TQtThreadPool::MakeAtThisThreadsPriority();
    if (ThreadsOfThisProcess() != 3) ::_exit(kNoSetUp);
    // The start's own tasks have left both threads.
    if (!WaitFor([pool] { return pool->activeThreadCount() == 0; })) ::_exit(kNoSetUp);
    std::counting_semaphore<> go(0);
    std::atomic<int> holding{0};
    std::atomic<int> ran{0};
    for (int i = 0; i < 2; ++i)
        pool->start([&] {
            ++holding;
            go.acquire();
            ++ran;
        });
    if (!WaitFor([&] { return holding == 2; })) ::_exit(kNoSetUp);
    pool->start([&] { ++ran; });
    go.release(2);
    const bool done = pool->waitForDone(int(std::chrono::milliseconds(kDeadline).count()));
    ::_exit(done && ran == 3 ? kHolds : kFault);
}

TEST(QtThreadPoolBreak, WithSomeThreadsMadeEveryLaterTaskRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunTasksWithTwoThreadsMade(), ::testing::ExitedWithCode(kHolds), "");
}

// Two of the pool's threads can be made at the start; the limit is gone
// when a background thread converts a large picture. The threads Qt makes
// for that conversion take the background's priority, and the pool keeps
// them for good (they never expire): from then on the window's frames
// converted through the pool wait behind every busy process of the
// machine, the very thing the pool was made at the start to avoid.
void ConvertInTheBackgroundWithTwoThreadsMade() {
    rlimit before{};
    LeaveRoomForThreads(2, before);
    const int windowNice = NiceOfThisThread();
    QThreadPool* const pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() <= 2) ::_exit(kNoSetUp);
    TQtThreadPool::MakeAtThisThreadsPriority();
    if (ThreadsOfThisProcess() != 3) ::_exit(kNoSetUp);
    if (::setrlimit(RLIMIT_NPROC, &before) != 0) ::_exit(kNoSetUp);
    std::thread background([] {
        TWorkerPool::LowerThisThread();
        QImage picture(2048, 1024, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        (void)picture.convertToFormat(QImage::Format_RGB888);
    });
    background.join();
    const std::vector<int> nices = testsupport::NicesOfThePoolsThreads(pool);
    if (nices.empty()) ::_exit(kNoSetUp);
    for (int nice : nices)
        if (nice != windowNice) ::_exit(kFault);
    ::_exit(kHolds);
}

TEST(QtThreadPoolBreak, WithSomeThreadsMadeNoneRunsAtTheBackgroundsPriority) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConvertInTheBackgroundWithTwoThreadsMade(), ::testing::ExitedWithCode(kHolds), "");
}

} // namespace poolbreak
} // namespace
