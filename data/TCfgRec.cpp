/*
 * Holds one show configuration in memory and derives from it the tables the show draws from. The
 * constructor sizes the map table and applies plain defaults; SetNewDefaults goes further and
 * enables what the catalogue offers. BuildFamilyLists turns raw state (enabled flags, option
 * bytes, scripts, map records) into counts and weights, so it has to run again after any of those
 * change. Codes unknown to the catalogue stay in the record, and the Usable functions filter them
 * out on request. Picture stepping shares its index with the engine, while a record without an
 * engine works against an empty catalogue.
 */
#include "data/TCfgRec.h"

#include "data/TCfgFile.h"
#include "engine/TEngine.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Defaults of block A and block B; bytes not listed are 0.
std::array<std::uint8_t, kCfgBlockSize> DefaultBlockA() {
    std::array<std::uint8_t, kCfgBlockSize> a{};
    a[kAAlwaysOne] = 1;
    a[kARoomSelection] = 's';
    a[kARoaming] = 1;
    a[kAFreezes] = 1;
    a[kARandomEffects] = 1;
    a[kAEffectsWeight] = 4;
    a[kAScriptsWeight] = 1;
    a[kAScriptSelection] = 2;
    a[kARandomViews] = 1;
    a[kARandomRotations] = 1;
    a[kAKaleidoscopesOn] = 1;
    a[kAMirrorsOn] = 1;
    a[18] = 1;
    a[19] = 1;
    // Two-byte fields go in low byte first: 16 becomes byte 20 = 16 and byte 21 = 0, and the next
    // field starts at byte 22.
    LePut16(a.data(), kARenderSeconds, 16);
    LePut16(a.data(), kARendersPerGroup, 6);
    a[kAByte24] = 1;
    a[kAImageSource] = 'G';
    a[kAImageSequence] = 'S';
    a[kASurfacePercent] = 8;
    LePut32(a.data(), kAImageMinutes, 2);
    a[kACentering] = 2;
    a[kABackgroundRevert] = 1;
    a[36] = 1;
    a[kAFunnelsOn] = 1;
    a[40] = 1;
    a[41] = 1;
    a[kAKaleidoWeight] = 1;
    a[kAMirrorWeight] = 1;
    a[kAFunnelWeight] = 1;
    a[kASubfolders] = 'Y';
    a[kAMirror3DOn] = 1;
    a[kAMirror3DWeight] = 1;
    a[kARandomMotion] = 1;
    a[kAPlayAudio] = 1;
    a[kAAudioLoop] = 1;
    a[kAShowPlayer] = 1;
    a[kAAudioSource] = 'P';
    a[kAAudioSubfolders] = 1;
    a[kAWandering] = 1;
    a[kAShiftRandom] = 1;
    a[kAAudioRandom] = 1;
    return a;
}

std::array<std::uint8_t, kCfgBlockSize> DefaultBlockB() {
    std::array<std::uint8_t, kCfgBlockSize> b{};
    LePut16(b.data(), kBMaskPercent, 11);
    LePut16(b.data(), kBMaskBackground, 2);
    for (int i = 0; i < 4; ++i)
        b[kBMaskShapes + i] = 1; // the stencil (fifth) stays off
    b[kBMaskRandomBack] = 1;
    b[kBMaskRandomStencil] = 1;
    b[kBRandomColorMethod] = 1;
    b[kBSwitchColors] = 1;
    b[kBForwardReverse] = 1;
    LePut16(b.data(), kBColorPercent, 11);
    for (int i = 1; i < 5; ++i)
        b[kBColorMethods + i] = 1; // garish stays off
    LePut16(b.data(), kBRoomsPercent, 22);
    for (int i = 0; i < 4; ++i)
        b[kBDistortions + i] = 1;
    LePut16(b.data(), kBLibraryPercent, 33);
    LePut16(b.data(), kBInt16At32, 11);
    LePut16(b.data(), kBMappingPercent, 22);
    return b;
}

