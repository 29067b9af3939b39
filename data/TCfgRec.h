#pragma once
// The configuration record: the in-memory form of one configuration file
// (.qfg). It holds which effects, pictures, wander patterns, rooms, scripts,
// surfaces and maps the show uses, the two 60-byte option blocks, and the
// tables derived from them that the show draws from (enabled flags, family
// code lists and weights, mask shapes and colour methods).
//
// Reading and writing the file is TCfgFile's work; ReadConfigFile and
// WriteConfigFile hand over to it.
#include "engine/TEffCatalogue.h"
#include "engine/TFamilyCodes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TEngine;

// Byte offsets in block A (show options).
enum CfgBlockA : int {
    kAAlwaysOne = 0,
    kARoomSelection = 1, // 's' sequential, 'r' random
    kARoaming = 2,
    kAFreezes = 3,
    kARandomEffects = 4,
    kAEffectsWeight = 5,
    kAScriptsOn = 6,
    kAScriptsWeight = 7,
    kAScriptSelection = 8, // 0 random, 1 from the first, 2 from a random one
    kARandomViews = 10,
    kARandomRotations = 11,
    kACentreMode = 12, // 0..3
    kAByte13 = 13,
    kAKaleidoscopesOn = 14,
    kAMirrorsOn = 15,
    kARenderSeconds = 20,   // int16
    kARendersPerGroup = 22, // int16
    kAByte24 = 24,
    kAImageSource = 25,   // 'D', 'G', 'F'
    kAImageSequence = 26, // 'R', 'S', 'X'
    kASurfacePercent = 27,
    kAImageMinutes = 28, // int32
    kACentering = 32,    // 0 always, 1 never, 2 random
    kABackgroundRevert = 35,
    kARandomTileZoom = 37,
    kAFunnelsOn = 38,
    kAKaleidoWeight = 42,
    kAMirrorWeight = 43,
    kAFunnelWeight = 44,
    kASubfolders = 45, // 'Y' or ' '
    kAMirror3DOn = 46,
    kAMirror3DWeight = 47,
    kARandomMotion = 48,
    kAPlayAudio = 49,
    kAAudioLoop = 50,
    kAShowPlayer = 51,
    kAAudioSource = 52, // 'P' folder, 'C' CD
    kAAudioSubfolders = 53,
    kAWandering = 54,
    kAShiftType = 55,
    kAShiftRandom = 56,
    kAAudioRandom = 57,
};

// Byte offsets in block B (feature options).
enum CfgBlockB : int {
    kBMaskPercent = 0,    // int16
    kBMaskBackground = 2, // int16
    kBMaskMode = 4,       // int16
    kBMaskShapes = 6,     // 5 bytes: mandala, oval, diamond, hexagon, stencil
    kBMaskRandomBack = 11,
    kBMaskRandomStencil = 12,
    kBRandomColorMethod = 13,
    kBSwitchColors = 14,
    kBForwardReverse = 15,
    kBColorPercent = 16,   // int16
    kBColorMethods = 18,   // 5 bytes: garish, iridescent, neonic, opalescent, contusive
    kBRoomsPercent = 24,   // int16
    kBDistortions = 26,    // 4 bytes: scales, wrinkles, zigzags, curls
    kBLibraryPercent = 30, // int16
    kBInt16At32 = 32,
    kBMappingPercent = 34, // int16
};

// The reader's status codes (besides the version number of a file read
// completely, and version x 1000 for a version from 1 to 19).
enum CfgStatus : int {
    kCfgMissing = 1,
    kCfgBlockAShort = 3,
    kCfgEnabledShort = 4,
    kCfgGalleryPathShort = 5,
    kCfgGalleryCountShort = 10,
    kCfgPictureFolderShort = 11,
    kCfgAudioFolderShort = 12,
    kCfgWanderIntervalShort = 13,
    kCfgWanderCodeShort = 14,
    kCfgWanderCountBad = 15,
    kCfgRoomIntervalShort = 16,
    kCfgRoomIdShort = 17,
    kCfgRoomCountBad = 18,
    kCfgScriptShort = 20,
    kCfgBadHeader = 777,
    kCfgCannotOpen = 888,
};

inline constexpr int kCfgBlockSize = 60;
// The reader takes at most this many enabled codes.
inline constexpr int kCfgMaxEnabled = 222;
inline constexpr int kCfgMaxWander = kWanderTableSize;
// A configuration lists each built-in room at most once.
inline constexpr int kCfgMaxRooms = kRoomCount;
inline constexpr int kCfgMapRecordSize = 16;
inline constexpr int kCfgMaskShapeMax = 5;
inline constexpr int kCfgColorMethodMax = 5;
// Rooms are numbered 9000 + n.
inline constexpr int kCfgRoomBase = 9000;

// One map record, also its 16-byte file form: int32 code, int16 frequency,
// byte enabled, 9 spare bytes (kept as read).
struct TCfgMapRec {
    std::int32_t code = 0;
    std::int16_t frequency = 1;
    std::uint8_t enabled = 1;
    std::array<std::uint8_t, 9> spare{};

