#pragma once
// A picture whose every pixel tells where it is: blue = x, green = y, red =
// a tag telling pictures apart. The engine tests use it to see which pixel
// went where.
#include "imagelib/TDibImg.h"

#include <gtest/gtest.h>

#include <cstdint>

inline void PaintWhere(BrvImgUt::TDibImg& img, int w, int h, int tag) {
    ASSERT_TRUE(img.Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.PixelAt(x, y);
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(tag);
        }
}
