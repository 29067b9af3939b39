#pragma once
// One 20-byte step of a tile-shifting table (scripts older than version 46
// store 12 bytes; their reader widens them).
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"

class TTileStep : public TParamBlock<kTileStepSize> {
  public:
    enum Offset : std::size_t {
        kPositionX = 0,
        kPositionY = 2,
        kOffsetX = 4,
        kOffsetY = 6,
        kShiftValue = 8,
        kZoomPercent = 10,
        kRotation = 12,
        kMotionSet = 14,  // byte: 0 = take the motion mode from the tile block
        kMotionMode = 15, // byte
    };
};
// The named fields lie inside the record (its last four bytes have no name).
static_assert(TTileStep::kMotionMode + 1 <= TTileStep::kSize);
