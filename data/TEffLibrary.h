#pragma once
// The effect library file (.qlb): named, stored effects in eight sections by
// family; the state it works on is the owner's TLibState.
//
// Layout: the 48-byte file header at 0, eight 52-byte section headers from
// 48 (families 1100, 1200, 1300, 1400, 2000, 7000, 8000, 9000), items from
// 464 on. An item is a 96-byte head and its body (TLibItemBody); the items
// of a section form a chain from the section header through the heads'
// next-item offsets. New items are appended at the end of the file.
//
// The file stays open read-only between operations; a write reopens it for
// update and returns it to read-only. Damage met while opening or indexing
// (short or misplaced headers, a broken chain) is repaired silently. Writes,
// merges and repairs hold the library against other running copies
// (TLibLock) and first catch up with what those changed; while another copy
// holds it for longer than they wait, a save is refused with its message,
// and a start leaves the repair or merge it needs to a later start.
#include "data/TLibItemHead.h"
#include "data/TLibState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TActStr;
class TBinFile;
class TWindowLink;
struct TEngineState;

class TEffLibrary {
  public:
    static constexpr int kSections = 8;
    // Sections 0 to 3 hold playable effects; 7 the pattern combinations.
    static constexpr int kEffectSections = 4;
    static constexpr int kComboSection = 7;
    static constexpr std::array<std::int32_t, kSections> kFamilies = {1100, 1200, 1300, 1400,
                                                                      2000, 7000, 8000, 9000};
    static constexpr std::array<const char*, kSections> kSectionNames = {
        "Kaleidoscope",  "Mirror", "3D Mirror", "Funnel",
        "Tile Shifting", "Rooms",  "Control",   "Pattern Combo"};
    // Where the first item may start: behind the file and section headers.
    static constexpr std::int32_t kItemsStart = 48 + kSections * 52;
    static constexpr char kUserLibraryName[] = "QuoLib.qlb";
    static constexpr char kInstalledLibraryName[] = "BrvLib.qlb";
    // The merge's private copy of the installed library, in the temporary
    // folder.
    static constexpr char kMergeWorkName[] = "mrglib.tmp";
    static constexpr char kSaveFailedText[] = "Item could not be saved!&Close any other Quorellas running.";

    // link shows the save failure and ends the process when a step table
    // cannot be allocated; it may be null.
    TEffLibrary(TEngineState& engine, TLibState& library, TWindowLink* link);

    // Resets the library state, then opens the user's library: made from the
    // installed library or new when missing, checked, repaired, and merged
    // with a newer installed library.
    void Open();
    // Builds the index of one section (0 to 7) once. A broken chain is
    // repaired and leaves the section unindexed.
    void LoadSection(int section);
    // One item of a section, by index in its index or, when offset is above
    // 0, at that offset of file (null: the library itself). The head read is
    // copied into head. Null when no record can be made.
    std::unique_ptr<TActStr> ReadItem(int section, int index, TLibItemHead* head, TBinFile* file, int offset);
    // Appends a new item to a section, or replaces item index. A replacement
    // whose body would not fit where the old one lies is appended and linked
    // in its place, and the old item is marked dead.
    bool WriteItem(int section, int index, bool append, TLibItemHead head, const TActStr* record);
    // Writes the file header (with the current version, or the older one
    // while a merge is owed) and the section headers in place.
    void WriteHeaders(bool reopen);
    // Reads the file and section headers again from the library, with every
    // index cleared; false when they cannot be read whole.
    bool ReadHeaders();
    // The engine's last word: headers back when they changed, then closed.
    void Close();

    // The section of a family code; -1 when none.
    static int SectionOf(std::int32_t family);
    // The eight sections' headers holding their family codes only.
    void ResetSectionCopies();
    // Clears every section index and the section-7 flag list.
    void ClearIndexes();
    // Opens the library read-only when it is closed.
    bool OpenReadOnly();
    // The sum of the item counts of sections 0 to 3.
    std::int32_t EffectItemSum() const;

  private:
    // Removes the temporary files of the library's writes (the library, its
    // backups and the merge's work copy) that a killed start left behind.
    void RemoveLeftovers();
    // Opens the library without repairing or merging it, while another copy
    // holds it.
    void TakeAsItReads(bool headerWhole);
    bool CreateLibrary();
    // True when every section's chain leads from item to item as indexing
    // requires, up to its item count.
    bool ChainsWhole();
    bool ReadSectionHeaders();
    std::unique_ptr<TActStr> ReadEffectBody(TBinFile& file, std::int32_t family);
    bool ReadTilePart(TBinFile& file, TActStr& record);
    std::unique_ptr<TActStr> ReadComboBody(TBinFile& file);
    // Links an item already written at newOffset to the end of a section's
    // chain and writes the section header.
    bool AppendItem(int section, std::int32_t newOffset, int flagChange);
    bool CanLinkAfter(std::int32_t itemOffset);
    // Links an item already written at newOffset in place of item index.
    bool RelinkItem(int section, int index, std::int32_t newOffset, int flagChange);
    // Writes an item at the end of the file; offset is where it starts.
    bool WriteAtEnd(const TLibItemHead& head, const std::vector<std::uint8_t>& body, std::int32_t& offset);
    bool WriteSectionHeader(int section);
    bool MarkItemDead(std::int32_t offset);
    bool SetNextOffset(std::int32_t itemOffset, std::int32_t next);
    std::int64_t Remaining(TBinFile& file) const;
    // Reads the headers and the section's index again after another copy
    // changed the library, and finds the item to replace again; false when
    // it is gone.
    bool CatchUp(int section, int& index, bool append);
    // Reads the headers again, keeping what this copy changed in them and
    // has not written yet.
    bool ReadHeadersKeepingOwn();
    void Reopen();

    TEngineState& engine_;
    TLibState& library_;
    TWindowLink* link_;
};
