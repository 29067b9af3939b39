#include "engine/TTileSampler.h"

using BrvImgUt::TDibImg;

TTileSampler::TTileSampler(const TDibImg* const planes[4], int planeWidth, int planeHeight)
    : planeWidth_(planeWidth), planeHeight_(planeHeight) {
    valid_ = planeWidth >= 1 && planeHeight >= 1;
    for (int i = 0; i < 4; ++i) {
        planes_[i] = planes[i];
        const TDibImg* p = planes[i];
        valid_ = valid_ && p && p->bits && p->width >= planeWidth && p->height >= planeHeight;
    }
}

const std::uint8_t* TTileSampler::PixelOf(int ix, int iy) const {
    int plane = 0;
    if (ix >= planeWidth_) {
        ix -= planeWidth_;
        plane = 1;
    }
    if (iy >= planeHeight_) {
        iy -= planeHeight_;
        plane += 2;
    }
    return planes_[plane]->PixelAt(ix, iy);
}

void TTileSampler::Sample(int ix, int iy, float fx, float fy, int out[3]) const {
    const int right = ix + 1 < TileWidth() ? ix + 1 : 0;
    const int below = iy + 1 < TileHeight() ? iy + 1 : 0;
    const std::uint8_t* p00 = PixelOf(ix, iy);
    const std::uint8_t* p01 = PixelOf(right, iy);
    const std::uint8_t* p10 = PixelOf(ix, below);
    const std::uint8_t* p11 = PixelOf(right, below);
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    for (int ch = 0; ch < 3; ++ch) {
        const float value = float(p00[ch]) * gx * gy + float(p01[ch]) * fx * gy + float(p10[ch]) * gx * fy +
                            float(p11[ch]) * fx * fy;
        // Weights outside 0..1 (a fraction of a negative position)
        // extrapolate; the result stays a byte.
        const int v = value != value ? 0 : (value <= 0.0f ? 0 : (value >= 255.0f ? 255 : int(value)));
        out[ch] = v;
    }
}
