#pragma once
// Little-endian fields inside byte blocks: registry option blocks, parameter
// blocks and file records keep the byte layout of the 32-bit program, so
// every field is read and written at its offset, never through a struct.
// Callers keep offset + width inside the block; these helpers do no checks.
#include <cstdint>
#include <cstring>

inline std::uint16_t LeGetU16(const std::uint8_t* block, int offset) {
    return std::uint16_t(block[offset] | (block[offset + 1] << 8));
}

inline std::int16_t LeGet16(const std::uint8_t* block, int offset) {
    return std::int16_t(LeGetU16(block, offset));
}

inline std::uint32_t LeGetU32(const std::uint8_t* block, int offset) {
    return std::uint32_t(block[offset]) | (std::uint32_t(block[offset + 1]) << 8) |
           (std::uint32_t(block[offset + 2]) << 16) | (std::uint32_t(block[offset + 3]) << 24);
}

inline std::int32_t LeGet32(const std::uint8_t* block, int offset) {
    return std::int32_t(LeGetU32(block, offset));
}

inline float LeGetFloat(const std::uint8_t* block, int offset) {
    const std::uint32_t bits = LeGetU32(block, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void LePut16(std::uint8_t* block, int offset, int value) {
    block[offset] = std::uint8_t(value & 0xFF);
    block[offset + 1] = std::uint8_t((value >> 8) & 0xFF);
}

inline void LePut32(std::uint8_t* block, int offset, std::int64_t value) {
    const std::uint32_t bits = std::uint32_t(value);
    block[offset] = std::uint8_t(bits & 0xFF);
    block[offset + 1] = std::uint8_t((bits >> 8) & 0xFF);
    block[offset + 2] = std::uint8_t((bits >> 16) & 0xFF);
    block[offset + 3] = std::uint8_t((bits >> 24) & 0xFF);
}

inline void LePutFloat(std::uint8_t* block, int offset, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    LePut32(block, offset, bits);
}
