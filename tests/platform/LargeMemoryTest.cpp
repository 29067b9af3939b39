// Clearing a large block: every byte of it becomes zero and none beside it
// changes, whether it is cleared in one go or in pieces over the workers,
// and also on a thread whose runs have been asked to stop (a bitmap made
// there must still come out clear). The large-page advice: large pages on a
// thread of normal priority, small ones on a thread lowered for background
// work, whose faults a process's end must be able to cut short.
#include "platform/LargeMemory.h"
#include "platform/TWorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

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

// The flags the system lists for the mapping that holds address (empty when
// none does).
std::vector<std::string> MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::vector<std::string> flags;
            for (std::string word; words >> word;)
                flags.push_back(word);
            return flags;
        }
    }
    return {};
}

bool HasFlag(const std::vector<std::string>& flags, const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

struct AdviceCase {
    const char* name;
    bool lowered;
    // The flag the block's large pages get, and the one they must not.
    const char* expected;
    const char* refused;
};

void PrintTo(const AdviceCase& c, std::ostream* out) {
    *out << c.name;
}

class LargeMemoryAdvice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(LargeMemoryAdvice, LargePagesOnlyWhereTheFirstWritesRunAtNormalPriority) {
    const AdviceCase& c = GetParam();
    constexpr std::size_t kBytes = 8 * kMiB;
    void* const block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    void* const probe = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool offered = madvise(probe, kBytes, MADV_HUGEPAGE) == 0;
    munmap(probe, kBytes);
    if (!offered) {
        munmap(block, kBytes);
        GTEST_SKIP() << "the system offers no large pages";
    }
    // The middle of the block lies in whole large pages wherever it starts.
    const void* const middle = static_cast<const std::uint8_t*>(block) + kBytes / 2;
    const std::vector<std::string> before = MappingFlags(middle);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(HasFlag(before, "hg") || HasFlag(before, "nh"));
    std::thread([&] {
        if (c.lowered) TWorkerPool::LowerThisThread();
        ASSERT_EQ(TWorkerPool::ThisThreadLowered(), c.lowered);
        LargeMemory::AdviseLargePages(block, kBytes);
    }).join();
    const std::vector<std::string> flags = MappingFlags(middle);
    EXPECT_TRUE(HasFlag(flags, c.expected)) << c.name;
    EXPECT_FALSE(HasFlag(flags, c.refused)) << c.name;
    munmap(block, kBytes);
}

INSTANTIATE_TEST_SUITE_P(Threads, LargeMemoryAdvice,
                         ::testing::Values(AdviceCase{"normal", false, "hg", "nh"},
                                           AdviceCase{"lowered", true, "nh", "hg"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
