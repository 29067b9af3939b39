#pragma once
// One 20-byte step of a tile-shifting table (scripts older than version 46
// store 12 bytes; their reader widens them).
#include "engine/TParamBlock.h"

class TTileStep : public TParamBlock<20> {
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
static_assert(TTileStep::kSize == 20);
