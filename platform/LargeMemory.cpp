#include "platform/LargeMemory.h"

#include "platform/TWorkerPool.h"

#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace {
// The large page of x86-64 Linux; a smaller region gains nothing.
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
// Below this a block is cleared faster than workers wake.
constexpr std::size_t kSpreadBytes = std::size_t(4) << 20;
// Pieces per thread, so a thread slowed by other work does not hold the
// others up.
constexpr int kPiecesPerThread = 4;
} // namespace

void LargeMemory::AdviseLargePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    // Only whole large pages inside the block: the advice must not reach
    // memory the block does not own.
    const int advice = TWorkerPool::ThisThreadLowered() ? MADV_NOHUGEPAGE : MADV_HUGEPAGE;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
#else
    (void)data;
    (void)bytes;
#endif
}

void LargeMemory::Clear(void* data, std::size_t bytes) {
    if (!data || bytes == 0) return;
    TWorkerPool& pool = TWorkerPool::Current();
    if (bytes < kSpreadBytes || pool.ThreadCount() == 1) {
        std::memset(data, 0, bytes);
        return;
    }
    const std::size_t pieces = std::size_t(pool.ThreadCount()) * kPiecesPerThread;
    auto* const start = static_cast<std::uint8_t*>(data);
    pool.Run(int(pieces), [&](int piece) {
        const std::size_t first = bytes * std::size_t(piece) / pieces;
        const std::size_t end = bytes * (std::size_t(piece) + 1) / pieces;
        std::memset(start + first, 0, end - first);
    });
}
