#pragma once
// The parameter blocks of script events, one buffer per kind, each holding
// the last block read of its kind: what a player step hands to the saver and
// the room renderer. The 3D-mirror, funnel, mask, map, wander and room
// blocks are kept whole as bytes; only the fields the player itself uses
// are read here.
//
// Blocks by event code (what reading one consumes from its offset):
//   below 1000   picture block (32); above 199 also a picture display block
//                (76); then a counted string, the picture path
//   1000-1999    TQuoParams (32)
//   2000-2999    TMirParams: 28 bytes, the whole 206 when their size marker
//                says so; above type 900 an int16 polygon count and the
//                136-byte polygons
//   3000-3999    TM3DParams (48)      4000-4999  TFunParams (32)
//   5000-5499    mask block (52) and a counted string, the stencil path
//   5500-5999    a 48-byte block      6000-6999  wander block (16)
//   7000-7999    room block (64); for rooms below 9 with items, the items
//                (48 bytes each)
//   8000-8999    TTileParams (32)     9000       no block
#include "engine/TFunParams.h"
#include "engine/TM3DParams.h"
#include "engine/TMirParams.h"
#include "engine/TMirPoly.h"
#include "engine/TParamBlock.h"
#include "engine/TQuoParams.h"
#include "engine/TTileParams.h"

#include <cstdint>
#include <string>
#include <vector>

class TBinFile;
class TScrEvent;

class TScrBlocks {
  public:
    using PictureBlock = TParamBlock<32>;
    using PictureDisplay = TParamBlock<76>;
    using MaskBlock = TParamBlock<52>;
    using MapBlock = TParamBlock<48>;
    using WanderBlock = TParamBlock<16>;
    using RoomBlock = TParamBlock<64>;
    using RoomItem = TParamBlock<48>;

    // Fields of the picture block the player reads.
    enum PictureOffset : std::size_t {
        kPictureWidth = 2,
        kPictureHeight = 4,
        kOutputWidth = 6,
        kOutputHeight = 8,
        kSourceWidth = 10, // -1 while no picture block was read since the track started
        kSourceHeight = 12,
        kSourceX = 14,
        kSourceY = 16,
        kSourceMode = 19, // byte: the picture was fitted
        kPlacementX = 28,
        kPlacementY = 30,
    };
    // Fields of the room block.
    enum RoomOffset : std::size_t {
        kRoomFlag = 2,         // int16, -1 when a track starts
        kRoomNumber = 4,       // int16: 9 turns rooms off
        kRoomSpeed = 18,       // byte, 1..20
        kRoomHasItems = 20,    // byte
        kRoomItemCount = 26,   // int16
        kRoomStreamMode = 28,  // int16
        kRoomFirstFrame = 32,  // int32
        kRoomLastFrame = 36,   // int32
        kRoomRepeatCount = 42, // int16
        kRoomDuration = 44,    // int16, seconds
        kRoomCurrent = 52,     // int16: the engine's current room value
    };
    static constexpr std::int16_t kRoomsOffNumber = 9;

    TScrBlocks();

    // Reads the block of event from file into its buffer; the counted
    // strings go to picturePath or stencilPath. False when the block's
    // offset cannot be reached or the code is impossible; a block that comes
    // short is used as far as it was read.
    bool Read(TBinFile& file, const TScrEvent& event, std::string& picturePath, std::string& stencilPath);
    // Frees the polygon and room item lists.
    void FreeLists();

    // The recorded source width of the last picture block.
    std::int16_t RecordedSourceWidth() const { return picture.Int16(kSourceWidth); }

    // Fits the family block of an effect code to a new picture area: each
    // position moves from the recorded base to the target base and, when
    // scaled with the block's script fit flag set, scales by the factors.
    void FitEffectBlock(int code, bool scaled, float sx, float sy, int recordedBaseX, int recordedBaseY,
                        int targetBaseX, int targetBaseY);

    PictureBlock picture;
    PictureDisplay pictureDisplay;
    TQuoParams quo;
    TMirParams mir;
    std::vector<TMirPoly> polygons;
    TM3DParams m3d;
    TFunParams fun;
    MaskBlock mask;
    MapBlock map;
    WanderBlock wander;
    RoomBlock room;
    std::vector<RoomItem> roomItems;
    TTileParams tile;

  private:
    bool ReadMirror(TBinFile& file, std::int64_t offset);
    void ReadRoom(TBinFile& file);
};
