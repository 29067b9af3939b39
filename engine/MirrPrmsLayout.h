#pragma once
// "MirrPrms": the 28-byte registry block of mirror and 3D-mirror defaults,
// kept in the engine.
struct MirrPrmsLayout {
    static constexpr int kSize = 28;
    enum Offset : int {
        kWidth = 2,         // int16
        kHeight = 4,        // int16
        kDoubleCell = 7,    // byte: double-cell flag of the saved blocks
        kCurvature = 8,     // float32, limited to the engine's bounds
        kMirrorHeight = 12, // int16
        kOrientation = 14,  // int16
        kWavelength = 16,   // int16
        kAmplitude = 18,    // int16
    };
};
