#pragma once
// Bilinear sampling of the 2 x 2 tile that an effect's four planes form:
// plane 0 | plane 1 above plane 2 | plane 3, each plane planeWidth x
// planeHeight with rows counted from its top. The right and lower
// neighbours of a pixel continue into the plane beside or below it and wrap
// around the tile, so every pixel of the tile has all four neighbours.
// The surface and map stages read the tile through it, several times for
// every output pixel, so the reads are inline.
#include "imagelib/TDibImg.h"

#include <cstddef>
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
    void Sample(int ix, int iy, float fx, float fy, int out[3]) const {
        const int right = ix + 1 < 2 * planeWidth_ ? ix + 1 : 0;
        const int below = iy + 1 < 2 * planeHeight_ ? iy + 1 : 0;
        const std::uint8_t* p00 = PixelOf(ix, iy);
        const std::uint8_t* p01 = PixelOf(right, iy);
        const std::uint8_t* p10 = PixelOf(ix, below);
        const std::uint8_t* p11 = PixelOf(right, below);
        const float gx = 1.0f - fx;
        const float gy = 1.0f - fy;
        for (int ch = 0; ch < 3; ++ch) {
            const float value = float(p00[ch]) * gx * gy + float(p01[ch]) * fx * gy +
                                float(p10[ch]) * gx * fy + float(p11[ch]) * fx * fy;
            // Weights outside 0..1 (a fraction of a negative position)
            // extrapolate; the result stays a byte.
            out[ch] = !(value > 0.0f) ? 0 : (value >= 255.0f ? 255 : int(value));
        }
    }

    // v wrapped into 0 .. period - 1 on both sides of zero (period above 0).
    static int Wrap(std::int64_t v, int period) {
        if (v >= 0 && v < period) return int(v);
        std::int64_t r = v % period;
        if (r < 0) r += period;
        return int(r);
    }

    // Blue, green, red of tile pixel (ix, iy), which must lie in the tile.
    const std::uint8_t* PixelOf(int ix, int iy) const {
        int plane = 0;
        if (ix >= planeWidth_) {
            ix -= planeWidth_;
            plane = 1;
        }
        if (iy >= planeHeight_) {
            iy -= planeHeight_;
            plane += 2;
        }
        // Image row y of plane p is at top_[p] - y * stride_[p].
        return top_[plane] - std::ptrdiff_t(iy) * stride_[plane] + 3 * ix;
    }

  private:
    const std::uint8_t* top_[4] = {nullptr, nullptr, nullptr, nullptr};
    std::ptrdiff_t stride_[4] = {0, 0, 0, 0};
    int planeWidth_ = 0;
    int planeHeight_ = 0;
    bool valid_ = false;
};
