#pragma once
// The priority of each thread of a Qt thread pool, asked on the threads
// themselves.
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

inline int NiceOfThisThread() {
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

// The nice value of each of pool's threads: one task on each, every task
// holding its thread until all have one. Fewer values than the pool's
// threads when not all were had within the deadline (only a fault reaches
// it).
inline std::vector<int> NicesOfThePoolsThreads(QThreadPool* pool) {
    const int threads = pool->maxThreadCount();
    std::atomic<int> holding{0};
    std::atomic<bool> allHeld{false};
    std::mutex mutex;
    std::vector<int> nices;
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                nices.push_back(NiceOfThisThread());
            }
            ++holding;
            while (!allHeld) std::this_thread::yield();
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (holding < threads && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    allHeld = true;
    const bool done = pool->waitForDone(20000);
    return done && holding == threads ? nices : std::vector<int>{};
}

} // namespace testsupport
