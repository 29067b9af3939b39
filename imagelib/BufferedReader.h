#pragma once
// A file read forward through a buffer of its own, for walking many small
// headers spread over a large file: reads and skips that stay within the
// buffer touch the file not at all, and a skip beyond it costs one seek and
// one read of the next block. Every read delivers all the bytes asked for or
// fails, as FileReader's do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace BrvImgUt {

class FileReader;

class BufferedReader {
  public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    explicit BufferedReader(FileReader& file);

    std::int64_t Size() const { return size_; }
    std::int64_t Position() const { return position_; }

    // All `bytes` bytes or false (the position is then unspecified). A read
    // within the buffer is the common case, and inline: the layouts read
    // markers of two bytes.
    bool Read(void* out, std::size_t bytes) {
        // An empty segment's body has no storage to copy into.
        if (bytes == 0) return true;
        const std::int64_t offset = position_ - blockStart_;
        if (offset < 0 || offset + std::int64_t(bytes) > std::int64_t(block_.size()))
            return ReadOn(out, bytes);
        std::memcpy(out, block_.data() + offset, bytes);
        position_ += std::int64_t(bytes);
        return true;
    }
    // Moves to a position inside the file (its end included).
    bool SeekTo(std::int64_t position);

  private:
    bool ReadOn(void* out, std::size_t bytes);
    bool Fill(std::int64_t from);

    FileReader& file_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> block_;
    std::int64_t blockStart_ = 0; // the file position of block_[0]
};

} // namespace BrvImgUt
