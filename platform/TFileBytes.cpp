/*
 * Moves whole byte ranges between descriptors by looping over the system calls, and reports
 * failure through errno. Copy is built on ReadAt and WriteAt and holds one piece in memory at a
 * time. Nothing is rolled back: after a failure, the bytes already written stay in the target.
 */
#include "platform/TFileBytes.h"

#include "platform/TFileFaults.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

bool TFileBytes::ReadAt(int fd, off_t offset, void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = ::pread(fd, bytes + done, count - done, offset + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A return of 0 leaves errno untouched, so without this the caller would report a
            // stale error.
            if (got == 0) errno = EIO;
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

bool TFileBytes::WriteAt(int fd, off_t offset, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < count;) {
        const ssize_t put = offset < 0 ? ::write(fd, bytes + done, count - done)
                                       : ::pwrite(fd, bytes + done, count - done, offset + off_t(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

bool TFileBytes::Copy(int from, int to, off_t length, bool seekable, const PieceCheck& check) {
    // At least one byte, at most kPiece: a length of 100000 moves as 65536 and then 34464 bytes,
    // and a length of 0 or less skips the loop and succeeds.
    std::vector<char> piece(std::size_t(std::min<off_t>(std::max<off_t>(length, 1), off_t(kPiece))));
    for (off_t at = 0; at < length;) {
        const std::size_t count = std::size_t(std::min<off_t>(length - at, off_t(piece.size())));
        // The order matters: a piece that check refuses never reaches the target, though earlier
        // pieces have.
        if (!ReadAt(from, at, piece.data(), count) || (check && !check(at, piece.data(), count)) ||
            (to >= 0 && !WriteAt(to, seekable ? at : -1, piece.data(), count)))
            return false;
        at += off_t(count);
    }
    return true;
}

bool TFileBytes::MayWrite(TFileFaults* faults, bool growing) {
    if (!faults || faults->AllowWrite(growing)) return true;
    errno = ENOSPC;
    return false;
}

void TFileBytes::SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

int TFileBytes::Claim(int fd, off_t length) {
    if (length <= 0) return 0;
    // The file's size stays: a file cut short here is still the old one.
    int result;
    do {
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    const int error = errno;
    // These errors mean no room was claimed, so a later write can still fail with ENOSPC.
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ? 0 : error;
}
