#include "platform/TExitReaper.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The descriptors the helper keeps, in these places.
constexpr int kHelperPidFd = 3;
constexpr int kHelperSignal = 4;
// The owner asks for the release between its last words and its end: the
// helper tries again each millisecond until the end has begun, for at most
// this long (a process that asked and then never ended).
constexpr int kRetryMilliseconds = 1;
constexpr int kMaxRetries = 20000;

// Everything past the kept places goes: a descriptor the helper kept by
// mistake (the display's connection, the owner's end of the socket, a
// pipe a host reads) would keep a dead saver's window on the screen or
// the helper waiting for ever. Where close_range is missing (an older
// kernel, a filter), each descriptor the process may have is closed.
void CloseAllAbove(int lastKept) {
    if (::close_range(unsigned(lastKept + 1), ~0u, 0) == 0) return;
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = lastKept + 1; fd < (most > 0 ? most : 65536); ++fd)
        ::close(int(fd));
}

// The helper runs in a copy of a process that may have had threads: only
// calls that are safe there (no allocation, no locks).
[[noreturn]] void HelperMain(int pidFd, int signalFd) {
    // What it keeps goes to fixed places, everything else is closed, so no
    // pipe or socket of the process stays open while the helper lives.
    if (pidFd != kHelperPidFd) {
        if (signalFd == kHelperPidFd) signalFd = ::fcntl(signalFd, F_DUPFD, kHelperSignal + 1);
        ::dup2(pidFd, kHelperPidFd);
    }
    if (signalFd != kHelperSignal) ::dup2(signalFd, kHelperSignal);
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int standard = 0; standard < 3 && nothing >= 0; ++standard)
        if (nothing != standard) ::dup2(nothing, standard);
    CloseAllAbove(kHelperSignal);
    ::prctl(PR_SET_NAME, "quorelss-reaper");
    // A terminal's or a session's end asked of the whole group is the
    // process's to answer; the helper goes when the process does.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        ::sigaction(sig, &ignore, nullptr);

    char byte = 0;
    ssize_t got;
    do {
        got = ::recv(kHelperSignal, &byte, 1, 0);
    } while (got < 0 && errno == EINTR);
    // Nothing came: the process ended (or its owner went) without asking.
    if (got != 1) ::_exit(0);
    for (int attempt = 0; attempt < kMaxRetries; ++attempt) {
        if (::syscall(SYS_process_mrelease, kHelperPidFd, 0) == 0) break;
        // Not dying yet: the end has not begun; gone, or no such call: done.
        if (errno != EINVAL && errno != EAGAIN && errno != EINTR) break;
        pollfd ended = {kHelperPidFd, POLLIN, 0};
        if (::poll(&ended, 1, kRetryMilliseconds) > 0) break;
    }
    ::_exit(0);
}

} // namespace

TExitReaper::TExitReaper() {
    const int pidFd = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (pidFd < 0) return;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ::close(pidFd);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) HelperMain(pidFd, ends[1]);
    ::close(pidFd);
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return;
    }
    signal_ = ends[0];
    helper_ = child;
}

TExitReaper::~TExitReaper() {
    if (signal_ >= 0) ::close(signal_);
}

void TExitReaper::ReleaseAtEnd() const {
    if (signal_ < 0) return;
    const char byte = 1;
    // A helper already gone must not end the process with a broken pipe.
    while (::send(signal_, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}
