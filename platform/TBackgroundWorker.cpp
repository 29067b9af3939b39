#include "platform/TBackgroundWorker.h"

#include <semaphore>
#include <system_error>
#include <utility>

// What the worker's thread shares with its owner, kept alive by the thread
// for as long as it runs. The work and its finish are handed over through
// the semaphore: the owner writes them only while the thread is not busy,
// the thread takes them out before it runs them.
struct TBackgroundWorker::Shared {
    std::counting_semaphore<> wake{0};
    std::function<void()> work;
    std::function<void()> finished;
    std::atomic<bool> busy{false};
    std::atomic<bool> quitting{false};
    std::atomic<bool> stop{false};
    std::unique_ptr<TWorkerPool> pool;
};

TBackgroundWorker::~TBackgroundWorker() {
    if (!thread_.joinable()) return;
    // The thread ends (and takes its pool down) when it next runs; nothing
    // here waits for that.
    shared_->quitting = true;
    shared_->wake.release();
    thread_.detach();
}

bool TBackgroundWorker::Start(std::function<void()> work, std::function<void()> finished) {
    if (Busy() || abandoned_) return false;
    if (!thread_.joinable()) {
        try {
            auto shared = std::make_shared<Shared>();
            shared->pool = std::make_unique<TWorkerPool>(TWorkerPool::ThreadSetting(),
                                                         TWorkerPool::Priority::kBackground);
            thread_ = std::thread([shared] { Loop(shared); });
            shared_ = std::move(shared);
        } catch (const std::system_error&) {
            // No thread to be had: the work runs here, as it would have
            // without a worker.
            work();
            finished();
            return true;
        }
    }
    shared_->work = std::move(work);
    shared_->finished = std::move(finished);
    shared_->stop = false;
    shared_->busy = true;
    shared_->wake.release();
    return true;
}

void TBackgroundWorker::Stop() {
    if (shared_) shared_->stop = true;
}

void TBackgroundWorker::Abandon() {
    abandoned_ = true;
    if (!shared_) return;
    // The pool first: the work that sees the stop then leaves rather than
    // unwinds.
    shared_->pool->Abandon();
    shared_->stop = true;
    shared_->quitting = true;
    shared_->wake.release();
}

bool TBackgroundWorker::StopAsked() const {
    return shared_ && shared_->stop.load();
}

bool TBackgroundWorker::Busy() const {
    return shared_ && shared_->busy.load();
}

void TBackgroundWorker::Loop(const std::shared_ptr<Shared>& shared) {
    TWorkerPool::LowerThisThread();
    const TWorkerPool::ThreadScope scope(*shared->pool, &shared->stop);
    for (;;) {
        shared->wake.acquire();
        if (shared->quitting) return;
        std::function<void()> work = std::move(shared->work);
        std::function<void()> finished = std::move(shared->finished);
        work();
        work = nullptr;
        // Not busy before the finish is told: an owner that hears of it may
        // start the next piece at once.
        shared->busy = false;
        finished();
    }
}
