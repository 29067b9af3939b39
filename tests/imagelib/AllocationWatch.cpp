#include "AllocationWatch.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QSS_WATCH_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QSS_WATCH_SANITIZER 1
#endif

#ifdef QSS_WATCH_SANITIZER
// The sanitizer runtime's allocator calls (its header is not installed with
// every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

// Named, not anonymous: the test sources are compiled in batches, where
// another file's helpers of the same names would meet these.
namespace AllocationCounts {

// Constant-initialised, so the allocator may use them from the first call.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};
// Signed: a block made before the run may be given back during it.
std::atomic<long long> held{0};
std::atomic<long long> peak{0};

void RaiseTo(std::atomic<long long>& value, long long candidate) {
    long long seen = value.load(std::memory_order_relaxed);
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
    }
}

// A request counts even when the allocator refuses it: a reader that asks
// for a gigabyte has asked for it, whatever the machine answered.
void NoteRequest(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void NoteHeld(std::size_t size) {
    RaiseTo(peak, held.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) +
                      static_cast<long long>(size));
}

void NoteAsked(std::size_t size) {
    NoteRequest(size);
    NoteHeld(size);
}

void NoteGivenBack(std::size_t size) {
    held.fetch_sub(static_cast<long long>(size), std::memory_order_relaxed);
}

bool Watching() {
    return watching.load(std::memory_order_relaxed);
}

#ifdef QSS_WATCH_SANITIZER

void OnMalloc(const volatile void*, std::size_t size) {
    if (Watching()) NoteAsked(size);
}
void OnFree(const volatile void* block) {
    if (Watching() && block) NoteGivenBack(__sanitizer_get_allocated_size(block));
}
// The hooks stay installed for the rest of the process; the runtime has no
// call to remove them.
bool Install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}

#else

bool Install() {
    return true;
}

#endif

// A block the C library was asked for, counted while a watch runs.
void* Counted(void* block, std::size_t asked) {
    if (!Watching()) return block;
    NoteRequest(asked);
    if (block) NoteHeld(malloc_usable_size(block));
    return block;
}

} // namespace AllocationCounts

#ifndef QSS_WATCH_SANITIZER

// The test program's allocator: the C library's own, counted while a watch
// runs. The largest request counts at the size asked for, even when it was
// refused; what is held counts at the blocks' usable size, the same when they
// are asked for and when they are given back.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);

using AllocationCounts::Counted;
using AllocationCounts::NoteGivenBack;
using AllocationCounts::NoteHeld;
using AllocationCounts::NoteRequest;
using AllocationCounts::Watching;

void* malloc(std::size_t size) {
    return Counted(__libc_malloc(size), size);
}
void* calloc(std::size_t count, std::size_t size) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) total = ~std::size_t(0);
    return Counted(__libc_calloc(count, size), total);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size), size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size), size);
}
void* valloc(std::size_t size) {
    return Counted(__libc_valloc(size), size);
}
void* pvalloc(std::size_t size) {
    return Counted(__libc_pvalloc(size), size);
}
void free(void* block) {
    if (block && Watching()) NoteGivenBack(malloc_usable_size(block));
    __libc_free(block);
}
void* realloc(void* block, std::size_t size) {
    const std::size_t before = block ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (Watching()) {
        NoteRequest(size);
        if (moved || size == 0) NoteGivenBack(before);
        if (moved) NoteHeld(malloc_usable_size(moved));
    }
    return moved;
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = Counted(__libc_memalign(alignment, size), size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
}

#endif

namespace ImgTest {

using namespace AllocationCounts;

bool AllocationWatch::Available() {
    return Install();
}

void AllocationWatch::Start() {
    largest.store(0);
    held.store(0);
    peak.store(0);
    watching.store(Install());
}

AllocationWatch::Usage AllocationWatch::Stop() {
    watching.store(false);
    Usage usage;
    usage.largest = largest.load();
    usage.peak = static_cast<std::size_t>(peak.load());
    return usage;
}

} // namespace ImgTest
