#include "platform/TQtThreadPool.h"

#include <QThreadPool>

#include <memory>
#include <semaphore>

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
    for (int i = 0; i < threads; ++i)
        pool->start([handedOut] {
            handedOut->acquire();
            handedOut->release();
        });
    handedOut->release();
}
