#include "platform/TQtThreadPool.h"

#include <QThreadPool>

#include <memory>
#include <semaphore>

#include <pthread.h>

namespace {

// True when a thread can be made now. Qt counts a pool thread it failed to
// make as busy for good and drops its task: with every thread failed, no
// task would ever run again. A thread that cannot be made here is left to
// Qt to make when a task first needs it, as it would have without this.
bool AThreadCanBeMade() {
    pthread_t probe{};
    if (::pthread_create(&probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
        return false;
    ::pthread_join(probe, nullptr);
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
    for (int i = 0; i < threads && AThreadCanBeMade(); ++i)
        pool->start([handedOut] {
            handedOut->acquire();
            handedOut->release();
        });
    handedOut->release();
}
