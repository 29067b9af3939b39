// The roaming camera and the bubbles of TQuoRoom: starting a motion, one
// roaming step per tick, and the bubbles' creation and motion. All of it
// works in the Direct3D frame (GetObserver and Bubbles convert).
#include "rooms/TQuoRoom.h"

#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "platform/Random.h"
#include "rooms/TRoomDef.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRad = kPi / 180.0f;

float Wrap360(float a) {
    while (a >= 360)
        a -= 360;
    while (a < 0)
        a += 360;
    return a;
}

float RandomSign() {
    return Random(2) != 0 ? 1.0f : -1.0f;
}

} // namespace

float TQuoRoom::WallMargin() const {
    return shape.structure < 3 ? 0.2f : 0.5f;
}

bool TQuoRoom::Outside(float x, float z) const {
    const float m = WallMargin();
    return x <= shape.xMin + m || x >= shape.xMax - m || z <= shape.zNear + 0.5f || z >= shape.zFar - 0.5f;
}

// Turns the observer about the vertical axis by degrees x the turn
// direction at its horizontal distance, facing the axis.
void TQuoRoom::Circle(Observer& o, float degrees) {
    const float r = std::sqrt(o.x * o.x + o.z * o.z);
    const float a = Wrap360(HeadingToDx(0, 0, -o.x, -o.z) / kRad + degrees * turnDirection);
    o.x = std::sin(a * kRad) * r;
    o.z = -std::cos(a * kRad) * r;
    o.heading = Wrap360(a + 180);
}

void TQuoRoom::StartRoaming(int motion, bool newRoom, bool fromScript) {
    if (!engine || !roomState || currentRoom < 0 || currentRoom > kLastRoom) return;
    const TRoomDef& row = BuiltInRooms[std::size_t(currentRoom)];
    Observer o = GetObserver();
    if (newRoom || fromScript) {
        engine->roomMotionCodes.clear();
        for (std::int32_t code : engine->catalogue.roomMotionCodes)
            if (code / 100 == currentRoom) engine->roomMotionCodes.push_back(code % 100);
        o.x = row[TRoomDef::kStartX];
        o.y = row[TRoomDef::kStartY];
        o.z = row[TRoomDef::kStartZ];
        o.heading = row[TRoomDef::kStartHeading];
    }
    if (motion > 90) motion = 99;
    o.pitch = o.roll = 0;
    if (motion < 0) motion = engine->roomValues[currentRoom];
    engine->currentMotionCode = motion;
    const auto& list = engine->roomMotionCodes;
    const bool listed = std::find(list.begin(), list.end(), motion) != list.end();
    if (!(motion >= 1 && motion <= 89 && listed) && !list.empty())
        engine->currentMotionCode = list[Random(std::uint32_t(list.size()))];
    o.room = std::int16_t(currentRoom);
    if (fromScript) {
        StoreObserver(o);
        return;
    }
    StoreObserver(o);
    StartMotionOfCode(newRoom);
    rotations = engine->roamingSwitch > 80 ? Random(2) != 0 : false;
    roomState->settings.SetByte(TRoomState::kRotations, rotations);
    turnCounter = 0;
    ChooseMotionFlags();
}

