#include "app/TCloseSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end as the handler sees it. A handler is handed nothing
// but the signal's number, so this one value is the process's own.
volatile std::sig_atomic_t requestPipe = -1;

// Only what is safe in a handler: one write, errno kept. A full pipe
// already holds a request.
void OnCloseSignal(int) {
    const int savedErrno = errno;
    const int fd = requestPipe;
    if (fd >= 0) {
        const char request = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &request, 1);
    }
    errno = savedErrno;
}

} // namespace

TCloseSignals::TCloseSignals(QObject* parent) : QObject(parent) {
    // One owner of the handlers per process.
    if (requestPipe >= 0) return;
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    requestPipe = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(pipe_[0]), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TCloseSignals::TakeRequest);
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        // A signal the starting program chose to ignore (nohup) stays ignored.
        struct sigaction old = {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    installed_ = true;
}

TCloseSignals::~TCloseSignals() {
    if (!installed_) {
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
        return;
    }
    RestoreDefaults();
    requestPipe = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TCloseSignals::RestoreDefaults() {
    for (int s : kSignals) {
        struct sigaction old = {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == OnCloseSignal) std::signal(s, SIG_DFL);
    }
}

void TCloseSignals::TakeRequest() {
    char drained[64];
    while (::read(pipe_[0], drained, sizeof drained) > 0) {
    }
    // From now on a further signal ends the process at once.
    RestoreDefaults();
    notifier_->setEnabled(false);
    emit closeRequested();
}
