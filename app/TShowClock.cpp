/*
 * Turns the show's settings into millisecond intervals, 0 switching a counter off, and adds up
 * tick periods against them. Here only Start clears the picture, effect and wander counters, so
 * one that has run out stays due on later calls until then; the room counter restarts itself.
 */
#include "app/TShowClock.h"

namespace {

std::uint32_t Millis(std::int64_t units, std::int64_t scale) {
    if (units <= 0) return 0;
    // Multiplied in 64 bits, then capped: 71583 minutes make 4294980000 ms, more than 32 bits
    // hold.
    const std::int64_t ms = units * scale;
    return ms > 0xFFFFFFFFll ? 0xFFFFFFFFu : std::uint32_t(ms);
}

} // namespace

void TShowClock::Start(std::int32_t pictureMinutes, bool sourceHasPictures, std::int16_t renderSeconds,
                       std::int16_t wanderSeconds, std::int16_t roomSeconds) {
    pictureElapsed = effectElapsed = wanderElapsed = roomElapsed = 0;
    pictureInterval = sourceHasPictures ? Millis(pictureMinutes, 60000) : 0;
    effectInterval = Millis(renderSeconds, 1000);
    wanderInterval = Millis(wanderSeconds, 1000);
    roomInterval = Millis(roomSeconds, 1000);
}

TShowClock::Due TShowClock::Advance(std::uint32_t period) {
    if (pictureInterval != 0) {
        pictureElapsed += period;
        if (pictureElapsed >= pictureInterval) return kPictureDue;
    }
    if (effectInterval != 0) {
        effectElapsed += period;
        if (effectElapsed >= effectInterval) return kEffectDue;
    }
    return kNothingDue;
}

bool TShowClock::AdvanceWander(std::uint32_t period) {
    if (wanderInterval == 0) return false;
    wanderElapsed += period;
    return wanderElapsed >= wanderInterval;
}

bool TShowClock::AdvanceRoom(std::uint32_t period) {
    if (roomInterval == 0) return false;
    roomElapsed += period;
    if (roomElapsed < roomInterval) return false;
    // The excess is dropped: an interval of 1000 with a period of 300 expires at 1200, then again
    // four ticks later.
    roomElapsed = 0;
    return true;
}
