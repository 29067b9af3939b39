// The roaming camera and the bubbles of TQuoRoom: starting a motion, one
// roaming step per tick, and the bubbles' creation and motion. All of it
// works in the Direct3D frame (GetObserver and Bubbles convert).
#include "rooms/TQuoRoom.h"

#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "platform/Random.h"
#include "rooms/RoomAngles.h"
#include "rooms/RoomMotions.h"
#include "rooms/TRoomDef.h"

#include <algorithm>
#include <cmath>
#include <new>

using RoomAngles::kPi;
using RoomAngles::kRad;
using RoomAngles::Wrap360;

// Settles the motion code and the observer it starts from. A new room or a script puts the
// observer at the room's start row; otherwise it goes on from its present place and heading, with
// pitch and roll levelled. A negative motion first becomes the room's own value; after that a code
// stands if it lies in 1 to 89 and the room lists it, else a listed one is drawn at random.
void TQuoRoom::StartRoaming(int motion, bool newRoom, bool fromScript) {
    if (!engine || !roomState || currentRoom < 0 || currentRoom > kLastRoom) return;
    const TRoomDef& row = BuiltInRooms[std::size_t(currentRoom)];
    Observer o = GetObserver();
    if (newRoom || fromScript) {
        engine->roomMotionCodes.clear();
        // A catalogue code holds the room in its hundreds and the motion in its last two digits:
        // 305 is motion 5 of room 3.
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
    // 99 fails the range test, which is how StepRoaming asks for a random draw. With an empty list
    // the code stands as it is, since there is nothing to draw from.
    if (!(motion >= 1 && motion <= 89 && listed) && !list.empty())
        engine->currentMotionCode = list[Random(std::uint32_t(list.size()))];
    o.room = std::int16_t(currentRoom);
    // A script gets the place and the code but no started motion; rotations and the turn counter
    // keep their values.
    if (fromScript) {
        StoreObserver(o);
        return;
    }
    // StartMotionOfCode reads the observer back through GetObserver, so without this store it
    // would start from the old place.
    StoreObserver(o);
    StartMotionOfCode(newRoom);
    rotations = engine->roamingSwitch > 80 ? Random(2) != 0 : false;
    roomState->settings.SetByte(TRoomState::kRotations, rotations);
    turnCounter = 0;
    ChooseMotionFlags();
}

// The phase is the motion itself until a step enters one of its phases.
void TQuoRoom::StartMotionOfCode(bool newRoom) {
    const int code = engine->currentMotionCode;
    Observer o = GetObserver();
    o.phase = std::int16_t(code);
    RoomMotions::Start start{
        o, shape, BuiltInRooms[std::size_t(currentRoom)], newRoom, ZSign(), verticalDirection, turnDirection};
    RoomMotions::StartMotion(code, start);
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
    RoomMotions::Step step{o,
                           shape,
                           motionStep,
                           rotationStep,
                           rotations,
                           turnLimit,
                           verticalDirection,
                           turnDirection,
                           turnCounter,
                           pivotCounter,
                           pivotLength,
                           excursionSpeed,
                           excursionLimit};
    RoomMotions::StepMotion(engine->currentMotionCode, step);
    // o is a converted copy, so it goes back into the room before the view matrix is updated.
    StoreObserver(o);
    UpdateViewMatrix();
    if (bubbles) MoveBubbles();
    // Outside a show, a room on its own motion just counts its turns afresh. Otherwise a new code
    // is drawn and roaming continues from where the camera is, since newRoom is false;
    // StartRoaming clears the counter.
    if (turnCounter >= turnLimit) {
        if (!engine->showRunning && engine->currentMotionCode == engine->roomValues[currentRoom])
            turnCounter = 0;
        else
            StartRoaming(99, false, false);
    }
}

// --- bubbles ---

bool TQuoRoom::CreateBubbles() {
    const int density = RoomOptInt(RoomOptsLayout::kBubblesDensity);
    // Density 0 gives 2 or 3 bubbles, density 10 gives 2 to 23.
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
        // Between 0.31 and 1.00 times the room's factor: with factor 2, from 0.62 to 2.
        b.radius = float(Random(70) + 31) / 100.0f * factor;
        b.heading = float(Random(360)) * kRad;
        b.vertical = Random(2) == 0 ? -1.0f : 1.0f;
        b.spin = 0;
        // Looks for a place more than two radii from the observer. After 23 failed trials the last
        // place is kept, so a small room cannot hold up the loop.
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
    // Tests the four sides of the bounding box for the bubble's centre; height is handled apart,
    // below.
    auto wall = [this](float x, float z) {
        return x <= shape.xMin || x >= shape.xMax || z <= shape.zNear || z >= shape.zFar;
    };
    std::vector<TBubble> bubbles = Bubbles();
    for (TBubble& b : bubbles) {
        if (bubblesMotion) {
            // Heading 0 leads towards smaller z, a quarter turn towards larger x.
            float tx = b.x + std::sin(b.heading) * h, tz = b.z - std::cos(b.heading) * h;
            if (wall(tx, tz)) {
                b.heading += kPi / 2;
                if (b.heading >= 2 * kPi) b.heading -= 2 * kPi;
                tx = b.x + std::sin(b.heading) * h;
                tz = b.z - std::cos(b.heading) * h;
                // In a corner the quarter turn also meets a wall, so the heading is turned by
                // another half: 0 becomes 90, then 270 degrees. That heading counts from the next
                // tick and leads back the way this step went.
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
            // The stored spin is in degrees or radians, while w is in degrees, hence kRad in the
            // second branch. The sign follows b.vertical, so a bubble that bounces off floor or
            // ceiling also spins the other way.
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
