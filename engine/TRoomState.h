#pragma once
// The room of a scene: the settings it was selected with, the observer, the
// bubbles, two texture slots per back end with their kept pictures, and the
// picture and effect records the room's textures show. Owned by its scene,
// copied deeply with the scene's snapshots and emptied by Clear before the
// scene deletes it.
#include "engine/RecordSizes.h"
#include "engine/TDxTex.h"
#include "engine/TEffStr.h"
#include "engine/TGlTex.h"
#include "engine/TParamBlock.h"
#include "engine/TPicRec.h"
#include "imagelib/TDibImg.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// An owned list of effect records with its current index (-1 when none).
struct TRoomEffectList {
    std::vector<std::unique_ptr<TEffStr>> records;
    std::int32_t currentIndex = -1;
    std::int32_t Count() const { return std::int32_t(records.size()); }
};

class TRoomState {
  public:
    static constexpr int kSlots = 2;
    static constexpr std::size_t kItemSize = kRecordSizes[kRsRoomItem];
    // The most items a room can hold; counts from scripts are bounded by it.
    static constexpr std::int32_t kMaxItems = 4096;
    using TItem = std::array<std::uint8_t, kItemSize>;

    // The room settings are the 64-byte block a script stores for a room
    // event, so the fields a script file places are kept at its offsets
    // (room number 2-3, room code 4-5, tile density 18, include bubbles 20,
    // the bubble flags 24 and 25, the bubble count 26-27); the settings a
    // script does not place follow their neighbours in the order of the
    // RoomOpts bytes they come from (28-35 there, 16-23 here), and the view
    // count takes 30-31, which the script player leaves alone (it reads
    // 28-29, 32-45 and 52-53 of a room block).
    enum SettingsOffset : std::size_t {
        kRendererLetter = 0, // '9' Direct3D, 'O' OpenGL
        kMaskingFlag = 1,    // apply masking to rooms
        kRoomNumber = 2,     // int16
        kRoomCode = 4, // int16: the room number again; 9 in a script turns rooms off, 0 asks for a rebuild
        kObserverMotion = 16,
        kRotations = 17,
        kTileDensity = 18, // digit 1..20
        kUseShading = 19,
        kIncludeBubbles = 20,
        kBubblesTiling = 21, // 0 match room, 1 prior effect, 2 lag one step
        kBubblesMotion = 22,
        kBubblesSpin = 23,
        kFirstBubbleFlag = 24,
        kSecondBubbleFlag = 25,
        kItemCountMirror = 26, // int16: the bubble count
        kViewCount = 30,       // int16: 1, 2 or 4
    };
    // The observer: room number, motion phase (int16 each), then position
    // x, y, z, pitch, heading and roll (floats).
    enum ObserverOffset : std::size_t {
        kObsRoom = 0,
        kObsPhase = 2,
        kObsX = 4,
        kObsY = 8,
        kObsZ = 12,
        kObsPitch = 16,
        kObsHeading = 20,
        kObsRoll = 24,
    };

    TRoomState();
    // A deep copy; running out of memory for the item table ends the
    // process (exit code 1).
    TRoomState(const TRoomState& src);
    TRoomState& operator=(const TRoomState&) = delete;
    ~TRoomState();

    // Releases both texture slots, the item table, both picture records and
    // both record lists. Settings and observer stay.
    void Clear();
    // Whether a slot holds a device texture: those belong to the window's
    // thread, which owns the device's context, so a copy or the end of this
    // state must happen there.
    bool HoldsTextures() const;

    // Replaces the item table; false (table unchanged) when count is outside
    // 0 .. kMaxItems or memory runs out.
    bool SetItems(const std::uint8_t* data, std::int64_t count);
    std::int32_t ItemCount() const { return std::int32_t(items.size()); }

    std::int32_t changeTime = 7000;
    std::int16_t changeTimeShort = 7000;
    std::uint32_t tick = 0;
    TParamBlock<kRecordSizes[kRsScrRoom]> settings;
    std::vector<TItem> items;
    std::int32_t wallTextureIndex = 0;
    std::int32_t bubbleTextureIndex = 0;
    std::int32_t roomChangeCounters[2] = {0, 0};
    std::int32_t frameStamp = 0;
    TParamBlock<kRecordSizes[kRsRoomStep]> observer;
    std::array<std::unique_ptr<TDxTex>, kSlots> dxTextures;
    std::array<std::unique_ptr<TGlTex>, kSlots> glTextures;
    std::array<std::unique_ptr<BrvImgUt::TDibImg>, kSlots> keptPictures;
    std::uint8_t texturesKept = 0;
    std::uint8_t priorValid = 0;
    std::unique_ptr<TPicRec> currentPicture;
    std::unique_ptr<TPicRec> priorPicture;
    TRoomEffectList currentEffects;
    TRoomEffectList priorEffects;

  private:
    static void CopyList(TRoomEffectList& to, const TRoomEffectList& from);
    static void ClearList(TRoomEffectList& list);
};
