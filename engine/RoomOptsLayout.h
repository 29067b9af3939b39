#pragma once
// "RoomOpts": the 68-byte registry block of rooms options, kept in the
// options block and read by the rooms renderer.
struct RoomOptsLayout {
    static constexpr int kSize = 68;
    enum Offset : int {
        kRenderer = 0,        // '9' Direct3D 9, 'O' OpenGL
        kVersion = 2,         // int16, written as the engine's version
        kInitialRoom = 4,     // int32: 0..11, or 99 for a random room
        kFieldOfView = 8,     // float32 degrees: 30, 45, 50 or 60
        kResolution = 12,     // int32 texture resolution: 256, 512 or 1024
        kQuality = 16,        // int32 texture quality 1..6
        kTiling = 20,         // 's' scale tiles, 'r' repeat tiles
        kMasking = 21,        // apply masking to rooms
        kMotionSpeed = 24,    // int16 motion velocity 1..11
        kRotationSpeed = 26,  // int16 rotation speed 1..11
        kObserverMotion = 28, //
        kRotations = 29,      // enable rotations
        kTileDensity = 30,    // 1..20 (older blocks: an ASCII digit)
        kShading = 31,        // use shading
        kBubbles = 32,        // include bubbles
        kBubblesTiling = 33,  // 0 match room tiling, 1 use prior effect, 2 lag one step
        kBubblesMotion = 34,  //
        kBubblesSpin = 35,    //
        kBubblesDensity = 36, // int32 1..10
        kViews = 42,          // int16 view count: 1, 2 or 4
    };
};
