/*
 * Opens, indexes, reads and updates the effect library: a file header, one header per section,
 * then items chained by next-item offsets. Open creates, repairs or merges the file where needed.
 * LoadSection walks a chain on demand and fills the offset, type and name lists that ReadItem and
 * WriteItem index into. State lives in the shared TLibState, whose file handle is replaced by
 * reopening and repair, so it must be fetched again afterwards. Writers take a TLibLock first and
 * reread the headers when another copy has changed the file.
 */
#include "data/TEffLibrary.h"

#include "data/TComboStr.h"
#include "data/TFileCopy.h"
#include "data/TLibItemBody.h"
#include "data/TLibLock.h"
#include "data/TLibMerge.h"
#include "data/TLibRepair.h"
#include "engine/TBinFile.h"
#include "engine/TEngineState.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TQuoStr.h"
#include "engine/TWindowLink.h"
#include "platform/LeBytes.h"
#include "platform/TAsideCopy.h"
#include "platform/TStaleFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    std::error_code error;
    // The error code overload reports a failed lookup as false instead of throwing. A folder of
    // that name does not count as existing.
    return !path.empty() && fs::is_regular_file(fs::u8path(path), error);
}

std::int64_t SectionHeaderOffset(int section) {
    // Section headers lie back to back behind the file header, so section 2 starts two section
    // sizes after it.
    return kLibHeaderSize + std::int64_t(section) * kLibSectionSize;
}

// The largest offset an item head can start at in a file of this size.
bool HeadFits(std::int64_t offset, std::int64_t fileSize) {
    // Offset 0 means no item, so the smallest accepted offset is 1. A head that ends exactly at
    // the end of the file still fits.
    return offset >= 1 && offset + kLibItemHeadSize <= fileSize;
}

} // namespace

TEffLibrary::TEffLibrary(TEngineState& engine, TLibState& library, TWindowLink* link)
    : engine_(engine), library_(library), link_(link) {}

int TEffLibrary::SectionOf(std::int32_t family) {
    for (int i = 0; i < kSections; ++i)
        if (kFamilies[std::size_t(i)] == family) return i;
    return -1;
}

void TEffLibrary::ResetSectionCopies() {
    // An empty copy still carries its family code, in the order of kFamilies.
    for (int i = 0; i < kSections; ++i)
        library_.sections[std::size_t(i)] = TLibSection::Empty(kFamilies[std::size_t(i)]);
}

void TEffLibrary::ClearIndexes() {
    TLibState& lib = library_;
    for (int i = 0; i < kSections; ++i) {
        // Cleared together with the lists; a flag left set would make LoadSection skip the section
        // and its empty lists pass for a finished index.
        lib.loaded[std::size_t(i)] = false;
        lib.itemOffsets[std::size_t(i)].clear();
        lib.itemTypes[std::size_t(i)].clear();
        lib.itemNames[std::size_t(i)].clear();
    }
    lib.comboFlags.clear();
}

std::int32_t TEffLibrary::EffectItemSum() const {
    std::int64_t sum = 0;
    for (int i = 0; i < kEffectSections; ++i)
        sum += std::max(library_.sections[std::size_t(i)].ItemCount(), 0);
    return std::int32_t(std::min<std::int64_t>(sum, INT32_MAX));
}

bool TEffLibrary::OpenReadOnly() {
    TLibState& lib = library_;
    // An open handle is kept as it is, with its mode and position, so callers must seek before
    // they read.
    if (lib.file && lib.file->IsOpen()) return true;
    lib.file = std::make_unique<TBinFile>();
    lib.file->SetFaults(lib.faults);
    if (lib.file->OpenRead(lib.path)) return true;
    lib.file.reset();
    return false;
}

void TEffLibrary::Reopen() {
    // The old handle has to go first, or OpenReadOnly would keep it. If opening fails, the handle
    // stays null and callers have to test for that.
    library_.file.reset();
    OpenReadOnly();
}

std::int64_t TEffLibrary::Remaining(TBinFile& file) const {
    const std::int64_t size = file.Size();
    const std::int64_t here = file.Tell();
    // An unknown size or position gives 0, so the checks that compare a declared length with this
    // refuse it.
    return (size < 0 || here < 0 || here > size) ? 0 : size - here;
}

// ---------------------------------------------------------------------------
// Opening

