#pragma once
// Splitting a row loop into bands that run side by side. The surface and map
// tables are built row by row and no row reads another's results, so a band
// split gives exactly the tables of the single loop.
#include <cstdint>
#include <functional>

class TRowBands {
  public:
    // Work below this many pixels is not worth a thread.
    static constexpr std::int64_t kMinPixelsForThreads = 1 << 16;
    static constexpr int kMaxThreads = 8;

    // Runs body(firstRow, endRow) over the rows first .. end - 1. threads 1
    // runs the one loop here; 0 picks a count from the machine when the work
    // (pixels) is large enough; above 1 asks for that many bands. A band
    // whose thread cannot be started runs here instead.
    static void Run(int first, int end, int threads, std::int64_t pixels,
                    const std::function<void(int, int)>& body);

    // The number of bands Run would use.
    static int BandCount(int rows, int threads, std::int64_t pixels);
};
