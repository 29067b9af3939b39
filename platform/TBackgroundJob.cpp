/*
 * Withdraws a job's receiver under the lock that guards posting its answer.
 */
#include "platform/TBackgroundJob.h"

void TBackgroundJob::Ticket::Cancel() {
    std::lock_guard<std::mutex> lock(link->mutex);
    link->receiver = nullptr;
}