bool TEffLibrary::CreateLibrary() {
    const TLibState& lib = library_;
    TLibHeader header;
    header.SetVersion(engine_.versionNumber);
    header.SetSectionCount(kSections);
    header.SetByte(TLibHeader::kRandomPick, 1);
    header.SetByte(TLibHeader::kClearFrame, 1);
    header.SetByte(TLibHeader::kShowSwitch, 1);
    TBinFile file;
    file.SetFaults(lib.faults);
    if (lib.lock) file.LockedByCaller(*lib.lock);
    if (!file.CreateReplacing(lib.path)) return false;
    file.WriteBytes(header.Data(), header.kSize);
    // The order of kFamilies is part of the format: ReadSectionHeaders refuses a section whose
    // family is not the one expected at its place.
    for (int i = 0; i < kSections; ++i) {
        const TLibSection section = TLibSection::Empty(kFamilies[std::size_t(i)]);
        file.WriteBytes(section.Data(), section.kSize);
    }
    return file.CommitReplace();
}

// Sections are copied into the shared state one at a time, so after a false result some may be new
// and others old. Callers then reset, repair or give up.
bool TEffLibrary::ReadSectionHeaders() {
    TLibState& lib = library_;
    TBinFile& file = *lib.file;
    if (!file.Seek(lib.afterHeaderOffset)) return false;
    for (int i = 0; i < kSections; ++i) {
        TLibSection section;
        if (!file.ReadBytes(section.Data(), section.kSize)) return false;
        if (section.Family() != kFamilies[std::size_t(i)]) return false;
        // A seek past the end succeeds here, so the first item is asked to
        // lie inside the file: a chain that starts beyond it is damage.
        if (section.ItemCount() > 0 && section.FirstItem() > 0) {
            // The probe moves the file position, and the next section header is read from where
            // this one ended, so the position is put back.
            const std::int64_t behind = file.Tell();
            if (!HeadFits(section.FirstItem(), file.Size()) || !file.Seek(section.FirstItem()) ||
                !file.Seek(behind))
                return false;
        }
        lib.sections[std::size_t(i)] = section;
    }
    return true;
}

void TEffLibrary::Open() {
    TLibState& lib = library_;
    // All state is reset before the path is looked at, so an empty path or an early return leaves
    // empty indexes and sections behind, not those of an earlier library.
    lib.file.reset();
    ClearIndexes();
    for (int i = 0; i < kSections; ++i)
        lib.familyCodes[std::size_t(i)] = kFamilies[std::size_t(i)];
    for (int i = 0; i < kSections; ++i)
        lib.sectionNames[std::size_t(i)] = kSectionNames[std::size_t(i)];
    lib.header.Clear();
    ResetSectionCopies();
    lib.scratchHead.Clear();
    lib.afterHeaderOffset = kLibHeaderSize;
    lib.effectItemTotal = 0;
    lib.headersChanged = false;
    lib.repairOwed = false;
    if (lib.path.empty()) return;

    const std::string installed = engine_.sharedFolder + kInstalledLibraryName;
    RemoveLeftovers();
    if (!Exists(lib.path)) {
        std::error_code error;
        const fs::path folder = fs::u8path(lib.path).parent_path();
        // The result is not looked at here; the folder test on the next line decides whether to go
        // on.
        if (!folder.empty()) fs::create_directories(folder, error);
        if (!folder.empty() && !fs::is_directory(folder, error)) return;
    }

    // Making, checking, repairing and merging happen under one hold, so
    // another copy starting at the same time finds the library before or
    // after them.
    TLibLock hold(lib);
    // The file is looked for again under the hold, because another copy may have created it while
    // this one waited.
    if (!Exists(lib.path) && !hold.Busy()) {
        // The installed library is the preferred start. If copying it leaves no file, an empty
        // library is created instead.
        if (Exists(installed)) TFileCopy::Copy(installed, lib.path, nullptr, lib.lock.get());
        if (!Exists(lib.path) && !CreateLibrary()) return;
    }
    if (!OpenReadOnly()) return;
    const bool headerWhole = lib.file->ReadBytes(lib.header.Data(), lib.header.kSize);
    lib.afterHeaderOffset = kLibHeaderSize;
    const std::int32_t version = lib.header.Version();
    lib.mergeOwed = version < engine_.versionNumber && Exists(installed);
    // Remembered so that WriteHeaders can keep the old version in the file while the merge is
    // owed. Writing the new version early would make a later start believe the merge was done.
    lib.owedVersion = version;
    if (hold.Busy()) {
        TakeAsItReads(headerWhole);
        return;
    }
    if (!headerWhole || lib.header.SectionCount() != kSections) {
        TLibRepair repair(engine_, library_);
        // The second form of repair is tried only when the first one fails.
        if (!repair.Run(false)) repair.Run(true);
    }

    // A chain broken by a write that never ended is mended now rather than
    // when the saver first reaches it.
    if (lib.file && (!ReadSectionHeaders() || !ChainsWhole())) TLibRepair(engine_, library_).Run(true);

    // Runs after the repair so that it starts from chains that have been checked. It gets the
    // version read above, not whatever the header holds after a repair.
    if (lib.mergeOwed) TLibMerge(engine_, library_, link_).Run(version, installed, true);

    // Counted last, because repair and merge can change the item counts.
    lib.effectItemTotal = EffectItemSum();
}

