#include "data/TScrSlot.h"

#include "data/TFileCopy.h"
#include "engine/TBinFile.h"
#include "engine/TOptBlock.h"
#include "engine/TTileStep.h"
#include "platform/TStaleFiles.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(fs::u8path(path), error);
}

// The file name of a stored path, which may come from Windows.
std::string FileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool SamePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

constexpr std::int16_t kNoZoomPercent = 100;

} // namespace

TScrSlot::TScrSlot() = default;

TScrSlot::~TScrSlot() {
    Clear();
}

bool TScrSlot::HasScript() const {
    return script && script->IsOpen();
}

void TScrSlot::Clear() {
    events.clear();
    events.shrink_to_fit();
    script.reset();
    tile.Remove();
    room.Remove();
}

bool TScrSlot::OpenChosen(const std::string& chosen, const std::string& copy) {
    script = std::make_unique<TBinFile>();
    if (script->OpenRead(chosen)) return true;
    if (SamePath(chosen, copy)) return false;
    // A script that cannot be opened where it is (a medium that will not
    // share it) is read from a copy in the per-user scripts folder.
    std::error_code error;
    const fs::path folder = fs::u8path(copy).parent_path();
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) return false;
    if (!TFileCopy::Copy(chosen, copy) || !script->OpenRead(copy)) return false;
    scriptPath = copy;
    return true;
}

bool TScrSlot::ReadEvents(std::int64_t fileSize) {
    const std::int32_t count = track.EventCount();
    if (count <= 0) return true;
    // A count the file cannot hold is damage, found before anything is
    // allocated for it.
    const std::int64_t here = script->Tell();
    if (here < 0 || std::int64_t(count) * std::int64_t(TScrEvent::kSize) > fileSize - here) return false;
    events.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        TScrEvent event;
        if (!script->ReadBytes(event.Data(), event.kSize)) return false;
        if (event.Code() <= kLastKeptCode) events.push_back(event);
    }
    return true;
}

bool TScrSlot::CopySteps(TScrStream& stream, std::int32_t count, std::int32_t offset, int storedSize,
                         int version, const std::string& tempFolder, int slotNumber) {
    if (count == 0) return true;
    const std::int64_t fileSize = script->Size();
    if (count < 0 || offset < 0 || std::int64_t(count) * storedSize > fileSize - offset) return false;
    if (!stream.Create(tempFolder, slotNumber) || !script->Seek(offset)) return false;
    std::vector<std::uint8_t> record(std::size_t(stream.RecordSize()), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::fill(record.begin(), record.end(), 0);
        if (!script->ReadBytes(record.data(), std::size_t(storedSize))) return false;
        if (stream.RecordSize() == kTileStepSize && version < kFirstWithStepZoom)
            LePut16(record.data(), TTileStep::kZoomPercent, kNoZoomPercent);
        if (!stream.Append(record.data())) return false;
    }
    stream.stepCount = count;
    // Back to the start: the records are flushed and the stream is ready
    // to play.
    return stream.SeekRecord(0);
}

bool TScrSlot::Load(const std::string& path, const std::string& userFolder, const std::string& tempFolder,
                    int slotNumber) {
    const std::string copy = userFolder + "Scripts/" + FileNameOf(path);
    // A copy of this script that never ended left its temporary file beside
    // the copy; it goes before the copy is looked at or made again.
    TStaleFiles::RemoveFor(copy);
    std::string chosen = path;
    if (Exists(copy) && !SamePath(copy, path)) {
        if (!Exists(path) || TFileCopy::NotOlder(copy, path)) chosen = copy;
    } else if (!Exists(copy) && !Exists(path)) {
        return false;
    }

    scriptPath = chosen;
    Clear();
    bool ok = OpenChosen(chosen, copy);
    int version = 0;
    ok = ok && script->ReadVersionHeader(version) && version >= kFirstSupportedVersion;
    ok = ok && script->ReadBytes(track.Data(), track.kSize);
    ok = ok && ReadEvents(script->Size());
    const int tileSize = version < kFirstWithFullSteps ? kOldStepSize : kTileStepSize;
    ok = ok && CopySteps(tile, track.TileStepCount(), track.TileStepOffset(), tileSize, version, tempFolder,
                         slotNumber);
    ok = ok && CopySteps(room, track.RoomStepCount(), track.RoomStepOffset(), kRecordSizes[kRsRoomStep],
                         version, tempFolder, slotNumber);
    if (!ok) {
        // Nothing of a script that could not be read whole stays playable.
        Clear();
        scriptPath.clear();
        return false;
    }
    for (const TScrEvent& event : events)
        if (event.Code() == kRoomCode && event.SubCode() < kRoomSubCodeLimit)
            track.SetByte(TScrTrack::kRoomsRecorded, 1);
    fresh = true;
    rangeFirst = rangeEnd = 0;
    return true;
}
