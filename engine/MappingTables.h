#pragma once
// The contract between a shape's Build and the renderer. For every plane pixel
// the coordinate table holds the source position of the pixel's centre (two
// float32: x, y, relative to the record's origin); sub-sample table A holds
// samples 1-4 and table B samples 5-8 as four (dx, dy) int16 pairs each, in
// hundredths of a pixel from that centre, (0, 0) meaning "no sample". Table
// row r belongs to memory row r of the plane bitmap, which is stored
// bottom-up, so row r describes the image row height - 1 - r from the top.
#include "platform/CheckedMath.h"

#include <cstdint>
#include <memory>

class MappingTables {
  public:
    static constexpr int kCoordValues = 2; // x, y per plane pixel
    static constexpr int kSubValues = 8;   // dx1, dy1, .. dx4, dy4 per plane pixel
    static constexpr std::int64_t kCoordBytes = kCoordValues * 4;
    static constexpr std::int64_t kSubBytes = kSubValues * 2;
    // No table may grow beyond this; a plane needing more is refused before.
    static constexpr std::int64_t kMaxTableBytes = std::int64_t(1) << 31;
    static constexpr int kMaxSubValue = 32767;

    // Makes the coordinate table and `subTables` (0, 1 or 2) sub-sample tables
    // for width x height pixels. Memory already held for the same number of
    // pixels is reused, so turning a W x H table into an H x W one allocates
    // nothing. False, with every table freed, when the size is not positive,
    // too large, or memory runs out. Contents are not cleared.
    bool Allocate(int width, int height, int subTables);
    void Free();

    bool HasCoords() const { return coords_ != nullptr; }
    int SubTableCount() const { return subB_ ? 2 : (subA_ ? 1 : 0); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::int64_t PixelCount() const { return std::int64_t(width_) * height_; }

    float* Coords() { return coords_.get(); }
    const float* Coords() const { return coords_.get(); }
    std::int16_t* SubA() { return subA_.get(); }
    const std::int16_t* SubA() const { return subA_.get(); }
    std::int16_t* SubB() { return subB_.get(); }
    const std::int16_t* SubB() const { return subB_.get(); }

    // Entry of table column `col`, table row `row` (no bounds check).
    float* CoordAt(int col, int row) { return coords_.get() + Index(col, row) * kCoordValues; }
    const float* CoordAt(int col, int row) const { return coords_.get() + Index(col, row) * kCoordValues; }
    std::int16_t* SubAAt(int col, int row) { return subA_.get() + Index(col, row) * kSubValues; }
    std::int16_t* SubBAt(int col, int row) { return subB_.get() + Index(col, row) * kSubValues; }
    const std::int16_t* SubAAt(int col, int row) const { return subA_.get() + Index(col, row) * kSubValues; }
    const std::int16_t* SubBAt(int col, int row) const { return subB_.get() + Index(col, row) * kSubValues; }

    // A stored pair times this is pixels.
    static constexpr float kHundredth = 0.01f;
    // A sub-sample offset as stored: trunc(value), limited to -32767..32767
    // (NaN gives 0, which then reads as "no sample").
    static std::int16_t ClampPair(float hundredths) {
        const int value = TruncToInt(hundredths, 0);
        if (value > kMaxSubValue) return kMaxSubValue;
        if (value < -kMaxSubValue) return -kMaxSubValue;
        return std::int16_t(value);
    }

  private:
    std::int64_t Index(int col, int row) const { return std::int64_t(row) * width_ + col; }

    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<float[]> coords_;
    std::unique_ptr<std::int16_t[]> subA_;
    std::unique_ptr<std::int16_t[]> subB_;
    std::int64_t coordCapacity_ = 0;
    std::int64_t subACapacity_ = 0;
    std::int64_t subBCapacity_ = 0;
};
