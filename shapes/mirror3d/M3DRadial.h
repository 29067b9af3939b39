#pragma once
// The radial step the round 3D mirrors share: a sample at (x, y) is moved
// along its ray from the centre to the landing distance w. A sample at the
// centre itself looks straight up the picture.
#include "shapes/TShapeFrame.h"

#include <cmath>

class M3DRadial {
  public:
    static TShapeFrame::Point Place(float cx, float cy, float x, float y, float r, float w) {
        if (!(r > 0.0f)) return {cx, cy - w};
        return {cx + (x - cx) / r * w, cy + (y - cy) / r * w};
    }
    static float Distance(float cx, float cy, float x, float y) {
        const float dx = x - cx, dy = y - cy;
        return std::sqrt(dx * dx + dy * dy);
    }
};
