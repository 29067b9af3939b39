#include "platform/TQueuedLock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr off_t kQueue = 0;
constexpr off_t kHeld = 1;

// One byte of the lock file locked (F_WRLCK) or let go (F_UNLCK); command is
// F_OFD_SETLK (tried once) or F_OFD_SETLKW (waited for). 0 or the error, a
// lock another holds being EWOULDBLOCK.
int Range(int fd, int command, short type, off_t at) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    for (;;) {
        if (::fcntl(fd, command, &range) == 0) return 0;
        const int error = errno;
        if (error == EINTR) continue;
        return error == EAGAIN || error == EACCES ? EWOULDBLOCK : error;
    }
}

// What the caller and the waiting thread both see of one wait.
struct Wait {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
    int error = 0;
};

// The waiting thread, on its own duplicate of the caller's descriptor (the
// same open file description, so the locks it takes are the caller's).
// queued: the caller holds the queue already.
void WaitInTurn(int fd, bool queued, const std::shared_ptr<Wait>& wait) {
    int error = queued ? 0 : Range(fd, F_OFD_SETLKW, F_WRLCK, kQueue);
    if (error == 0) error = Range(fd, F_OFD_SETLKW, F_WRLCK, kHeld);
    Range(fd, F_OFD_SETLK, F_UNLCK, kQueue);
    bool givenUp = false;
    {
        const std::lock_guard<std::mutex> hold(wait->mutex);
        givenUp = wait->givenUp;
        wait->done = true;
        wait->error = error;
        wait->ended.notify_one();
    }
    // The caller no longer waits: the lock goes to the next in the queue.
    if (givenUp && error == 0) Range(fd, F_OFD_SETLK, F_UNLCK, kHeld);
    ::close(fd);
}

} // namespace

int TQueuedLock::Lock(int fd, int patienceMs) {
    // No one holds the lock or waits for it: no thread is needed.
    int error = Range(fd, F_OFD_SETLK, F_WRLCK, kQueue);
    const bool queued = error == 0;
    if (queued) {
        error = Range(fd, F_OFD_SETLK, F_WRLCK, kHeld);
        if (error == 0) {
            Range(fd, F_OFD_SETLK, F_UNLCK, kQueue);
            return 0;
        }
    }
    const auto leaveQueue = [&](int result) {
        if (queued) Range(fd, F_OFD_SETLK, F_UNLCK, kQueue);
        return result;
    };
    if (error != EWOULDBLOCK) return leaveQueue(error);
    if (patienceMs <= 0) return leaveQueue(EWOULDBLOCK);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return leaveQueue(errno);
    auto wait = std::make_shared<Wait>();
    try {
        std::thread(WaitInTurn, own, queued, wait).detach();
    } catch (const std::system_error& failure) {
        ::close(own);
        return leaveQueue(failure.code().value());
    }
    std::unique_lock<std::mutex> hold(wait->mutex);
    if (wait->ended.wait_for(hold, std::chrono::milliseconds(patienceMs), [&] { return wait->done; }))
        return wait->error;
    wait->givenUp = true;
    return EWOULDBLOCK;
}

void TQueuedLock::Unlock(int fd) {
    Range(fd, F_OFD_SETLK, F_UNLCK, kHeld);
}