// A weight byte outside 1..8 counts as 1.
std::int16_t Weight(std::uint8_t value) {
    // A stored 0 also becomes 1, so this function cannot switch anything off. Callers that want
    // something left out set the weight to 0 themselves.
    return (value >= 1 && value <= 8) ? value : 1;
}

const TEffCatalogue& EmptyCatalogue() {
    // A function static lives until the program ends, so the reference Catalogue returns stays
    // valid.
    static const TEffCatalogue empty;
    return empty;
}

} // namespace

void TCfgMapRec::ToBytes(std::uint8_t (&bytes)[kCfgMapRecordSize]) const {
    // Code takes bytes 0 to 3, frequency 4 and 5, enabled 6 and the spare bytes 7 to 15, which
    // fills the 16 exactly. FromBytes must use the same positions.
    LePut32(bytes, 0, code);
    LePut16(bytes, 4, frequency);
    bytes[6] = enabled;
    std::memcpy(bytes + 7, spare.data(), spare.size());
}

void TCfgMapRec::FromBytes(const std::uint8_t (&bytes)[kCfgMapRecordSize]) {
    code = LeGet32(bytes, 0);
    frequency = LeGet16(bytes, 4);
    enabled = bytes[6];
    std::memcpy(spare.data(), bytes + 7, spare.size());
}

TCfgRec::TCfgRec(TEngine* engineIn) : engine(engineIn) {
    mapRecordSize = kCfgMapRecordSize;
    // Has to be set before ResetDefaults, because ResetMapRecords stops at it. Ten catalogue maps
    // give a capacity of 14.
    mapCapacity = std::int32_t(Catalogue().mapCodes.size()) + 4;
    // The map table is the record's one working table; without it the
    // record is unusable, so a failed allocation ends the process.
    try {
        mapRecords.reserve(std::size_t(mapCapacity));
    } catch (const std::bad_alloc&) {
        // Ends the process at once, without running destructors or exit handlers.
        std::_Exit(1);
    }
    ResetDefaults();
}

TCfgRec::~TCfgRec() = default;

const TEffCatalogue& TCfgRec::Catalogue() const {
    return engine ? engine->catalogue : EmptyCatalogue();
}

int TCfgRec::MainEntryCount() const {
    // The clamp keeps loops over the main entries inside the fixed tables, including this record's
    // enabled array, whatever count the catalogue gives.
    return std::clamp(int(Catalogue().mainCount), 0, kMainTableSize);
}

bool TCfgRec::KnowsWander(std::int16_t code) const {
    const TEffCatalogue& cat = Catalogue();
    const int count = std::clamp(int(cat.wanderCount), 0, kWanderTableSize);
    // Only the used part of the table is searched, so leftover values behind it cannot match.
    return std::find(cat.wanderCodes, cat.wanderCodes + count, code) != cat.wanderCodes + count;
}

bool TCfgRec::KnowsRoom(std::int32_t id) const {
    const int rooms = std::min(int(Catalogue().roomNames.size()), kCfgMaxRooms);
    // Ids run without gaps from the base: with three room names, 9000 to 9002 are known and 9003
    // is not.
    return id >= kCfgRoomBase && id < kCfgRoomBase + rooms;
}

bool TCfgRec::KnowsSurface(std::int32_t number) const {
    // A surface number is an index into surfaceNames. The sign is tested before the cast to an
    // unsigned type.
    return number >= 0 && std::size_t(number) < Catalogue().surfaceNames.size();
}

std::vector<std::int16_t> TCfgRec::UsableWanderCodes() const {
    std::vector<std::int16_t> codes;
    // The clamp keeps the index inside the array whatever wanderCount holds. Order and duplicates
    // are kept as listed.
    for (int i = 0; i < std::clamp(int(wanderCount), 0, kCfgMaxWander); ++i)
        if (KnowsWander(wanderCodes[std::size_t(i)])) codes.push_back(wanderCodes[std::size_t(i)]);
    return codes;
}

