// Preloaded into the saver by its end-to-end tests: the first OpenGL frame
// configuration asked for off the program's main thread (the rooms' driver
// bring-up) is held inside glXChooseFBConfig, the display's connection in
// use all the while, as a driver that loads slowly uses it. The file that
// QSS_TEST_GL_HOLD names is made once the hold begins, so the test knows
// the bring-up is under way; after 20 s the real call goes on.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using ChooseConfig = void** (*)(void* display, int screen, const int* attributes, int* count);
using Sync = int (*)(void* display, int discard);

void HoldUsingTheConnection(void* display) {
    // Xlib is in the process already: the GLX integration brought it.
    const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
    if (!sync) return;
    for (int round = 0; round < 40000; ++round) {
        sync(display, 0);
        usleep(500);
    }
}

} // namespace

extern "C" void** glXChooseFBConfig(void* display, int screen, const int* attributes, int* count) {
    static const auto real = reinterpret_cast<ChooseConfig>(dlsym(RTLD_NEXT, "glXChooseFBConfig"));
    static std::atomic<bool> heldOnce{false};
    const char* marker = std::getenv("QSS_TEST_GL_HOLD");
    if (marker && gettid() != getpid() && !heldOnce.exchange(true)) {
        if (std::FILE* file = std::fopen(marker, "w")) std::fclose(file);
        HoldUsingTheConnection(display);
    }
    return real ? real(display, screen, attributes, count) : nullptr;
}