// Another copy holds the library for longer than a start waits (it is
// stopped, or hung, while it merges or repairs): the start goes on with the
// library as it reads now, a damaged one closed, and leaves the repair or
// merge it needs to a later start.
void TEffLibrary::TakeAsItReads(bool headerWhole) {
    TLibState& lib = library_;
    // The section headers are read only when the file header is whole and has the expected count,
    // since their positions depend on that layout.
    if (!headerWhole || lib.header.SectionCount() != kSections || !ReadSectionHeaders()) {
        lib.repairOwed = true;
        lib.file.reset();
        // ReadSectionHeaders may have filled some copies before it failed, so all of them are
        // emptied again.
        ResetSectionCopies();
        return;
    }
    // With sound headers but a broken chain the library stays open, so whatever can be reached
    // remains readable.
    if (!ChainsWhole()) lib.repairOwed = true;
    lib.effectItemTotal = EffectItemSum();
}

void TEffLibrary::RemoveLeftovers() {
    const std::string& path = library_.path;
    TStaleFiles::RemoveFor(path);
    // TLibRepair names its backups by letter, so each of the three can have leftovers of its own.
    for (const char letter : {'x', 'y', 'z'})
        TStaleFiles::RemoveFor(TLibRepair::BackupPath(path, letter));
    TStaleFiles::RemoveFor(engine_.tempFolder + kMergeWorkName);
}

// Walks every chain with the same tests as LoadSection but stores nothing. A chain that ends
// before its declared count is not damage: a count of 5 with three linked items passes.
bool TEffLibrary::ChainsWhole() {
    TLibState& lib = library_;
    TBinFile& file = *lib.file;
    const std::int64_t fileSize = file.Size();
    for (const TLibSection& section : lib.sections) {
        std::int32_t offset = section.FirstItem();
        // Offsets are remembered per section, so a link back to an earlier item of the same chain
        // is caught.
        std::set<std::int32_t> visited;
        for (std::int32_t i = 0; i < section.ItemCount() && offset >= 1; ++i) {
            TLibItemHead head;
            if (!visited.insert(offset).second || !HeadFits(offset, fileSize) || !file.Seek(offset) ||
                !file.ReadBytes(head.Data(), head.kSize) || !head.IsGood())
                return false;
            offset = head.NextItem();
        }
    }
    return true;
}

bool TEffLibrary::ReadHeaders() {
    TLibState& lib = library_;
    // Stored offsets belong to the old contents of the file. Every section has to be loaded again
    // after this call.
    ClearIndexes();
    ResetSectionCopies();
    lib.file.reset();
    if (!OpenReadOnly() || !lib.file->ReadBytes(lib.header.Data(), lib.header.kSize)) return false;
    lib.afterHeaderOffset = kLibHeaderSize;
    return ReadSectionHeaders();
}

// ---------------------------------------------------------------------------
// Indexing

void TEffLibrary::LoadSection(int section) {
    TLibState& lib = library_;
    // Loading is done once per section; a repeated call returns here without touching the file.
    if (!lib.file || section < 0 || section >= kSections || lib.loaded[std::size_t(section)]) return;
    const std::size_t s = std::size_t(section);
    lib.itemOffsets[s].clear();
    lib.itemTypes[s].clear();
    lib.itemNames[s].clear();
    if (section == kComboSection) lib.comboFlags.clear();

    const std::int32_t count = lib.sections[s].ItemCount();
    std::int32_t offset = lib.sections[s].FirstItem();
    if (count < 1 || offset < 1) {
        // An empty section counts as loaded, so it is not examined again on the next access.
        lib.loaded[s] = true;
        return;
    }

    TBinFile& file = *lib.file;
    const std::int64_t fileSize = file.Size();
    std::set<std::int32_t> visited;
    std::int32_t flagged = 0;
    bool damaged = false;
    for (std::int32_t i = 0; i < count && offset >= 1; ++i) {
        // A chain that comes back to an item it passed would never end.
        if (!visited.insert(offset).second || !HeadFits(offset, fileSize)) {
            damaged = true;
            break;
        }
        // The shared scratch head is overwritten for each item, so its contents do not survive a
        // call to this function.
        TLibItemHead& head = lib.scratchHead;
        if (!file.Seek(offset) || !file.ReadBytes(head.Data(), head.kSize) || !head.IsGood()) {
            damaged = true;
            break;
        }
        // The three lists grow together, which is what lets one index name the same item in all of
        // them.
        lib.itemOffsets[s].push_back(offset);
        lib.itemTypes[s].push_back(head.TypeCode());
        lib.itemNames[s].push_back(head.Name());
        if (head.Flag() != 0) ++flagged;
        if (head.Family() == kFamilyCombo) lib.comboFlags.push_back(head.Flag() != 0 ? 1 : 0);
        offset = head.NextItem();
    }
    // The lists may be filled only in part here, and the section is not marked as loaded by this
    // function. Callers that depend on the index test the loaded flag again.
    if (damaged) {
        TLibRepair(engine_, library_).Run(true);
        return;
    }
    lib.loaded[s] = true;
    // The chain is believed over the header: if the header says 4 and three items carry a flag,
    // the count becomes 3 and is marked to be written later.
    if (flagged != lib.sections[s].FlaggedCount()) {
        lib.sections[s].SetFlaggedCount(flagged);
        lib.headersChanged = true;
    }
}

