#include "platform/TQtThreadPool.h"

#include <QThreadPool>

#include <chrono>
#include <memory>
#include <semaphore>
#include <string>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// A released thread's entry goes within microseconds; the bound only keeps
// a system that never removes it from holding the start.
constexpr auto kLongestRelease = std::chrono::milliseconds(20);

// True when a thread can be made now. Qt counts a pool thread it failed to
// make as busy for good and drops its task: with every thread failed, no
// task would ever run again. A thread that cannot be made here is left to
// Qt to make when a task first needs it, as it would have without this.
bool AThreadCanBeMade() {
    pthread_t probe{};
    pid_t id = 0;
    if (::pthread_create(
            &probe, nullptr,
            [](void* into) -> void* {
                *static_cast<pid_t*>(into) = ::gettid();
                return nullptr;
            },
            &id) != 0)
        return false;
    ::pthread_join(probe, nullptr);
    // A joined thread still counts against the user's process limit until
    // the system has released it, which it does before its entry goes: a
    // thread made at once could fail where the probe just did not.
    const std::string entry = "/proc/self/task/" + std::to_string(id);
    const auto until = std::chrono::steady_clock::now() + kLongestRelease;
    while (::access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until)
        ::sched_yield();
    return true;
}

}  // namespace

void TQtThreadPool::MakeAtThisThreadsPriority() {
    QThreadPool* const pool = QThreadPool::globalInstance();
    if (!pool) return;
    // Set before any thread is made: a thread already made keeps the
    // timeout it was made with.
    pool->setExpiryTimeout(-1);
    // A thread is made for a task only while every thread made before is
    // busy: each task holds its thread until the last is handed out. Only
    // the tasks wait for that, never this thread.
    const int threads = pool->maxThreadCount();
    auto handedOut = std::make_shared<std::counting_semaphore<>>(0);
    int made = 0;
    for (; made < threads && AThreadCanBeMade(); ++made)
        pool->start([handedOut] {
            handedOut->acquire();
            handedOut->release();
        });
    handedOut->release();
    // Some made, not all: the pool keeps to those. Asked for more, Qt
    // would make them later at the asking thread's priority, and drop the
    // task of one it could not make while these were busy.
    if (made > 0 && made < threads) pool->setMaxThreadCount(made);
}
