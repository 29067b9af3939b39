#include "data/TCfgFile.h"

#include "data/TCfgRec.h"
#include "engine/TBinFile.h"
#include "engine/TEngine.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/SystemTime.h"
#include "platform/TFileLock.h"
#include "platform/TStaleFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// Versions at which sections and fix-ups came in.
constexpr int kFirstSupported = 20;
constexpr int kFirstWithHeader = 37;
constexpr int kFirstWithPictureFolder = 24;
constexpr int kFirstWithAudioFolder = 33;
constexpr int kFirstWithWander = 34; // also the marker byte
constexpr int kFirstWithRooms = 37;
constexpr int kFirstWithScripts = 40;
constexpr int kFirstWithSurfaces = 45;
constexpr int kFirstWithBlockB = 46;
constexpr int kFirstWithMaps = 54;
// Files before 49 predate the Cone and Spike funnels, rooms 10 and 11 and
// surfaces 15 to 17: they get them added.
constexpr int kFirstWithLaterItems = 49;

constexpr std::int16_t kConeCode = 1500;
constexpr std::int16_t kSpikeCode = 1550;

int IntSize() {
    return kRecordSizes[kRsInt];
}

template <typename T> bool Contains(const std::vector<T>& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The reading steps, in file order. Each section returns false when it
// found damage; the reader stops there with the status of that damage.
class CfgReader {
  public:
    CfgReader(TCfgRec& record, const std::string& path)
        : rec_(record), path_(path), engine_(record.engine), cat_(record.Catalogue()) {}

    bool Run();

  private:
    bool OpenAndReadVersion();
    void ReadBody();
    bool ReadBlockA();
    void RepairBlockA();
    void UpgradeBlockA();
    bool ReadEnabledCodes();
    bool ReadMarker();
    bool ReadGallery();
    bool ReadFolders();
    bool ReadFolder(std::string& folder, int shortStatus);
    bool ReadWander();
    bool ReadRooms();
    bool ReadListHead(std::int16_t& interval, std::int16_t& count, std::int16_t& first, int intervalStatus,
                      int countStatus, int limit);
    bool ReadCodes(int count, int shortStatus, std::vector<std::int16_t>& out);
    void ApplyScriptlessDefaults();
    bool ReadScripts();
    void ReadSurfaces();
    void ReadBlockB();
    void ReadMapRecords();
    void Finish();
    void RebuildEnabledFlags();

    // Bytes left after the current position; 0 when unknown.
    std::int64_t Remaining() const;
    bool Fail(int status);
    bool Relocate(std::string& stored, bool isFolder);

    TCfgRec& rec_;
    const std::string path_;
    TEngine* engine_;
    const TEffCatalogue& cat_;
    TBinFile file_;
    std::int64_t fileSize_ = 0;
    int version_ = 0;
    bool successful_ = false;
    bool rewrite_ = false;
    // The enabled codes as read; the flags are rebuilt from them at the end.
    std::vector<std::int16_t> codes_;
};

bool CfgReader::Fail(int status) {
    rec_.status = status;
    successful_ = false;
    return false;
}

std::int64_t CfgReader::Remaining() const {
    const std::int64_t here = file_.Tell();
    return (here < 0 || here > fileSize_) ? 0 : fileSize_ - here;
}

bool CfgReader::Relocate(std::string& stored, bool isFolder) {
    return engine_ && engine_->LocateDataFile(stored, path_, isFolder);
}

bool CfgReader::Run() {
    // A record read from a file holds that file and defaults for whatever the
    // file's version lacks, never values left from an earlier file.
    rec_.ResetDefaults();
    if (!BrvImgUt::TImgIO::FileFound(path_)) {
        rec_.SetNewDefaults();
        rec_.status = kCfgMissing;
        return false;
    }
    if (OpenAndReadVersion()) ReadBody();
    Finish();
    return successful_;
}

bool CfgReader::OpenAndReadVersion() {
    // A folder is found by the file check but is no file to read.
    if (BrvImgUt::TImgIO::DirExists(path_) || !file_.OpenRead(path_)) return Fail(kCfgCannotOpen);
    fileSize_ = std::max<std::int64_t>(file_.Size(), 0);
    if (!file_.ReadVersionHeader(version_)) return Fail(kCfgBadHeader);
    if (version_ == 0) return Fail(kCfgBadHeader);
    if (version_ < kFirstSupported) return Fail(version_ * 1000);
    // Headerless files start with block A.
    if (version_ < kFirstWithHeader && !file_.Seek(0)) return Fail(kCfgBlockAShort);
    return true;
}

void CfgReader::ReadBody() {
    if (!ReadBlockA()) return;
    if (version_ > 19 && !ReadEnabledCodes()) return;
    if (version_ > 33 && !ReadMarker()) return;
    if (!ReadGallery()) return;
    if (!ReadFolders()) return;
    if (version_ >= kFirstWithWander && !ReadWander()) return;
    if (version_ >= kFirstWithRooms && !ReadRooms()) return;
    if (version_ < kFirstWithScripts) {
        ApplyScriptlessDefaults();
        return;
    }
    if (!ReadScripts()) return;
    if (version_ >= kFirstWithSurfaces) ReadSurfaces();
    if (version_ >= kFirstWithBlockB) ReadBlockB();
    if (version_ >= kFirstWithMaps) ReadMapRecords();
}

bool CfgReader::ReadBlockA() {
    if (!file_.ReadBytes(rec_.blockA.data(), kCfgBlockSize)) return Fail(kCfgBlockAShort);
    RepairBlockA();
    UpgradeBlockA();
    return true;
}

void CfgReader::RepairBlockA() {
    auto& a = rec_.blockA;
    // Old writers stored these weights as digit characters.
    for (int offset : {kAEffectsWeight, kAScriptsWeight, kAKaleidoWeight, kAMirrorWeight, kAFunnelWeight,
                       kAMirror3DWeight}) {
        if (a[offset] >= '0') a[offset] -= '0';
        if (a[offset] == 0) a[offset] = 1;
        if (a[offset] > 8) a[offset] = 8;
    }
    if (a[kAScriptSelection] >= '0') a[kAScriptSelection] -= '0';
    if (a[kAScriptSelection] > 2) a[kAScriptSelection] = 2;
}

void CfgReader::UpgradeBlockA() {
    auto& a = rec_.blockA;
    const int v = version_;
    if (v < 32) {
        a[kAMirror3DOn] = 0;
        a[kAMirror3DWeight] = 1;
    }
    if (v < 34) a[kAWandering] = 0;
    if (v < 37) {
        a[kAAlwaysOne] = 0;
        a[kARoomSelection] = 's';
        a[kARoaming] = 0;
        a[kAByte13] = 0;
    }
    if (v < 38) {
        a[kAFreezes] = 0;
        a[kAByte24] = 0;
    }
    if (v < 41) a[kARandomViews] = 0;
    if (v < 45) a[kASurfacePercent] = 0;
    if (v < 46) a[kARandomRotations] = 1;
    if (v < 49) a[kACentering] = 2;
    if (a[kACentreMode] > 3) a[kACentreMode] = 0;
    if (v < 54) {
        a[kAShiftType] = 0;
        a[kAShiftRandom] = 1;
    }
}

bool CfgReader::ReadEnabledCodes() {
    std::int32_t count = 0;
    // A file that ends right after block A is caught by the gallery count.
    if (!file_.ReadInt32(count)) return true;
    // The list holds at most 222 codes; any other count means the bytes
    // after it are not what the layout says, so nothing later can be trusted.
    if (count < 0 || count > kCfgMaxEnabled) return Fail(kCfgEnabledShort);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t code = 0;
        if (!file_.ReadInt32(code)) return Fail(kCfgEnabledShort);
        codes_.push_back(std::int16_t(code));
    }
    if (version_ < kFirstWithLaterItems) {
        for (std::int16_t code : {kConeCode, kSpikeCode}) {
            if (!Contains(codes_, code) && codes_.size() < std::size_t(kCfgMaxEnabled))
                codes_.push_back(code);
        }
    }
    return true;
}

