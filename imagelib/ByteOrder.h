#pragma once
// Reading and writing integers of a stated byte order in byte buffers. The
// file formats here are fixed little- or big-endian layouts; nothing is ever
// read or written as a C++ struct.
#include <cstdint>

namespace BrvImgUt {

inline std::uint16_t GetU16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}
inline std::uint32_t GetU32(const std::uint8_t* p, bool bigEndian) {
    if (bigEndian)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
inline void PutU16(std::uint16_t v, std::uint8_t* p, bool bigEndian) {
    p[bigEndian ? 0 : 1] = std::uint8_t(v >> 8);
    p[bigEndian ? 1 : 0] = std::uint8_t(v);
}
inline void PutU32(std::uint32_t v, std::uint8_t* p, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = std::uint8_t(v >> (8 * i));
}

inline std::uint32_t GetBigEndian32(const std::uint8_t* p) {
    return GetU32(p, true);
}
inline std::uint16_t GetBigEndian16(const std::uint8_t* p) {
    return GetU16(p, true);
}
inline std::uint32_t GetLittleEndian32(const std::uint8_t* p) {
    return GetU32(p, false);
}
inline std::uint16_t GetLittleEndian16(const std::uint8_t* p) {
    return GetU16(p, false);
}

} // namespace BrvImgUt
