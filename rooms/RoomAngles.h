#pragma once
// The angle helpers the roaming camera, the motion starts and the room keys
// share: observer angles are kept in degrees within [0, 360).
#include "platform/Random.h"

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

// +1 or -1 at even odds (one draw).
inline float RandomSign() {
    return Random(2) != 0 ? 1.0f : -1.0f;
}

} // namespace RoomAngles
