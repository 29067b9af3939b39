#pragma once
// The 32-byte kaleidoscope parameter block: the tail of a kaleidoscope
// record, the block library items and script events of family 1100 store,
// and the options block's saved kaleidoscope geometry.
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TQuoParams : public TGeometryBlock<TQuoParams, kRecordSizes[kRsQuoParams]> {
  public:
    enum Offset : std::size_t {
        kTypeCode = 0,
        kOriginX = 2,
        kOriginY = 4,
        kWidth = 6,
        kHeight = 8,
        kSplitMode = 10,
        kWedgeAngle = 12, // float32, radians (pies)
        kPositionX = 16,
        kPositionY = 18,
        kOffsetX = 20,
        kOffsetY = 22,
        kQuarterTurns = 24,
        kScriptFit = 26,
        kFitFlag = 27,
        kStartAngle = 28, // uint16, hundredths of a degree (pies)
        kSplitFlag = 30,
        kReserved = 31,
    };
    static constexpr TBlockGeometry kGeometry = {kTypeCode, kOriginX,      kOriginY,   kWidth,
                                                 kHeight,   kPositionX,    kPositionY, kOffsetX,
                                                 kOffsetY,  kQuarterTurns, kFitFlag};

    std::int16_t SplitMode() const { return Int16(kSplitMode); }
    void SetSplitMode(int value) { SetInt16(kSplitMode, value); }
    float WedgeAngle() const { return Float(kWedgeAngle); }
    void SetWedgeAngle(float value) { SetFloat(kWedgeAngle, value); }
    std::uint8_t ScriptFit() const { return Byte(kScriptFit); }
    std::uint16_t StartAngle() const { return UInt16(kStartAngle); }
    void SetStartAngle(int value) { SetInt16(kStartAngle, value); }
    std::uint8_t SplitFlag() const { return Byte(kSplitFlag); }
    void SetSplitFlag(std::uint8_t value) { SetByte(kSplitFlag, value); }
};
// The named fields fill the record.
static_assert(TQuoParams::kReserved + 1 == TQuoParams::kSize);
