#pragma once
// A fixed-size byte block with little-endian fields at named offsets. The
// family parameter blocks are stored whole in the options block, library
// items and script events, so their bytes are the record: they are kept as
// an array and read and written field by field, never through a C++ struct
// whose padding could leak into a file.
#include "platform/LeBytes.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

template <std::size_t N> class TParamBlock {
  public:
    static constexpr std::size_t kSize = N;

    std::array<std::uint8_t, N> bytes{};

    std::uint8_t* Data() { return bytes.data(); }
    const std::uint8_t* Data() const { return bytes.data(); }

    // Replaces the whole block by `size` bytes at src; a shorter source
    // leaves the rest zero.
    void Load(const std::uint8_t* src, std::size_t size = N) {
        bytes.fill(0);
        std::memcpy(bytes.data(), src, size < N ? size : N);
    }
    void Store(std::uint8_t* dst) const { std::memcpy(dst, bytes.data(), N); }
    void Clear() { bytes.fill(0); }

    std::uint8_t Byte(std::size_t offset) const {
        assert(offset < N);
        return bytes[offset];
    }
    void SetByte(std::size_t offset, std::uint8_t value) {
        assert(offset < N);
        bytes[offset] = value;
    }
    std::int8_t SignedByte(std::size_t offset) const { return std::int8_t(Byte(offset)); }

    std::int16_t Int16(std::size_t offset) const {
        assert(offset + 2 <= N);
        return LeGet16(bytes.data(), offset);
    }
    std::uint16_t UInt16(std::size_t offset) const {
        assert(offset + 2 <= N);
        return LeGetU16(bytes.data(), offset);
    }
    void SetInt16(std::size_t offset, int value) {
        assert(offset + 2 <= N);
        LePut16(bytes.data(), offset, value);
    }
    std::int32_t Int32(std::size_t offset) const {
        assert(offset + 4 <= N);
        return LeGet32(bytes.data(), offset);
    }
    void SetInt32(std::size_t offset, std::int32_t value) {
        assert(offset + 4 <= N);
        LePut32(bytes.data(), offset, value);
    }
    float Float(std::size_t offset) const {
        assert(offset + 4 <= N);
        return LeGetFloat(bytes.data(), offset);
    }
    void SetFloat(std::size_t offset, float value) {
        assert(offset + 4 <= N);
        LePutFloat(bytes.data(), offset, value);
    }

    bool operator==(const TParamBlock&) const = default;
};

// Where one family block keeps the geometry that every effect record writes
// back and rescales. Offsets are bytes from the start of the block.
struct TBlockGeometry {
    std::size_t typeCode;
    std::size_t originX, originY;
    std::size_t width, height;
    std::size_t positionX, positionY;
    std::size_t offsetX, offsetY;
    std::size_t quarterTurns;
    std::size_t fitFlag;
};

// Block fields are 16 bits wide; live geometry is 32 bits. A value that no
// longer fits is pinned to the nearest end instead of wrapping to the far
// side of the picture.
inline int ClampToInt16(std::int64_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return int(value);
}

// Common named accessors for the geometry fields, given a block type that
// publishes its layout as kGeometry.
template <class Derived, std::size_t N> class TGeometryBlock : public TParamBlock<N> {
  public:
    std::int16_t TypeCode() const { return this->Int16(G().typeCode); }
    void SetTypeCode(int value) { this->SetInt16(G().typeCode, value); }
    std::int16_t OriginX() const { return this->Int16(G().originX); }
    std::int16_t OriginY() const { return this->Int16(G().originY); }
    void SetOrigin(std::int64_t x, std::int64_t y) {
        this->SetInt16(G().originX, ClampToInt16(x));
        this->SetInt16(G().originY, ClampToInt16(y));
    }
    std::int16_t Width() const { return this->Int16(G().width); }
    std::int16_t Height() const { return this->Int16(G().height); }
    void SetWidth(std::int64_t value) { this->SetInt16(G().width, ClampToInt16(value)); }
    void SetHeight(std::int64_t value) { this->SetInt16(G().height, ClampToInt16(value)); }
    std::int16_t PositionX() const { return this->Int16(G().positionX); }
    std::int16_t PositionY() const { return this->Int16(G().positionY); }
    void SetPosition(std::int64_t x, std::int64_t y) {
        this->SetInt16(G().positionX, ClampToInt16(x));
        this->SetInt16(G().positionY, ClampToInt16(y));
    }
    std::int16_t OffsetX() const { return this->Int16(G().offsetX); }
    std::int16_t OffsetY() const { return this->Int16(G().offsetY); }
    void SetOffset(std::int64_t x, std::int64_t y) {
        this->SetInt16(G().offsetX, ClampToInt16(x));
        this->SetInt16(G().offsetY, ClampToInt16(y));
    }
    std::int16_t QuarterTurns() const { return this->Int16(G().quarterTurns); }
    void SetQuarterTurns(int value) { this->SetInt16(G().quarterTurns, value); }
    std::uint8_t FitFlag() const { return this->Byte(G().fitFlag); }
    void SetFitFlag(std::uint8_t value) { this->SetByte(G().fitFlag, value); }

  private:
    static constexpr const TBlockGeometry& G() { return Derived::kGeometry; }
};
