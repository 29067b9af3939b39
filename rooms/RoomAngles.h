#pragma once
// The angle helpers the roaming camera, the motion starts and the room keys
// share: observer angles are kept in degrees within [0, 360).
#include "platform/Random.h"

#include <cmath>

namespace RoomAngles {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kRad = kPi / 180.0f;

inline float Wrap360(float a) {
    while (a >= 360)
        a -= 360;
    while (a < 0)
        a += 360;
    return a;
}

// The heading in radians, [0, 2pi), of the direction from point 1 to point 2
// in the Direct3D frame.
inline float HeadingToDx(float x1, float z1, float x2, float z2) {
    const float dx = x2 - x1, dz = z2 - z1;
    if (dz == 0) return dx > 0 ? 3 * kPi / 2 : kPi / 2;
    const float t = std::atan(std::fabs(dx / dz));
    float h = dx < 0 ? (dz < 0 ? kPi - t : t) : (dz < 0 ? kPi + t : 2 * kPi - t);
    while (h >= 2 * kPi)
        h -= 2 * kPi;
    while (h < 0)
        h += 2 * kPi;
    return h;
}

// +1 or -1 at even odds (one draw).
inline float RandomSign() {
    return Random(2) != 0 ? 1.0f : -1.0f;
}

} // namespace RoomAngles