void TQuoRoom::StartMotionOfCode(bool newRoom) {
    const TRoomDef& row = BuiltInRooms[std::size_t(currentRoom)];
    const int code = engine->currentMotionCode;
    Observer o = GetObserver();
    o.phase = std::int16_t(code);
    const float xMax = shape.xMax;
    auto placeOnCircle = [&](float angle, float radius) {
        o.x = std::sin(angle * kRad) * radius;
        o.z = -std::cos(angle * kRad) * radius;
        o.heading = Wrap360(angle - 180);
    };
    if (code == 3) {
        o.x = shape.xMin + 1;
        o.z = shape.zFar - 1;
        o.heading = Random(2) != 0 ? 90.0f : 0.0f;
    } else if (code >= 1 && code <= 4) {
        o.x = 0;
        o.z = shape.zFar - 2;
        o.heading = code == 1 ? 0.0f : float(20 + Random(140));
    } else if (code >= 10 && code <= 19) {
        turnDirection = RandomSign();
        if (code == 15 || code == 16) verticalDirection = RandomSign();
    } else if (code >= 20 && code <= 29) {
        verticalDirection = RandomSign();
        turnDirection = RandomSign();
        if (code == 24 || code == 25) {
            o.x = o.y = o.z = 0;
            o.heading = float(Random(360));
        }
    } else if (code >= 30 && code <= 49) {
        verticalDirection = RandomSign();
        turnDirection = RandomSign();
        const float distance = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        const bool back =
            code == 43 || (code < 42 ? distance > xMax - 1 : distance > xMax - 1 && distance < xMax + 2);
        if (back) {
            o.x = row[TRoomDef::kStartX];
            o.y = row[TRoomDef::kStartY];
            o.z = row[TRoomDef::kStartZ];
            o.heading = row[TRoomDef::kStartHeading];
        }
        if (code == 43) {
            o.pitch = 30;
            // OpenGL's "Bottom Spin" starts 0.44 nearer the centre than the
            // table's place (stored z 0.44 - start z, not -start z).
            if (ZSign() < 0) o.z = row[TRoomDef::kStartZ] - 0.44f;
        }
    } else if (code >= 50 && code <= 53) {
        o.x = o.y = 0;
        o.z = row[TRoomDef::kStartZ] + (code >= 52 ? 2.2f : 0.0f);
        turnDirection = (code == 50 || code == 52) ? -1.0f : 1.0f;
    } else if (code == 54) {
        o.x = o.y = o.z = 0;
        verticalDirection = RandomSign();
        if (newRoom && verticalDirection < 0) o.heading = 255;
    } else if (code >= 60 && code <= 69) {
        verticalDirection = RandomSign();
        turnDirection = RandomSign();
        if (newRoom) o.pitch = 30;
        const float angle = float(Random(360));
        if (code == 61) {
            if (newRoom) o.pitch = 330, o.x = o.z = -20, o.y = -6;
            const int span = std::max(1, int(shape.yTop - 8 - shape.yBottom + 12));
            o.y = shape.yBottom - 12 + float(Random(std::uint32_t(span)));
            const float radius = 24 + float(Random(9));
            placeOnCircle(angle, radius);
            o.pitch = Wrap360(-std::asin(std::fabs(o.y) / radius) / kRad);
        } else if (code == 62) {
            o.y = 6;
            placeOnCircle(angle, 10);
            o.pitch = 45;
        } else if (code == 60) {
            const int span = std::max(1, int(shape.yTop - 1 - shape.yBottom + 20));
            o.y = shape.yBottom - 20 + float(Random(std::uint32_t(span)));
            if (o.y <= shape.yBottom) {
                placeOnCircle(angle, 0);
                o.pitch = 270;
            } else {
                placeOnCircle(angle, (o.y - shape.yBottom) * 0.375f);
                o.pitch = 30;
            }
        }
    } else if (code >= 70 && code <= 79) {
        verticalDirection = RandomSign();
        turnDirection = RandomSign();
        o.x = 0;
        o.y = 2.5f;
        o.pitch = o.heading = o.roll = 0;
        if (code == 71) {
            o.z = -10;
            o.heading = turnDirection < 0 ? 255.0f : 105.0f;
        } else if (code == 73) {
            o.y = -4;
            o.z = 18 + float(Random(4));
            o.pitch = 340;
        } else if (code == 72) {
            o.z = 9.5f;
        } else if (code == 70) {
            o.z = 0;
            o.heading = 45;
        }
    }
    StoreObserver(o);
}