std::vector<std::int16_t> TCfgRec::UsableRoomIds() const {
    std::vector<std::int16_t> ids;
    for (int i = 0; i < std::clamp(int(roomCount), 0, kCfgMaxRooms); ++i)
        if (KnowsRoom(roomIds[std::size_t(i)])) ids.push_back(roomIds[std::size_t(i)]);
    return ids;
}

std::vector<std::int32_t> TCfgRec::UsableSurfaces() const {
    std::vector<std::int32_t> numbers;
    for (std::int32_t number : surfaces)
        if (KnowsSurface(number)) numbers.push_back(number);
    return numbers;
}

int TCfgRec::EntryClass(int index) const {
    // Integer division drops the last digit, so group 23 is class 2. The index is not checked
    // here; callers keep it below MainEntryCount.
    return Catalogue().mainGroups[index] / 10;
}

bool TCfgRec::IsSwitchableClass(int effectClass) {
    switch (effectClass) {
    case kClassKaleidoscope:
    case kClassMirrorRect:
    case kClassMirrorDiam:
    case kClassMirrorRtTri:
    case kClassMirrorEqTri:
    case kClass3DMirror:
    case kClassFunHouse:
    case kClassFunnel:
        return true;
    default:
        return false;
    }
}

// Derived counts and weights are only zeroed here and mean nothing until BuildFamilyLists has run.
// The family code lists, configPath and the collected folder files are not touched.
void TCfgRec::ResetDefaults() {
    blockA = DefaultBlockA();
    blockB = DefaultBlockB();
    gallery.clear();
    scripts.clear();
    surfaces.clear();
    marker = 'w';
    status = 0;
    galleryCount = 0;
    scriptCount = 0;
    pictureFolder.clear();
    audioFolder.clear();

    wanderCount = 0;
    roomCount = 0;
    wanderCodes.fill(0);
    roomIds.fill(0);
    enabledCount = 0;
    selectionTotal = 0;
    effectsWeight = 0;
    scriptsWeight = 0;
    maskShapeCount = 0;
    maskShapes.fill(0);
    colorMethodCount = 0;
    colorMethods.fill(0);
    mapWeightSum = 0;
    kaleidoWeight = mirrorWeight = mirror3DWeight = funnelWeight = familyWeightTotal = 0;
    distortionsFlag = 0;
    enabled.fill(0);
    wanderInterval = 8;
    roomInterval = 30;

    ResetMapRecords();
}

// Gives each catalogue map a record with the struct's defaults: enabled, frequency 1. Staying
// within the capacity reserved by the constructor also means that filling the table does not
// reallocate it.
void TCfgRec::ResetMapRecords() {
    mapScratch = TCfgMapRec{};
    mapRecords.clear();
    for (std::int16_t code : Catalogue().mapCodes) {
        if (std::int32_t(mapRecords.size()) >= mapCapacity) break;
        TCfgMapRec record;
        record.code = code;
        mapRecords.push_back(record);
    }
}

void TCfgRec::SetNewDefaults() {
    // The steps below append to surfaces and count enabledCount upwards, so both must start empty.
    ResetDefaults();
    const TEffCatalogue& cat = Catalogue();
    for (int i = 0; i < MainEntryCount(); ++i) {
        if (!IsSwitchableClass(EntryClass(i))) continue;
        enabled[i] = 1;
        ++enabledCount;
    }
    const int wanders = std::clamp(int(cat.wanderCount), 0, kCfgMaxWander);
    for (int i = 0; i < wanders; ++i)
        wanderCodes[i] = cat.wanderCodes[i];
    wanderCount = std::int16_t(wanders);
    const int rooms = std::min(int(cat.roomNames.size()), kCfgMaxRooms);
    for (int n = 0; n < rooms; ++n)
        roomIds[n] = std::int16_t(kCfgRoomBase + n);
    roomCount = std::int16_t(rooms);
    for (std::size_t n = 0; n < cat.surfaceNames.size(); ++n)
        surfaces.push_back(std::int32_t(n));
    // Comes last because the lists and weights are worked out from the flags set above.
    BuildFamilyLists(engine ? engine->versionNumber : kCurrentVersion, false);
}

