#pragma once
// One 52-byte section header of an effect library. The eight headers follow
// the file header in a fixed order; each starts the singly linked chain of
// its section's items.
#include "engine/TParamBlock.h"

class TLibSection : public TParamBlock<52> {
  public:
    enum Offset : std::size_t {
        kFamily = 0,       // int32: the section's family code
        kStoredIndex = 4,  // int32: the item the saver last played
        kFlaggedCount = 8, // int32: items whose flag byte is set
        kSpare = 12,       // 32 bytes, 0
        kItemCount = 44,   // int32
        kFirstItem = 48,   // int32: file offset of the first item, 0 when empty
    };

    std::int32_t Family() const { return Int32(kFamily); }
    void SetFamily(std::int32_t v) { SetInt32(kFamily, v); }
    std::int32_t StoredIndex() const { return Int32(kStoredIndex); }
    void SetStoredIndex(std::int32_t v) { SetInt32(kStoredIndex, v); }
    std::int32_t FlaggedCount() const { return Int32(kFlaggedCount); }
    void SetFlaggedCount(std::int32_t v) { SetInt32(kFlaggedCount, v); }
    std::int32_t ItemCount() const { return Int32(kItemCount); }
    void SetItemCount(std::int32_t v) { SetInt32(kItemCount, v); }
    std::int32_t FirstItem() const { return Int32(kFirstItem); }
    void SetFirstItem(std::int32_t v) { SetInt32(kFirstItem, v); }

    // A header holding only its family code.
    static TLibSection Empty(std::int32_t family) {
        TLibSection section;
        section.SetFamily(family);
        return section;
    }
};
static_assert(TLibSection::kSize == 52);
