#pragma once
// "PattOpts" and "CmbPtOpts": the 56-byte pattern block (the record-size
// table's pattern entry), given to every new scene as its pattern options.
// It carries the output-area settings of the effect view.
struct PattOptsLayout {
    static constexpr int kSize = 56;
    enum Offset : int {
        kSizeMode = 2,        // int16: a SizeMode
        kFixedWidth = 4,      // int16
        kFixedHeight = 6,     // int16
        kPercent = 8,         // int16: hundredths of a percent
        kRatioX = 10,         // int16
        kRatioY = 12,         // int16
        kPositionMode = 14,   // int16: a PositionMode
        kFixedX = 16,         // int16
        kFixedY = 18,         // int16
        kPercentX = 20,       // int16
        kPercentY = 22,       // int16
        kPercentFlag = 24,    // byte
        kAspectFlag = 25,     // byte
        kBackgroundMode = 28, // int16: a BackgroundMode
    };
    // The size of the effect area; any other value is the whole output.
    enum SizeMode : int {
        kWholeOutput = 0,
        kSquare = 1,           // the output's shorter side
        kFixedSize = 2,        // kFixedWidth x kFixedHeight
        kPercentAndAspect = 3, // kPercent of the output, then cut to kRatioX : kRatioY
    };
    // Where the area lies; any other value centres it.
    enum PositionMode : int {
        kCentred = 0,
        kFixedPosition = 1,   // at (kFixedX, kFixedY)
        kPercentPosition = 2, // at (kPercentX, kPercentY) of the output
    };
    // What lies around the area: a colour below kPictureBackground, the
    // picture from it on.
    enum BackgroundMode : int {
        kBlackBackground = 0, // and any other value below kPictureBackground
        kOptionsColour = 1,   // the options block's background colour
        kMaskColour = 2,      // the mask record's colour
        kPictureBackground = 3,
    };
};
