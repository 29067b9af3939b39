#pragma once
// The room keys: each virtual key either selects a room (the next, the
// previous or the same one again) or moves or turns the observer along one
// axis, one way.
#include "rooms/TQuoRoom.h"

#include <cstdint>

class RoomKeys {
  public:
    enum class Action {
        kNextRoom,
        kPreviousRoom,
        kSameRoom,
        kForward, // the eye steps forward (+1) or back (-1)
        kLeft,    // the eye steps to the left (+1) or to the right (-1)
        kUp,      // the eye rises (+1) or sinks (-1)
        kHeading,
        kRoll,
        kPitch,
    };
    struct Binding {
        std::uint32_t key;
        Action action;
        int sign; // +1 or -1 for the observer's actions, 0 for the room ones
    };

    // The binding of a key, or null for a key the rooms do not handle.
    static const Binding* Find(std::uint32_t key);
    static bool SelectsRoom(Action action);
    // The room a room action selects from the recorded room (0 to 11).
    static int RoomAfter(Action action, int recorded);
    // One key's step of the observer: 0.4 along an axis or 15 degrees.
    static void MoveObserver(const Binding& binding, TQuoRoom::Observer& observer);
};
