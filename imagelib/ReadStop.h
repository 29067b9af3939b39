#pragma once
// A picture read on a worker may be no longer wanted before it ends (the
// saver closes, or a newer picture is asked for): the readers look at the
// stop flag of their thread (TWorkerPool::ThreadScope) between rows and fail
// as for a damaged file once it is set.
#include "platform/TWorkerPool.h"

#include <atomic>

namespace BrvImgUt {

inline bool ReadStopAsked() {
    const std::atomic<bool>* stop = TWorkerPool::StopFlag();
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace BrvImgUt