// ---------------------------------------------------------------------------
// Reading an item

std::unique_ptr<TActStr> TEffLibrary::ReadItem(int section, int index, TLibItemHead* head, TBinFile* file,
                                               int offset) {
    TLibState& lib = library_;
    if (section < 0 || section >= kSections) return nullptr;
    if (!file && !lib.file) return nullptr;
    const std::size_t s = std::size_t(section);
    // Indexing may repair the library, which replaces its handle: the
    // handle is taken only afterwards.
    if (!lib.loaded[s]) LoadSection(section);
    TBinFile* source = file ? file : lib.file.get();
    if (!source) return nullptr;

    std::int64_t position = offset;
    // A positive offset is used directly and the index is ignored. Otherwise the index has to lie
    // within the section's list.
    if (offset <= 0) {
        if (index < 0 || std::size_t(index) >= lib.itemOffsets[s].size()) return nullptr;
        position = lib.itemOffsets[s][std::size_t(index)];
    }
    if (!source->Seek(position)) return nullptr;

    TLibItemHead& scratch = lib.scratchHead;
    // Cleared so that a read that brings nothing does not pass off the previous item's head as
    // this one's.
    scratch.Clear();
    std::unique_ptr<TActStr> record;
    if (source->ReadBytes(scratch.Data(), scratch.kSize) && scratch.IsGood()) {
        const std::int32_t family = scratch.Family();
        if (family == kFamilyCombo)
            record = ReadComboBody(*source);
        else
            record = ReadEffectBody(*source, family);
    }
    // The head is handed out even when the body was refused, so a caller can get a head together
    // with a null record.
    if (head) *head = scratch;
    return record;
}

// Each family reads its own parameter block first and builds the record from it. All of them then
// share the tile part, which follows in the file, so every case must leave the position at its
// start.
std::unique_ptr<TActStr> TEffLibrary::ReadEffectBody(TBinFile& file, std::int32_t family) {
    std::unique_ptr<TEffStr> record;
    switch (family) {
    case kFamilyKaleidoscope: {
        TQuoParams block;
        file.ReadBytes(block.Data(), block.kSize);
        auto quo = std::make_unique<TQuoStr>(block, block.TypeCode(), block.SplitMode(), true);
        quo->split = block.Byte(TQuoParams::kSplitFlag);
        quo->blockFlag = block.FitFlag();
        record = std::move(quo);
        break;
    }
    case kFamilyMirror: {
        TMirParams block;
        file.ReadBytes(block.Data(), block.kSize);
        auto mir = std::make_unique<TMirStr>(block, block.KindLetter(), block.TypeCode(), true);
        mir->split = block.SplitFlag();
        mir->blockFlag = block.FitFlag();
        // Only some mirror types have polygons between the parameter block and the tile part. For
        // the others nothing may be read here, or the tile part would be read from the wrong
        // place.
        if (TMirParams::StoresPolygons(block.TypeCode())) {
            std::int16_t count = 0;
            if (!file.ReadInt16(count) || count < 1 || count > TLibItemBody::kMaxPolygons) count = 0;
            for (int p = 0; p < count; ++p) {
                TMirPoly& poly = mir->polygons[std::size_t(p)];
                if (!file.ReadBytes(poly.Data(), poly.kSize)) {
                    // One short polygon voids the whole set, so the record does not claim polygons
                    // that were only partly read.
                    count = 0;
                    break;
                }
                // Values out of range are replaced instead of refusing the item: style 3 becomes
                // 1, and a spare value of 2 becomes 0.
                if (poly.Style() > 2) poly.SetStyle(1);
                if (poly.Spare() > 1) poly.SetSpare(0);
            }
            mir->polygonCount = count;
        }
        record = std::move(mir);
        break;
    }
    case kFamily3DMirror: {
        TM3DParams block;
        file.ReadBytes(block.Data(), block.kSize);
        auto m3d = std::make_unique<TM3DStr>(block, block.TypeCode(), true);
        m3d->split = block.SplitFlag();
        m3d->blockFlag = block.FitFlag();
        record = std::move(m3d);
        break;
    }
    case kFamilyFunnel: {
        TFunParams block;
        file.ReadBytes(block.Data(), block.kSize);
        auto fun = std::make_unique<TFunStr>(block, block.TypeCode(), block.SplitMode(), true);
        fun->split = block.SplitFlag();
        fun->blockFlag = block.FitFlag();
        record = std::move(fun);
        break;
    }
    default:
        return nullptr;
    }
    record->stored = 1;
    // A refused tile part drops the whole record; the owning pointer frees what was built so far.
    if (!ReadTilePart(file, *record)) return nullptr;
    return record;
}