// One enabled entry is enough to leave the class as the user chose it. The changed flag is only
// ever raised here, so a true value from an earlier step survives.
void TCfgRec::EnableClassIfEmpty(int effectClass, bool& changed) {
    const int count = MainEntryCount();
    for (int i = 0; i < count; ++i) {
        if (EntryClass(i) == effectClass && enabled[i]) return;
    }
    for (int i = 0; i < count; ++i) {
        if (EntryClass(i) == effectClass) enabled[i] = 1;
    }
    changed = true;
}

bool TCfgRec::BuildFamilyLists(int version, bool changed) {
    // The loop below appends, so without this a second call would list every code twice.
    ClearFamilyLists();
    enabledCount = 0;
    mapWeightSum = 0;

    // Files older than 56 predate these two pattern classes being offered;
    // a file that has none of one class would never show them.
    if (version < 56) {
        // Done before the loop so that entries switched on here are counted and listed as well.
        EnableClassIfEmpty(kClassMirrorRtTri, changed);
        EnableClassIfEmpty(kClassMirrorEqTri, changed);
    }

    const TEffCatalogue& cat = Catalogue();
    for (int i = 0; i < MainEntryCount(); ++i) {
        if (!enabled[i]) continue;
        ++enabledCount;
        AppendToFamilyList(EntryClass(i), cat.mainCodes[i]);
    }
    // Needs the finished family lists, because an empty list forces its weight to 0.
    ComputeFamilyWeights();
    ComputeSelectionWeights();
    ComputeMaskShapes();
    ComputeColorMethods();
    distortionsFlag = 0;
    for (int i = 0; i < 4; ++i) {
        if (blockB[kBDistortions + i] != 0) distortionsFlag = 1;
    }
    ComputeMapWeightSum();
    return changed;
}

// A family without enabled patterns gets weight 0 whatever its byte says. With kaleidoscope byte
// 3, funnel byte 0 and the other two lists empty, the weights are 3 and 1 and the total is 4.
void TCfgRec::ComputeFamilyWeights() {
    kaleidoWeight = quoCodes.empty() ? 0 : Weight(blockA[kAKaleidoWeight]);
    mirrorWeight = mirCodes.empty() ? 0 : Weight(blockA[kAMirrorWeight]);
    funnelWeight = funCodes.empty() ? 0 : Weight(blockA[kAFunnelWeight]);
    mirror3DWeight = m3dCodes.empty() ? 0 : Weight(blockA[kAMirror3DWeight]);
    familyWeightTotal = std::int16_t(kaleidoWeight + mirrorWeight + funnelWeight + mirror3DWeight);
}

void TCfgRec::ComputeSelectionWeights() {
    // Scripts count only when they are switched on and at least one is listed.
    const bool scriptsPlayable = blockA[kAScriptsOn] != 0 && !scripts.empty();
    // Effects drop out only when random effects are off and scripts can take over, so the show is
    // not left without a choice. With bytes 4 and 1, random effects on and a playable script, the
    // weights are 4 and 1 of a total of 5.
    effectsWeight = (blockA[kARandomEffects] == 0 && scriptsPlayable) ? 0 : Weight(blockA[kAEffectsWeight]);
    scriptsWeight = scriptsPlayable ? Weight(blockA[kAScriptsWeight]) : 0;
    selectionTotal = std::int16_t(effectsWeight + scriptsWeight);
    if (selectionTotal == 0) {
        selectionTotal = 1;
        effectsWeight = 1;
    }
}

