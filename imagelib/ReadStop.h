#pragma once
// A picture read on a worker may be no longer wanted before it ends (the
// saver closes, or a newer picture is asked for): the readers look at the
// stop flag of their thread (TWorkerPool::ThreadScope) between rows and fail
// as for a damaged file once it is set (or leave with their thread when the
// process is about to end: TWorkerPool::Abandon).
#include "platform/TWorkerPool.h"

namespace BrvImgUt {

inline bool ReadStopAsked() {
    return TWorkerPool::StopAsked(TWorkerPool::StopFlag());
}

} // namespace BrvImgUt