bool CfgReader::ReadMarker() {
    // Some files lack the marker byte; the gallery count then starts here.
    const std::int64_t here = file_.Tell();
    std::uint8_t marker = 0;
    if (!file_.ReadUInt8(marker) || marker != 'w') {
        if (!file_.Seek(here)) return Fail(kCfgGalleryCountShort);
    }
    rec_.marker = 'w';
    return true;
}

bool CfgReader::ReadGallery() {
    std::int32_t count = 0;
    if (!file_.ReadInt32(count) || count < 0) return Fail(kCfgGalleryCountShort);
    successful_ = true;
    // Every path takes at least its length field.
    if (std::int64_t(count) * IntSize() > Remaining()) return Fail(kCfgGalleryPathShort);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string picture;
        if (!file_.ReadCountedString(picture)) return Fail(kCfgGalleryPathShort);
        if (Relocate(picture, false)) rewrite_ = true;
        rec_.gallery.push_back(std::move(picture));
    }
    return true;
}

bool CfgReader::ReadFolder(std::string& folder, int shortStatus) {
    if (!file_.ReadCountedString(folder)) return Fail(shortStatus);
    if (Relocate(folder, true)) rewrite_ = true;
    return true;
}

bool CfgReader::ReadFolders() {
    if (version_ >= kFirstWithPictureFolder && !ReadFolder(rec_.pictureFolder, kCfgPictureFolderShort))
        return false;
    if (version_ >= kFirstWithAudioFolder && !ReadFolder(rec_.audioFolder, kCfgAudioFolderShort))
        return false;
    return true;
}

