#pragma once
// Splitting a row loop into bands that run side by side on the process's
// worker pool. The loops handed here write each row from what it reads
// alone, so any split gives exactly the result of the single loop; bands
// must write disjoint rows.
//
// A shape's Build, a stage's replay or the renderer calls
//     TRowBands::Run(0, rows, 0, pixels, [&](int first, int end) { ... });
// and gets body(first, end) over consecutive bands covering first .. end - 1,
// on the calling thread's pool (TWorkerPool::Current). Once the thread's
// stop flag is set, the bands not yet begun are left out: the work is
// being thrown away.
#include <cstdint>
#include <functional>

class TRowBands {
  public:
    // Work below this many pixels is not worth waking the workers.
    static constexpr std::int64_t kMinPixelsForThreads = 1 << 14;
    // Bands per worker thread when the count is left to the machine: a few
    // more than threads, so a thread slowed by other work does not hold the
    // others up.
    static constexpr int kBandsPerThread = 4;

    // Runs body(firstRow, endRow) over the rows first .. end - 1. threads 1
    // runs the one loop here; 0 splits by the worker setting when the work
    // (pixels) is large enough; above 1 asks for that many bands.
    static void Run(int first, int end, int threads, std::int64_t pixels,
                    const std::function<void(int, int)>& body);

    // The number of bands Run would use.
    static int BandCount(int rows, int threads, std::int64_t pixels);
};
