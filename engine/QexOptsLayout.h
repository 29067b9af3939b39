#pragma once
// "QexOpts": the 80-byte registry block of quality options, kept in the
// options block.
struct QexOptsLayout {
    static constexpr int kSize = 80;
    enum Offset : int {
        kKaleidoAntialias = 0,   // antialias level of each family's Build, 0..2
        kMirrorAntialias = 1,    //
        kDistortedAntialias = 2, // mirror patterns with distortions, when byte 1 is 0
        k3DMirrorAntialias = 3,  //
        kFunnelAntialias = 4,    //
        kSurfaceAntialias = 5,   // non-flat surfaces, copied into each new scene
        kMapAntialias = 6,       // maps, copied into each new scene
        kAnimSamples = 7,        // sampling level while an effect animates
        kMapAfterSurface = 12,   // a split effect on a surface also gets the map
        kMapInRooms = 13,        // apply the map warp to the room read-back
        kFollowPosition = 15,    // the map follows the effect's position
        kFollowZoom = 16,        // the map follows the effect's zoom
    };
};
