#pragma once
// The 32-byte funnel parameter block: the tail of a funnel record, stored
// whole in library items and script events and as the options block's saved
// funnel geometry.
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TFunParams : public TGeometryBlock<TFunParams, kRecordSizes[kRsFunParams]> {
  public:
    enum Offset : std::size_t {
        kOptionCode = 0, // tens: extend the cone or spike; ones: replicate it
        kSplitFlag = 1,
        kTypeCode = 2,
        kOriginX = 4,
        kOriginY = 6,
        kWidth = 8,
        kHeight = 10,
        kBandWidth = 12, // the block's size
        kSplitMode = 14, // the option given to the record's constructor
        kPositionX = 16,
        kPositionY = 18,
        kOffsetX = 20,
        kOffsetY = 22,
        kQuarterTurns = 24,
        kScriptFit = 26,
        kFitFlag = 27,
        kWedgeCount = 28,
        kTilt = 29,       // percent
        kStartAngle = 30, // uint16, hundredths of a degree
    };
    static constexpr TBlockGeometry kGeometry = {kTypeCode, kOriginX,      kOriginY,   kWidth,
                                                 kHeight,   kPositionX,    kPositionY, kOffsetX,
                                                 kOffsetY,  kQuarterTurns, kFitFlag};

    std::uint8_t OptionCode() const { return Byte(kOptionCode); }
    void SetOptionCode(std::uint8_t v) { SetByte(kOptionCode, v); }
    std::uint8_t SplitFlag() const { return Byte(kSplitFlag); }
    void SetSplitFlag(std::uint8_t v) { SetByte(kSplitFlag, v); }
    std::int16_t BandWidth() const { return Int16(kBandWidth); }
    void SetBandWidth(std::int64_t v) { SetInt16(kBandWidth, ClampToInt16(v)); }
    std::int16_t SplitMode() const { return Int16(kSplitMode); }
    void SetSplitMode(int v) { SetInt16(kSplitMode, v); }
    std::uint8_t ScriptFit() const { return Byte(kScriptFit); }
    std::uint8_t WedgeCount() const { return Byte(kWedgeCount); }
    void SetWedgeCount(std::uint8_t v) { SetByte(kWedgeCount, v); }
    std::uint8_t Tilt() const { return Byte(kTilt); }
    void SetTilt(std::uint8_t v) { SetByte(kTilt, v); }
    std::uint16_t StartAngle() const { return UInt16(kStartAngle); }
    void SetStartAngle(int v) { SetInt16(kStartAngle, v); }
};
// The named fields fill the record.
static_assert(TFunParams::kStartAngle + 2 == TFunParams::kSize);
