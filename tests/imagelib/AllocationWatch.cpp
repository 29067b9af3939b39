#include "AllocationWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QSS_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QSS_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace ImgTest {

namespace {

// Constant-initialised, so the hooks may use them from the first block the
// program asks for, before any constructor has run.
std::atomic<std::size_t> largest{0};
std::atomic<bool> watching{false};

} // namespace

void AllocationWatch::Asked(std::size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void AllocationWatch::Start() {
    Available();
    largest.store(0);
    watching.store(true);
}

std::size_t AllocationWatch::Stop() {
    watching.store(false);
    return largest.load();
}

} // namespace ImgTest

#if defined(QSS_SANITIZER_ALLOCATOR)

// The sanitizer runtime owns malloc; it tells its hooks of every block.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, std::size_t size) {
    ImgTest::AllocationWatch::Asked(size);
}
void OnFree(const volatile void*) {}
} // namespace

// The hooks stay installed for the rest of the process; the runtime has no
// call to remove them.
bool ImgTest::AllocationWatch::Available() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}

#else

// glibc lets a program replace its allocator by defining these functions
// (malloc, free, calloc and realloc at least); each passes the call on to
// glibc's own allocator under its other name, so blocks from either side
// may be freed by the other.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
    ImgTest::AllocationWatch::Asked(size);
    return __libc_malloc(size);
}

void free(void* block) noexcept {
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    ImgTest::AllocationWatch::Asked(__builtin_mul_overflow(count, size, &total) ? ~std::size_t(0) : total);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept {
    ImgTest::AllocationWatch::Asked(size);
    return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    ImgTest::AllocationWatch::Asked(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    ImgTest::AllocationWatch::Asked(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) return EINVAL;
    ImgTest::AllocationWatch::Asked(size);
    void* made = __libc_memalign(alignment, size);
    if (!made) return ENOMEM;
    *block = made;
    return 0;
}
}

bool ImgTest::AllocationWatch::Available() {
    return true;
}

#endif
