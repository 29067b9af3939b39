#include "rooms/RoomMotionSteps.h"

#include "platform/Random.h"
#include "rooms/RoomAngles.h"

#include <algorithm>
#include <cmath>

namespace {

using RoomAngles::kRad;
using RoomAngles::RandomSign;
using RoomAngles::Wrap360;
using Step = RoomMotions::Step;
using Observer = TQuoRoom::Observer;

// The walls keep the walker farther off in the rooms of larger structure.
float WallMargin(const TRoomShape& shape) {
    return shape.structure < 3 ? 0.2f : 0.5f;
}

bool Outside(const TRoomShape& shape, float x, float z) {
    const float m = WallMargin(shape);
    return x <= shape.xMin + m || x >= shape.xMax - m || z <= shape.zNear + 0.5f || z >= shape.zFar - 0.5f;
}

// Within three quarters of the half width and of the half depth around the
// room's centre: where a walk may stop to pivot or back up.
bool NearCentre(const TRoomShape& shape, float x, float z) {
    const float cx = (shape.xMin + shape.xMax) / 2, cz = (shape.zNear + shape.zFar) / 2;
    const float halfW = (shape.xMax - shape.xMin) / 2, halfD = (shape.zFar - shape.zNear) / 2;
    return std::fabs(x - cx) <= 0.75f * halfW && std::fabs(z - cz) <= 0.75f * halfD;
}

// Turns the observer about the vertical axis by degrees x the turn
// direction at its horizontal distance, facing the axis.
void Circle(Observer& o, float degrees, float turnDirection) {
    const float r = std::sqrt(o.x * o.x + o.z * o.z);
    const float a = Wrap360(RoomAngles::HeadingToDx(0, 0, -o.x, -o.z) / kRad + degrees * turnDirection);
    o.x = std::sin(a * kRad) * r;
    o.z = -std::cos(a * kRad) * r;
    o.heading = Wrap360(a + 180);
}

// --- box walks ---

void StartPivot(Step& s, int length) {
    s.observer.phase = Random(2) != 0 ? RoomMotions::kPivotUp : RoomMotions::kPivotDown;
    s.pivotLength = length;
    s.pivotCounter = 0;
}

// A walker that met a wall stays and turns: back for "Walk to Wall and
// Bounce", a right angle or back for "Wall Walker", at random for the
// pivoting walk; the last two turn back once more when the new way is
// blocked too.
void TurnAtWall(int code, Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep;
    float turn = 180;
    if (code == 3) {
        const std::uint32_t r = Random(3);
        turn = r == 2 ? 180.0f : r == 0 ? -90.0f : 90.0f;
    } else if (code == 2) {
        turn = 10 + float(Random(170));
    }
    o.heading += turn;
    if (code != 1) {
        const float h = o.heading * kRad;
        if (Outside(s.shape, o.x + std::sin(h) * v, o.z - std::cos(h) * v)) o.heading += 180;
    }
    o.heading = Wrap360(o.heading);
    s.turnCounter += 6 + int(Random(4));
}

// --- skyscraper ---

// Code 22: up and down between roof and floor, turning all the while.
void ClimbAndTurn(Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep;
    o.y += v * s.verticalDirection;
    if (o.y > s.shape.yTop - 0.4f || o.y < s.shape.yBottom + 0.4f) {
        o.y -= v * s.verticalDirection;
        s.verticalDirection = -s.verticalDirection;
        s.turnDirection = -s.turnDirection;
        s.turnCounter += 5;
    }
    o.heading = Wrap360(o.heading + 0.3f * w * s.turnDirection);
}

void ExcursionOut(Step& s, float h) {
    Observer& o = s.observer;
    o.x -= std::sin(h) * s.excursionSpeed;
    o.z += std::cos(h) * s.excursionSpeed;
    s.excursionSpeed += 0.15f * s.motionStep;
    if (std::sqrt(o.x * o.x + o.z * o.z) >= s.excursionLimit) {
        o.phase = RoomMotions::kExcursionClimb;
        s.excursionLimit = s.shape.yTop + 1.5f;
    }
}

void ExcursionBack(Step& s, float h) {
    Observer& o = s.observer;
    const float v = s.motionStep;
    o.x += std::sin(h) * s.excursionSpeed;
    o.z -= std::cos(h) * s.excursionSpeed;
    s.excursionSpeed = std::max(v, s.excursionSpeed - 0.15f * v);
    // The way back ends once the step has brought the eye near the axis.
    if (std::sqrt(o.x * o.x + o.z * o.z) < 1) {
        o.x = o.z = 0;
        s.verticalDirection = -s.verticalDirection;
        s.excursionSpeed = v;
        o.phase = RoomMotions::kExcursionReturn;
    }
}

// Back to the middle height; the motion has run its course there.
void ExcursionReturn(int code, bool spin, Step& s) {
    Observer& o = s.observer;
    o.y += 1.5f * s.motionStep * s.verticalDirection;
    if (spin) o.heading = Wrap360(o.heading + 0.2f * s.rotationStep * s.turnDirection);
    if (std::fabs(o.y) < 1.5f) {
        o.phase = std::int16_t(code);
        s.verticalDirection = -s.verticalDirection;
        s.turnCounter = s.turnLimit + 1;
    }
}

// Codes 24 and 25: out of the building, beyond its roof or floor and back;
// 25 circles the axis on the way.
void StepExcursion(int code, Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep;
    if (o.phase == code) {
        o.phase = RoomMotions::kExcursionOut;
        s.excursionSpeed = v;
        s.excursionLimit = 8.5f * s.shape.xMax;
        s.verticalDirection = RandomSign();
    }
    const bool spin = code == 25;
    if (spin && o.phase >= RoomMotions::kExcursionOut && o.phase <= RoomMotions::kExcursionBack)
        Circle(o, 0.15f * w, s.turnDirection);
    const float h = o.heading * kRad;
    switch (o.phase) {
    case RoomMotions::kExcursionOut:
        ExcursionOut(s, h);
        break;
    case RoomMotions::kExcursionClimb:
        o.y += 1.5f * v * s.verticalDirection;
        if (std::fabs(o.y) >= s.excursionLimit) o.phase = RoomMotions::kExcursionBack;
        break;
    case RoomMotions::kExcursionBack:
        ExcursionBack(s, h);
        break;
    case RoomMotions::kExcursionReturn:
        ExcursionReturn(code, spin, s);
        break;
    default:
        o.phase = std::int16_t(code);
        break;
    }
}

// --- sphere ---

// Code 42: up and down outside the sphere, circling it at a distance that
// keeps clear of its surface.
void OrbitOutside(Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep, xMax = s.shape.xMax;
    o.y += 0.5f * v * s.verticalDirection;
    if (o.y > s.shape.xMax) o.y = s.shape.xMax, s.verticalDirection = -1;
    if (o.y < s.shape.xMin) o.y = s.shape.xMin, s.verticalDirection = 1;
    const float r = std::sqrt(std::max(0.0f, xMax * xMax - o.y * o.y)) + 1.5f * xMax;
    const float current = std::sqrt(o.x * o.x + o.z * o.z);
    if (current > 0.0001f) {
        o.x *= r / current;
        o.z *= r / current;
    } else {
        o.z = -r;
    }
    Circle(o, 0.15f * w, s.turnDirection);
}

// Code 41: forward through the sphere, turning back toward the axis at its
// surface.
void BounceInside(Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep, xMax = s.shape.xMax;
    o.heading = Wrap360(o.heading + 0.05f * w * s.turnDirection);
    const float h = o.heading * kRad;
    const float nx = o.x + std::sin(h) * v, nz = o.z - std::cos(h) * v,
                ny = o.y + 0.6f * v * s.verticalDirection;
    if (std::sqrt(nx * nx + ny * ny + nz * nz) >= xMax - 0.5f) {
        o.heading = Wrap360(RoomAngles::HeadingToDx(-o.x, -o.z, 0, 0) / kRad + float(Random(15)));
        if (std::fabs(o.y) > xMax / 2) s.verticalDirection = -s.verticalDirection;
        s.turnCounter += 2;
    } else {
        o.x = nx, o.y = ny, o.z = nz;
    }
}

// --- pyramid and carousel: about the vertical axis ---

// Where a motion about the axis leaves the observer: at radius from the
// axis at angle, with heading.
struct AxisPlace {
    float angle, current, radius, heading;
};

// The observer's angle about the axis (its heading when it stands on the
// axis) advanced by one tick; by default it keeps its distance, facing the
// axis.
AxisPlace BeginAxisStep(const Step& s) {
    const Observer& o = s.observer;
    const bool onAxis = std::fabs(o.x) < 0.01f && std::fabs(o.z) < 0.01f;
    float angle = onAxis ? o.heading : RoomAngles::HeadingToDx(0, 0, -o.x, -o.z) / kRad;
    angle = Wrap360(angle + 0.1f * s.rotationStep * s.turnDirection);
    const float current = std::sqrt(o.x * o.x + o.z * o.z);
    return {angle, current, current, Wrap360(angle + 180)};
}

void EndAxisStep(Step& s, const AxisPlace& place) {
    Observer& o = s.observer;
    o.x = std::sin(place.angle * kRad) * place.radius;
    o.z = -std::cos(place.angle * kRad) * place.radius;
    o.heading = place.heading;
    o.roll = 0;
}

// Vertical travel between top and bottom, turning inwards at either.
void Climb(Step& s, float step, float top, float bottom) {
    Observer& o = s.observer;
    o.y += step * s.verticalDirection;
    if (o.y > top) o.y = top, s.verticalDirection = -1, s.turnCounter += 3;
    if (o.y < bottom) o.y = bottom, s.verticalDirection = 1, s.turnCounter += 3;
}

// False for a code without a motion here.
bool PyramidPlace(int code, Step& s, AxisPlace& place) {
    Observer& o = s.observer;
    const float v = s.motionStep, yT = s.shape.yTop, yB = s.shape.yBottom;
    switch (code) {
    case 60:
        Climb(s, v, yT - 1, yB - 20);
        place.radius = o.y > yB ? (o.y - yB) * 0.375f : 0.0f;
        o.pitch = o.y > yB ? 30.0f : 270.0f;
        if (place.radius <= 0.2f) place.heading = place.angle;
        return true;
    case 61:
        Climb(s, v, yT - 8, yB - 12);
        place.radius = std::max(place.current, 22.0f);
        o.pitch =
            o.y == 0 ? 0.0f : Wrap360(360 - std::asin(std::min(1.0f, std::fabs(o.y) / place.radius)) / kRad);
        return true;
    case 62:
        o.y = 6;
        place.radius = 10;
        o.pitch = 45;
        return true;
    default:
        return false;
    }
}

// False for a code without a motion here.
bool CarouselPlace(int code, Step& s, AxisPlace& place) {
    Observer& o = s.observer;
    const float v = s.motionStep, yT = s.shape.yTop, yB = s.shape.yBottom;
    switch (code) {
    case 70:
        Climb(s, 0.7f * v, yT + 8, yB - 12);
        place.radius = 0;
        if (o.y > yT)
            o.pitch = 90 - std::atan(0.5f * s.shape.xMax / (o.y - yT)) / kRad;
        else if (o.y > yB)
            o.pitch = 0;
        else
            o.pitch = Wrap360(270 + std::atan(2 / std::max(0.0001f, yB - o.y)) / kRad);
        place.heading = place.angle;
        return true;
    case 71:
        o.pitch = 0;
        place.heading = Wrap360(place.angle + 105 * s.turnDirection);
        return true;
    case 72:
        o.pitch = 0;
        return true;
    case 73:
        Climb(s, 0.7f * v, yT + 6, yB - 12);
        o.pitch =
            place.radius > 0 ? Wrap360(std::asin(std::clamp(o.y / place.radius, -1.0f, 1.0f)) / kRad) : 0.0f;
        return true;
    default:
        return false;
    }
}

} // namespace