bool TEffLibrary::ReadTilePart(TBinFile& file, TActStr& base) {
    // This cast is valid only because ReadEffectBody passes effect records; a combination record
    // must not come here.
    auto& record = static_cast<TEffStr&>(base);
    TTileParams block;
    file.ReadBytes(block.Data(), block.kSize);
    // Corrected in the block itself, so that the copy kept in the tile record and the field set
    // below agree.
    if (block.Byte(TTileParams::kCentreMode) > TLibItemBody::kMaxCentreMode)
        block.SetByte(TTileParams::kCentreMode, 0);
    record.centred = block.Byte(TTileParams::kCentred);
    record.motionMode = block.Byte(TTileParams::kMotionMode);
    record.centrePoint = block.Byte(TTileParams::kCentrePoint);
    record.quarterTurns = block.Int16(TTileParams::kQuarterTurns);
    record.rotationPivot = block.Byte(TTileParams::kRotationPivot);
    record.centreMode = block.Byte(TTileParams::kCentreMode);
    // The byte is a percentage: 150 gives 1.5, and the largest value, 255, gives 2.55.
    record.zoom = float(block.Byte(TTileParams::kZoomPercent)) / 100.0f;
    record.rotation = block.Int16(TTileParams::kRotation);
    record.laidOut = 1;

    std::int32_t count = 0;
    const bool counted = file.ReadInt32(count);
    auto tile = std::make_unique<TTileStr>();
    tile->block = block;
    // An unreadable, zero or negative count is accepted and gives a tile record without steps.
    if (counted && count > 0) {
        // A count beyond what the file holds is damage: the item is refused
        // rather than a table sized by it.
        if (std::int64_t(count) * kTileStepSize > Remaining(file) || count > TTileStr::kMaxSteps)
            return false;
        if (!tile->SetStepCount(count)) {
            if (link_)
                link_->EndProcess(1);
            else
                std::exit(1);
            // Reached when EndProcess returns; the item is then refused.
            return false;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            TTileStep* step = tile->Step(i);
            if (!file.ReadBytes(step->Data(), step->kSize)) return false;
        }
    }
    // Handed over only once every step has been read, so the record does not get a partly filled
    // table.
    record.tileRecord = std::move(tile);
    return true;
}

std::unique_ptr<TActStr> TEffLibrary::ReadComboBody(TBinFile& file) {
    auto combo = std::make_unique<TComboStr>();
    if (!file.ReadBytes(combo->combo.Data(), combo->combo.kSize)) return nullptr;
    file.ReadBytes(combo->pattern.Data(), combo->pattern.kSize);
    // The declared count is only an upper limit. If five entries are declared and the file ends
    // within the fourth, the first three are kept.
    const int entries = combo->combo.UInt16(TComboStr::kEntryCountOffset);
    for (int i = 0; i < entries; ++i) {
        TComboStr::Entry entry;
        std::string name;
        // The order in the file is entry block, counted name, then elements. The entry must be
        // read first because it tells how many elements follow.
        if (!file.ReadBytes(entry.Data(), entry.kSize) || !file.ReadCountedString(name)) break;
        std::vector<TComboStr::Element> elements;
        const int declared = TComboStr::DeclaredElements(entry);
        if (declared > 0) {
            // Checked before the resize, so that a damaged count cannot ask for more elements than
            // the rest of the file could hold.
            if (std::int64_t(declared) * std::int64_t(TComboStr::Element::kSize) > Remaining(file)) break;
            elements.resize(std::size_t(declared));
            bool whole = true;
            for (TComboStr::Element& element : elements)
                whole = whole && file.ReadBytes(element.Data(), element.kSize);
            if (!whole) break;
        }
        combo->AddEntry(entry, name, std::move(elements));
    }
    // A combination without one complete entry is treated as unreadable.
    if (combo->entries.empty()) return nullptr;
    return combo;
}

