#include "platform/TSchedulingGroup.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool TSchedulingGroup::TakeOwn() {
    // A process group leader cannot start a session: the call refuses it.
    if (::getpgrp() == ::getpid()) return false;
    // Opening the process's terminal fails with ENXIO where it has none.
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) {
        ::close(terminal);
        return false;
    }
    if (errno != ENXIO) return false;
    return ::setsid() >= 0;
}
