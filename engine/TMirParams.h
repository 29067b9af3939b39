#pragma once
// The 206-byte mirror parameter block: the first part of a mirror record's
// family data, the block library items and script events of family 1200
// store, and the options block's saved mirror geometry. Per-polygon fields
// are arrays of ten entries indexed like the record's polygons.
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TMirParams : public TGeometryBlock<TMirParams, kRecordSizes[kRsMirParams]> {
  public:
    static constexpr int kPolygons = 10;
    // The size marker every block carries: the block's size.
    static constexpr int kSizeMarkerValue = int(kSize);
    // Pattern codes from this one on are custom: the record's own polygons
    // lay the shape out, not a pattern table.
    static constexpr std::int16_t kFirstCustomCode = 900;
    // Library items and script events store a polygon list after the block
    // only for codes above the first custom one.
    static constexpr bool StoresPolygons(int code) { return code > kFirstCustomCode; }

    enum Offset : std::size_t {
        kKindLetter = 0,
        kSplitFlag = 1,
        kTypeCode = 2, // pattern code
        kOriginX = 4,
        kOriginY = 6,
        kWidth = 8,
        kHeight = 10,
        kPositionX = 12,
        kPositionY = 14,
        kOffsetX = 16,
        kOffsetY = 18,
        kQuarterTurns = 20,
        kScriptFit = 22,
        kFitFlag = 23,
        kSizeMarker = 24,
        kScaleOn = 26,      // byte [10]
        kScalePercent = 36, // byte [10]
        kRippleOn = 46,     // byte [10]
        kRipplePeriod = 56, // int16 [10]
        kSawOn = 76,        // byte [10]
        kSawWidth = 86,     // int16 [10]
        kSawAngle = 106,    // signed byte [10]
        kWaveOn = 116,      // byte [10]
        kWavePeriod = 126,  // int16 [10]
        kClipFlag = 146,    // byte [10]
        kReserved = 156,    // 50 bytes
    };
    static constexpr TBlockGeometry kGeometry = {kTypeCode, kOriginX,      kOriginY,   kWidth,
                                                 kHeight,   kPositionX,    kPositionY, kOffsetX,
                                                 kOffsetY,  kQuarterTurns, kFitFlag};
    // The three arrays of lengths in output pixels, rescaled with the window.
    static constexpr std::size_t kLengthArrays[3] = {kRipplePeriod, kSawWidth, kWavePeriod};

    std::uint8_t KindLetter() const { return Byte(kKindLetter); }
    void SetKindLetter(std::uint8_t value) { SetByte(kKindLetter, value); }
    std::uint8_t SplitFlag() const { return Byte(kSplitFlag); }
    void SetSplitFlag(std::uint8_t value) { SetByte(kSplitFlag, value); }
    std::int16_t PatternCode() const { return TypeCode(); }
    std::uint8_t ScriptFit() const { return Byte(kScriptFit); }
    std::int16_t SizeMarker() const { return Int16(kSizeMarker); }
    void SetSizeMarker(int value) { SetInt16(kSizeMarker, value); }

    // Per-polygon fields; p is 0..9.
    std::uint8_t ScaleOn(int p) const { return Byte(kScaleOn + Index(p)); }
    void SetScaleOn(int p, std::uint8_t v) { SetByte(kScaleOn + Index(p), v); }
    std::uint8_t ScalePercent(int p) const { return Byte(kScalePercent + Index(p)); }
    void SetScalePercent(int p, std::uint8_t v) { SetByte(kScalePercent + Index(p), v); }
    std::uint8_t RippleOn(int p) const { return Byte(kRippleOn + Index(p)); }
    void SetRippleOn(int p, std::uint8_t v) { SetByte(kRippleOn + Index(p), v); }
    std::int16_t RipplePeriod(int p) const { return Int16(kRipplePeriod + 2 * Index(p)); }
    void SetRipplePeriod(int p, int v) { SetInt16(kRipplePeriod + 2 * Index(p), v); }
    std::uint8_t SawOn(int p) const { return Byte(kSawOn + Index(p)); }
    void SetSawOn(int p, std::uint8_t v) { SetByte(kSawOn + Index(p), v); }
    std::int16_t SawWidth(int p) const { return Int16(kSawWidth + 2 * Index(p)); }
    void SetSawWidth(int p, int v) { SetInt16(kSawWidth + 2 * Index(p), v); }
    std::int8_t SawAngle(int p) const { return SignedByte(kSawAngle + Index(p)); }
    void SetSawAngle(int p, int v) { SetByte(kSawAngle + Index(p), std::uint8_t(std::int8_t(v))); }
    std::uint8_t WaveOn(int p) const { return Byte(kWaveOn + Index(p)); }
    void SetWaveOn(int p, std::uint8_t v) { SetByte(kWaveOn + Index(p), v); }
    std::int16_t WavePeriod(int p) const { return Int16(kWavePeriod + 2 * Index(p)); }
    void SetWavePeriod(int p, int v) { SetInt16(kWavePeriod + 2 * Index(p), v); }
    std::uint8_t ClipFlag(int p) const { return Byte(kClipFlag + Index(p)); }
    void SetClipFlag(int p, std::uint8_t v) { SetByte(kClipFlag + Index(p), v); }

  private:
    static std::size_t Index(int p) {
        assert(p >= 0 && p < kPolygons);
        return std::size_t(p);
    }
};
// The named fields fill the record.
static_assert(TMirParams::kReserved + 50 == TMirParams::kSize);
