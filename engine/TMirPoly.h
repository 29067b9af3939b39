#pragma once
// One custom mirror polygon, 136 bytes; stored one by one after the mirror
// block in library items and script events. A closed polygon repeats its
// first vertex after the last, so at most ten of the eleven entries are used.
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TMirPoly : public TParamBlock<kRecordSizes[kRsMirPoly]> {
  public:
    static constexpr int kVertices = 11;

    enum Offset : std::size_t {
        kNormX = 0,        // float32 [11], fraction of the box width
        kNormY = 44,       // float32 [11], fraction of the box height
        kScreenX = 88,     // int16 [11], output pixels
        kScreenY = 110,    // int16 [11]
        kPointCount = 132, // int16
        kStyle = 134,      // byte: distortion style
        kSpare = 135,      // byte
    };

    float NormX(int k) const { return Float(kNormX + 4 * Index(k)); }
    void SetNormX(int k, float v) { SetFloat(kNormX + 4 * Index(k), v); }
    float NormY(int k) const { return Float(kNormY + 4 * Index(k)); }
    void SetNormY(int k, float v) { SetFloat(kNormY + 4 * Index(k), v); }
    std::int16_t ScreenX(int k) const { return Int16(kScreenX + 2 * Index(k)); }
    void SetScreenX(int k, std::int64_t v) { SetInt16(kScreenX + 2 * Index(k), ClampToInt16(v)); }
    std::int16_t ScreenY(int k) const { return Int16(kScreenY + 2 * Index(k)); }
    void SetScreenY(int k, std::int64_t v) { SetInt16(kScreenY + 2 * Index(k), ClampToInt16(v)); }
    std::int16_t PointCount() const { return Int16(kPointCount); }
    void SetPointCount(int v) { SetInt16(kPointCount, v); }
    std::uint8_t Style() const { return Byte(kStyle); }
    void SetStyle(std::uint8_t v) { SetByte(kStyle, v); }
    std::uint8_t Spare() const { return Byte(kSpare); }
    void SetSpare(std::uint8_t v) { SetByte(kSpare, v); }

    // The point count limited to what the eleven entries can hold: a stored
    // count is never trusted as an index.
    int UsablePointCount() const {
        const int n = PointCount();
        return n < 0 ? 0 : (n > kVertices ? kVertices : n);
    }

  private:
    static std::size_t Index(int k) {
        assert(k >= 0 && k < kVertices);
        return std::size_t(k);
    }
};
// The named fields fill the record.
static_assert(TMirPoly::kSpare + 1 == TMirPoly::kSize);
