#pragma once
// The parameter record of one effect: where its cell sits, how it is moved,
// turned, zoomed, centred and coloured. Each family record adds its own
// parameter block and the shape's working values. Records are copied only
// through Clone (or a family's copy constructor) and owned by exactly one
// holder: the scene history, the view's pending slot, or a reader until it
// hands the record over.
#include "engine/TActStr.h"
#include "engine/TParamBlock.h"
#include "engine/TTileStr.h"

#include <cstdint>
#include <memory>

class TEffStr : public TActStr {
  public:
    // A bare record of the given family and type, every header field at its
    // initial value. The family records use it before filling their block.
    TEffStr(std::int32_t familyCode, std::int16_t typeCode);
    // Copies every header field. Start geometry and tile record come along
    // only when deep is set and the source has a tile record (copied deeply);
    // otherwise the copy has no tile record and its start geometry is its
    // current position and offset.
    TEffStr(const TEffStr& src, bool deep);
    TEffStr(const TEffStr&) = delete;
    TEffStr& operator=(const TEffStr&) = delete;
    ~TEffStr() override;

    // A new record of the same family; null when memory runs out. The base
    // has no family data and returns null.
    virtual std::unique_ptr<TEffStr> Clone(bool deep) const;
    // Brings this record up to date with src when both are of the same
    // family; otherwise leaves it untouched.
    virtual void Assign(const TEffStr& src);
    // Writes the live geometry (position, offset, origin, quarter turns)
    // back into the family block, so a stored record reproduces the frame.
    virtual void RememberStart();
    // Adapts a record made for one window size to another.
    virtual void Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY);

    // Anchor of the cell lattice in the output frame.
    std::int32_t positionX = 0;
    std::int32_t positionY = 0;
    // Displacement between position and origin.
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    // Source-picture point the mapping tables are relative to.
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    // Position and offset when the last Build was committed; the base of
    // tile shifting.
    std::int32_t startPositionX = 0;
    std::int32_t startPositionY = 0;
    std::int32_t startOffsetX = 0;
    std::int32_t startOffsetY = 0;
    // The scene's change counter at the last rotation, zoom or render.
    std::int32_t changeStamp = 0;
    std::int16_t rotation = 0;
    std::int16_t quarterTurns = 0;
    std::int16_t shiftValue = 0;
    // 1 is the neutral colour phase.
    std::int16_t colorPhase = 1;
    std::uint8_t built = 0;
    std::uint8_t laidOut = 0;
    // 1: four mirrored planes (a 2 x 2 tile); 0: one plane.
    std::uint8_t split = 1;
    std::uint8_t centred = 1;
    std::uint8_t masked = 0;
    std::uint8_t zoomed = 0;
    // The fit-to-window flag; copied back into the block's fit flag when a
    // Build is committed.
    std::uint8_t blockFlag = 0;
    std::uint8_t flagByte = 0;
    std::uint8_t reflect = 1;
    // 1 when read from the effect library: its geometry never becomes the
    // family's default.
    std::uint8_t stored = 0;
    float zoom = 0.0f;
    // 0 both axes centred, 1 only x, 2 only y.
    std::uint8_t centreMode = 0;
    std::uint8_t centrePoint = 0;
    std::uint8_t rotationPivot = 0;
    std::uint8_t antialiasLevel = 0;
    std::uint8_t motionMode = 0;
    // Owned; null when the effect has no tile shifting.
    std::unique_ptr<TTileStr> tileRecord;

  protected:
    // Copies every header field including the start geometry and replaces
    // the tile record by a deep copy of src's (or by none).
    void AssignHeader(const TEffStr& src);
    // The parts of the parameter constructors that every family shares:
    // geometry from the block or from its origin, and the fit flag.
    template <class Block> void TakeGeometry(const Block& block, bool geometryFromBlock);
    template <class Block> void WriteGeometry(Block& block) const;
    template <class Block>
    void ScaleGeometry(Block& block, bool move, float sx, float sy, int fromX, int fromY, int toX, int toY);
};

// trunc(v x s + 0.5) for v >= 0, the mirror image below zero (half away from
// zero), pinned to the int range; NaN gives 0.
int RoundScaled(std::int64_t value, float factor);

inline std::int32_t ClampToInt32(std::int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return std::int32_t(value);
}

template <class Block> void TEffStr::TakeGeometry(const Block& block, bool geometryFromBlock) {
    if (geometryFromBlock) {
        positionX = block.PositionX();
        positionY = block.PositionY();
        offsetX = block.OffsetX();
        offsetY = block.OffsetY();
        originX = positionX - offsetX;
        originY = positionY - offsetY;
    } else {
        positionX = originX = block.OriginX();
        positionY = originY = block.OriginY();
        offsetX = offsetY = 0;
    }
    blockFlag = block.FitFlag();
}

template <class Block> void TEffStr::WriteGeometry(Block& block) const {
    block.SetPosition(positionX, positionY);
    block.SetOffset(offsetX, offsetY);
    block.SetOrigin(originX, originY);
    block.SetQuarterTurns(quarterTurns);
}

template <class Block>
void TEffStr::ScaleGeometry(Block& block, bool move, float sx, float sy, int fromX, int fromY, int toX,
                            int toY) {
    block.SetWidth(RoundScaled(block.Width(), sx));
    block.SetHeight(RoundScaled(block.Height(), sy));
    if (!move) return;
    const auto mapX = [&](std::int32_t p) {
        return ClampToInt32(std::int64_t(toX) + RoundScaled(std::int64_t(p) - fromX, sx));
    };
    const auto mapY = [&](std::int32_t p) {
        return ClampToInt32(std::int64_t(toY) + RoundScaled(std::int64_t(p) - fromY, sy));
    };
    originX = mapX(originX);
    originY = mapY(originY);
    positionX = mapX(positionX);
    positionY = mapY(positionY);
    offsetX = RoundScaled(offsetX, sx);
    offsetY = RoundScaled(offsetY, sy);
    block.SetPosition(positionX, positionY);
    block.SetOffset(offsetX, offsetY);
    block.SetOrigin(std::int64_t(positionX) - offsetX, std::int64_t(positionY) - offsetY);
}
