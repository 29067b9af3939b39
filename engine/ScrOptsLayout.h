#pragma once
// "ScrOpts": the 70-byte registry block of script options, kept in the
// options block.
struct ScrOptsLayout {
    static constexpr int kSize = 70;
    enum Offset : int {
        kTrackOptionsA = 0,   // int16, copied into empty track headers
        kTrackOptionsB = 2,   // int16
        kKeepPeriod = 4,      // int16: 0 lets a script set the timer period
        kDuration = 10,       // int16: seconds of timed sub-streams
        kRoomFromEngine = 30, // int16: room blocks take the engine's current room value
        kMaskFromScene = 32,  // int16: mask blocks take the current mask settings
        kKeepSurface = 34,    // int16: 0 lets a script set the surface
    };
};