void TQuoRoom::StepRoaming() {
    if (!engine || !roomState) return;
    const bool bubbles = roomState->settings.Byte(TRoomState::kIncludeBubbles) != 0;
    if (!observerMotion) {
        if (bubbles) MoveBubbles();
        return;
    }
    Observer o = GetObserver();
    const int code = engine->currentMotionCode;
    if (code < 10)
        StepBoxMotion(o);
    else if (code < 20)
        StepCorridorMotion(o);
    else if (code < 30)
        StepSkyscraperMotion(o);
    else if (code < 50)
        StepSphereMotion(o);
    else if (code < 60)
        StepTorusMotion(o);
    else if (code < 80)
        StepAxisMotion(o);
    StoreObserver(o);
    UpdateViewMatrix();
    if (bubbles) MoveBubbles();
    if (turnCounter >= turnLimit) {
        if (!engine->showRunning && engine->currentMotionCode == engine->roomValues[currentRoom])
            turnCounter = 0;
        else
            StartRoaming(99, false, false);
    }
}

void TQuoRoom::StepBoxMotion(Observer& o) {
    const int code = engine->currentMotionCode;
    const float v = motionStep, w = rotationStep;
    if (o.phase == 100 || o.phase == 101) {
        o.heading = Wrap360(o.heading + (o.phase == 100 ? 0.3f : -0.3f) * w);
        if (++pivotCounter > pivotLength) o.phase = std::int16_t(code);
        return;
    }
    auto startPivot = [&](int length) {
        o.phase = Random(2) != 0 ? 100 : 101;
        pivotLength = length;
        pivotCounter = 0;
    };
    if (code == 4) {
        startPivot(44 + int(Random(44)));
        turnCounter += 4 + int(Random(2));
        return;
    }
    if (code < 1 || code > 3) return;
    float h = o.heading * kRad;
    float nx = o.x + std::sin(h) * v, nz = o.z - std::cos(h) * v;
    const float cx = (shape.xMin + shape.xMax) / 2, cz = (shape.zNear + shape.zFar) / 2;
    const float halfW = (shape.xMax - shape.xMin) / 2, halfD = (shape.zFar - shape.zNear) / 2;
    if (code == 2 && Random(22) == 0 && std::fabs(nx - cx) <= 0.75f * halfW &&
        std::fabs(nz - cz) <= 0.75f * halfD) {
        startPivot(8 + int(Random(8)));
        ++turnCounter;
        return;
    }
    if (!Outside(nx, nz)) {
        o.x = nx;
        o.z = nz;
        return;
    }
    float turn = 180;
    if (code == 3) {
        const std::uint32_t r = Random(3);
        turn = r == 2 ? 180.0f : r == 0 ? -90.0f : 90.0f;
    } else if (code == 2) {
        turn = 10 + float(Random(170));
    }
    o.heading += turn;
    if (code != 1) {
        h = o.heading * kRad;
        if (Outside(o.x + std::sin(h) * v, o.z - std::cos(h) * v)) o.heading += 180;
    }
    o.heading = Wrap360(o.heading);
    turnCounter += 6 + int(Random(4));
}

void TQuoRoom::StepCorridorMotion(Observer& o) {
    const int code = engine->currentMotionCode;
    const float v = motionStep, w = rotationStep;
    const float h = o.heading * kRad;
    const float cx = (shape.xMin + shape.xMax) / 2, cz = (shape.zNear + shape.zFar) / 2;
    const float halfW = (shape.xMax - shape.xMin) / 2, halfD = (shape.zFar - shape.zNear) / 2;
    if (o.phase == 121) {
        o.x -= std::sin(h) * v;
        o.z += std::cos(h) * v;
        o.roll = rotations ? Wrap360(o.roll - 0.4f * w * turnDirection) : 0.0f;
        if (Outside(o.x, o.z) || ++pivotCounter > pivotLength) o.phase = std::int16_t(code);
        return;
    }
    const float nx = o.x + std::sin(h) * v, nz = o.z - std::cos(h) * v;
    if (Outside(nx, nz)) {
        o.heading = Wrap360(o.heading + 180);
        turnCounter += 6 + int(Random(4));
    } else {
        o.x = nx;
        o.z = nz;
        if ((code == 12 || code == 16) && Random(55) == 0 && std::fabs(nx - cx) <= 0.75f * halfW &&
            std::fabs(nz - cz) <= 0.75f * halfD) {
            o.phase = 121;
            pivotLength = 8 + int(Random(8));
            pivotCounter = 0;
            ++turnCounter;
        }
    }
    o.roll = rotations ? Wrap360(o.roll + 0.4f * w * turnDirection) : 0.0f;
    if (code == 15 || code == 16) {
        o.y += v * verticalDirection;
        if (o.y >= shape.yTop - 0.4f || o.y <= shape.yBottom + 0.4f) {
            o.y -= v * verticalDirection;
            verticalDirection = -verticalDirection;
            turnDirection = -turnDirection;
        }
    }
}

