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
    //
    // Called on a thread lowered for background work, it asks for small
    // pages instead, whatever the system's default: the block's first
    // writes are then that thread's (its workers are lowered too), and a
    // large page's fault clears 2 MB inside the system, which a kill cannot
    // cut. When the process ends (TProcessEnd), the threads caught in such
    // faults each need milliseconds of a core to leave, and on a busy
    // machine a lowered thread waits hundreds of milliseconds for each: the
    // process outlived its window by seconds. A small page's fault is over
    // in microseconds, and the kill takes the thread as it returns.
    static void AdviseLargePages(void* data, std::size_t bytes);

    // Zeroes [data, data + bytes). A block of frame size goes over the
    // calling thread's workers in pieces: where the system hands it out in
    // small pages after all (memory given back and taken again), each of
    // them faults on first touch, and thousands of faults on one thread
    // held the window up for tens of milliseconds.
    static void Clear(void* data, std::size_t bytes);
};
