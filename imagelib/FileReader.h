#pragma once
// A file opened for binary reading with checked steps: every read either
// delivers all the bytes asked for or fails, and every seek is checked
// against the file's length, so a reader can test a length from a header
// against the bytes that remain before it trusts it.
//
// Every picture a reader reads is opened here (OpenDescriptor), whether the
// reader reads it through this class or hands it to a library: through the
// link rule the writers keep (TLinkRule), so another user's link in a shared
// folder does not lead a read, and a show on screen, to this user's private
// picture; and only when it is a regular file, as a pipe or a device named
// like a picture would hold the read without end.
#include <cstdint>
#include <cstdio>
#include <string>

namespace BrvImgUt {

class FileReader {
  public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // A descriptor (close-on-exec) of the regular file path leads to under
    // the link rule; -1 when there is none, the rule refuses a link on the
    // way, or the path names something else (a pipe, a device, a folder),
    // which is never waited for.
    static int OpenDescriptor(const std::string& path);

    // False when the file cannot be opened or is not a regular file
    // (OpenDescriptor).
    bool Open(const std::string& path);
    // The file already open as fd (OpenDescriptor's), read through a
    // descriptor of its own on the same open file, from its start: a second
    // read of one picture (its metadata after its pixels) reads the file the
    // first read had, never one put at its name since. fd stays its
    // owner's. The two share the file's position: the reads through here
    // must not be interleaved with the owner's own (libtiff seeks before
    // each of its reads).
    bool OpenDuplicate(int fd);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    std::int64_t Size() const { return size_; }
    std::int64_t Position() const { return position_; }
    std::int64_t Remaining() const { return size_ - position_; }

    // All `bytes` bytes or false (the position is then unspecified).
    bool Read(void* out, std::size_t bytes);
    // The next byte, or false at the end of the file.
    bool ReadByte(std::uint8_t& out);
    // Moves to an absolute position inside the file (the end included).
    bool SeekTo(std::int64_t position);
    // Moves forward; false when that would pass the end of the file.
    bool Skip(std::int64_t bytes);

    std::FILE* Handle() const { return file_; }

  private:
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

} // namespace BrvImgUt
