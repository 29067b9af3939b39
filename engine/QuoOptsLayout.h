#pragma once
// "QuoOpts": the 48-byte registry block of display and show options, kept in
// the options block. Bytes without a name here have defaults only; they are
// kept and written back unchanged.
struct QuoOptsLayout {
    static constexpr int kSize = 48;
    enum Offset : int {
        kSurface = 3,        // surface value 1..18, copied to the engine's surface value
        kMotionMode = 6,     // motion mode 0 or 1, copied to the engine
        kEdgeReflect = 10,   // edge reflection, copied into each scene
        kSpeed = 12,         // animation speed 1..8: the tick is 225 - 25 x speed ms
        kWanderSpeed = 13,   // base wander speed in pixels a step 1..8, copied into each selected view
        kStepScale = 20,     // int16: step-scale percentage 1..100
        kMapCode = 22,       // int16: default map code 5500..5700
        kBackground = 24,    // background colour blue, green, red (27 spare: a colour reference)
        kDisplayFlagB = 33,  // 0..2, copied into the first scene
        kDisplayFlagA = 35,  // copied into the first scene
        kMirrorBorders = 37, // fill the frame outside the picture with mirror images
        kStepScaleFlag = 39, // step-scale flag, copied into each selected view
        kAltButtons = 41,    // alternative buttons (non-zero on)
        kColorScheme = 42,   // colour scheme letter 'W' or 'S'
        kVersion = 43,       // version of the block, written as the engine's
        kSizeLetter = 44,    // interface size letter
        kTracked = 45,       // three tracked bytes: a change since loading saves the block
    };
    static constexpr int kTrackedCount = 3;
};