void TQuoRoom::StepSkyscraperMotion(Observer& o) {
    const int code = engine->currentMotionCode;
    const float v = motionStep, w = rotationStep;
    if (code == 22) {
        o.y += v * verticalDirection;
        if (o.y > shape.yTop - 0.4f || o.y < shape.yBottom + 0.4f) {
            o.y -= v * verticalDirection;
            verticalDirection = -verticalDirection;
            turnDirection = -turnDirection;
            turnCounter += 5;
        }
        o.heading = Wrap360(o.heading + 0.3f * w * turnDirection);
        return;
    }
    if (code != 24 && code != 25) return;
    if (o.phase == code) {
        o.phase = 241;
        excursionSpeed = v;
        excursionLimit = 8.5f * shape.xMax;
        verticalDirection = RandomSign();
    }
    const bool spin = code == 25;
    if (spin && o.phase >= 241 && o.phase <= 243) Circle(o, 0.15f * w);
    const float h = o.heading * kRad;
    switch (o.phase) {
    case 241:
        o.x -= std::sin(h) * excursionSpeed;
        o.z += std::cos(h) * excursionSpeed;
        excursionSpeed += 0.15f * v;
        if (std::sqrt(o.x * o.x + o.z * o.z) >= excursionLimit) {
            o.phase = 242;
            excursionLimit = shape.yTop + 1.5f;
        }
        break;
    case 242:
        o.y += 1.5f * v * verticalDirection;
        if (std::fabs(o.y) >= excursionLimit) o.phase = 243;
        break;
    case 243:
        o.x += std::sin(h) * excursionSpeed;
        o.z -= std::cos(h) * excursionSpeed;
        excursionSpeed = std::max(v, excursionSpeed - 0.15f * v);
        // The way back ends once the step has brought the eye near the axis.
        if (std::sqrt(o.x * o.x + o.z * o.z) < 1) {
            o.x = o.z = 0;
            verticalDirection = -verticalDirection;
            excursionSpeed = v;
            o.phase = 244;
        }
        break;
    case 244:
        o.y += 1.5f * v * verticalDirection;
        if (spin) o.heading = Wrap360(o.heading + 0.2f * w * turnDirection);
        if (std::fabs(o.y) < 1.5f) {
            o.phase = std::int16_t(code);
            verticalDirection = -verticalDirection;
            turnCounter = turnLimit + 1;
        }
        break;
    default:
        o.phase = std::int16_t(code);
        break;
    }
}

void TQuoRoom::StepSphereMotion(Observer& o) {
    const int code = engine->currentMotionCode;
    const float v = motionStep, w = rotationStep, xMax = shape.xMax;
    if (code == 40) {
        Circle(o, 0.2f * w);
        const float y = o.y + 0.6f * v * verticalDirection;
        if (std::sqrt(o.x * o.x + y * y + o.z * o.z) < xMax - 0.5f) {
            o.y = y;
        } else {
            verticalDirection = -verticalDirection;
            turnCounter += 2;
        }
    } else if (code == 41) {
        o.heading = Wrap360(o.heading + 0.05f * w * turnDirection);
        const float h = o.heading * kRad;
        const float nx = o.x + std::sin(h) * v, nz = o.z - std::cos(h) * v,
                    ny = o.y + 0.6f * v * verticalDirection;
        if (std::sqrt(nx * nx + ny * ny + nz * nz) >= xMax - 0.5f) {
            o.heading = Wrap360(HeadingToDx(-o.x, -o.z, 0, 0) / kRad + float(Random(15)));
            if (std::fabs(o.y) > xMax / 2) verticalDirection = -verticalDirection;
            turnCounter += 2;
        } else {
            o.x = nx, o.y = ny, o.z = nz;
        }
    } else if (code == 43) {
        Circle(o, 0.15f * w);
        o.pitch += 0.15f * w * verticalDirection;
        if (o.pitch >= 75 || o.pitch <= 0) verticalDirection = -verticalDirection;
    } else if (code == 42) {
        o.y += 0.5f * v * verticalDirection;
        if (o.y > shape.xMax) o.y = shape.xMax, verticalDirection = -1;
        if (o.y < shape.xMin) o.y = shape.xMin, verticalDirection = 1;
        const float r = std::sqrt(std::max(0.0f, xMax * xMax - o.y * o.y)) + 1.5f * xMax;
        const float current = std::sqrt(o.x * o.x + o.z * o.z);
        if (current > 0.0001f) {
            o.x *= r / current;
            o.z *= r / current;
        } else {
            o.z = -r;
        }
        Circle(o, 0.15f * w);
    }
    if ((code == 42 || code == 43) && Random(22) == 0) ++turnCounter;
}

