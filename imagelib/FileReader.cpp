#include "imagelib/FileReader.h"

#include "platform/TLinkRule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrvImgUt {

FileReader::~FileReader() {
    Close();
}

int FileReader::OpenDescriptor(const std::string& path) {
    std::string file;
    if (TLinkRule::Follow(path, file) != TLinkRule::Walk::Followed) return -1;
    // What the walk gives back holds no link the rule has not judged; one
    // put at its last name since is not followed. Opening a pipe without
    // waiting for a writer returns at once, and the look that follows
    // refuses it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes, so that no
    // library meets a descriptor that looks as if it might.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool FileReader::Open(const std::string& path) {
    Close();
    const int fd = OpenDescriptor(path);
    if (fd < 0) return false;
    struct stat info {};
    file_ = ::fstat(fd, &info) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file_) {
        ::close(fd);
        return false;
    }
    size_ = std::int64_t(info.st_size);
    position_ = 0;
    return true;
}

bool FileReader::OpenDuplicate(int fd) {
    Close();
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    struct stat info {};
    file_ = ::fstat(own, &info) == 0 && S_ISREG(info.st_mode) ? ::fdopen(own, "rb") : nullptr;
    if (!file_) {
        ::close(own);
        return false;
    }
    size_ = std::int64_t(info.st_size);
    position_ = 0;
    return SeekTo(0);
}

void FileReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = position_ = 0;
}

bool FileReader::Read(void* out, std::size_t bytes) {
    if (!file_) return false;
    if (bytes == 0) return true;
    if (std::int64_t(bytes) > Remaining()) return false;
    const std::size_t got = std::fread(out, 1, bytes, file_);
    position_ += std::int64_t(got);
    return got == bytes;
}

bool FileReader::ReadByte(std::uint8_t& out) {
    if (!file_ || position_ >= size_) return false;
    const int c = std::fgetc(file_);
    if (c == EOF) return false;
    ++position_;
    out = std::uint8_t(c);
    return true;
}

bool FileReader::SeekTo(std::int64_t position) {
    if (!file_ || position < 0 || position > size_) return false;
    if (::fseeko(file_, off_t(position), SEEK_SET) != 0 || ::ftello(file_) != off_t(position)) return false;
    position_ = position;
    return true;
}

bool FileReader::Skip(std::int64_t bytes) {
    if (bytes < 0 || bytes > Remaining()) return false;
    return SeekTo(position_ + bytes);
}

} // namespace BrvImgUt
