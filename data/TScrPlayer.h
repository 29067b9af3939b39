#pragma once
// The script player: loads recorded shows (scripts) into track slots and
// plays a track step by step. The screensaver window calls Step once per
// animation tick. A step advances a running tile-shift sub-stream by one
// frame (moving and re-rendering the current effect itself, code 8888), or
// lets the room renderer advance a running room sub-stream (code 7777), or
// takes the track's next event; then it gathers the events due within the
// same step, at most one of each kind. What was loaded is told by the
// loaded switches and held in the block buffers.
#include "data/TScrBlocks.h"
#include "data/TScrEvent.h"
#include "data/TScrSlot.h"
#include "engine/RecordSizes.h"
#include "engine/TParamBlock.h"
#include "engine/TTileStep.h"

#include <array>
#include <cstdint>
#include <string>

class TBinFile;
class TCfgRec;
class TEffView;
class TEngine;

class TScrPlayer {
  public:
    static constexpr int kSlots = 3;
    static constexpr std::int16_t kTileFrameCode = 8888;
    static constexpr std::int16_t kRoomFrameCode = 7777;
    // Timed sub-streams last this long when neither the block nor ScrOpts
    // gives a duration.
    static constexpr int kDefaultDurationSeconds = 4;

    // One kind of block loaded in the current step.
    struct Loaded {
        bool picture = false;
        bool effect = false;
        bool mask = false;
        bool map = false;
        bool wander = false;
        bool room = false;
        bool tile = false;
    };

    // The state of a running sub-stream.
    struct StreamState {
        bool active = false;
        bool backwards = false;
        // Timed: frames are counted but none is read.
        bool hold = false;
        // Rooms only: a timed roaming stream.
        bool roam = false;
        std::int16_t repeat = 0;
        std::int32_t frame = 0;
        std::int32_t endFrame = 0;
    };

    TScrPlayer(TEngine* engine, TCfgRec* config);
    ~TScrPlayer();
    TScrPlayer(const TScrPlayer&) = delete;
    TScrPlayer& operator=(const TScrPlayer&) = delete;

    // --- loading ---
    // Loads a script into the load slot.
    bool OpenScript(const std::string& path);
    // Reads the parameter block of the current event from file into the
    // buffers; the counted strings go to the given slot.
    bool ReadEventBlock(TBinFile* file, short slot);
    bool CreateTileTempFile(short slot);
    bool CreateRoomTempFile(short slot);
    // The tile and room steps' temporary files of every slot go (the
    // process is ending without destroying the player); the streams are
    // then empty.
    void RemoveStreamFiles();
    // Frees the polygon list and the room item list.
    void FreeBlockBuffers();

    // --- playing ---
    // Prepares a track for playing from its start.
    bool SelectTrack(short slot);
    // One step; false when the track has ended.
    bool Step(short* code);
    // Gathers the events due in this step (called at the end of every step).
    void DispatchEvents(short* code);
    // One frame of the room sub-stream; whether it is still active.
    bool StepRoomStream();
    // Decides the scaling of tile frames from the last picture block.
    void ComputeScale();
    // Fits the family block of an effect event to the current window.
    void RescaleBlocks(short code);

    // --- state ---
    TEngine* engine = nullptr;
    TCfgRec* config = nullptr;
    std::array<TScrSlot, kSlots> trackSlots;
    std::int16_t loadSlot = 0;
    std::int16_t altSlot = 1;
    TScrEvent currentEvent;
    TScrBlocks blocks;

    std::int16_t playSlot = 0;
    std::int32_t eventIndex = 0;
    // Show time in steps: events are due against it.
    std::int32_t stepCounter = 0;
    Loaded loaded;
    StreamState tileStream;
    StreamState roomStream;
    TTileStep tileStep;
    TParamBlock<kRecordSizes[kRsRoomStep]> roomStep;
    // A tile event of a timed mode asks the saver to start wandering (with
    // the block's wander code); the timed stream runs while this is set.
    bool wanderRequest = false;
    bool timedWander = false;
    // Tile frames are fitted from the recorded source area to the current.
    bool scaling = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

  private:
    TEffView* View() const;
    bool ValidSlot(int slot) const { return slot >= 0 && slot < kSlots; }
    bool ReadBlockOf(const TScrEvent& event);
    void NoteLoaded(const TScrEvent& event, short* code);
    bool AdvanceTileStream();
    void ApplyTileStep();
    void StartTileStream();
    void StartRoomStream();
    void TakeMaskSettings();
    std::int32_t TimedEndFrame(std::int16_t blockSeconds) const;
    std::int16_t ScrOpt(std::size_t offset) const;
};
