/*
 * Checks the four planes once and keeps each one's top row and stride, which the inline reads then
 * use unchecked.
 */
#include "engine/TTileSampler.h"

using BrvImgUt::TDibImg;

TTileSampler::TTileSampler(const TDibImg* const planes[4], int planeWidth, int planeHeight)
    : planeWidth_(planeWidth), planeHeight_(planeHeight) {
    valid_ = planeWidth >= 1 && planeHeight >= 1;
    for (int i = 0; i < 4; ++i) {
        const TDibImg* p = planes[i];
        valid_ = valid_ && p && p->bits && p->width >= planeWidth && p->height >= planeHeight;
        // One bad plane also skips those after it.
        if (!valid_) continue;
        top_[i] = p->PixelAt(0, 0);
        stride_[i] = p->stride;
    }
}
