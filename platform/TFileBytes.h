#pragma once
// The few whole-transfer calls the writers of users' files share: reads and
// writes that go on until every byte moved (the system may move fewer at a
// time, or be interrupted), and the sync of a folder after a name in it
// changed.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

class TFileFaults;

class TFileBytes {
  public:
    // Reads count bytes at offset. False, with errno set (EIO at an early
    // end of the file), unless every byte was read.
    static bool ReadAt(int fd, off_t offset, void* buffer, std::size_t count);
    // Writes count bytes at offset, or at the current position of fd when
    // offset is below 0 (a pipe). False, with errno set, unless every byte
    // was written.
    static bool WriteAt(int fd, off_t offset, const void* buffer, std::size_t count);
    // What a copy shows each piece it read, at its offset, before writing
    // it; false (with errno set) stops the copy.
    using PieceCheck = std::function<bool(off_t at, const char* bytes, std::size_t count)>;
    // Reads the first length bytes of from, piece by piece, and writes each
    // into to at its offset (at to's position where seekable is false; not
    // at all where to is below 0). False, with errno set, unless every piece
    // went through.
    static bool Copy(int from, int to, off_t length, bool seekable, const PieceCheck& check = {});
    // Asks the fault layer (if any) for a write; false, with errno ENOSPC
    // as on a full disk, when it refuses.
    static bool MayWrite(TFileFaults* faults, bool growing);
    // Syncs a folder so a name made, renamed or removed in it outlives a
    // power cut. Some file systems cannot sync a folder at all; the change
    // has happened by then either way.
    static void SyncFolder(const std::string& folder);
    // Claims the disk room for the first length bytes of the file open at fd
    // (its holes among them) before a byte is written, so a write that
    // cannot fit fails before it changed anything. 0, or the system's error;
    // a file system that cannot claim room ahead counts as done.
    static int Claim(int fd, off_t length);

    // The size of the pieces a copy moves at a time.
    static constexpr std::size_t kPiece = 1 << 16;
};