    void ToBytes(std::uint8_t (&bytes)[kCfgMapRecordSize]) const;
    void FromBytes(const std::uint8_t (&bytes)[kCfgMapRecordSize]);
    bool operator==(const TCfgMapRec&) const = default;
};

class TCfgRec : public TFamilyCodes {
  public:
    // Allocates the map table for the engine's catalogue, then ResetDefaults.
    explicit TCfgRec(TEngine* engine);
    ~TCfgRec();
    TCfgRec(const TCfgRec&) = delete;
    TCfgRec& operator=(const TCfgRec&) = delete;

    void ResetDefaults();
    // The defaults of a new configuration: every switchable effect, every
    // wander pattern, the first twelve rooms and every surface enabled.
    void SetNewDefaults();
    // Rebuilds the family lists and the derived weights from the enabled
    // flags and the blocks. Files older than 56 that enable no right-triangle
    // or no equilateral-triangle mirror pattern get all of that class; the
    // result is then true (the caller rewrites the file), else changed.
    bool BuildFamilyLists(int version, bool changed);

    // Fills the record from a file; the status field tells what happened.
    // False (and the defaults of a new configuration) unless the file was read.
    bool ReadConfigFile(const std::string& path);
    // Writes the record as the current version. When path's folder cannot
    // take the file, the per-user folder is used and path becomes that path.
    // The old file is replaced only by a complete new one. problem, when
    // given, says which file and why when nothing was written.
    bool WriteConfigFile(std::string& path, std::string* problem = nullptr);

    // Class (group / 10) of main catalogue entry i, and whether effects of
    // that class can be switched on by a configuration.
    int EntryClass(int index) const;
    static bool IsSwitchableClass(int effectClass);
    const TEffCatalogue& Catalogue() const;
    int MainEntryCount() const;

    // Listed wander codes, room ids and surfaces that this catalogue knows.
    // A file may list others (made by another version); they stay in the
    // record and are written back, and only the show passes them over.
    bool KnowsWander(std::int16_t code) const;
    bool KnowsRoom(std::int32_t id) const;
    bool KnowsSurface(std::int32_t number) const;
    std::vector<std::int16_t> UsableWanderCodes() const;
    std::vector<std::int16_t> UsableRoomIds() const;
    std::vector<std::int32_t> UsableSurfaces() const;

    // The picture cursor of the show (the engine's picture index): how 1
    // the next picture of the source, 2 the previous one. name is left as
    // it was when the source has no pictures (or is the desktop).
    void NextPicture(int how, std::string& name);
    // The picture folder's files, collected on first use.
    void CollectFolderFiles();

    TEngine* engine = nullptr;
    // The file last read successfully or written.
    std::string configPath;
    std::array<std::uint8_t, kCfgBlockSize> blockA{};
    std::array<std::uint8_t, kCfgBlockSize> blockB{};
    std::int32_t status = 0;
    std::int32_t galleryCount = 0;
    std::int32_t scriptCount = 0;
    std::uint8_t marker = 'w';
    std::vector<std::string> gallery;
    std::string pictureFolder;
    std::vector<std::string> scripts;
    // Names relative to pictureFolder, sorted; filled by CollectFolderFiles.
    std::vector<std::string> folderFiles;
    std::int32_t folderFileCount = 0;
    std::string audioFolder;

    std::int16_t wanderInterval = 8;
    std::int16_t wanderCount = 0;
    std::array<std::int16_t, kCfgMaxWander> wanderCodes{};
    std::int16_t maskShapeCount = 0;
    std::array<std::int16_t, kCfgMaskShapeMax> maskShapes{};
    std::vector<std::int32_t> surfaces;

    TCfgMapRec mapScratch;
    std::int32_t mapRecordSize = kCfgMapRecordSize;
    // Number of maps in the catalogue + 4; the table never grows past it.
    std::int32_t mapCapacity = 0;
    std::vector<TCfgMapRec> mapRecords;

    std::int16_t roomInterval = 30;
    std::int16_t roomCount = 0;
    std::array<std::int16_t, kCfgMaxRooms> roomIds{};
    std::int16_t colorMethodCount = 0;
    std::array<std::int16_t, kCfgColorMethodMax> colorMethods{};

    std::int16_t enabledCount = 0;
    std::int16_t mapWeightSum = 0;
    std::int16_t kaleidoWeight = 0;
    std::int16_t mirrorWeight = 0;
    std::int16_t mirror3DWeight = 0;
    std::int16_t funnelWeight = 0;
    std::int16_t familyWeightTotal = 0;
    std::int16_t distortionsFlag = 0;
    std::int16_t selectionTotal = 0;
    std::int16_t effectsWeight = 0;
    std::int16_t scriptsWeight = 0;

    // One per main catalogue entry, same index as the catalogue's tables.
    std::array<std::uint8_t, kMainTableSize> enabled{};

  private:
    void ResetMapRecords();
    void EnableClassIfEmpty(int effectClass, bool& changed);
    void ComputeFamilyWeights();
    void ComputeSelectionWeights();
    void ComputeMaskShapes();
    void ComputeColorMethods();
    void ComputeMapWeightSum();
};
