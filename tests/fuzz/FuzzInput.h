#pragma once
// The readers take paths: each input goes to a file of this process's own
// (in memory where /dev/shm exists) before the reader opens it.
#include "imagelib/CodecOptions.h"
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace FuzzInput {

// The file of this process, removed again when the process ends normally.
struct ScratchFile {
    explicit ScratchFile(const char* extension) {
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(folder) + "/qss-fuzz-" + std::to_string(::getpid()) + extension;
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    std::string path;
};

inline bool Store(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

// Every third input is read with a maximum size, so the reduction runs too.
inline void Limits(std::size_t size, int& maxWidth, int& maxHeight) {
    const bool reduce = size % 3 == 0;
    maxWidth = reduce ? 17 : 0;
    maxHeight = reduce ? 13 : 0;
}

// A picture a reader said it made must be whole.
inline void CheckPicture(bool read, const BrvImgUt::TDibImg& pic) {
    if (!read) return;
    if (!pic.HasPixels() || pic.width < 1 || pic.height < 1 ||
        (!pic.alpha.empty() && pic.alpha.size() != std::size_t(pic.width) * std::size_t(pic.height)))
        __builtin_trap();
}

// Options with the limits of Limits and every metadata switch on.
inline BrvImgUt::ReadOptions EveryMetadataOptions(std::size_t size) {
    BrvImgUt::ReadOptions options;
    Limits(size, options.maxWidth, options.maxHeight);
    options.keepIptc = options.keepXmp = options.keepExif = options.keepComment = true;
    return options;
}

// One run of a target: the input goes to this process's file, read(path,
// pic) says whether it made a picture, and a picture it made is checked.
// Each target has one reader, so one file serves all its runs.
template <class Read>
void ReadStored(const char* extension, const std::uint8_t* data, std::size_t size, Read read) {
    static const ScratchFile file(extension);
    if (!Store(file.path, data, size)) return;
    BrvImgUt::TDibImg pic;
    CheckPicture(read(file.path, pic), pic);
}

} // namespace FuzzInput
