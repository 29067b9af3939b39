#pragma once
// The 80-byte track header of a script file, right behind its version
// header. Bytes without a name here are kept as read.
#include "engine/TParamBlock.h"

class TScrTrack : public TParamBlock<80> {
  public:
    enum Offset : std::size_t {
        kEventCount = 0,      // int32
        kOptionsA = 4,        // int16: an empty slot holds ScrOpts bytes 0-1
        kOptionsB = 6,        // int16: an empty slot holds ScrOpts bytes 2-3
        kTileStepCount = 8,   // int32
        kTileStepOffset = 12, // int32
        kRoomsSwitch = 17,    // byte: the rooms renderer on or off when the track starts
        kRoomStepCount = 20,  // int32
        kRoomStepOffset = 24, // int32
        kRoomsRecorded = 28,  // byte: the track recorded rooms
    };

    std::int32_t EventCount() const { return Int32(kEventCount); }
    std::int32_t TileStepCount() const { return Int32(kTileStepCount); }
    std::int32_t TileStepOffset() const { return Int32(kTileStepOffset); }
    std::int32_t RoomStepCount() const { return Int32(kRoomStepCount); }
    std::int32_t RoomStepOffset() const { return Int32(kRoomStepOffset); }
    std::uint8_t RoomsSwitch() const { return Byte(kRoomsSwitch); }
    std::uint8_t RoomsRecorded() const { return Byte(kRoomsRecorded); }
};
static_assert(TScrTrack::kSize == 80);
