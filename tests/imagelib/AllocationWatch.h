#pragma once
// The largest single block of memory asked for while a piece of code runs: a
// reader that refuses a file claiming a huge picture must refuse it before
// it asks for that picture, not after. Every block asked of the C allocator
// counts, whoever asks (operator new comes to it as well, and so do the
// codec libraries): in a sanitizer build the sanitizer allocator's hooks see
// them, in any other build this program's own malloc, calloc, realloc and
// aligned allocations, which pass each call on to the C library's.
#include <cstddef>

namespace ImgTest {

class AllocationWatch {
  public:
    // Whether blocks are seen at all (always, on glibc).
    static bool Available();

    // The size of the largest block that any thread asked for while run ran.
    template <class Run> static std::size_t LargestDuring(Run&& run) {
        Start();
        run();
        return Stop();
    }

    // Called for each block asked for, by whichever hook sees it.
    static void Asked(std::size_t size);

  private:
    static void Start();
    static std::size_t Stop();
};

} // namespace ImgTest