// ---------------------------------------------------------------------------
// Writing

bool TEffLibrary::WriteSectionHeader(int section) {
    TBinFile& file = *library_.file;
    const TLibSection& header = library_.sections[std::size_t(section)];
    return file.Seek(SectionHeaderOffset(section)) && file.WriteBytes(header.Data(), header.kSize);
}

// The whole head is read, checked and written back with only the link changed, so a wrong offset
// is refused instead of overwriting bytes that are not an item head.
bool TEffLibrary::SetNextOffset(std::int32_t itemOffset, std::int32_t next) {
    TBinFile& file = *library_.file;
    TLibItemHead head;
    if (!file.Seek(itemOffset) || !file.ReadBytes(head.Data(), head.kSize) || !head.IsGood()) return false;
    head.SetNextItem(next);
    return file.Seek(itemOffset) && file.WriteBytes(head.Data(), head.kSize);
}

bool TEffLibrary::MarkItemDead(std::int32_t offset) {
    // An item left out of its chain keeps its signature; a set guard byte
    // keeps a later rebuild from bringing the stale copy back.
    TBinFile& file = *library_.file;
    const std::uint8_t guard = 1;
    // Only the guard byte is written; the head's signature, link and name stay as they were.
    return file.Seek(std::int64_t(offset) + TLibItemHead::kGuard) && file.WriteBytes(&guard, 1);
}

// Lets an append find out that the last item cannot take a link before the new item is written.
bool TEffLibrary::CanLinkAfter(std::int32_t itemOffset) {
    TBinFile& file = *library_.file;
    TLibItemHead head;
    return file.Seek(itemOffset) && file.ReadBytes(head.Data(), head.kSize) && head.IsGood();
}

bool TEffLibrary::AppendItem(int section, std::int32_t newOffset, int flagChange) {
    TLibState& lib = library_;
    const std::size_t s = std::size_t(section);
    TLibSection& header = lib.sections[s];
    // The count starts again from the items actually indexed. If the header says 7 but the chain
    // gave 5, the new item follows the fifth and the count becomes 6.
    header.SetItemCount(std::int32_t(lib.itemOffsets[s].size()));
    if (!lib.itemOffsets[s].empty()) {
        if (!SetNextOffset(lib.itemOffsets[s].back(), newOffset)) return false;
    } else {
        // The first item of an empty section has no predecessor, so the section header itself
        // links to it.
        header.SetFirstItem(newOffset);
    }
    lib.itemOffsets[s].push_back(newOffset);
    header.SetFlaggedCount(header.FlaggedCount() + flagChange);
    header.SetItemCount(header.ItemCount() + 1);
    if (section < kEffectSections) ++lib.effectItemTotal;
    return WriteSectionHeader(section);
}

// Swaps one link of the chain: the section header's for index 0, the previous item's otherwise.
// The new head must already carry the old item's next offset, or everything behind it would be cut
// off. The old bytes stay in the file, unused.
bool TEffLibrary::RelinkItem(int section, int index, std::int32_t newOffset, int flagChange) {
    TLibState& lib = library_;
    const std::size_t s = std::size_t(section);
    const std::int32_t oldOffset = lib.itemOffsets[s][std::size_t(index)];
    TLibSection& header = lib.sections[s];
    if (index == 0) {
        header.SetFirstItem(newOffset);
    } else if (!SetNextOffset(lib.itemOffsets[s][std::size_t(index - 1)], newOffset)) {
        return false;
    }
    header.SetFlaggedCount(header.FlaggedCount() + flagChange);
    lib.itemOffsets[s][std::size_t(index)] = newOffset;
    if (!WriteSectionHeader(section)) return false;
    // Marked only after the chain leads to the new item. The result is not used, because the chain
    // is already complete without it.
    MarkItemDead(oldOffset);
    return true;
}

bool TEffLibrary::WriteAtEnd(const TLibItemHead& head, const std::vector<std::uint8_t>& body,
                             std::int32_t& offset) {
    TBinFile& file = *library_.file;
    const std::int64_t end = file.SeekEnd();
    // The file must hold at least all its headers, and links are 32-bit, so an item that would
    // start beyond INT32_MAX could not be linked.
    if (end < kItemsStart || end > INT32_MAX) return false;
    offset = std::int32_t(end);
    return file.WriteBytes(head.Data(), head.kSize) && file.WriteBytes(body.data(), body.size());
}

