#pragma once
// The largest single block of memory asked for while a piece of code runs,
// seen through the sanitizer allocator's hooks: a reader that refuses a file
// claiming a huge picture must refuse it before it asks for that picture, not
// after. Without a sanitizer runtime there is nothing to watch: Available()
// is then false and the tests that need the watch skip.
#include <atomic>
#include <cstddef>

extern "C" int
__sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                          void (*freeHook)(const volatile void*)) __attribute__((weak));

namespace ImgTest {

class AllocationWatch {
  public:
    static bool Available() { return Installed(); }

    // The size of the largest block that any thread asked for while run ran.
    template <class Run> static std::size_t LargestDuring(Run&& run) {
        Largest().store(0);
        Watching().store(Installed());
        run();
        Watching().store(false);
        return Largest().load();
    }

  private:
    // Constant-initialised, so the hooks may use them from the first call.
    static std::atomic<std::size_t>& Largest() {
        static std::atomic<std::size_t> largest{0};
        return largest;
    }
    static std::atomic<bool>& Watching() {
        static std::atomic<bool> watching{false};
        return watching;
    }
    static void OnMalloc(const volatile void*, std::size_t size) {
        if (!Watching().load(std::memory_order_relaxed)) return;
        std::size_t seen = Largest().load(std::memory_order_relaxed);
        while (size > seen && !Largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    static void OnFree(const volatile void*) {}
    // The hooks stay installed for the rest of the process; the runtime has
    // no call to remove them.
    static bool Installed() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        return installed;
    }
};

} // namespace ImgTest
