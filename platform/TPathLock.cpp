#include "platform/TPathLock.h"

#include "platform/TReplacingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TPathLock::~TPathLock() {
    Release();
}

int TPathLock::Lock(int fd, bool wait) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

bool TPathLock::Unavailable(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

bool TPathLock::LockFolderOf(const std::string& path) {
    Release();
    const std::string file = TReplacingFile::FollowLinks(path);
    if (file.empty()) return false;
    const std::size_t cut = file.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : file.substr(0, cut + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (Lock(fd, true) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void TPathLock::Release() {
    // Closing the last descriptor of the open folder lets the lock go.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
