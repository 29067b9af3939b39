#include "rooms/RoomMotions.h"

#include "rooms/RoomAngles.h"
#include "rooms/RoomMotionSteps.h"
#include "rooms/TRoomDef.h"

#include <algorithm>
#include <cmath>

using RoomAngles::kRad;
using RoomAngles::RandomSign;
using RoomAngles::Wrap360;

namespace {

using Start = RoomMotions::Start;
using Group = RoomMotions::Group;

void MoveToRoomStart(Start& s) {
    s.observer.x = s.room[TRoomDef::kStartX];
    s.observer.y = s.room[TRoomDef::kStartY];
    s.observer.z = s.room[TRoomDef::kStartZ];
    s.observer.heading = s.room[TRoomDef::kStartHeading];
}

void DrawBothDirections(Start& s) {
    s.verticalDirection = RandomSign();
    s.turnDirection = RandomSign();
}

// On a circle of radius about the vertical axis at angle, facing the axis.
void PlaceOnCircle(TQuoRoom::Observer& o, float angle, float radius) {
    o.x = std::sin(angle * kRad) * radius;
    o.z = -std::cos(angle * kRad) * radius;
    o.heading = Wrap360(angle - 180);
}

// Starts in the middle near the far wall; only "Walk to Wall and Bounce"
// walks straight away from it.
void StartBoxWalk(int code, Start& s) {
    s.observer.x = 0;
    s.observer.z = s.shape.zFar - 2;
    s.observer.heading = code == 1 ? 0.0f : float(20 + Random(140));
}

// Starts in the far left corner, along one of its two walls.
void StartWallWalker(int, Start& s) {
    s.observer.x = s.shape.xMin + 1;
    s.observer.z = s.shape.zFar - 1;
    s.observer.heading = Random(2) != 0 ? 90.0f : 0.0f;
}

void StartCorridor(int code, Start& s) {
    s.turnDirection = RandomSign();
    if (code == 15 || code == 16) s.verticalDirection = RandomSign();
}

// The outer excursions begin on the axis.
void StartSkyscraper(int code, Start& s) {
    DrawBothDirections(s);
    if (code == 24 || code == 25) {
        s.observer.x = s.observer.y = s.observer.z = 0;
        s.observer.heading = float(Random(360));
    }
}

// Motions inside the sphere come back from outside it, the orbit comes back
// from a place that is neither inside nor on its orbit; "Bottom Spin" always
// starts over.
void StartSphere(int code, Start& s) {
    TQuoRoom::Observer& o = s.observer;
    DrawBothDirections(s);
    const float xMax = s.shape.xMax;
    const float distance = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    const bool back =
        code == 43 || (code < 42 ? distance > xMax - 1 : distance > xMax - 1 && distance < xMax + 2);
    if (back) MoveToRoomStart(s);
    if (code == 43) {
        o.pitch = 30;
        // OpenGL's "Bottom Spin" starts 0.44 nearer the centre than the
        // table's place (stored z 0.44 - start z, not -start z).
        if (s.zSign < 0) o.z = s.room[TRoomDef::kStartZ] - 0.44f;
    }
}

// Inside travel starts on the ring, outside travel 2.2 beyond it; the
// clockwise motions turn the other way.
void StartTorusRing(int code, Start& s) {
    s.observer.x = s.observer.y = 0;
    s.observer.z = s.room[TRoomDef::kStartZ] + (code >= 52 ? 2.2f : 0.0f);
    s.turnDirection = (code == 50 || code == 52) ? -1.0f : 1.0f;
}

void StartTorusSpin(int, Start& s) {
    s.observer.x = s.observer.y = s.observer.z = 0;
    s.verticalDirection = RandomSign();
    if (s.newRoom && s.verticalDirection < 0) s.observer.heading = 255;
}

void StartPyramid(int code, Start& s) {
    TQuoRoom::Observer& o = s.observer;
    const TRoomShape& shape = s.shape;
    DrawBothDirections(s);
    if (s.newRoom) o.pitch = 30;
    const float angle = float(Random(360));
    if (code == 61) {
        if (s.newRoom) o.pitch = 330, o.x = o.z = -20, o.y = -6;
        const int span = std::max(1, int(shape.yTop - 8 - shape.yBottom + 12));
        o.y = shape.yBottom - 12 + float(Random(std::uint32_t(span)));
        const float radius = 24 + float(Random(9));
        PlaceOnCircle(o, angle, radius);
        o.pitch = Wrap360(-std::asin(std::fabs(o.y) / radius) / kRad);
    } else if (code == 62) {
        o.y = 6;
        PlaceOnCircle(o, angle, 10);
        o.pitch = 45;
    } else if (code == 60) {
        const int span = std::max(1, int(shape.yTop - 1 - shape.yBottom + 20));
        o.y = shape.yBottom - 20 + float(Random(std::uint32_t(span)));
        if (o.y <= shape.yBottom) {
            PlaceOnCircle(o, angle, 0);
            o.pitch = 270;
        } else {
            PlaceOnCircle(o, angle, (o.y - shape.yBottom) * 0.375f);
            o.pitch = 30;
        }
    }
}

void StartCarousel(int code, Start& s) {
    TQuoRoom::Observer& o = s.observer;
    DrawBothDirections(s);
    o.x = 0;
    o.y = 2.5f;
    o.pitch = o.heading = o.roll = 0;
    if (code == 71) {
        o.z = -10;
        o.heading = s.turnDirection < 0 ? 255.0f : 105.0f;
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

namespace Steps = RoomMotionSteps;

constexpr int kFirstCorridorCode = 10;

// A room's motions are a group here (or codes of one) and lines of the
// catalogue.
constexpr RoomMotions::GroupDef kGroups[] = {
    {Group::kBoxWalk, "box walk", {{1, 2}, {4, 4}}, StartBoxWalk, Steps::BoxWalk},
    {Group::kWallWalker, "Wall Walker", {{3, 3}}, StartWallWalker, Steps::BoxWalk},
    {Group::kCorridor, "corridor", {{kFirstCorridorCode, 19}}, StartCorridor, Steps::Corridor},
    {Group::kSkyscraper, "skyscraper", {{20, 29}}, StartSkyscraper, Steps::Skyscraper},
    {Group::kSphere, "sphere", {{30, 49}}, StartSphere, Steps::Sphere},
    {Group::kTorusRing, "torus travel", {{50, 53}}, StartTorusRing, Steps::TorusRing},
    {Group::kTorusSpin, "Outside Central Spin/Up/Down", {{54, 54}}, StartTorusSpin, Steps::TorusSpin},
    {Group::kPyramid, "pyramid", {{60, 69}}, StartPyramid, Steps::Pyramid},
    {Group::kCarousel, "carousel", {{70, 79}}, StartCarousel, Steps::Carousel},
};

constexpr bool Contains(const RoomMotions::CodeRange& range, int code) {
    return code >= range.first && code <= range.last;
}

constexpr const RoomMotions::GroupDef* FindGroup(int code) {
    for (const auto& group : kGroups)
        for (const auto& range : group.ranges)
            if (Contains(range, code)) return &group;
    return nullptr;
}

// A code in two groups would start whichever comes first in the table.
constexpr bool RangesAreDisjoint() {
    for (int code = 0; code <= 100; ++code) {
        int holders = 0;
        for (const auto& group : kGroups)
            for (const auto& range : group.ranges)
                holders += Contains(range, code);
        if (holders > 1) return false;
    }
    return true;
}
static_assert(RangesAreDisjoint());

} // namespace

std::span<const RoomMotions::GroupDef> RoomMotions::Groups() {
    return kGroups;
}

RoomMotions::Group RoomMotions::GroupOfCode(int code) {
    const GroupDef* group = FindGroup(code);
    return group ? group->group : Group::kNone;
}

const char* RoomMotions::GroupName(Group group) {
    for (const auto& def : kGroups)
        if (def.group == group) return def.name;
    return "none";
}

void RoomMotions::StartMotion(int code, Start& start) {
    if (const GroupDef* group = FindGroup(code)) group->start(code, start);
}

void RoomMotions::StepMotion(int code, Step& step) {
    if (const GroupDef* group = FindGroup(code))
        group->step(code, step);
    else if (code < kFirstCorridorCode)
        // A code below the corridors that names no walk (a script may replay
        // one) still finishes a pivot left in the room state, as the walks do.
        Steps::BoxWalk(code, step);
}
