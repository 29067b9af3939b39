// Clearing a large block: every byte of it becomes zero and none beside it
// changes, whether it is cleared in one go or in pieces over the workers,
// and also on a thread whose runs have been asked to stop (a bitmap made
// there must still come out clear).
#include "platform/LargeMemory.h"
#include "platform/TWorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kGuard = 64;
constexpr std::size_t kMiB = std::size_t(1) << 20;

struct ClearCase {
    std::size_t bytes;
    int threads;
    bool stopped;
};

class LargeMemoryClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(LargeMemoryClear, ZeroesTheWholeBlockAndNothingElse) {
    const ClearCase& c = GetParam();
    std::vector<std::uint8_t> memory(c.bytes + 2 * kGuard, 0xAB);
    TWorkerPool pool(c.threads);
    std::atomic<bool> stop{c.stopped};
    {
        const TWorkerPool::ThreadScope scope(pool, &stop);
        LargeMemory::Clear(memory.data() + kGuard, c.bytes);
    }
    const auto block = memory.begin() + std::ptrdiff_t(kGuard);
    EXPECT_EQ(std::count(block, block + std::ptrdiff_t(c.bytes), 0), std::ptrdiff_t(c.bytes));
    EXPECT_EQ(std::count(memory.begin(), block, 0xAB), std::ptrdiff_t(kGuard));
    EXPECT_EQ(std::count(block + std::ptrdiff_t(c.bytes), memory.end(), 0xAB), std::ptrdiff_t(kGuard));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeMemoryClear,
                         ::testing::Values(ClearCase{1, 4, false}, ClearCase{4 * kMiB - 1, 4, false},
                                           ClearCase{4 * kMiB + 3, 4, false},
                                           ClearCase{9 * kMiB + 7, 3, false},
                                           ClearCase{9 * kMiB + 7, 1, false},
                                           ClearCase{9 * kMiB + 7, 4, true}));

} // namespace
