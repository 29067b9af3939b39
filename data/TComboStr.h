#pragma once
// A pattern-combination record: what an item of the library's "Pattern
// Combo" section holds. Its blocks are kept whole; only the entry count and
// each entry's kind and element count are interpreted, to know how much of
// the file an item covers. The three lists run in parallel, one cell per
// entry.
#include "engine/RecordSizes.h"
#include "engine/TActStr.h"
#include "engine/TParamBlock.h"

#include <cstdint>
#include <string>
#include <vector>

class TComboStr : public TActStr {
  public:
    using ComboBlock = TParamBlock<kRecordSizes[kRsCombo]>;
    using PatternBlock = TParamBlock<kRecordSizes[kRsPattern]>;
    using Entry = TParamBlock<kRecordSizes[kRsComboEntry]>;
    using Element = TParamBlock<kRecordSizes[kRsComboElement]>;

    // uint16 at this offset of the combination block: the number of entries.
    static constexpr std::size_t kEntryCountOffset = 28;
    // int16 fields of an entry: its kind (above 100 it carries elements)
    // and the number of its elements.
    static constexpr std::size_t kEntryKindOffset = 2;
    static constexpr std::size_t kElementCountOffset = 28;
    static constexpr std::int16_t kKindWithElements = 100;

    // Family 9000, type code 0, made now.
    TComboStr();

    // The number of elements an entry declares: its element count when its
    // kind is above 100 and the count above 0, else 0.
    static int DeclaredElements(const Entry& entry) {
        const std::int16_t kind = entry.Int16(kEntryKindOffset);
        const std::int16_t count = entry.Int16(kElementCountOffset);
        return (kind > kKindWithElements && count > 0) ? count : 0;
    }
    // The entries every list has a cell for.
    std::size_t UsableEntries() const;
    // Appends an entry with its name and elements (empty: no element cell).
    void AddEntry(const Entry& entry, const std::string& name, std::vector<Element> elementList = {});

    ComboBlock combo;
    PatternBlock pattern;
    std::vector<Entry> entries;
    std::vector<std::string> names;
    // Per entry its elements; an empty cell holds none.
    std::vector<std::vector<Element>> elements;
};
