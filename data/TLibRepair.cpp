/*
 * Repairs an effect library by listing the offsets of its usable items, then writing a new file
 * from those items alone. Run leads the steps under the library lock: the offsets come from the
 * section chains or, failing that, from a search of the whole file, and the library is backed up
 * before it is rewritten. The offsets are those of the old file, so Rewrite reads the items from
 * the newest backup, which holds the same bytes. The headers pass between the steps through the
 * shared TLibState, and the in-memory copies take the rewritten values only after the new file is
 * committed.
 */
#include "data/TLibRepair.h"

#include "data/TEffLibrary.h"
#include "data/TFileCopy.h"
#include "data/TLibItemBody.h"
#include "data/TLibLock.h"
#include "engine/TBinFile.h"
#include "engine/TEngineState.h"
#include "engine/TTileParams.h"
#include "platform/TFileFaults.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The overload with an error code does not throw: a path that cannot be examined counts as absent,
// and so does a folder.
bool Exists(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::u8path(path), error);
}

// Bytes read at a time by ScanFile. A signature may straddle two blocks, so the scan does not
// depend on this size.
constexpr std::size_t kScanBlock = 1024;

} // namespace

// Per section, item offsets in the file before the repair: in chain order from CheckChains, in
// ascending order from ScanFile.
struct TLibRepair::Lists {
    std::array<std::vector<std::int32_t>, TEffLibrary::kSections> offsets;
};

TLibRepair::TLibRepair(TEngineState& engine, TLibState& library) : engine_(engine), library_(library) {}

// ---------------------------------------------------------------------------
// Backups

std::string TLibRepair::BackupPath(const std::string& libraryPath, char letter) {
    const std::size_t folderEnd = libraryPath.find_last_of("/\\");
    const std::size_t dot = libraryPath.rfind('.');
    // A dot inside a folder name is no extension: in "C:/my.fx/lib" the dot at 5 lies before the
    // slash at 8, so the letter is added to the whole path, giving "C:/my.fx/libx.qlb".
    const bool hasExtension = dot != std::string::npos && (folderEnd == std::string::npos || dot > folderEnd);
    return (hasExtension ? libraryPath.substr(0, dot) : libraryPath) + letter + ".qlb";
}

bool TLibRepair::RotateBackups(const std::string& libraryPath, TFileFaults* faults) {
    const std::string x = BackupPath(libraryPath, 'x');
    const std::string y = BackupPath(libraryPath, 'y');
    const std::string z = BackupPath(libraryPath, 'z');
    // A newest backup that already holds the library is the one a merge or
    // repair cut short made; rotating again would push the user's older
    // backups out for copies of the same file.
    if (Exists(x) && TFileCopy::SameBytes(libraryPath, x)) return true;
    // Without a fault layer each change goes ahead. The layer is asked only after Exists, so a
    // backup that is not there does not count as a change.
    const auto allowed = [faults] { return !faults || faults->AllowChange(); };
    std::error_code error;
    // The oldest goes first, so that each name is free before the next file takes it; in the other
    // order x would land on a y not yet moved.
    if (Exists(z) && allowed()) fs::remove(fs::u8path(z), error);
    if (Exists(y) && allowed()) fs::rename(fs::u8path(y), fs::u8path(z), error);
    if (Exists(x) && allowed()) fs::rename(fs::u8path(x), fs::u8path(y), error);
    return TFileCopy::Backup(libraryPath, x, faults) && Exists(x);
}

// ---------------------------------------------------------------------------
// Finding the items