void TCfgRec::ComputeMaskShapes() {
    // Position is the option byte and value is the shape code. The default bytes 1, 1, 1, 1, 0
    // give the codes 0, 1, 2, 3, and the fifth byte stands for code 100.
    static constexpr std::int16_t kShapeCodes[kCfgMaskShapeMax] = {0, 1, 2, 3, 100};
    maskShapeCount = 0;
    for (int i = 0; i < kCfgMaskShapeMax; ++i) {
        if (blockB[kBMaskShapes + i] != 0) maskShapes[maskShapeCount++] = kShapeCodes[i];
    }
    // With every shape switched off, shape 0 is used so that the list has an entry to pick.
    if (maskShapeCount == 0) {
        maskShapes[0] = 0;
        maskShapeCount = 1;
    }
}

void TCfgRec::ComputeColorMethods() {
    colorMethodCount = 0;
    for (int i = 0; i < kCfgColorMethodMax; ++i) {
        // The method number is the byte's own position, so the defaults give 1, 2, 3, 4. Cells
        // past the count may hold old values.
        if (blockB[kBColorMethods + i] != 0) colorMethods[colorMethodCount++] = std::int16_t(i);
    }
    // Method 1, not 0, stands in when every method is off.
    if (colorMethodCount == 0) {
        colorMethods[0] = 1;
        colorMethodCount = 1;
    }
}

void TCfgRec::ComputeMapWeightSum() {
    // Frequencies come from the file; summed wide and held to the field's
    // range so a damaged file cannot wrap the sum negative.
    std::int64_t sum = 0;
    for (const TCfgMapRec& record : mapRecords) {
        // Disabled records add nothing. Enabled frequencies of 30000 and 10000 sum to 40000, which
        // is stored as 32767, and a negative sum is stored as 0.
        if (record.enabled) sum += record.frequency;
    }
    mapWeightSum = std::int16_t(std::clamp<std::int64_t>(sum, 0, 32767));
}

bool TCfgRec::ReadConfigFile(const std::string& path) {
    return TCfgFile::Read(*this, path);
}

bool TCfgRec::WriteConfigFile(std::string& path, std::string* problem) {
    return TCfgFile::Write(*this, path, problem);
}

void TCfgRec::CollectFolderFiles() {
    if (!engine) return;
    engine->CollectImageFiles(&folderFiles, folderFileCount, pictureFolder, blockA[kASubfolders]);
    folderFileCount = std::int32_t(folderFiles.size());
}

// The index marks the picture last given out, and the sequential step adds one to it. Going back
// therefore subtracts two first: with five pictures and index 3, 3 becomes 1 and then 2. From
// index 0 it becomes -2, wraps to 3 and steps to 4, the last picture.
void TCfgRec::NextPicture(int how, std::string& name) {
    if (!engine) return;
    const char source = char(blockA[kAImageSource]);
    // An empty list counts as not collected yet, so a folder without pictures is searched again on
    // each call.
    if (source == 'F' && folderFiles.empty()) CollectFolderFiles();
    const std::int32_t count =
        source == 'F' ? std::int32_t(folderFiles.size()) : std::int32_t(gallery.size());
    std::int32_t& index = engine->pictureIndex;
    // An index this large is replaced before use by a random one from the list, or by 0 when there
    // are no pictures.
    if (index > 99999998) index = count > 0 ? std::int32_t(Random(std::uint32_t(count))) : 0;
    if (how == 2) index -= 2;
    const bool listed = (source == 'G' || source == 'F') && count > 0;
    if (!listed) return;
    if (blockA[kAImageSequence] == 'R') {
        // Random order overwrites the index, so going back also gives a random picture.
        index = std::int32_t(Random(std::uint32_t(count)));
    } else {
        // Stepping back from the first picture lands on the last one.
        while (index < 0)
            index += count;
        // An index left beyond a list that has become shorter also restarts at 0: index 9 with
        // five pictures gives 0.
        index = index >= count - 1 ? 0 : index + 1;
    }
    if (source == 'G') {
        name = gallery[std::size_t(index)];
        return;
    }
    name = pictureFolder;
    // An empty folder gets no slash, since that would turn the relative name into a path from the
    // root.
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    name += folderFiles[std::size_t(index)];
}
