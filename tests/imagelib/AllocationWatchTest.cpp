// The allocation watch the readers' memory tests stand on sees what is
// asked for in every build: the largest block, and the most held at once.
#include "AllocationWatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using ImgTest::AllocationWatch;

namespace {

// Through pointers the compiler cannot see through, so no block is left out.
void* (*volatile ask)(std::size_t) = std::malloc;
void (*volatile giveBack)(void*) = std::free;

TEST(AllocationWatchTest, SeesTheLargestBlockAndTheMostHeldAtOnce) {
    ASSERT_TRUE(AllocationWatch::Available());
    constexpr std::size_t kMb = std::size_t(1) << 20;
    const AllocationWatch::Usage used = AllocationWatch::During([] {
        void* alone = ask(30 * kMb);
        std::memset(alone, 1, 64);
        giveBack(alone);
        void* first = ask(20 * kMb);
        void* second = ask(20 * kMb);
        std::memset(first, 1, 64);
        std::memset(second, 1, 64);
        giveBack(first);
        giveBack(second);
    });
    EXPECT_GE(used.largest, 30 * kMb);
    EXPECT_LT(used.largest, 31 * kMb);
    EXPECT_GE(used.peak, 40 * kMb);
    EXPECT_LT(used.peak, 42 * kMb);
}

} // namespace