bool TLibRepair::CheckChains(Lists& lists) {
    TLibState& lib = library_;
    TBinFile& file = *lib.file;
    // The header is read straight into the shared state because Rewrite builds the new header from
    // it.
    if (!file.Seek(0) || !file.ReadBytes(lib.header.Data(), lib.header.kSize)) return false;
    lib.afterHeaderOffset = kLibHeaderSize;
    const std::int32_t sections = std::min(lib.header.SectionCount(), std::int32_t(TEffLibrary::kSections));
    // A header that names no section would keep no item at all; the file is
    // scanned instead, so the items survive the repair.
    if (sections < 1) return false;
    const std::int64_t fileSize = file.Size();
    std::set<int> seenSections;
    for (int i = 0; i < sections; ++i) {
        TLibSection header;
        if (!file.Seek(lib.afterHeaderOffset + std::int64_t(i) * kLibSectionSize) ||
            !file.ReadBytes(header.Data(), header.kSize))
            return false;
        const int section = TEffLibrary::SectionOf(header.Family());
        if (section < 0) continue;
        // Two headers of one family would list their items twice.
        if (!seenSections.insert(section).second) return false;
        lib.sections[std::size_t(section)] = header;
        std::int32_t offset = header.FirstItem();
        // A section without a first item or with no count is taken as empty, not as damaged.
        if (offset < 1 || header.ItemCount() < 1) continue;
        std::set<std::int32_t> visited;
        // The walk ends at the stored count or at the end of the chain, whichever comes first. A
        // count of 5 over a chain of 3 lists 3 items, and Rewrite then stores 3.
        for (std::int32_t k = 0; k < header.ItemCount() && offset >= 1; ++k) {
            // An offset met twice means the chain loops. The whole head must also lie in the file:
            // with 1000 bytes and a 96-byte head, 904 is the last offset that passes.
            if (!visited.insert(offset).second || std::int64_t(offset) + kLibItemHeadSize > fileSize)
                return false;
            TLibItemHead head;
            if (!file.Seek(offset) || !file.ReadBytes(head.Data(), head.kSize) || !head.HasSignature() ||
                head.Family() != header.Family())
                return false;
            // A dead item stays out of the rewritten chain without making
            // the chain damaged.
            if (head.Guard() == 0) lists.offsets[std::size_t(section)].push_back(offset);
            // The link of a dead item is followed too, since the live items behind it hang on it.
            offset = head.NextItem();
        }
    }
    return true;
}

bool TLibRepair::ScanFile(Lists& lists) {
    TBinFile& file = *library_.file;
    const std::int64_t size = file.Size();
    if (size < 0) return false;
    std::uint8_t block[kScanBlock];
    for (std::int64_t position = 0; position < size;) {
        const std::size_t length =
            std::size_t(std::min<std::int64_t>(size - position, std::int64_t(kScanBlock)));
        // Each block needs its own seek, because reading a candidate's head below moves the file
        // position.
        if (!file.Seek(position) || !file.ReadBytes(block, length)) return false;
        for (std::size_t k = 0; k < length; ++k) {
            if (block[k] != '~') continue;
            // Most stray '~' bytes are told apart inside the block already.
            const std::size_t inBlock = std::min(length - k, TLibItemHead::kSignatureSize);
            // Near the end of a block only the bytes present are compared. A '~' at 1023 of 1024
            // matches on that one byte, and the full head read from the file then decides.
            if (std::memcmp(block + k, TLibItemHead::kSignatureText, inBlock) != 0) continue;
            const std::int64_t at = position + std::int64_t(k);
            // A head cut off by the end of the file cannot be an item, and the chains store
            // offsets as int32, so a position beyond that could not be linked.
            if (at + kLibItemHeadSize > size || at > INT32_MAX) continue;
            TLibItemHead head;
            if (!file.Seek(at) || !file.ReadBytes(head.Data(), head.kSize)) return false;
            const int section = TEffLibrary::SectionOf(head.Family());
            if (head.IsGood() && section >= 0)
                lists.offsets[std::size_t(section)].push_back(std::int32_t(at));
        }
        position += std::int64_t(length);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Rewriting

bool TLibRepair::Rewrite(const Lists& lists, bool& reachedAll) {
    TLibState& lib = library_;
    TBinFile backup;
    if (!backup.OpenRead(BackupPath(lib.path, 'x'))) return false;

    // Items are held in memory until all are read: the headers come first in the file and need the
    // final counts and offsets.
    struct Kept {
        TLibItemHead head;
        std::vector<std::uint8_t> body;
    };
    std::array<std::vector<Kept>, TEffLibrary::kSections> kept;
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        const std::int32_t family = TEffLibrary::kFamilies[std::size_t(s)];
        for (const std::int32_t offset : lists.offsets[std::size_t(s)]) {
            // An item that cannot be reached is left out while the others are still saved;
            // reachedAll carries the loss to Run's result.
            if (!backup.Seek(offset)) {
                reachedAll = false;
                continue;
            }
            Kept item;
            TLibItemBody body;
            // The head is checked again as read from the backup. The body read goes on from where
            // the head ended, so the two reads must stay in this order.
            if (!backup.ReadBytes(item.head.Data(), item.head.kSize) || !item.head.HasSignature() ||
                item.head.Family() != family || !body.Read(backup, family))
                continue;
            // Bodies with tile parameters get an out-of-range centre mode set to 0. The byte is
            // changed in place, so this must come before the bytes are moved into the kept item.
            if (body.tileParamsOffset >= 0) {
                std::uint8_t& centreMode =
                    body.bytes[std::size_t(body.tileParamsOffset) + TTileParams::kCentreMode];
                if (centreMode > TLibItemBody::kMaxCentreMode) centreMode = 0;
            }
            item.body = std::move(body.bytes);
            kept[std::size_t(s)].push_back(std::move(item));
        }
    }

    // Items are laid out one after another behind the headers, each
    // section's chain in the order found.
    std::array<std::vector<std::int32_t>, TEffLibrary::kSections> newOffsets;
    // Counted in 64 bits so that an overflow shows before the cast to int32. With bodies of 100
    // and 50 bytes, the first item lies at kItemsStart, the second 196 bytes on and the next
    // section's first 342 bytes on.
    std::int64_t next = TEffLibrary::kItemsStart;
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        for (const Kept& item : kept[std::size_t(s)]) {
            if (next > INT32_MAX) return false;
            newOffsets[std::size_t(s)].push_back(std::int32_t(next));
            next += kLibItemHeadSize + std::int64_t(item.body.size());
        }
    }

    // Changes go into copies of the header and sections, so that a failed write leaves the state
    // in memory as it was.
    TLibHeader header = lib.header;
    // A library still owed the installed items keeps its older version, so
    // the merge that follows is not taken as done should it be cut short.
    header.SetVersion(lib.mergeOwed ? lib.owedVersion : engine_.versionNumber);
    header.SetSectionCount(TEffLibrary::kSections);
    for (std::size_t b = TLibHeader::kReserved; b < TLibHeader::kRandomPick; ++b)
        header.SetByte(b, 0);
    std::array<TLibSection, TEffLibrary::kSections> sections = lib.sections;
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        TLibSection& section = sections[std::size_t(s)];
        const std::vector<std::int32_t>& offsets = newOffsets[std::size_t(s)];
        std::int32_t flagged = 0;
        for (const Kept& item : kept[std::size_t(s)])
            flagged += item.head.Flag() != 0 ? 1 : 0;
        // Count, first item and flagged count are taken anew from the kept items; the other
        // section fields carry over.
        section.SetItemCount(std::int32_t(offsets.size()));
        section.SetFirstItem(offsets.empty() ? 0 : offsets.front());
        section.SetFlaggedCount(flagged);
    }

    TBinFile out;
    out.SetFaults(lib.faults);
    if (lib.lock) out.LockedByCaller(*lib.lock);
    if (!out.CreateReplacing(lib.path)) return false;
    out.WriteBytes(header.Data(), header.kSize);
    for (const TLibSection& section : sections)
        out.WriteBytes(section.Data(), section.kSize);
    // This must write the items in the same order as the loop that assigned newOffsets, or the
    // chain links would point at the wrong bytes.
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        std::vector<Kept>& items = kept[std::size_t(s)];
        for (std::size_t k = 0; k < items.size(); ++k) {
            TLibItemHead& head = items[k].head;
            // The old link pointed into the old layout. Items at A, B and C get the links B, C and
            // 0, the 0 ending the chain.
            head.SetNextItem(k + 1 < items.size() ? newOffsets[std::size_t(s)][k + 1] : 0);
            out.WriteBytes(head.Data(), head.kSize);
            out.WriteBytes(items[k].body.data(), items[k].body.size());
        }
    }
    if (!out.CommitReplace()) return false;
    lib.header = header;
    lib.sections = sections;
    return true;
}

