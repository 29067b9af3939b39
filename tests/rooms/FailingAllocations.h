#pragma once
// Memory that runs out, on demand: while a FailingAllocations lives, the
// allocations of its thread (operator new) that match it throw
// std::bad_alloc, as when the process has no memory left. Every other
// allocation goes to the allocator the program would use anyway.
#include <cstddef>

namespace roomtest {

class FailingAllocations {
  public:
    // Allocations of exactly this many bytes fail.
    static FailingAllocations OfSize(std::size_t bytes) { return FailingAllocations(bytes, false); }
    // Allocations of this many bytes or more fail.
    static FailingAllocations FromSize(std::size_t bytes) { return FailingAllocations(bytes, true); }

    FailingAllocations(FailingAllocations&& other) noexcept;
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    FailingAllocations& operator=(FailingAllocations&&) = delete;
    ~FailingAllocations();

    // Allocations refused so far.
    int Refused() const;

  private:
    FailingAllocations(std::size_t bytes, bool orMore);
    bool armed_ = true;
};

} // namespace roomtest
