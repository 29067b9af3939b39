#include "engine/TRowBands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

int TRowBands::BandCount(int rows, int threads, std::int64_t pixels) {
    if (rows < 2) return 1;
    int bands = threads;
    if (threads <= 0) {
        if (pixels < kMinPixelsForThreads) return 1;
        bands = int(std::thread::hardware_concurrency());
    }
    return std::clamp(bands, 1, std::min(rows, kMaxThreads));
}

void TRowBands::Run(int first, int end, int threads, std::int64_t pixels,
                    const std::function<void(int, int)>& body) {
    const int rows = end - first;
    if (rows <= 0) return;
    const int bands = BandCount(rows, threads, pixels);
    if (bands == 1) {
        body(first, end);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(bands - 1));
    // Band 0 runs on the calling thread; the others on their own.
    for (int b = 1; b < bands; ++b) {
        const int bandFirst = first + int(std::int64_t(rows) * b / bands);
        const int bandEnd = first + int(std::int64_t(rows) * (b + 1) / bands);
        try {
            workers.emplace_back(body, bandFirst, bandEnd);
        } catch (const std::system_error&) {
            body(bandFirst, bandEnd);
        }
    }
    body(first, first + int(std::int64_t(rows) / bands));
    for (std::thread& worker : workers)
        worker.join();
}