bool TLibRepair::Run(bool rebuild) {
    TLibState& lib = library_;
    // Once a repair is owed, later calls return at once instead of waiting for the lock again.
    if (lib.repairOwed) return false;
    TLibLock hold(lib);
    if (hold.Busy()) {
        lib.repairOwed = true;
        return false;
    }
    // The file as another copy left it is the one repaired.
    if (hold.Changed()) lib.file.reset();
    TEffLibrary library(engine_, library_, nullptr);
    lib.effectItemTotal = 0;
    library.ResetSectionCopies();
    // The rewrite moves the items, so offsets indexed before it would no longer lead to them.
    library.ClearIndexes();
    if (!library.OpenReadOnly()) return false;

    Lists lists;
    if (rebuild || !CheckChains(lists)) {
        // A failed check may have listed some items already; without a fresh list the scan would
        // add them a second time.
        lists = Lists();
        if (!ScanFile(lists)) return false;
    }

    lib.file.reset();
    bool reachedAll = true;
    // Rewrite runs only when the backup was made, since it reads every item from there.
    const bool rewritten = RotateBackups(lib.path, lib.faults) && Rewrite(lists, reachedAll);
    // Reopened after a failure as well, because the file is expected to be open between
    // operations.
    library.OpenReadOnly();
    if (!rewritten) return false;
    lib.effectItemTotal = library.EffectItemSum();
    return reachedAll;
}
