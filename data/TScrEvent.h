#pragma once
// One 28-byte event of a script track: its code (whose range names the kind
// of parameter block), a sub-code, the step at which it is due and where its
// block lies in the file.
#include "engine/TParamBlock.h"

class TScrEvent : public TParamBlock<28> {
  public:
    enum Offset : std::size_t {
        kCode = 0,        // int16
        kSubCode = 2,     // int16 (rooms: compared with 7009)
        kTime = 4,        // int32: the step counter value at which it is due
        kBlockOffset = 8, // int32
    };

    // The kinds of block an event code selects.
    enum Kind { kPicture, kEffect, kMask, kMap, kWander, kRoom, kTile, kControl, kImpossible };

    std::int16_t Code() const { return Int16(kCode); }
    std::int16_t SubCode() const { return Int16(kSubCode); }
    std::int32_t Time() const { return Int32(kTime); }
    std::int32_t BlockOffset() const { return Int32(kBlockOffset); }

    static Kind KindOf(int code) {
        if (code < 1000) return kPicture;
        if (code < 5000) return kEffect;
        if (code < 5500) return kMask;
        if (code < 6000) return kMap;
        if (code < 7000) return kWander;
        if (code < 8000) return kRoom;
        if (code < 9000) return kTile;
        if (code < 10000) return kControl;
        return kImpossible;
    }
};
static_assert(TScrEvent::kSize == 28);
