#pragma once
// The effect library's state: the path, the file (open read-only between
// operations), the headers and, per section once loaded, the index of its
// items. The library's owner (TEngineLibrary) holds it; the library code
// (TEffLibrary, TLibRepair, TLibMerge) fills it.
#include "data/TLibHeader.h"
#include "data/TLibItemHead.h"
#include "data/TLibSection.h"
#include "data/TLibStamp.h"
#include "engine/TBinFile.h"
#include "platform/TFileLock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFileFaults;

inline constexpr int kLibHeaderSize = 48;
inline constexpr int kLibSectionSize = 52;
inline constexpr int kLibItemHeadSize = 96;
inline constexpr int kLibSectionCount = 8;

struct TLibState {
    std::string path;
    // Open read-only between operations; null while the library is closed.
    std::unique_ptr<TBinFile> file;
    TLibHeader header;
    std::array<TLibSection, kLibSectionCount> sections{};
    std::array<std::int32_t, kLibSectionCount> familyCodes{};
    std::array<std::string, kLibSectionCount> sectionNames;
    // Per section, once loaded: offsets, type codes and names in chain order.
    std::array<bool, kLibSectionCount> loaded{};
    std::array<std::vector<std::int32_t>, kLibSectionCount> itemOffsets;
    std::array<std::vector<std::int16_t>, kLibSectionCount> itemTypes;
    std::array<std::vector<std::string>, kLibSectionCount> itemNames;
    // Flag bytes of the section-7 items, in chain order.
    std::vector<std::uint8_t> comboFlags;
    TLibItemHead scratchHead;
    std::int32_t afterHeaderOffset = kLibHeaderSize;
    // Sum of the item counts of sections 0 to 3.
    std::int32_t effectItemTotal = 0;
    bool inUse = false;
    bool headersChanged = false;
    // Set while the installed library's items are owed to this one (its
    // header is older than the program and the merge has not completed).
    // Headers written meanwhile keep owedVersion, so a merge cut short is
    // run again at the next start instead of being taken as done.
    bool mergeOwed = false;
    std::int32_t owedVersion = 0;
    // The lock on the library held by the running operation (TLibLock), how
    // many holds of it are open, and whether the outermost could not have
    // it (another copy held it for the whole wait, or none can be had).
    std::unique_ptr<TFileLock> lock;
    int lockDepth = 0;
    bool lockBusy = false;
    // How long an operation waits for the lock another copy holds.
    int lockPatienceMs = TFileLock::kPatienceMs;
    // Set when a repair could not be made because another copy held the
    // library: it is left to a later start rather than waited for again at
    // every use of a damaged section.
    bool repairOwed = false;
    // The library as this copy last let the lock go (TLibLock); not valid
    // when this copy has not read it under the lock since.
    TLibStamp seen;
    // The fault layer every file of the library goes through; tests only.
    TFileFaults* faults = nullptr;
};
