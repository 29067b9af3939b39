#pragma once
// What the effect library file was when this copy of the program last held
// it: which file, its size and its headers. Another copy's merge or repair
// (a new file), item write (a longer file, new headers) or header write
// changes at least one of them, so a copy that finds a different stamp
// knows its headers and indexes are stale. Damage that touches none of
// them leaves the indexes as they are, to be met where it lies.
#include <array>
#include <cstdint>
#include <string>

struct TLibStamp {
    bool valid = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    // The file and section headers (48 + 8 x 52 bytes), as far as present.
    std::array<std::uint8_t, 464> headers{};

    // The stamp of the file path's links lead to; not valid when that is no
    // file that can be read.
    static TLibStamp Of(const std::string& path);
    bool operator==(const TLibStamp&) const = default;
};
