#include "platform/TFileLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Between tries of a held lock: short at first (most writes end within
// milliseconds), then no more than this.
constexpr auto kLongestPause = std::chrono::milliseconds(50);

// The whole file, however long it grows.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

TFileLock::~TFileLock() {
    Release();
}

TFileLock::Outcome TFileLock::Lock(int fd, int patienceMs) {
    Release();
    error_ = 0;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error_ = errno;
        return Outcome::Unavailable;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        struct flock lock = WholeFile(F_WRLCK);
        if (::fcntl(own, F_OFD_SETLK, &lock) == 0) {
            fd_ = own;
            return Outcome::Held;
        }
        const int error = errno;
        if (error == EINTR) continue;
        const auto now = std::chrono::steady_clock::now();
        if ((error != EAGAIN && error != EACCES) || now >= deadline) {
            ::close(own);
            error_ = error == EACCES ? EWOULDBLOCK : error;
            return error == EAGAIN || error == EACCES ? Outcome::Busy : Outcome::Unavailable;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

void TFileLock::Release() {
    if (fd_ < 0) return;
    // The open file may have other descriptors (the writer's own): closing
    // this one alone would not let the lock go.
    struct flock unlock = WholeFile(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &unlock);
    ::close(fd_);
    fd_ = -1;
}

bool TFileLock::WriterHolds(int fd) {
    struct flock lock = WholeFile(F_RDLCK);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