// The wander and room sections open with two overlapping copies of the
// record's interval, count and first code: (interval, count), then (count,
// first code). The second count is the one that holds.
bool CfgReader::ReadListHead(std::int16_t& interval, std::int16_t& count, std::int16_t& first,
                             int intervalStatus, int countStatus, int limit) {
    std::uint8_t head[4];
    if (!file_.ReadBytes(head, sizeof head)) return Fail(intervalStatus);
    interval = LeGet16(head, 0);
    if (!file_.ReadBytes(head, sizeof head)) return Fail(countStatus);
    count = LeGet16(head, 0);
    first = LeGet16(head, 2);
    if (count < 0 || count > limit) return Fail(countStatus);
    return true;
}

bool CfgReader::ReadCodes(int count, int shortStatus, std::vector<std::int16_t>& out) {
    for (int i = 0; i < count; ++i) {
        std::int32_t code = 0;
        if (!file_.ReadInt32(code)) return Fail(shortStatus);
        out.push_back(std::int16_t(code));
    }
    return true;
}

bool CfgReader::ReadWander() {
    std::int16_t count = 0;
    std::int16_t first = 0;
    if (!ReadListHead(rec_.wanderInterval, count, first, kCfgWanderIntervalShort, kCfgWanderCountBad,
                      kCfgMaxWander))
        return false;
    // Kept as read when the list is empty, so it is written back unchanged.
    rec_.wanderCodes[0] = first;
    std::vector<std::int16_t> codes;
    if (!ReadCodes(count, kCfgWanderCodeShort, codes)) return false;
    // Codes this catalogue does not know are kept for the next save; the
    // show passes them over.
    rec_.wanderCount = 0;
    for (std::int16_t code : codes)
        rec_.wanderCodes[std::size_t(rec_.wanderCount++)] = code;
    return true;
}

bool CfgReader::ReadRooms() {
    std::int16_t count = 0;
    std::int16_t first = 0;
    if (!ReadListHead(rec_.roomInterval, count, first, kCfgRoomIntervalShort, kCfgRoomCountBad, kCfgMaxRooms))
        return false;
    rec_.roomIds[0] = first;
    std::vector<std::int16_t> ids;
    if (!ReadCodes(count, kCfgRoomIdShort, ids)) return false;
    // Ids of rooms this version lacks are kept; only the show skips them.
    rec_.roomCount = 0;
    for (std::int16_t id : ids)
        rec_.roomIds[std::size_t(rec_.roomCount++)] = id;
    if (version_ < kFirstWithLaterItems) {
        for (std::int16_t id : {std::int16_t(kCfgRoomBase + 10), std::int16_t(kCfgRoomBase + 11)}) {
            const auto end = rec_.roomIds.begin() + rec_.roomCount;
            if (rec_.KnowsRoom(id) && std::find(rec_.roomIds.begin(), end, id) == end &&
                rec_.roomCount < kCfgMaxRooms)
                rec_.roomIds[rec_.roomCount++] = id;
        }
    }
    return true;
}

void CfgReader::ApplyScriptlessDefaults() {
    // Files without scripts get the script and selection settings a new
    // configuration has.
    auto& a = rec_.blockA;
    a[kARandomEffects] = 1;
    a[kAEffectsWeight] = 4;
    a[kAScriptsOn] = 0;
    a[kAScriptsWeight] = 1;
    a[kAScriptSelection] = 2;
    LePut16(a.data(), kARendersPerGroup, 6);
    a[kAAudioRandom] = 1;
}

bool CfgReader::ReadScripts() {
    std::int32_t count = 0;
    if (!file_.ReadInt32(count) || count < 0) return Fail(kCfgScriptShort);
    if (std::int64_t(count) * IntSize() > Remaining()) return Fail(kCfgScriptShort);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string script;
        if (!file_.ReadCountedString(script)) return Fail(kCfgScriptShort);
        if (Relocate(script, false)) rewrite_ = true;
        rec_.scripts.push_back(std::move(script));
    }
    rec_.scriptCount = std::int32_t(rec_.scripts.size());
    return true;
}

