#pragma once
// "AnClOpts": the 36-byte registry block of colour-animation options, kept
// in the engine. Bytes 18-35 are not used and are written back unchanged.
struct AnClOptsLayout {
    static constexpr int kSize = 36;
    enum Offset : int {
        kSteps = 0,      // int32: steps per cycle 1..256
        kShifts = 4,     // three int32: red, green and blue shift 0..32
        kMethod = 16,    // colorize method 0..4
        kCycleType = 17, // 0 switch colours, 1 forward/reverse
    };
    static constexpr int kShiftCount = 3;
    static constexpr int kShiftStride = 4;
};
