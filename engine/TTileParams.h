#pragma once
// The 32-byte tile-shifting parameter block of a tile record. In a library
// item it carries the effect's display settings; in a script the tile
// sub-stream's settings. Bytes without a name here are kept as they were.
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TTileParams : public TParamBlock<kRecordSizes[kRsTileParams]> {
  public:
    enum Offset : std::size_t {
        kCentred = 0,
        kMasking = 1,
        kMotionMode = 2,
        kCentrePoint = 3,
        kWanderCode = 4,   // int16
        kStreamMode = 6,   // int16
        kQuarterTurns = 8, // int16
        kRotationPivot = 10,
        kCentreMode = 11,
        kFirstFrame = 12,  // int32
        kLastFrame = 16,   // int32
        kPeriod = 20,      // int16, ms
        kRepeatCount = 22, // int16
        kDuration = 24,    // int16, seconds
        kZoomPercent = 27,
        kRotation = 28, // int16, degrees
    };
};
// The named fields lie inside the record (its last two bytes have no name).
static_assert(TTileParams::kRotation + 2 <= TTileParams::kSize);
