#pragma once
// Memory for the large tables a Build writes once in full (tens to hundreds
// of megabytes at screen size): the system is asked to back it with large
// pages, so the first writes fault a few hundred times instead of tens of
// thousands. The contents stay as allocated (not cleared).
#include <cstddef>

class LargeMemory {
  public:
    // Advises the system that [data, data + bytes) will be written in full
    // soon; a no-op where large pages are not offered.
    static void AdviseLargePages(void* data, std::size_t bytes);

    // Zeroes [data, data + bytes). A block of frame size goes over the
    // calling thread's workers in pieces: where the system hands it out in
    // small pages after all (memory given back and taken again), each of
    // them faults on first touch, and thousands of faults on one thread
    // held the window up for tens of milliseconds.
    static void Clear(void* data, std::size_t bytes);
};
