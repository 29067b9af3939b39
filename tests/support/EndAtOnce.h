#pragma once
// Ends a test's process (a death test's child) as the saver's end does once
// its worker is let go: at once, without the exit's own look at the
// threads, whose let-go pool threads are by design never joined (the thread
// checker would take them for leaked).
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

[[noreturn]] inline void EndAtOnce(int code) {
    ::syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

} // namespace testsupport
