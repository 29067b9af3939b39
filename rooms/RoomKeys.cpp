/*
 * Turns a virtual key into a room choice or one observer step through a single constant table. The
 * binding found for a key carries the action and its direction; the action tells whether to
 * compute a new room number or to change the passed observer in place. No state is kept between
 * calls, so the recorded room and the observer stay with the caller.
 */
#include "rooms/RoomKeys.h"

#include "rooms/RoomAngles.h"

#include <cmath>

namespace {

using Action = RoomKeys::Action;

constexpr float kStep = 0.4f;
constexpr float kTurn = 15.0f;

constexpr RoomKeys::Binding kBindings[] = {
    {TQuoRoom::kKeyNum0, Action::kNextRoom, 0},        {TQuoRoom::kKeyF8, Action::kNextRoom, 0},
    {TQuoRoom::kKeyDecimal, Action::kPreviousRoom, 0}, {TQuoRoom::kKeyF7, Action::kPreviousRoom, 0},
    {TQuoRoom::kKeyNum5, Action::kSameRoom, 0},        {TQuoRoom::kKeyNum8, Action::kForward, +1},
    {TQuoRoom::kKeyNum2, Action::kForward, -1},        {TQuoRoom::kKeyNum4, Action::kLeft, +1},
    {TQuoRoom::kKeyNum6, Action::kLeft, -1},           {TQuoRoom::kKeyAdd, Action::kUp, +1},
    {TQuoRoom::kKeySubtract, Action::kUp, -1},         {TQuoRoom::kKeyNum1, Action::kHeading, +1},
    {TQuoRoom::kKeyNum3, Action::kHeading, -1},        {TQuoRoom::kKeyNum7, Action::kRoll, +1},
    {TQuoRoom::kKeyNum9, Action::kRoll, -1},           {TQuoRoom::kKeyMultiply, Action::kPitch, +1},
    {TQuoRoom::kKeyDivide, Action::kPitch, -1},
};

} // namespace

// The result points into the constant table, so it stays valid and must not be freed.
const RoomKeys::Binding* RoomKeys::Find(std::uint32_t key) {
    for (const Binding& binding : kBindings)
        if (binding.key == key) return &binding;
    return nullptr;
}

bool RoomKeys::SelectsRoom(Action action) {
    return action == Action::kNextRoom || action == Action::kPreviousRoom || action == Action::kSameRoom;
}

int RoomKeys::RoomAfter(Action action, int recorded) {
    constexpr int last = TQuoRoom::kLastRoom;
    switch (action) {
    case Action::kNextRoom:
        // Wraps at the end: with a last room of 11, 11 gives 0 and 4 gives 5.
        return recorded >= last ? 0 : recorded + 1;
    case Action::kPreviousRoom:
        return recorded <= 0 ? last : recorded - 1;
    default:
        return recorded;
    }
}

void RoomKeys::MoveObserver(const Binding& binding, TQuoRoom::Observer& o) {
    // The observer is the negated eye position: the eye's forward step
    // (-sin h, cos h) is the observer's (+sin h, -cos h).
    const float h = o.heading * RoomAngles::kPi / 180.0f;
    const float step = float(binding.sign) * kStep, turn = float(binding.sign) * kTurn;
    switch (binding.action) {
    case Action::kForward:
        // Only the heading steers the step, not pitch or roll: at heading 90 a forward key adds
        // 0.4 to x and leaves z practically unchanged.
        o.x += step * std::sin(h), o.z -= step * std::cos(h);
        break;
    case Action::kLeft:
        o.x += step * std::cos(h), o.z += step * std::sin(h);
        break;
    case Action::kUp:
        // Subtracted because the observer's y is the negated eye height.
        o.y -= step;
        break;
    case Action::kHeading:
        o.heading = RoomAngles::Wrap360(o.heading + turn);
        break;
    case Action::kRoll:
        o.roll = RoomAngles::Wrap360(o.roll + turn);
        break;
    case Action::kPitch:
        o.pitch = RoomAngles::Wrap360(o.pitch + turn);
        break;
    // Room actions leave the observer untouched.
    default:
        break;
    }
}
