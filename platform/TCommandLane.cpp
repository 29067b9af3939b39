/*
 * Runs posted commands one after another on a detached thread that lasts only while there is work.
 * Post queues an entry and starts a drain if none is running; the drain takes entries until the
 * queue is empty. Both work under the queue's mutex, and the drain's own reference lets the queue
 * outlive the lane.
 */
#include "platform/TCommandLane.h"

#include "platform/TBackgroundJob.h"

#include <deque>
#include <mutex>
#include <utility>

struct TCommandLane::Queue {
    struct Entry {
        Kind kind = Kind::Command;
        std::function<void()> run;
    };

    // Runs the queue until it is empty; one drain at a time keeps the order.
    static void Drain(const std::shared_ptr<Queue>& queue) {
        for (;;) {
            Entry entry;
            {
                std::lock_guard<std::mutex> lock(queue->mutex);
                if (queue->waiting.empty()) {
                    // Cleared under the same lock that found the queue empty, so a concurrent Post
                    // either gets its entry taken here or starts a new drain.
                    queue->draining = false;
                    return;
                }
                entry = std::move(queue->waiting.front());
                queue->waiting.pop_front();
            }
            // Run without the lock, so Post and Busy do not wait for a slow command.
            entry.run();
            std::lock_guard<std::mutex> lock(queue->mutex);
            --queue->unfinished;
            if (entry.kind == Kind::Seek) --queue->unfinishedSeeks;
        }
    }

    mutable std::mutex mutex;
    std::deque<Entry> waiting;
    bool draining = false;
    // Queued or running.
    int unfinished = 0;
    int unfinishedSeeks = 0;
};

TCommandLane::TCommandLane() : queue_(std::make_shared<Queue>()) {}

TCommandLane::~TCommandLane() = default;

void TCommandLane::Post(std::function<void()> command, Kind kind) {
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        if (kind == Kind::Seek) {
            for (Queue::Entry& entry : queue_->waiting) {
                if (entry.kind != Kind::Seek) continue;
                // The newer seek inherits the older one's position, so the counts stay as they
                // are: with seek A, command C waiting, posting seek B leaves B, C.
                entry.run = std::move(command);
                return;
            }
        }
        queue_->waiting.push_back({kind, std::move(command)});
        ++queue_->unfinished;
        if (kind == Kind::Seek) ++queue_->unfinishedSeeks;
        if (queue_->draining) return;
        queue_->draining = true;
    }
    // No thread stays behind while the lane is idle.
    TBackgroundJob::Detach([queue = queue_] { Queue::Drain(queue); });
}

bool TCommandLane::Busy() const {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->unfinished > 0;
}

bool TCommandLane::Seeking() const {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->unfinishedSeeks > 0;
}