void CfgReader::ReadSurfaces() {
    std::int32_t count = 0;
    if (file_.ReadInt32(count) && count > 0) {
        const std::int64_t fits = Remaining() / IntSize();
        const std::int64_t toRead = std::min<std::int64_t>(count, fits);
        for (std::int64_t i = 0; i < toRead; ++i) {
            std::int32_t number = 0;
            if (!file_.ReadInt32(number)) break;
            // Numbers of surfaces this version lacks are kept for the next
            // save; only the show skips them.
            rec_.surfaces.push_back(number);
        }
        if (count > fits) file_.Seek(fileSize_);
    }
    if (version_ < kFirstWithLaterItems) {
        for (std::int32_t number : {15, 16, 17}) {
            if (rec_.KnowsSurface(number) && !Contains(rec_.surfaces, number))
                rec_.surfaces.push_back(number);
        }
    }
}

void CfgReader::ReadBlockB() {
    // A block B cut short keeps the bytes that came; the rest stays default.
    file_.ReadBytes(rec_.blockB.data(), kCfgBlockSize);
    auto& b = rec_.blockB;
    if (version_ < 49) LePut16(b.data(), kBRoomsPercent, 33);
    if (version_ < 50) {
        for (int i = 0; i < 4; ++i)
            b[kBDistortions + i] = 1;
    }
    if (version_ < 54) LePut16(b.data(), kBMappingPercent, 22);
}

void CfgReader::ReadMapRecords() {
    std::int32_t count = 0;
    if (!file_.ReadInt32(count) || count < 0 || count >= rec_.mapCapacity) return;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t bytes[kCfgMapRecordSize];
        if (!file_.ReadBytes(bytes, sizeof bytes)) break;
        rec_.mapScratch.FromBytes(bytes);
        for (TCfgMapRec& held : rec_.mapRecords) {
            if (held.code != rec_.mapScratch.code) continue;
            held.frequency = rec_.mapScratch.frequency;
            held.enabled = rec_.mapScratch.enabled;
            held.spare = rec_.mapScratch.spare;
        }
    }
}

void CfgReader::RebuildEnabledFlags() {
    rec_.enabled.fill(0);
    rec_.enabledCount = 0;
    for (int i = 0; i < rec_.MainEntryCount(); ++i) {
        if (!TCfgRec::IsSwitchableClass(rec_.EntryClass(i))) continue;
        if (!Contains(codes_, cat_.mainCodes[i])) continue;
        rec_.enabled[i] = 1;
        ++rec_.enabledCount;
    }
}

void CfgReader::Finish() {
    file_.Close();
    std::sort(rec_.gallery.begin(), rec_.gallery.end());
    rec_.galleryCount = std::int32_t(rec_.gallery.size());
    std::sort(rec_.scripts.begin(), rec_.scripts.end());
    rec_.scriptCount = std::int32_t(rec_.scripts.size());
    RebuildEnabledFlags();

    if (successful_) {
        rec_.status = version_;
        rec_.configPath = path_;
    } else {
        // The defaults replace everything but the status that says why.
        const std::int32_t why = rec_.status;
        rec_.SetNewDefaults();
        rec_.status = why;
    }

    RandomSource::CSeed(SystemTime::TickCount());
    if (engine_) {
        engine_->pictureIndex =
            rec_.gallery.empty() ? 0 : RandomSource::CRand() % std::int32_t(rec_.gallery.size());
    }

    const bool changed = rec_.BuildFamilyLists(version_, rewrite_);
    // Only a file that was read whole is rewritten; a damaged one stays as
    // it is rather than being replaced by defaults.
    if (successful_ && changed) {
        std::string target = path_;
        rec_.WriteConfigFile(target);
    }
}

// ---- writing ----------------------------------------------------------------

std::string FileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Opens target for writing the way opening it would allow: a folder, or a
// file this user may not write, is refused. error: the system's reason.
bool OpenReplacing(TBinFile& file, const std::string& target, int& error) {
    error = ENOENT;
    if (target.empty()) return false;
    // A write of this file that never ended left its temporary file here.
    TStaleFiles::RemoveFor(target);
    if (file.CreateReplacing(target)) return true;
    error = file.Error();
    return false;
}

std::string Problem(const std::string& target, int error) {
    return target + ": " + TFileLock::Reason(target, error);
}

