#pragma once
// The roaming motions of the built-in rooms, gathered into groups: each
// group holds the motion codes its rooms use, the start that places the
// observer and draws the directions when one of its motions begins, and the
// step that moves the observer on every roaming tick. A code in no group
// starts and steps nothing (the observer stays where it is).
#include "rooms/TQuoRoom.h"

#include <cstdint>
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

    // The phases a running motion passes through; until a step enters one,
    // the phase is the motion's own code. None is a catalogue code.
    enum Phase : std::int16_t {
        kPivotUp = 100,   // turning on the spot, the heading rising
        kPivotDown = 101, // the heading falling
        kBackingUp = 121, // a corridor walk's random backup
        // An outer excursion: away from the axis, up or down beyond the
        // roof or floor, back to the axis, and back to the middle height.
        kExcursionOut = 241,
        kExcursionClimb = 242,
        kExcursionBack = 243,
        kExcursionReturn = 244,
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

    // What a step may change: the observer and the renderer's roaming state.
    struct Step {
        TQuoRoom::Observer& observer;
        const TRoomShape& shape;
        // The distance and the angle of one tick.
        float motionStep, rotationStep;
        // Corridor walks roll the view.
        bool rotations;
        int turnLimit;
        float& verticalDirection;
        float& turnDirection;
        // The turns so far (a new motion follows at the turn limit), and a
        // pivot's or backup's ticks and length.
        int& turnCounter;
        int& pivotCounter;
        int& pivotLength;
        // The speed of an excursion and where its current leg ends.
        float& excursionSpeed;
        float& excursionLimit;
    };

    struct CodeRange {
        int first = 0, last = -1; // inclusive; an empty range has last < first
    };
    struct GroupDef {
        Group group;
        const char* name;
        CodeRange ranges[2];
        void (*start)(int code, Start& start);
        void (*step)(int code, Step& step);
    };

    // Every group with its ranges; no code lies in two of them.
    static std::span<const GroupDef> Groups();
    static Group GroupOfCode(int code);
    static const char* GroupName(Group group);
    // Starts the motion of code: the start of its group, if it has one.
    static void StartMotion(int code, Start& start);
    // One tick of the motion of code: the step of its group, if it has one.
    static void StepMotion(int code, Step& step);
};
