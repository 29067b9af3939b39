#include "platform/LargeMemory.h"

#include <cstdint>

#include <sys/mman.h>

namespace {
// The large page of x86-64 Linux; a smaller region gains nothing.
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
} // namespace

void LargeMemory::AdviseLargePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    // Only whole large pages inside the block: the advice must not reach
    // memory the block does not own.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
