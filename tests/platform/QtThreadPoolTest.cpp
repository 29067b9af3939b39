// Qt's shared pool, made by the window's thread at the start, keeps that
// thread's priority whoever asks it for work later: a background thread's
// large picture conversion finds the pool's threads already made, and makes
// none of its own at the background's priority.
#include "platform/TQtThreadPool.h"
#include "platform/TWorkerPool.h"
#include "support/PoolThreads.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using testsupport::NiceOfThisThread;
using testsupport::NicesOfThePoolsThreads;

TEST(QtThreadPool, ABackgroundConversionLeavesThePoolAtTheWindowsPriority) {
    const int windowNice = NiceOfThisThread();
    TQtThreadPool::MakeAtThisThreadsPriority();
    std::thread background([] {
        TWorkerPool::LowerThisThread();
        // Large enough for Qt to spread the conversion over its pool.
        QImage picture(2048, 1024, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB888).pixel(7, 7), QColor(Qt::red).rgb());
    });
    background.join();

    const std::vector<int> nices = NicesOfThePoolsThreads(QThreadPool::globalInstance());
    ASSERT_EQ(int(nices.size()), QThreadPool::globalInstance()->maxThreadCount());
    for (int nice : nices)
        EXPECT_EQ(nice, windowNice) << "a thread of Qt's pool runs at the background's priority";
}

// A process that cannot make threads for a moment at its start (the
// user's process limit reached, memory short) makes none of the pool's
// then. Qt counts a thread it failed to start as busy for good and drops
// its task; had every start failed, each later task (the next large
// picture's conversion on the window's thread) would wait for ever. The
// pool must run tasks once threads can be made again.
void MakeWhileNoThreadCanBeMade() {
    // Root is not held by the process limit; another user is.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(2);
    const rlimit none{0, limit.rlim_max};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(2);
    TQtThreadPool::MakeAtThisThreadsPriority();
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(2);
    std::atomic<bool> ran{false};
    QThreadPool::globalInstance()->start([&ran] { ran = true; });
    // The deadline only fails.
    const bool done = QThreadPool::globalInstance()->waitForDone(10000);
    ::_exit(done && ran ? 0 : 1);
}

TEST(QtThreadPool, ThreadsThatCouldNotBeMadeLeaveThePoolWorking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MakeWhileNoThreadCanBeMade(), ::testing::ExitedWithCode(0), "");
}

} // namespace
