#pragma once
// Integer and float fields inside byte blocks, the one place where byte order
// is spelled out. Registry option blocks, parameter blocks and the program's
// own file records keep the byte layout of the 32-bit program, so every
// field is read and written little-endian at its offset, never through a
// struct. Some picture formats are big-endian (PSD, Sun raster) or say their
// order in the file (TIFF): the Be* and ordered forms serve them.
//
// The plain forms take a pointer and an offset and do no checks: callers
// keep offset + width inside the block. The span forms check the bounds and
// report a field that does not lie wholly inside the block by false.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// ---- little-endian ----

inline std::uint16_t LeGetU16(const std::uint8_t* block, std::size_t offset = 0) {
    return std::uint16_t(block[offset] | (block[offset + 1] << 8));
}

inline std::int16_t LeGet16(const std::uint8_t* block, std::size_t offset = 0) {
    return std::int16_t(LeGetU16(block, offset));
}

inline std::uint32_t LeGetU32(const std::uint8_t* block, std::size_t offset = 0) {
    return std::uint32_t(block[offset]) | (std::uint32_t(block[offset + 1]) << 8) |
           (std::uint32_t(block[offset + 2]) << 16) | (std::uint32_t(block[offset + 3]) << 24);
}

inline std::int32_t LeGet32(const std::uint8_t* block, std::size_t offset = 0) {
    return std::int32_t(LeGetU32(block, offset));
}

inline float LeGetFloat(const std::uint8_t* block, std::size_t offset = 0) {
    const std::uint32_t bits = LeGetU32(block, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The low 16 bits of value, so signed and unsigned fields share it.
inline void LePut16(std::uint8_t* block, std::size_t offset, int value) {
    block[offset] = std::uint8_t(value & 0xFF);
    block[offset + 1] = std::uint8_t((value >> 8) & 0xFF);
}

// The low 32 bits of value, so signed and unsigned fields share it.
inline void LePut32(std::uint8_t* block, std::size_t offset, std::int64_t value) {
    const std::uint32_t bits = std::uint32_t(value);
    block[offset] = std::uint8_t(bits & 0xFF);
    block[offset + 1] = std::uint8_t((bits >> 8) & 0xFF);
    block[offset + 2] = std::uint8_t((bits >> 16) & 0xFF);
    block[offset + 3] = std::uint8_t((bits >> 24) & 0xFF);
}

inline void LePutFloat(std::uint8_t* block, std::size_t offset, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    LePut32(block, offset, bits);
}

// ---- big-endian ----

inline std::uint16_t BeGetU16(const std::uint8_t* block, std::size_t offset = 0) {
    return std::uint16_t((block[offset] << 8) | block[offset + 1]);
}

inline std::uint32_t BeGetU32(const std::uint8_t* block, std::size_t offset = 0) {
    return (std::uint32_t(block[offset]) << 24) | (std::uint32_t(block[offset + 1]) << 16) |
           (std::uint32_t(block[offset + 2]) << 8) | std::uint32_t(block[offset + 3]);
}

inline void BePut16(std::uint8_t* block, std::size_t offset, int value) {
    block[offset] = std::uint8_t((value >> 8) & 0xFF);
    block[offset + 1] = std::uint8_t(value & 0xFF);
}

inline void BePut32(std::uint8_t* block, std::size_t offset, std::int64_t value) {
    const std::uint32_t bits = std::uint32_t(value);
    block[offset] = std::uint8_t((bits >> 24) & 0xFF);
    block[offset + 1] = std::uint8_t((bits >> 16) & 0xFF);
    block[offset + 2] = std::uint8_t((bits >> 8) & 0xFF);
    block[offset + 3] = std::uint8_t(bits & 0xFF);
}

// ---- byte order chosen by the data (TIFF's "II" or "MM") ----

inline std::uint16_t GetU16(const std::uint8_t* block, std::size_t offset, bool bigEndian) {
    return bigEndian ? BeGetU16(block, offset) : LeGetU16(block, offset);
}

inline std::uint32_t GetU32(const std::uint8_t* block, std::size_t offset, bool bigEndian) {
    return bigEndian ? BeGetU32(block, offset) : LeGetU32(block, offset);
}

inline void PutU16(std::uint8_t* block, std::size_t offset, int value, bool bigEndian) {
    if (bigEndian) {
        BePut16(block, offset, value);
    } else {
        LePut16(block, offset, value);
    }
}

inline void PutU32(std::uint8_t* block, std::size_t offset, std::int64_t value, bool bigEndian) {
    if (bigEndian) {
        BePut32(block, offset, value);
    } else {
        LePut32(block, offset, value);
    }
}

// ---- bounds-checked forms ----

// The field of width bytes at offset lies wholly inside the block.
inline bool FieldFits(std::span<const std::uint8_t> block, std::size_t offset, std::size_t width) {
    return offset <= block.size() && width <= block.size() - offset;
}

// False, and out untouched, when the field does not lie inside the block.
inline bool ReadU16(std::span<const std::uint8_t> block, std::size_t offset, bool bigEndian,
                    std::uint16_t& out) {
    if (!FieldFits(block, offset, 2)) return false;
    out = GetU16(block.data(), offset, bigEndian);
    return true;
}
