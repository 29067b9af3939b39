#pragma once
// What a piece of code asks of the allocator while it runs: the largest
// single block, and the most memory held at once in blocks asked for during
// the run. A reader that refuses a file claiming a huge picture must refuse
// it before it asks for that picture (or a library asks for its buffers),
// not after. A sanitizer build watches through the sanitizer allocator's
// hooks; any other build through the test program's own malloc, which hands
// every call on to the C library's (AllocationWatch.cpp), so the watch works
// in the optimised build too.
#include <cstddef>

namespace ImgTest {

class AllocationWatch {
  public:
    struct Usage {
        std::size_t largest = 0; // the largest single block asked for
        std::size_t peak = 0;    // the most held at once, in blocks asked for during the run
    };

    // Whether allocations can be watched in this build.
    static bool Available();

    // What any thread asked for while run ran.
    template <class Run> static Usage During(Run&& run) {
        Start();
        run();
        return Stop();
    }
    template <class Run> static std::size_t LargestDuring(Run&& run) { return During(run).largest; }

  private:
    static void Start();
    static Usage Stop();
};

} // namespace ImgTest
