#include "platform/TBackgroundWorker.h"

#include <system_error>
#include <utility>

TBackgroundWorker::~TBackgroundWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TBackgroundWorker::Start(std::function<void()> work, std::function<void()> finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        try {
            pool_ = std::make_unique<TWorkerPool>(TWorkerPool::ThreadSetting(), TWorkerPool::Priority::kBackground);
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // No thread to be had: the work runs here, as it would have
            // without a worker.
            lock.unlock();
            stop_ = false;
            work();
            finished();
            return;
        }
    }
    // The work before has handed over its result already; its thread may
    // still be on its way back to the wait.
    wake_.wait(lock, [this] { return !pending_; });
    work_ = std::move(work);
    finished_ = std::move(finished);
    stop_ = false;
    pending_ = true;
    lock.unlock();
    wake_.notify_all();
}

void TBackgroundWorker::Stop() {
    stop_ = true;
}

void TBackgroundWorker::Loop() {
    TWorkerPool::LowerThisThread();
    const TWorkerPool::ThreadScope scope(*pool_, &stop_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quitting_ || pending_; });
        if (!pending_) return;
        std::function<void()> work = std::move(work_);
        std::function<void()> finished = std::move(finished_);
        lock.unlock();
        work();
        finished();
        lock.lock();
        pending_ = false;
        wake_.notify_all();
    }
}
