/*
 * Serves small reads from one block held in memory and refills it from the file when the position
 * leaves it. Seeking only moves the position; the file is touched at the next read that the block
 * cannot satisfy.
 */
#include "imagelib/BufferedReader.h"

#include "imagelib/FileReader.h"

#include <algorithm>

namespace BrvImgUt {

BufferedReader::BufferedReader(FileReader& file) : file_(file), size_(file.Size()) {
    block_.reserve(kBlockBytes);
}

bool BufferedReader::SeekTo(std::int64_t position) {
    if (position < 0 || position > size_) return false;
    position_ = position;
    return true;
}

bool BufferedReader::Fill(std::int64_t from) {
    const std::size_t bytes = std::size_t(std::min<std::int64_t>(size_ - from, std::int64_t(kBlockBytes)));
    block_.resize(bytes);
    blockStart_ = from;
    if (file_.SeekTo(from) && file_.Read(block_.data(), bytes)) return true;
    // An empty block makes the next read refill, so bytes left by a failed read are not handed
    // out.
    block_.clear();
    return false;
}

// From wherever the position is: across blocks, or past the one held.
bool BufferedReader::ReadOn(void* out, std::size_t bytes) {
    // Checked before any copying; it also means Fill is asked for at least one byte, so the loop
    // advances.
    if (std::int64_t(bytes) > size_ - position_) return false;
    auto* to = static_cast<std::uint8_t*>(out);
    while (bytes > 0) {
        const std::int64_t offset = position_ - blockStart_;
        if (offset < 0 || offset >= std::int64_t(block_.size())) {
            if (!Fill(position_)) return false;
            continue;
        }
        const std::size_t taken = std::min(bytes, block_.size() - std::size_t(offset));
        std::memcpy(to, block_.data() + offset, taken);
        to += taken;
        bytes -= taken;
        position_ += std::int64_t(taken);
    }
    return true;
}

} // namespace BrvImgUt