// Saves a record as a new item or in place of an existing one. Everything that can be refused is
// checked before the file is opened for writing. The head is taken by value because its link is
// filled in here.
bool TEffLibrary::WriteItem(int section, int index, bool append, TLibItemHead head, const TActStr* record) {
    TLibState& lib = library_;
    if (!lib.file || section < 0 || section >= kSections || !record) return false;
    const std::size_t s = std::size_t(section);
    // An item write of another copy cut short is put back (where no copy
    // writes the file now) before the hold finds whether the library changed.
    TAsideCopy::Restore(lib.path);
    TLibLock hold(lib);
    // Another copy holds the library for longer than a save waits (it is
    // stopped or hung): the save is refused as one that cannot open the
    // library is.
    if (hold.Busy()) {
        if (link_) link_->ShowMessage(kSaveFailedText);
        return false;
    }
    // CatchUp may move the index to where the item now sits in the changed file.
    if (hold.Changed() && !CatchUp(section, index, append)) return false;
    if (!lib.loaded[s]) LoadSection(section);
    if (!lib.file || !lib.loaded[s]) return false;
    const std::int32_t family = kFamilies[s];
    // Head, record and section have to agree, because ReadItem later picks the body's layout from
    // the head's family.
    if (head.Family() != family || record->family != family || head.TypeCode() != record->type) return false;
    if (family != kFamilyKaleidoscope && family != kFamilyMirror && family != kFamily3DMirror &&
        family != kFamilyFunnel && family != kFamilyCombo)
        return false;

    TLibItemBody body;
    // The body is built in memory first, so a record that cannot be stored leaves the file
    // untouched.
    if (!body.Build(*record)) return false;
    int flagChange = head.Flag() != 0 ? 1 : 0;
    bool fitsInPlace = false;
    std::int32_t oldOffset = 0;
    if (!append) {
        if (index < 0 || std::size_t(index) >= lib.itemOffsets[s].size()) return false;
        oldOffset = lib.itemOffsets[s][std::size_t(index)];
        TBinFile& file = *lib.file;
        TLibItemHead old;
        if (!file.Seek(oldOffset) || !file.ReadBytes(old.Data(), old.kSize) || !old.IsGood() ||
            old.TypeCode() != head.TypeCode())
            return false;
        // The change is new minus old: setting a flag gives 1, removing one gives -1, and keeping
        // it gives 0.
        if (old.Flag() != 0) --flagChange;
        // The new body may overwrite the old one only when it is no larger;
        // otherwise it would run into whatever follows the old item.
        TLibItemBody oldBody;
        // The old size is known only by reading the old body. If that fails, the item is treated
        // as not fitting and moves to the end.
        fitsInPlace = oldBody.Read(file, old.Family()) && oldBody.bytes.size() >= body.bytes.size();
        // Keeps the items behind this one attached, whether it stays in place or moves.
        head.SetNextItem(old.NextItem());
    } else {
        head.SetNextItem(0);
    }

    // The same file object is opened again for updating, so its reading handle is closed first.
    lib.file->Close();
    // An item written over one of the same size or larger (or its head and
    // links) cut short would leave an item neither old nor new: the writes
    // gather until the item is whole, and only the old bytes of what they
    // change are kept aside while they go in.
    if (!lib.file->OpenUpdateKeepingOld(lib.path, lib.lock.get())) {
        if (link_) link_->ShowMessage(kSaveFailedText);
        Reopen();
        return false;
    }

    bool ok = true;
    std::int32_t itemOffset = oldOffset;
    // A new or moved item goes to the end of the file before anything links
    // to it: a write cut short leaves at most an unlinked tail, never a
    // chain that leads past the end of the file.
    head.SetInt16(TLibItemHead::kCleared, 0);
    if (append) {
        // The steps depend on this order: check the last item, write the new one, then link to it.
        // The first failure stops the rest.
        ok = (lib.itemOffsets[s].empty() || CanLinkAfter(lib.itemOffsets[s].back())) &&
             WriteAtEnd(head, body.bytes, itemOffset) && AppendItem(section, itemOffset, flagChange);
        if (ok) {
            lib.itemTypes[s].push_back(head.TypeCode());
            lib.itemNames[s].push_back(head.Name());
            if (section == kComboSection) lib.comboFlags.push_back(head.Flag() != 0 ? 1 : 0);
        }
    } else if (fitsInPlace) {
        // The item keeps its offset, so no link changes; the section header is touched only when
        // the flagged count does.
        if (flagChange != 0) {
            lib.sections[s].SetFlaggedCount(lib.sections[s].FlaggedCount() + flagChange);
            lib.headersChanged = true;
        }
        ok = lib.file->Seek(oldOffset);
        // When the new body is shorter, the tail of the old one stays behind it unused, since
        // links and not sizes lead to the next item.
        ok = ok && lib.file->WriteBytes(head.Data(), head.kSize) &&
             lib.file->WriteBytes(body.bytes.data(), body.bytes.size());
    } else {
        ok = WriteAtEnd(head, body.bytes, itemOffset) && RelinkItem(section, index, itemOffset, flagChange);
    }

    if (ok && !append) {
        // The type list needs no update, because a replacement with a different type code was
        // refused above.
        lib.itemNames[s][std::size_t(index)] = head.Name();
        if (section == kComboSection && std::size_t(index) < lib.comboFlags.size())
            lib.comboFlags[std::size_t(index)] = head.Flag() != 0 ? 1 : 0;
    }
    // Passing false keeps the update handle in use, so headers left marked by earlier changes go
    // into the same gathered write.
    if (lib.headersChanged) WriteHeaders(false);
    // Close stands first so that it runs even after a failed write. Its own result counts too,
    // because the gathered writes go in only then.
    ok = lib.file->Close() && ok;
    Reopen();
    // A write cut short may have left the copies in memory ahead of the
    // file: they are read again from it.
    if (!ok) ReadHeaders();
    return ok;
}

