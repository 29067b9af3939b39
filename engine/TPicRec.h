#pragma once
// The record of the picture a scene shows: its counter, when it was set, the
// 108-byte block of display parameters (source placement fills it) and its
// names.
#include "engine/TParamBlock.h"

#include <cstdint>
#include <string>

class TPicRec {
  public:
    // The display block: where and how the picture was placed in the frame.
    enum DisplayOffset : std::size_t {
        kPictureWidth = 2,  // int16, the picture's size as stored in its file
        kPictureHeight = 4, // int16
        kOutputWidth = 6,   // int16
        kOutputHeight = 8,  // int16
        kSourceWidth = 10,  // int16: the picture's rectangle in the frame
        kSourceHeight = 12, // int16
        kSourceX = 14,      // int16
        kSourceY = 16,      // int16
        kSourceLetter = 18, // ' ' in a new record, 'd' for a desktop capture
        kFitFlag = 19,      // byte
        kXScale = 20,       // float: placed width over picture width
        kCentreFlag = 24,   // byte
        kStretchFlag = 25,  // byte
        kColorPhase = 26,   // int16: colour phase of the plain picture, 1 = neutral
        kOverhangX = 28,    // int16: the negative position of an edge that starts outside the frame
        kOverhangY = 30,    // int16
    };
    static constexpr char kDesktopSourceLetter = 'd';
    static constexpr char kDesktopName[] = "Desktop Image";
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
