#include "imagelib/FileReader.h"

#include <sys/stat.h>

namespace BrvImgUt {

FileReader::~FileReader() {
    Close();
}

bool FileReader::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
    struct stat info {};
    // A folder or a device has no length to check headers against.
    if (::fstat(::fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    size_ = std::int64_t(info.st_size);
    position_ = 0;
    return true;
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
