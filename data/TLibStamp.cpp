/*
 * Takes a library file's stamp through one open descriptor, so that identity, size and headers
 * belong to the same file.
 */
#include "data/TLibStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TLibStamp TLibStamp::Of(const std::string& path) {
    TLibStamp stamp;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return stamp;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        stamp.device = std::uint64_t(info.st_dev);
        stamp.inode = std::uint64_t(info.st_ino);
        stamp.size = std::int64_t(info.st_size);
        stamp.valid = ::pread(fd, stamp.headers.data(), stamp.headers.size(), 0) >= 0;
    }
    ::close(fd);
    return stamp;
}
