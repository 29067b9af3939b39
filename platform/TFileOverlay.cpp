/*
 * Answers reads by walking an ordered map of in-memory pieces and filling the gaps between them
 * with pread on the file, so the descriptor's own offset plays no part. Put is the one place that
 * changes pieces or length, and it leaves the pieces disjoint, which Read's forward walk depends
 * on. The stdio callbacks turn a stream's calls into Read and Put; a stream's writes arrive only
 * when stdio flushes its buffer. Streams over one overlay share its pieces and length but not
 * their positions. Nothing here locks, so callers on several threads must take turns.
 */
#include "platform/TFileOverlay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

// A stream's own position over its overlay.
struct StreamState {
    TFileOverlay* overlay;
    std::int64_t position = 0;
};

ssize_t StreamRead(void* cookie, char* bytes, std::size_t count) {
    auto* state = static_cast<StreamState*>(cookie);
    const std::int64_t got = state->overlay->Read(state->position, bytes, count);
    if (got < 0) return -1;
    state->position += got;
    return ssize_t(got);
}

ssize_t StreamWrite(void* cookie, const char* bytes, std::size_t count) {
    auto* state = static_cast<StreamState*>(cookie);
    state->overlay->Put(state->position, bytes, count);
    state->position += std::int64_t(count);
    return ssize_t(count);
}

// A target past the end is allowed; one before the start fails and leaves the position alone: from
// 10, SEEK_CUR with -12 gives -2, so EINVAL. An unknown whence takes the same way out through base
// -1.
int StreamSeek(void* cookie, off64_t* offset, int whence) {
    auto* state = static_cast<StreamState*>(cookie);
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? state->position
                              : whence == SEEK_END ? state->overlay->Length()
                                                   : -1;
    if (base < 0 || base + std::int64_t(*offset) < 0) {
        errno = EINVAL;
        return -1;
    }
    // fopencookie expects the new absolute position handed back through offset.
    state->position = base + std::int64_t(*offset);
    *offset = off64_t(state->position);
    return 0;
}

int StreamClose(void* cookie) {
    delete static_cast<StreamState*>(cookie);
    return 0;
}

} // namespace

TFileOverlay::TFileOverlay(int fd, std::int64_t length)
    : fd_(fd), length_(std::max<std::int64_t>(length, 0)) {}

// The new bytes and every piece they overlap or touch become one piece,
// grown from the first of them where it starts first, so a stream writing
// on at the end of a piece appends to it.
void TFileOverlay::Put(std::int64_t at, const void* bytes, std::size_t count) {
    if (count == 0 || at < 0) return;
    const std::int64_t end = at + std::int64_t(count);
    // The piece before may hold at or end right at it, so it is tried too. With pieces 0-4 and
    // 6-10 (ends excluded), putting 2 bytes at 4 takes in both and leaves one piece 0-10.
    auto first = pieces_.upper_bound(at);
    if (first != pieces_.begin()) {
        const auto before = std::prev(first);
        if (before->first + std::int64_t(before->second.size()) >= at) first = before;
    }
    auto last = first;
    std::int64_t start = at;
    std::int64_t stop = end;
    while (last != pieces_.end() && last->first <= end) {
        start = std::min(start, last->first);
        stop = std::max(stop, last->first + std::int64_t(last->second.size()));
        ++last;
    }
    std::vector<char> merged;
    auto from = first;
    if (from != last && from->first == start) {
        merged = std::move(from->second);
        ++from;
    }
    merged.resize(std::size_t(stop - start));
    for (; from != last; ++from)
        std::memcpy(merged.data() + (from->first - start), from->second.data(), from->second.size());
    // Copied last, so the new bytes win over the old pieces' wherever they overlap.
    std::memcpy(merged.data() + (at - start), bytes, count);
    pieces_.erase(first, last);
    pieces_.emplace(start, std::move(merged));
    length_ = std::max(length_, end);
}

std::int64_t TFileOverlay::Read(std::int64_t at, void* bytes, std::size_t count) const {
    if (at < 0) {
        errno = EINVAL;
        return -1;
    }
    if (at >= length_) return 0;
    const std::int64_t total = std::min<std::int64_t>(std::int64_t(count), length_ - at);
    auto* out = static_cast<char*>(bytes);
    std::int64_t done = 0;
    // Steps back to the last piece starting at or before at; if that one ends too early, the loop
    // below skips it.
    auto piece = pieces_.upper_bound(at);
    if (piece != pieces_.begin()) --piece;
    while (done < total) {
        const std::int64_t here = at + done;
        while (piece != pieces_.end() && piece->first + std::int64_t(piece->second.size()) <= here)
            ++piece;
        if (piece != pieces_.end() && piece->first <= here) {
            const std::int64_t take =
                std::min(total - done, piece->first + std::int64_t(piece->second.size()) - here);
            std::memcpy(out + done, piece->second.data() + (here - piece->first), std::size_t(take));
            done += take;
            continue;
        }
        // From the file up to the next piece; what the file lacks is zeros.
        const std::int64_t upTo = piece != pieces_.end() ? std::min(total, piece->first - at) : total;
        std::int64_t read = 0;
        while (done + read < upTo) {
            const ssize_t got =
                ::pread(fd_, out + done + read, std::size_t(upTo - done - read), off_t(here + read));
            if (got < 0 && errno == EINTR) continue;
            // Fails the whole read, even when earlier bytes were already copied out.
            if (got < 0) return -1;
            if (got == 0) break;
            read += got;
        }
        std::memset(out + done + read, 0, std::size_t(upTo - done - read));
        done = upTo;
    }
    return total;
}

bool TFileOverlay::ReadAll(std::int64_t at, void* bytes, std::size_t count) const {
    const std::int64_t got = Read(at, bytes, count);
    if (got == std::int64_t(count)) return true;
    // A short read is no error to Read, so errno is set here.
    if (got >= 0) errno = EIO;
    return false;
}

std::FILE* TFileOverlay::Stream(const char* mode) {
    auto* state = new StreamState{this};
    const bool writes = std::strcmp(mode, "rb") != 0 && std::strcmp(mode, "r") != 0;
    cookie_io_functions_t calls{StreamRead, writes ? StreamWrite : nullptr, StreamSeek, StreamClose};
    std::FILE* stream = ::fopencookie(state, mode, calls);
    // No stream means StreamClose will never run, so the state is freed here.
    if (!stream) delete state;
    return stream;
}