std::string UserFolderPath(const TCfgRec& rec, const std::string& path) {
    if (!rec.engine || rec.engine->userFolder.empty()) return {};
    const std::string name = FileNameOf(path);
    if (name.empty()) return {};
    std::string folder = rec.engine->userFolder;
    if (folder.back() != '/') folder += '/';
    return folder + name;
}

bool MakeFolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return true;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

// Wander and room lists: interval and count, count and first code, then
// the codes widened to ints.
void WriteCodeList(TBinFile& file, std::int16_t interval, int count, const std::int16_t* codes) {
    file.WriteInt16(interval);
    file.WriteInt16(std::int16_t(count));
    file.WriteInt16(std::int16_t(count));
    file.WriteInt16(codes[0]);
    for (int i = 0; i < count; ++i)
        file.WriteInt32(codes[i]);
}

void WriteBody(TCfgRec& rec, TBinFile& file) {
    const TEffCatalogue& cat = rec.Catalogue();
    if (rec.engine) {
        file.WriteVersionHeader(rec.engine->versionHeader);
    } else {
        std::uint8_t header[kVersionHeaderSize];
        TBinFile::MakeVersionHeader(header);
        file.WriteVersionHeader(header);
    }
    file.WriteBytes(rec.blockA.data(), kCfgBlockSize);

    // The count written is the number of codes that follow, and never more
    // than a reader accepts.
    std::vector<std::int16_t> codes;
    for (int i = 0; i < rec.MainEntryCount() && int(codes.size()) < kCfgMaxEnabled; ++i) {
        if (rec.enabled[i]) codes.push_back(cat.mainCodes[i]);
    }
    file.WriteInt32(std::int32_t(codes.size()));
    for (std::int16_t code : codes)
        file.WriteInt32(code);
    file.WriteUInt8(rec.marker);

    rec.galleryCount = std::int32_t(rec.gallery.size());
    file.WriteInt32(rec.galleryCount);
    for (const std::string& picture : rec.gallery)
        file.WriteCountedString(picture);
    file.WriteCountedString(rec.pictureFolder);
    file.WriteCountedString(rec.audioFolder);

    WriteCodeList(file, rec.wanderInterval, std::clamp(int(rec.wanderCount), 0, kCfgMaxWander),
                  rec.wanderCodes.data());
    WriteCodeList(file, rec.roomInterval, std::clamp(int(rec.roomCount), 0, kCfgMaxRooms),
                  rec.roomIds.data());

    rec.scriptCount = std::int32_t(rec.scripts.size());
    file.WriteInt32(rec.scriptCount);
    for (const std::string& script : rec.scripts)
        file.WriteCountedString(script);

    file.WriteInt32(std::int32_t(rec.surfaces.size()));
    for (std::int32_t number : rec.surfaces)
        file.WriteInt32(number);

    file.WriteBytes(rec.blockB.data(), kCfgBlockSize);

    // A reader skips every map record when their count reaches its capacity.
    const std::int32_t maps =
        std::min<std::int32_t>(std::int32_t(rec.mapRecords.size()), std::max(rec.mapCapacity - 1, 0));
    file.WriteInt32(maps);
    for (std::int32_t i = 0; i < maps; ++i) {
        std::uint8_t bytes[kCfgMapRecordSize];
        rec.mapRecords[std::size_t(i)].ToBytes(bytes);
        file.WriteBytes(bytes, sizeof bytes);
    }
}

} // namespace

bool TCfgFile::Read(TCfgRec& record, const std::string& path) {
    // Leftovers of killed saves of this file.
    TStaleFiles::RemoveFor(path);
    CfgReader reader(record, path);
    return reader.Run();
}

bool TCfgFile::Write(TCfgRec& record, std::string& path, std::string* problem) {
    TBinFile file;
    std::string target = path;
    int error = 0;
    if (!OpenReplacing(file, target, error)) {
        // The per-user folder may not exist yet on a fresh system, also when
        // the path already names it: make it, then try once more.
        target = UserFolderPath(record, path);
        int fallbackError = 0;
        if (target.empty() || !MakeFolderOf(target) || !OpenReplacing(file, target, fallbackError)) {
            // The file asked for is the one the user knows of.
            if (problem) *problem = Problem(path, error);
            return false;
        }
    }
    WriteBody(record, file);
    // Every write above left its mark in the file's state; the commit checks
    // it, flushes, closes and only then replaces the old file.
    const bool written = file.CommitReplace();
    if (written) {
        record.configPath = target;
        path = target;
    } else if (problem) {
        *problem = Problem(target, file.Error());
    }
    record.BuildFamilyLists(record.engine ? record.engine->versionNumber : kCurrentVersion, false);
    return written;
}
