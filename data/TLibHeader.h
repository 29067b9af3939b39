#pragma once
// The 48-byte file header of an effect library (.qlb) at offset 0. The
// library carries its version as an integer here instead of the text header
// of the configuration and script files.
#include "engine/TParamBlock.h"

class TLibHeader : public TParamBlock<48> {
  public:
    static constexpr std::int32_t kSections = 8;

    enum Offset : std::size_t {
        kVersion = 0,      // int32: the program version that last wrote the headers
        kSectionCount = 4, // int32: 8
        kReserved = 8,     // int32 and int16, written as 0
        kRandomPick = 14,  // byte: a pick naming no item takes a random one
        kClearFrame = 15,  // byte: clear the frame before a library effect
        kShowSwitch = 16,  // byte: the random show may take library effects
        kSpare = 17,       // 31 bytes, 0
    };

    std::int32_t Version() const { return Int32(kVersion); }
    void SetVersion(std::int32_t v) { SetInt32(kVersion, v); }
    std::int32_t SectionCount() const { return Int32(kSectionCount); }
    void SetSectionCount(std::int32_t v) { SetInt32(kSectionCount, v); }
};
static_assert(TLibHeader::kSize == 48);
