// Row bands: every row once, on the calling thread's pool; once the
// thread's stop flag is set, the bands not yet begun are left out.
#include "engine/TRowBands.h"
#include "platform/TWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(RowBands, EveryRowOnceOnTheThreadsPool) {
    TWorkerPool pool(3);
    const TWorkerPool::ThreadScope scope(pool, nullptr);
    std::vector<std::atomic<int>> rows(500);
    TRowBands::Run(0, 500, 0, std::int64_t(1) << 20, [&](int first, int end) {
        for (int r = first; r < end; ++r)
            rows[std::size_t(r)].fetch_add(1);
    });
    for (const auto& r : rows)
        ASSERT_EQ(r.load(), 1);
    EXPECT_EQ(TRowBands::BandCount(500, 0, std::int64_t(1) << 20), 3 * TRowBands::kBandsPerThread);
}

TEST(RowBands, AStopLeavesTheBandsNotYetBegunOut) {
    TWorkerPool pool(1);
    std::atomic<bool> stop{false};
    const TWorkerPool::ThreadScope scope(pool, &stop);
    int bands = 0;
    // One thread takes the bands in order: the first one stops the rest.
    TRowBands::Run(0, 64, 8, 64, [&](int, int) {
        ++bands;
        stop = true;
    });
    EXPECT_EQ(bands, 1);
    TRowBands::Run(0, 64, 1, 64, [&](int, int) { ++bands; });
    EXPECT_EQ(bands, 1) << "stopped work begins nothing";
}

} // namespace
