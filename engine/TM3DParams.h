/*
 * Lays typed accessors over a fixed run of bytes. The base class reaches the shared geometry
 * fields through the offsets in kGeometry, and the accessors here cover the fields particular to
 * 3D mirrors. The block is stored whole, so its byte layout is also the saved format.
 */
#pragma once
// The 48-byte 3D-mirror parameter block: the tail of a 3D-mirror record,
// stored whole in library items and script events and as the options
// block's saved 3D-mirror geometry.
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TM3DParams : public TGeometryBlock<TM3DParams, kRecordSizes[kRsM3DParams]> {
  public:
    // Moving an offset would make blocks already stored read back wrongly. Each step to the next
    // offset is the field's width: kCurvature fills bytes 12 to 15, so kTilt starts at 16, and
    // kMirrorHeight fills 20 and 21.
    enum Offset : std::size_t {
        kLeadByte = 0, // a space when a record is made
        kSplitFlag = 1,
        kTypeCode = 2,
        kOriginX = 4,
        kOriginY = 6,
        kWidth = 8,
        kHeight = 10,
        kCurvature = 12,    // float32
        kTilt = 16,         // float32, -1 .. 1
        kMirrorHeight = 20, // first size
        kOrientation = 22,
        kWavelength = 24, // second size
        kAmplitude = 26,
        kRippleCentreX = 28, // percent
        kRippleCentreY = 30,
        kPositionX = 32,
        kPositionY = 34,
        kOffsetX = 36,
        kOffsetY = 38,
        kQuarterTurns = 40,
        kScriptFit = 42,
        kFitFlag = 43,
        kSpare = 44, // 4 bytes
    };
    // The values are matched by position, so their order has to follow the members of
    // TBlockGeometry; two swapped offsets would still compile.
    static constexpr TBlockGeometry kGeometry = {kTypeCode, kOriginX,      kOriginY,   kWidth,
                                                 kHeight,   kPositionX,    kPositionY, kOffsetX,
                                                 kOffsetY,  kQuarterTurns, kFitFlag};

    std::uint8_t LeadByte() const { return Byte(kLeadByte); }
    void SetLeadByte(std::uint8_t v) { SetByte(kLeadByte, v); }
    std::uint8_t SplitFlag() const { return Byte(kSplitFlag); }
    void SetSplitFlag(std::uint8_t v) { SetByte(kSplitFlag, v); }
    float Curvature() const { return Float(kCurvature); }
    void SetCurvature(float v) { SetFloat(kCurvature, v); }
    float Tilt() const { return Float(kTilt); }
    void SetTilt(float v) { SetFloat(kTilt, v); }
    std::int16_t MirrorHeight() const { return Int16(kMirrorHeight); }
    // Takes a wide integer and clamps it, so a scaled size of 40000 is kept as 32767 instead of
    // wrapping to a negative height.
    void SetMirrorHeight(std::int64_t v) { SetInt16(kMirrorHeight, ClampToInt16(v)); }
    std::int16_t Orientation() const { return Int16(kOrientation); }
    void SetOrientation(int v) { SetInt16(kOrientation, v); }
    std::int16_t Wavelength() const { return Int16(kWavelength); }
    void SetWavelength(std::int64_t v) { SetInt16(kWavelength, ClampToInt16(v)); }
    std::int16_t Amplitude() const { return Int16(kAmplitude); }
    // Not clamped here, unlike the two sizes, so the caller keeps the value within int16 range.
    void SetAmplitude(int v) { SetInt16(kAmplitude, v); }
    std::int16_t RippleCentreX() const { return Int16(kRippleCentreX); }
    std::int16_t RippleCentreY() const { return Int16(kRippleCentreY); }
    void SetRippleCentre(int x, int y) {
        SetInt16(kRippleCentreX, x);
        SetInt16(kRippleCentreY, y);
    }
    std::uint8_t ScriptFit() const { return Byte(kScriptFit); }
};
// The named fields fill the record.
static_assert(TM3DParams::kSpare + 4 == TM3DParams::kSize);
