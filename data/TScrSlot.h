#pragma once
// One track slot of the script player: a loaded script's track header and
// events, the open script file (parameter blocks are read from it while the
// track plays), its two sub-streams in temporary files, the playing range
// and the last picture and stencil paths read for it.
//
// Script file layout: the 14-byte version header (scripts below version 40
// are refused), the 80-byte track header, then event count x 28-byte
// events; the parameter blocks, tile steps (20 bytes, 12 below version 46)
// and room steps (44 bytes) lie at the offsets the events and the track
// header give.
#include "data/TScrEvent.h"
#include "data/TScrStream.h"
#include "data/TScrTrack.h"
#include "engine/RecordSizes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBinFile;

class TScrSlot {
  public:
    static constexpr int kFirstSupportedVersion = 40;
    // Scripts before 41 store no zoom in their steps; before 46 the steps
    // are 12 bytes.
    static constexpr int kFirstWithStepZoom = 41;
    static constexpr int kFirstWithFullSteps = 46;
    static constexpr int kOldStepSize = 12;
    // Events above this code are dropped when a script is loaded.
    static constexpr std::int16_t kLastKeptCode = 9000;
    static constexpr std::int16_t kRoomCode = 7000;
    static constexpr std::int16_t kRoomSubCodeLimit = 7009;

    TScrSlot();
    ~TScrSlot();
    TScrSlot(const TScrSlot&) = delete;
    TScrSlot& operator=(const TScrSlot&) = delete;

    // Loads a script into this slot. The newer of path and its copy in the
    // per-user scripts folder is read; a script that cannot be opened in
    // place is copied there first. False (and the slot empty) when the
    // script cannot be read whole.
    bool Load(const std::string& path, const std::string& userFolder, const std::string& tempFolder,
              int slotNumber);
    // Frees the events, closes the script and deletes both sub-stream files.
    void Clear();

    bool HasScript() const;
    bool HasEvents() const { return !events.empty(); }

    TScrTrack track;
    std::string scriptPath;
    std::unique_ptr<TBinFile> script;
    std::vector<TScrEvent> events;
    TScrStream tile{"QuoTil", kTileStepSize};
    TScrStream room{"QuoRom", kRecordSizes[kRsRoomStep]};
    // Playing range: first and end (exclusive) event index.
    std::int32_t rangeFirst = 0;
    std::int32_t rangeEnd = 0;
    bool fresh = false;
    std::string picturePath;
    std::string stencilPath;
    // Index of the last room and tile event taken; -1 when none.
    std::int32_t roomEventIndex = -1;
    std::int32_t tileEventIndex = -1;

  private:
    bool OpenChosen(const std::string& chosen, const std::string& copy);
    bool ReadEvents(std::int64_t fileSize);
    bool CopySteps(TScrStream& stream, std::int32_t count, std::int32_t offset, int storedSize, int version,
                   const std::string& tempFolder, int slotNumber);
};
