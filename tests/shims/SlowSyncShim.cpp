// Preloaded into a copy of the program by the writers' tests: a slow disk.
// Every fsync and fdatasync waits the milliseconds QSS_TEST_SLOW_SYNC_MS
// names before the real call, as a disk that commits slowly holds a writer
// (and the lock it holds) in its sync.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {

void WaitAsTheDisk() {
    const char* text = std::getenv("QSS_TEST_SLOW_SYNC_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    if (ms <= 0) return;
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    WaitAsTheDisk();
    return real ? real(fd) : -1;
}

extern "C" int fdatasync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    WaitAsTheDisk();
    return real ? real(fd) : -1;
}
