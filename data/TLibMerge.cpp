#include "data/TLibMerge.h"

#include "data/TEffLibrary.h"
#include "data/TFileCopy.h"
#include "data/TLibLock.h"
#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "engine/TBinFile.h"
#include "engine/TEngineState.h"

#include <array>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Items stored before this version carry no usable version of their own.
constexpr int kFirstVersionedItem = 51;

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

} // namespace

TLibMerge::TLibMerge(TEngineState& engine, TLibState& library, TWindowLink* link)
    : engine_(engine), library_(library), link_(link) {}

bool TLibMerge::IndexAll(TEffLibrary& library) {
    // A broken chain is repaired while indexing and leaves its section
    // unindexed; the repaired file is indexed once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool all = true;
        for (int s = 0; s < TEffLibrary::kSections; ++s) {
            library.LoadSection(s);
            all = all && library_.loaded[std::size_t(s)];
        }
        if (all) return true;
    }
    return false;
}

bool TLibMerge::Collect(TBinFile& source, int userVersion, Chosen& chosen) {
    const TLibState& lib = library_;
    TLibHeader header;
    if (!source.ReadBytes(header.Data(), header.kSize)) return false;
    const std::int32_t sections = std::min(header.SectionCount(), std::int32_t(TEffLibrary::kSections));
    const std::int64_t sourceSize = source.Size();
    for (int i = 0; i < sections; ++i) {
        TLibSection sectionHeader;
        const std::int64_t at = kLibHeaderSize + std::int64_t(i) * kLibSectionSize;
        if (!source.Seek(at) || !source.ReadBytes(sectionHeader.Data(), sectionHeader.kSize)) return false;
        const int section = TEffLibrary::SectionOf(sectionHeader.Family());
        if (section < 0) continue;
        const std::size_t s = std::size_t(section);
        std::int32_t offset = sectionHeader.FirstItem();
        if (offset < 1 || sectionHeader.ItemCount() < 1) continue;
        std::set<std::int32_t> visited;
        for (std::int32_t k = 0; k < sectionHeader.ItemCount() && offset >= 1; ++k) {
            TLibItemHead head;
            if (!visited.insert(offset).second || std::int64_t(offset) + kLibItemHeadSize > sourceSize ||
                !source.Seek(offset) || !source.ReadBytes(head.Data(), head.kSize))
                return false;
            const int version = head.ItemVersion();
            bool wanted = head.IsGood() && head.Family() == sectionHeader.Family() &&
                          (version > userVersion || version == 0);
            for (std::size_t j = 0; wanted && j < lib.itemTypes[s].size(); ++j)
                if (lib.itemTypes[s][j] == head.TypeCode() && lib.itemNames[s][j] == head.Name())
                    wanted = false;
            if (wanted) chosen[s].push_back(offset);
            offset = head.NextItem();
        }
    }
    return true;
}

bool TLibMerge::AppendAll(TEffLibrary& library, TBinFile& copy, const Chosen& chosen, bool mark,
                          int& appended) {
    TLibState& lib = library_;
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        for (const std::int32_t offset : chosen[std::size_t(s)]) {
            TLibItemHead head;
            std::unique_ptr<TActStr> record = library.ReadItem(s, 0, &head, &copy, offset);
            // An item that cannot be stored as it stands is passed over; any
            // other refusal is a failed write.
            if (!record || !head.HasSignature() || head.Family() != TEffLibrary::kFamilies[std::size_t(s)] ||
                head.TypeCode() != record->type)
                continue;
            if (mark) head.SetOriginMark(TLibItemHead::kMergedMark);
            if (head.ItemVersion() < kFirstVersionedItem) head.SetItemVersion(engine_.versionNumber);
            const int index = std::int32_t(lib.itemOffsets[std::size_t(s)].size());
            if (!library.WriteItem(s, index, true, head, record.get())) return false;
            ++appended;
        }
    }
    return true;
}

bool TLibMerge::MergeIntoCopy(TEffLibrary& library, TBinFile& copy, const Chosen& chosen, bool mark,
                              int& appended) {
    TLibState& lib = library_;
    // The items go into a copy of the library, which then takes the
    // library's place whole (renamed over it, or copied into it where the
    // library is written in place), stamped with the current version:
    // whenever the merge stops, the library is either the old one (and the
    // merge runs again at the next start) or the merged one.
    TBinFile staging;
    staging.SetFaults(lib.faults);
    if (lib.lock) staging.LockedByCaller(*lib.lock);
    if (!staging.CreateReplacing(lib.path) || !TFileCopy::Append(lib.path, staging) || !staging.Flush())
        return false;
    const std::string userPath = lib.path;
    lib.file.reset();
    lib.path = staging.TempPath();
    bool ok = library.OpenReadOnly() && AppendAll(library, copy, chosen, mark, appended);
    if (ok) {
        lib.mergeOwed = false;
        library.WriteHeaders(true);
        ok = !lib.headersChanged && lib.file && lib.file->Close();
    }
    lib.file.reset();
    lib.path = userPath;
    return ok && staging.CommitReplace();
}

void TLibMerge::Stamp(TEffLibrary& library) {
    TLibState& lib = library_;
    lib.mergeOwed = false;
    library.WriteHeaders(true);
    lib.file.reset();
    library.OpenReadOnly();
}

int TLibMerge::Run(int userVersion, const std::string& other, bool mark) {
    TLibState& lib = library_;
    std::error_code error;
    if (other.empty() || !fs::is_regular_file(fs::u8path(other), error) || SameFile(other, lib.path))
        return 0;
    TBinFile source;
    if (!source.OpenRead(other)) return 0;
    TEffLibrary library(engine_, library_, link_);
    TLibLock hold(lib);
    // While another copy holds the library the items stay owed.
    if (hold.Busy() || (hold.Changed() && !library.ReadHeaders())) return 0;
    if (!IndexAll(library)) return 0;

    Chosen chosen;
    const bool collected = Collect(source, userVersion, chosen);
    source.Close();
    if (!collected) return 0;
    bool any = false;
    for (const auto& list : chosen)
        any = any || !list.empty();
    // Nothing is missing: the library is up to date and says so, so later
    // starts do not look through the installed library again.
    if (!any) {
        Stamp(library);
        return 0;
    }

    // The work copy keeps the installed library still while it is read.
    // It is never committed: closing it removes it.
    TBinFile work;
    work.SetFaults(lib.faults);
    if (!work.CreateReplacing(engine_.tempFolder + TEffLibrary::kMergeWorkName) ||
        !TFileCopy::Append(other, work) || !work.Flush())
        return 0;
    TBinFile copy;
    if (!copy.OpenRead(work.TempPath())) return 0;
    TLibRepair::RotateBackups(lib.path, lib.faults);
    if (!library.OpenReadOnly()) return 0;

    int appended = 0;
    if (!MergeIntoCopy(library, copy, chosen, mark, appended)) {
        // The library stays as it was and still owes the items.
        lib.mergeOwed = true;
        library.ReadHeaders();
        return 0;
    }
    library.OpenReadOnly();
    return appended;
}
