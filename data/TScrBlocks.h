#pragma once
// The parameter blocks of script events, one buffer per kind, each holding
// the last block read of its kind: what a player step hands to the saver and
// the room renderer. The 3D-mirror, funnel, mask, map, wander and room
// blocks are kept whole as bytes; only the fields the player itself uses
// are read here.
//
// Blocks by event code (what reading one consumes from its offset; the
// sizes are the record-size table's, engine/RecordSizes.h, but for the map
// block's, which is MapBlock's own):
//   below 1000   picture block; above 199 also a picture display block;
//                then a counted string, the picture path
//   1000-1999    TQuoParams
//   2000-2999    TMirParams: its older leading part, the whole block when
//                their size marker says so; above type 900 an int16 polygon
//                count and the polygons (TMirPoly)
//   3000-3999    TM3DParams           4000-4999  TFunParams
//   5000-5499    mask block and a counted string, the stencil path
//   5500-5999    map block            6000-6999  wander block
//   7000-7999    room block; for recorded rooms with items, the items
//   8000-8999    TTileParams          9000       no block
#include "engine/RecordSizes.h"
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
    using PictureBlock = TParamBlock<kRecordSizes[kRsScrPicture]>;
    using PictureDisplay = TParamBlock<kRecordSizes[kRsScrPicDisplay]>;
    using MaskBlock = TParamBlock<kRecordSizes[kRsScrMask]>;
    // The map block has no entry in the record-size table: its size is
    // written here alone.
    using MapBlock = TParamBlock<48>;
    using WanderBlock = TParamBlock<kRecordSizes[kRsScrWander]>;
    using RoomBlock = TParamBlock<kRecordSizes[kRsScrRoom]>;
    using RoomItem = TParamBlock<kRecordSizes[kRsRoomItem]>;

    // The picture block: what the player reads to fit recorded geometry and
    // what the saver reads to show the picture.
    enum PictureOffset : std::size_t {
        kPictureAction = 0, // int16: kRestartPicture, kNextPicture, kPictureWhenNone or a picture of its own
        kPictureWidth = 2,  // int16: the picture as recorded
        kPictureHeight = 4,
        kOutputWidth = 6, // int16: the window it was recorded in
        kOutputHeight = 8,
        kSourceWidth = 10, // -1 while no picture block was read since the track started
        kSourceHeight = 12,
        kSourceX = 14, // int16; the saver restores both picture offsets from it where they are not negative
        kSourceY = 16,
        kPictureKind = 18, // 'i': an image file
        kSourceMode = 19,  // byte: the picture was fitted
        kCentreOption = 24,
        kStretchOption = 25,
        kPlacementX = 28, // int16: the picture's offsets
        kPlacementY = 30,
    };
    static constexpr std::int16_t kRestartPicture = 101;
    static constexpr std::int16_t kNextPicture = 110;
    static constexpr std::int16_t kPictureWhenNone = 111;

    // The room block has the layout of a room state's settings
    // (TRoomState::SettingsOffset: room number 2, room code 4, tile density
    // 18, include bubbles 20, the bubble flags 24 and 25, the bubble count
    // 26); these are the fields only a script places.
    enum RoomOffset : std::size_t {
        kRoomStreamMode = 28,  // int16
        kRoomFirstFrame = 32,  // int32
        kRoomLastFrame = 36,   // int32
        kRoomPeriod = 40,      // int16, ms
        kRoomRepeatCount = 42, // int16
        kRoomDuration = 44,    // int16, seconds
        kRoomCurrent = 52,     // int16: the engine's current room value
    };
    // The room code that turns the rooms off. The codes below it name a
    // recorded room, which brings its bubbles and camera steps along; any
    // code but this one turns the rooms on.
    static constexpr std::int16_t kRoomsOffCode = 9;
    static constexpr bool TurnsRoomsOff(int roomCode) { return roomCode == kRoomsOffCode; }
    static constexpr bool RecordsRoom(int roomCode) { return roomCode < kRoomsOffCode; }

    // The mask block.
    enum MaskOffset : std::size_t {
        kMaskShape = 0,   // int16
        kMaskReflect = 2, // edge reflection
        kMaskMode = 3,
        kMaskColor = 4, // int32
        kMaskContrast = 9,
        kMaskSurface = 10,    // int16
        kMaskBackground = 12, // int16
        kMaskInvert = 14,
        kMaskThreshold = 15,
        kMaskAction = 16, // int16: above kLastPlainMaskAction an action on the frame
        kMaskKeepRecord = 18,
        kMaskPlacement = 20, // int16
    };
    static constexpr std::int16_t kLastPlainMaskAction = 500;

    // The map block (codes 5500-5999).
    enum MapOffset : std::size_t {
        kMapOn = 0,
        kMapCode = 2, // int16
        kMapFollowPosition = 4,
        kMapFollowZoom = 5,
    };

    // The wander block: the colour animation, whole as the scene's block.
    enum ColorOffset : std::size_t {
        kColorMethod = 0, // int16: kColorsOffMethod and above switch colour animation off
        kColorPhase = 4,  // int16
    };
    static constexpr std::int16_t kColorsOffMethod = 9;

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
