#pragma once
// The 16-byte colour-animation block a scene carries: steps per cycle, the
// three channel shifts, the colorize method and the cycle type. New scenes
// take it from the options block's defaults; scripts store it whole.
#include "engine/TParamBlock.h"

class TColorAnim : public TParamBlock<16> {
  public:
    enum Offset : std::size_t {
        kMethodCode = 0,    // int16: scripts' colour method (9 and above: animation off)
        kStepsPerCycle = 2, // int16: 0 stands for 256
        kWindowFlag = 4,    // int16: set to 1 by the window
        kShifts = 6,        // int16 [3]: first, second, third shift
        kColorize = 12,     // byte: colorize method 0..4
        kCycleType = 13,    // byte: non-zero back and forth, 0 rotating
    };

    std::int16_t StepsPerCycle() const { return Int16(kStepsPerCycle); }
    void SetStepsPerCycle(int value) { SetInt16(kStepsPerCycle, value); }
    // i is 0, 1 or 2.
    std::int16_t Shift(int i) const { return Int16(kShifts + 2 * std::size_t(i)); }
    void SetShift(int i, int value) { SetInt16(kShifts + 2 * std::size_t(i), value); }
    std::uint8_t Colorize() const { return Byte(kColorize); }
    void SetColorize(std::uint8_t value) { SetByte(kColorize, value); }
    std::uint8_t CycleType() const { return Byte(kCycleType); }
    void SetCycleType(std::uint8_t value) { SetByte(kCycleType, value); }
};
static_assert(TColorAnim::kSize == 16);