void TQuoRoom::StepTorusMotion(Observer& o) {
    const int code = engine->currentMotionCode;
    const float v = motionStep;
    if (code >= 50 && code <= 53) {
        Circle(o, 4 * v);
        const float a = Wrap360(HeadingToDx(0, 0, -o.x, -o.z) / kRad);
        o.heading = Wrap360(a + 105 * turnDirection);
        if (Random(22) == 0) ++turnCounter;
    } else if (code == 54) {
        o.heading = Wrap360(o.heading + 2.5f * v * verticalDirection);
        const float y = o.y + 0.15f * v * verticalDirection;
        if (std::fabs(y) <= shape.yTop - 0.2f) {
            o.y = y;
        } else {
            verticalDirection = -verticalDirection;
            turnCounter += 4;
        }
    }
}

void TQuoRoom::StepAxisMotion(Observer& o) {
    const int code = engine->currentMotionCode;
    const float v = motionStep, w = rotationStep;
    const bool onAxis = std::fabs(o.x) < 0.01f && std::fabs(o.z) < 0.01f;
    float angle = onAxis ? o.heading : HeadingToDx(0, 0, -o.x, -o.z) / kRad;
    angle = Wrap360(angle + 0.1f * w * turnDirection);
    const float current = std::sqrt(o.x * o.x + o.z * o.z);
    auto climb = [&](float step, float top, float bottom) {
        o.y += step * verticalDirection;
        if (o.y > top) o.y = top, verticalDirection = -1, turnCounter += 3;
        if (o.y < bottom) o.y = bottom, verticalDirection = 1, turnCounter += 3;
    };
    float r = current;
    float heading = Wrap360(angle + 180);
    const float yT = shape.yTop, yB = shape.yBottom;
    switch (code) {
    case 60:
        climb(v, yT - 1, yB - 20);
        r = o.y > yB ? (o.y - yB) * 0.375f : 0.0f;
        o.pitch = o.y > yB ? 30.0f : 270.0f;
        if (r <= 0.2f) heading = angle;
        break;
    case 61:
        climb(v, yT - 8, yB - 12);
        r = std::max(current, 22.0f);
        o.pitch = o.y == 0 ? 0.0f : Wrap360(360 - std::asin(std::min(1.0f, std::fabs(o.y) / r)) / kRad);
        break;
    case 62:
        o.y = 6;
        r = 10;
        o.pitch = 45;
        break;
    case 70:
        climb(0.7f * v, yT + 8, yB - 12);
        r = 0;
        if (o.y > yT)
            o.pitch = 90 - std::atan(0.5f * shape.xMax / (o.y - yT)) / kRad;
        else if (o.y > yB)
            o.pitch = 0;
        else
            o.pitch = Wrap360(270 + std::atan(2 / std::max(0.0001f, yB - o.y)) / kRad);
        heading = angle;
        break;
    case 71:
        o.pitch = 0;
        heading = Wrap360(angle + 105 * turnDirection);
        break;
    case 72:
        o.pitch = 0;
        break;
    case 73:
        climb(0.7f * v, yT + 6, yB - 12);
        o.pitch = r > 0 ? Wrap360(std::asin(std::clamp(o.y / r, -1.0f, 1.0f)) / kRad) : 0.0f;
        break;
    default:
        return;
    }
    o.x = std::sin(angle * kRad) * r;
    o.z = -std::cos(angle * kRad) * r;
    o.heading = heading;
    o.roll = 0;
    if ((code == 71 || code == 72) && Random(22) == 0) ++turnCounter;
}