namespace RoomMotionSteps {

void BoxWalk(int code, Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep;
    if (o.phase == RoomMotions::kPivotUp || o.phase == RoomMotions::kPivotDown) {
        o.heading = Wrap360(o.heading + (o.phase == RoomMotions::kPivotUp ? 0.3f : -0.3f) * w);
        if (++s.pivotCounter > s.pivotLength) o.phase = std::int16_t(code);
        return;
    }
    if (code == 4) {
        StartPivot(s, 44 + int(Random(44)));
        s.turnCounter += 4 + int(Random(2));
        return;
    }
    if (code < 1 || code > 3) return;
    const float h = o.heading * kRad;
    const float nx = o.x + std::sin(h) * v, nz = o.z - std::cos(h) * v;
    if (code == 2 && Random(22) == 0 && NearCentre(s.shape, nx, nz)) {
        StartPivot(s, 8 + int(Random(8)));
        ++s.turnCounter;
        return;
    }
    if (Outside(s.shape, nx, nz)) {
        TurnAtWall(code, s);
        return;
    }
    o.x = nx;
    o.z = nz;
}

void Corridor(int code, Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep;
    const float h = o.heading * kRad;
    if (o.phase == RoomMotions::kBackingUp) {
        o.x -= std::sin(h) * v;
        o.z += std::cos(h) * v;
        o.roll = s.rotations ? Wrap360(o.roll - 0.4f * w * s.turnDirection) : 0.0f;
        if (Outside(s.shape, o.x, o.z) || ++s.pivotCounter > s.pivotLength) o.phase = std::int16_t(code);
        return;
    }
    const float nx = o.x + std::sin(h) * v, nz = o.z - std::cos(h) * v;
    if (Outside(s.shape, nx, nz)) {
        o.heading = Wrap360(o.heading + 180);
        s.turnCounter += 6 + int(Random(4));
    } else {
        o.x = nx;
        o.z = nz;
        if ((code == 12 || code == 16) && Random(55) == 0 && NearCentre(s.shape, nx, nz)) {
            o.phase = RoomMotions::kBackingUp;
            s.pivotLength = 8 + int(Random(8));
            s.pivotCounter = 0;
            ++s.turnCounter;
        }
    }
    o.roll = s.rotations ? Wrap360(o.roll + 0.4f * w * s.turnDirection) : 0.0f;
    if (code == 15 || code == 16) {
        o.y += v * s.verticalDirection;
        if (o.y >= s.shape.yTop - 0.4f || o.y <= s.shape.yBottom + 0.4f) {
            o.y -= v * s.verticalDirection;
            s.verticalDirection = -s.verticalDirection;
            s.turnDirection = -s.turnDirection;
        }
    }
}

void Skyscraper(int code, Step& s) {
    if (code == 22)
        ClimbAndTurn(s);
    else if (code == 24 || code == 25)
        StepExcursion(code, s);
}

void Sphere(int code, Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep, w = s.rotationStep, xMax = s.shape.xMax;
    if (code == 40) {
        Circle(o, 0.2f * w, s.turnDirection);
        const float y = o.y + 0.6f * v * s.verticalDirection;
        if (std::sqrt(o.x * o.x + y * y + o.z * o.z) < xMax - 0.5f) {
            o.y = y;
        } else {
            s.verticalDirection = -s.verticalDirection;
            s.turnCounter += 2;
        }
    } else if (code == 41) {
        BounceInside(s);
    } else if (code == 43) {
        Circle(o, 0.15f * w, s.turnDirection);
        o.pitch += 0.15f * w * s.verticalDirection;
        if (o.pitch >= 75 || o.pitch <= 0) s.verticalDirection = -s.verticalDirection;
    } else if (code == 42) {
        OrbitOutside(s);
    }
    if ((code == 42 || code == 43) && Random(22) == 0) ++s.turnCounter;
}

void TorusRing(int, Step& s) {
    Observer& o = s.observer;
    Circle(o, 4 * s.motionStep, s.turnDirection);
    const float a = Wrap360(RoomAngles::HeadingToDx(0, 0, -o.x, -o.z) / kRad);
    o.heading = Wrap360(a + 105 * s.turnDirection);
    if (Random(22) == 0) ++s.turnCounter;
}

void TorusSpin(int, Step& s) {
    Observer& o = s.observer;
    const float v = s.motionStep;
    o.heading = Wrap360(o.heading + 2.5f * v * s.verticalDirection);
    const float y = o.y + 0.15f * v * s.verticalDirection;
    if (std::fabs(y) <= s.shape.yTop - 0.2f) {
        o.y = y;
    } else {
        s.verticalDirection = -s.verticalDirection;
        s.turnCounter += 4;
    }
}

void Pyramid(int code, Step& s) {
    AxisPlace place = BeginAxisStep(s);
    if (PyramidPlace(code, s, place)) EndAxisStep(s, place);
}

void Carousel(int code, Step& s) {
    AxisPlace place = BeginAxisStep(s);
    if (!CarouselPlace(code, s, place)) return;
    EndAxisStep(s, place);
    if ((code == 71 || code == 72) && Random(22) == 0) ++s.turnCounter;
}

} // namespace RoomMotionSteps
