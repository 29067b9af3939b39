#pragma once
// The header every stored record shares: effect records, tile records and
// library records. Records of different kinds are owned through this base,
// so it has a virtual destructor.
#include <cstdint>

enum TFamilyCode : std::int32_t {
    kFamilyKaleidoscope = 1100,
    kFamilyMirror = 1200,
    kFamily3DMirror = 1300,
    kFamilyFunnel = 1400,
    kFamilyTile = 2000,
    kFamilyCombo = 9000,
};

class TActStr {
  public:
    TActStr() = default;
    TActStr(std::int32_t familyCode, std::int16_t typeCode, std::uint32_t tick)
        : family(familyCode), type(typeCode), startTick(tick) {}
    virtual ~TActStr() = default;

    std::int32_t family = 0;
    std::int16_t type = 0;
    // Tick count when the record was made.
    std::uint32_t startTick = 0;

  protected:
    TActStr(const TActStr&) = default;
    TActStr& operator=(const TActStr&) = default;
};