// --- bubbles ---

bool TQuoRoom::CreateBubbles() {
    const int density = RoomOptInt(RoomOptsLayout::kBubblesDensity);
    int count = int(Random(std::uint32_t(std::max(2 * std::clamp(density, 0, 1000) + 2, 1)))) + 2;
    if (count >= kBubbleBuffers) count = kMaxBubbles;
    // The array comes first; without it there are no bubbles to place.
    std::vector<TBubble> made;
    try {
        made.resize(std::size_t(count));
        const std::vector<std::uint8_t> zeros(std::size_t(count) * TBubble::kSize, 0);
        if (!roomState->SetItems(zeros.data(), count)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const Observer o = GetObserver();
    const float factor = BuiltInRooms[std::size_t(currentRoom)][TRoomDef::kBubbleFactor];
    for (TBubble& b : made) {
        b.vertexCount = std::int16_t(RoomGeometry::BubbleVertexCount(shape));
        b.radius = float(Random(70) + 31) / 100.0f * factor;
        b.heading = float(Random(360)) * kRad;
        b.vertical = Random(2) == 0 ? -1.0f : 1.0f;
        b.spin = 0;
        for (int trial = 0; trial < 23; ++trial) {
            b.x = shape.xMin + float(Random(101)) / 100.0f * (shape.xMax - shape.xMin);
            b.y = shape.yBottom + float(Random(101)) / 100.0f * (shape.yTop - shape.yBottom);
            b.z = shape.zNear + float(Random(101)) / 100.0f * (shape.zFar - shape.zNear);
            const float dx = b.x - o.x, dy = b.y - o.y, dz = b.z - o.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > 2 * b.radius) break;
        }
    }
    StoreBubbles(made);
    return true;
}

void TQuoRoom::MoveBubbles() {
    if (!roomState || roomState->items.empty() || (!bubblesMotion && !bubblesSpin)) return;
    const float h = 0.5f * motionStep, w = rotationStep;
    auto wall = [this](float x, float z) {
        return x <= shape.xMin || x >= shape.xMax || z <= shape.zNear || z >= shape.zFar;
    };
    std::vector<TBubble> bubbles = Bubbles();
    for (TBubble& b : bubbles) {
        if (bubblesMotion) {
            float tx = b.x + std::sin(b.heading) * h, tz = b.z - std::cos(b.heading) * h;
            if (wall(tx, tz)) {
                b.heading += kPi / 2;
                if (b.heading >= 2 * kPi) b.heading -= 2 * kPi;
                tx = b.x + std::sin(b.heading) * h;
                tz = b.z - std::cos(b.heading) * h;
                if (wall(tx, tz)) {
                    b.heading += kPi;
                    if (b.heading >= 2 * kPi) b.heading -= 2 * kPi;
                }
            }
            b.x = tx;
            b.z = tz;
            float ty = b.y + b.vertical * h;
            if (ty >= shape.yTop || ty <= shape.yBottom) {
                b.vertical = -b.vertical;
                ty = b.y + b.vertical * h;
            }
            b.y = ty;
        }
        if (bubblesSpin) {
            if (SpinInDegrees()) {
                b.spin = Wrap360(b.spin + b.vertical * 0.5f * w);
            } else {
                b.spin += b.vertical * 0.5f * w * kRad;
                while (b.spin >= 2 * kPi)
                    b.spin -= 2 * kPi;
                while (b.spin < 0)
                    b.spin += 2 * kPi;
            }
        }
    }
    StoreBubbles(bubbles);
}
