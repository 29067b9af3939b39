#pragma once
// "PattOpts" and "CmbPtOpts": the 56-byte pattern block (the record-size
// table's pattern entry), given to every new scene as its pattern options.
// It carries the output-area settings of the effect view.
struct PattOptsLayout {
    static constexpr int kSize = 56;
    enum Offset : int {
        kSizeMode = 2,        // int16: 0 whole output, 1 square, 2 fixed size, 3 percentage and aspect
        kFixedWidth = 4,      // int16
        kFixedHeight = 6,     // int16
        kPercent = 8,         // int16: hundredths of a percent
        kRatioX = 10,         // int16
        kRatioY = 12,         // int16
        kPositionMode = 14,   // int16
        kFixedX = 16,         // int16
        kFixedY = 18,         // int16
        kPercentX = 20,       // int16
        kPercentY = 22,       // int16
        kPercentFlag = 24,    // byte
        kAspectFlag = 25,     // byte
        kBackgroundMode = 28, // int16: below 3 the background colour, otherwise the picture
    };
};
