#pragma once
// The roaming motions of the built-in rooms, gathered into groups: each
// group holds the motion codes its rooms use and the start that places the
// observer and draws the directions when one of its motions begins. A code
// in no group starts nothing (the observer stays where it is).
#include "rooms/TQuoRoom.h"

#include <span>

struct TRoomDef;

class RoomMotions {
  public:
    enum class Group {
        kNone,
        kBoxWalk,    // "Walk to Wall and Bounce", "Random Walk and Pivot", "Sit and Spin"
        kWallWalker, // "Wall Walker"
        kCorridor,   // corridor, narrow room, tunnel and pipe
        kSkyscraper,
        kSphere,
        kTorusRing, // inside and outside travel around the torus
        kTorusSpin, // "Outside Central Spin/Up/Down"
        kPyramid,
        kCarousel,
    };

    // What a start may change: the observer and the renderer's directions.
    struct Start {
        TQuoRoom::Observer& observer;
        const TRoomShape& shape;
        const TRoomDef& room;
        bool newRoom;
        // -1 where the back end mirrors z (OpenGL), else +1.
        float zSign;
        float& verticalDirection;
        float& turnDirection;
    };

    struct CodeRange {
        int first = 0, last = -1; // inclusive; an empty range has last < first
    };
    struct GroupDef {
        Group group;
        const char* name;
        CodeRange ranges[2];
        void (*start)(int code, Start& start);
    };

    // Every group with its ranges; no code lies in two of them.
    static std::span<const GroupDef> Groups();
    static Group GroupOfCode(int code);
    static const char* GroupName(Group group);
    // Starts the motion of code: the start of its group, if it has one.
    static void StartMotion(int code, Start& start);
};
