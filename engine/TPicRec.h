#pragma once
// The record of the picture a scene shows: its counter, when it was set, the
// 108-byte block of display parameters (source placement fills it) and its
// names.
#include "engine/TParamBlock.h"

#include <cstdint>
#include <string>

class TPicRec {
  public:
    // Offsets in the display block that the engine itself reads.
    enum DisplayOffset : std::size_t {
        kLeadByte = 18,   // a space in a new record
        kColorPhase = 26, // int16: colour phase of the plain picture, 1 = neutral
        kOverhangX = 28,  // int16: how far the picture reaches past the frame
        kOverhangY = 30,  // int16
    };
    static constexpr std::size_t kDisplaySize = 108;

    TPicRec();
    TPicRec(const TPicRec&) = default;
    TPicRec& operator=(const TPicRec&) = default;
    ~TPicRec() = default;

    std::int16_t ColorPhase() const { return display.Int16(kColorPhase); }
    void SetColorPhase(int phase) { display.SetInt16(kColorPhase, phase); }
    std::int16_t OverhangX() const { return display.Int16(kOverhangX); }
    std::int16_t OverhangY() const { return display.Int16(kOverhangY); }

    std::int32_t pictureCounter = 0;
    std::int16_t percent = 100;
    std::uint32_t tick = 0;
    TParamBlock<kDisplaySize> display;
    // A file path or "Desktop Image" (UTF-8).
    std::string name;
    std::string secondName;
};
