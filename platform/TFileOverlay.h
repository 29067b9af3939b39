#pragma once
// An open file seen with some of its ranges replaced by bytes held in memory,
// and with a length of its own. Two writers' needs meet here:
// - a write in place gathers its writes over the file (TBinFile), so the
//   file stays untouched until every range the write changes is known and
//   only the old bytes of those ranges need be kept aside (TAsideCopy);
// - a reader beside a write in place still going on sees the old file: the
//   file with the old bytes its writer kept aside put over it.
// Bytes inside the length that are neither put nor in the file (beyond its
// end) read as zeros, as a hole would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

class TFileOverlay {
  public:
    // fd: the file underneath, read at offsets, never written and not
    // owned; length: the length the overlay starts with.
    TFileOverlay(int fd, std::int64_t length);
    TFileOverlay(const TFileOverlay&) = delete;
    TFileOverlay& operator=(const TFileOverlay&) = delete;

    // Puts count bytes at at over what was there; the length grows to
    // take them.
    void Put(std::int64_t at, const void* bytes, std::size_t count);
    // Reads up to count bytes at at, fewer at the end: how many were read,
    // or -1 with errno set when the file could not be read.
    std::int64_t Read(std::int64_t at, void* bytes, std::size_t count) const;
    // Reads exactly count bytes at at; false (errno set, EIO past the end)
    // otherwise.
    bool ReadAll(std::int64_t at, void* bytes, std::size_t count) const;
    std::int64_t Length() const { return length_; }
    // The ranges put, by offset, in order and apart (touching ranges are
    // one).
    const std::map<std::int64_t, std::vector<char>>& Pieces() const { return pieces_; }

    // A stream over the overlay, at its own position, that reads and seeks
    // and, unless mode is "rb", writes (its writes are put here). The
    // overlay must outlive it. Null when none could be made.
    std::FILE* Stream(const char* mode);

  private:
    int fd_;
    std::int64_t length_;
    std::map<std::int64_t, std::vector<char>> pieces_;
};
