#include "platform/TFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    const int error = TPathLock::TryFor(patienceMs, [own] {
        struct flock lock = WholeFile(F_WRLCK);
        while (::fcntl(own, F_OFD_SETLK, &lock) != 0) {
            if (errno == EAGAIN || errno == EACCES) return EWOULDBLOCK;
            if (errno != EINTR) return errno;
        }
        return 0;
    });
    if (error == 0) {
        fd_ = own;
        return Outcome::Held;
    }
    ::close(own);
    error_ = error;
    return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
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
