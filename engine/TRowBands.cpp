/*
 * Cuts a range of rows into consecutive bands and runs them on the worker pool, or as one direct
 * call when a single band is enough.
 */
#include "engine/TRowBands.h"

#include "platform/TWorkerPool.h"

#include <algorithm>

// An explicit thread count skips the pixel test. With threads 0, enough pixels, 4 workers and 10
// rows, 16 bands are cut to 10.
int TRowBands::BandCount(int rows, int threads, std::int64_t pixels) {
    if (rows < 2) return 1;
    int bands = threads;
    if (threads <= 0) {
        if (pixels < kMinPixelsForThreads) return 1;
        const int workers = TWorkerPool::Current().ThreadCount();
        bands = workers == 1 ? 1 : workers * kBandsPerThread;
    }
    return std::clamp(bands, 1, rows);
}

void TRowBands::Run(int first, int end, int threads, std::int64_t pixels,
                    const std::function<void(int, int)>& body) {
    const int rows = end - first;
    if (rows <= 0) return;
    // Work whose result is no longer wanted leaves its remaining bands.
    const std::atomic<bool>* stop = TWorkerPool::StopFlag();
    // Captures the caller's flag, since bands may run on other threads.
    const auto stopped = [stop] { return TWorkerPool::StopAsked(stop); };
    if (stopped()) return;
    const int bands = BandCount(rows, threads, pixels);
    if (bands == 1) {
        body(first, end);
        return;
    }
    TWorkerPool::Current().Run(bands, [&](int band) {
        // Ten rows in 4 bands split at 0, 2, 5, 7 and 10, without gaps or overlap. The 64-bit
        // product cannot overflow.
        const int bandFirst = first + int(std::int64_t(rows) * band / bands);
        const int bandEnd = first + int(std::int64_t(rows) * (band + 1) / bands);
        if (bandFirst < bandEnd && !stopped()) body(bandFirst, bandEnd);
    });
}
