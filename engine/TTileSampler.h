#pragma once
// Bilinear sampling of the 2 x 2 tile that an effect's four planes form:
// plane 0 | plane 1 above plane 2 | plane 3, each plane planeWidth x
// planeHeight with rows counted from its top. The right and lower
// neighbours of a pixel continue into the plane beside or below it and wrap
// around the tile, so every pixel of the tile has all four neighbours.
// The surface and map stages read the tile through it.
#include "imagelib/TDibImg.h"

#include <cstdint>

class TTileSampler {
public:
    TTileSampler(const BrvImgUt::TDibImg* const planes[4], int planeWidth, int planeHeight);

    // All four planes exist with pixels and hold at least the plane size.
    bool Valid() const { return valid_; }
    int TileWidth() const { return 2 * planeWidth_; }
    int TileHeight() const { return 2 * planeHeight_; }

    // Blue, green, red of tile pixel (ix, iy), which must lie in the tile,
    // weighted bilinearly towards its neighbours by fx, fy; each channel
    // truncated and limited to 0..255.
    void Sample(int ix, int iy, float fx, float fy, int out[3]) const;

    // v wrapped into 0 .. period - 1 on both sides of zero (period above 0).
    static int Wrap(std::int64_t v, int period) {
        std::int64_t r = v % period;
        if (r < 0) r += period;
        return int(r);
    }

private:
    const std::uint8_t* PixelOf(int ix, int iy) const;

    const BrvImgUt::TDibImg* planes_[4] = {nullptr, nullptr, nullptr, nullptr};
    int planeWidth_ = 0;
    int planeHeight_ = 0;
    bool valid_ = false;
};
