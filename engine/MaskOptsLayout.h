#pragma once
// "MaskOpts": the 64-byte registry block of mask options, kept in the
// options block. The view's mask parameters and the scene's mask record
// start from it.
struct MaskOptsLayout {
    static constexpr int kSize = 64;
    enum Offset : int {
        kVersion = 0,            // int16, written as the engine's version
        kBackground = 2,         // int16: mask background
        kColor = 4,              // int32: mask colour (a colour reference)
        kShape = 8,              // int16
        kMode = 10,              // int16
        kMaskActive = 12,        // int16, copied into the scene's mask record
        kInvert = 14,            //
        kContrast = 15,          //
        kImageContrast = 16,     // copied into the scene's mask record
        kCentreWhileTaking = 17, // the record's image mode; a mask taken from the frame centres the effect
        kAdaptThreshold = 19,    // a mask made from a picture adapts its threshold
        kThreshold = 20,         //
        kImageThreshold = 21,    // copied into the scene's mask record
        kActionDefault = 22,     // start value of the saver's mask action flag
        kPlacement = 24,         // int16: stencil placement
    };
};