bool TEffLibrary::CatchUp(int section, int& index, bool append) {
    TLibState& lib = library_;
    const std::size_t s = std::size_t(section);
    // The item to replace is found again by its type code and name.
    const bool known =
        !append && lib.loaded[s] && index >= 0 && std::size_t(index) < lib.itemOffsets[s].size();
    const std::int16_t type = known ? lib.itemTypes[s][std::size_t(index)] : 0;
    const std::string name = known ? lib.itemNames[s][std::size_t(index)] : std::string();
    if (!ReadHeadersKeepingOwn()) return false;
    LoadSection(section);
    if (!lib.loaded[s]) return false;
    if (!known) return true;
    for (std::size_t i = 0; i < lib.itemOffsets[s].size(); ++i) {
        // The first item with the same type and name is taken. Without a match the result is false
        // and WriteItem refuses the save.
        if (lib.itemTypes[s][i] == type && lib.itemNames[s][i] == name) {
            index = std::int32_t(i);
            return true;
        }
    }
    return false;
}

bool TEffLibrary::ReadHeadersKeepingOwn() {
    TLibState& lib = library_;
    // Copied before ReadHeaders overwrites both from the file.
    const TLibHeader own = lib.header;
    const std::array<TLibSection, kSections> ownSections = lib.sections;
    if (!ReadHeaders()) return false;
    // Another copy finished the merge this one still owed.
    if (lib.header.Version() >= engine_.versionNumber) lib.mergeOwed = false;
    if (!lib.headersChanged) return true;
    // What this copy changed and has not written yet (the saver's switches
    // and last played items) goes onto the headers as the file has them.
    for (const std::size_t b : {TLibHeader::kRandomPick, TLibHeader::kClearFrame, TLibHeader::kShowSwitch})
        lib.header.SetByte(b, own.Byte(b));
    // Only the stored index is carried over. Counts and first-item offsets must come from the
    // file, since the other copy may have added or moved items.
    for (int i = 0; i < kSections; ++i)
        lib.sections[std::size_t(i)].SetStoredIndex(ownSections[std::size_t(i)].StoredIndex());
    return true;
}

void TEffLibrary::WriteHeaders(bool reopen) {
    TLibState& lib = library_;
    TLibLock hold(lib);
    // Headers another copy keeps from the file stay marked for a later write.
    if (hold.Busy() || (hold.Changed() && !ReadHeadersKeepingOwn())) return;
    // A handle opened for reading cannot take the headers, so a caller that holds one passes true
    // to get a new handle for updating.
    if (reopen || !lib.file || !lib.file->IsOpen()) {
        lib.file = std::make_unique<TBinFile>();
        lib.file->SetFaults(lib.faults);
        if (!lib.file->OpenUpdate(lib.path)) {
            lib.file.reset();
            return;
        }
    }
    TBinFile& file = *lib.file;
    // While a merge is owed the old version is written back, so a later start still sees that the
    // merge is needed.
    lib.header.SetVersion(lib.mergeOwed ? lib.owedVersion : engine_.versionNumber);
    bool ok = file.Seek(0) && file.WriteBytes(lib.header.Data(), lib.header.kSize);
    for (int i = 0; i < kSections && ok; ++i)
        ok = WriteSectionHeader(i);
    // Headers that did not reach the file stay marked for the next attempt.
    if (ok) lib.headersChanged = false;
}

void TEffLibrary::Close() {
    TLibState& lib = library_;
    if (!lib.file) return;
    // The handle held here is normally the read-only one left by Open or Reopen, hence the request
    // for a new one. This must come before the handle is dropped, because without a handle Close
    // does nothing.
    if (lib.headersChanged) WriteHeaders(true);
    lib.file.reset();
}
