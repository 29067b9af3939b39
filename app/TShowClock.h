#pragma once
// The show's interval counters: every tick adds the timer period to the
// counters whose interval is set, and an interval expires when its counter
// reaches it (so an interval shorter than the period expires every tick).
#include <cstdint>

class TShowClock {
  public:
    enum Due { kNothingDue, kPictureDue, kEffectDue };

    // The picture interval counts only when minutes are above 0 and the
    // source has pictures.
    void Start(std::int32_t pictureMinutes, bool sourceHasPictures, std::int16_t renderSeconds,
               std::int16_t wanderSeconds, std::int16_t roomSeconds);
    // Picture first: while a picture interval is set the effect interval
    // does not count.
    Due Advance(std::uint32_t period);
    bool AdvanceWander(std::uint32_t period);
    bool AdvanceRoom(std::uint32_t period);

    std::uint32_t pictureElapsed = 0, pictureInterval = 0;
    std::uint32_t effectElapsed = 0, effectInterval = 0;
    std::uint32_t wanderElapsed = 0, wanderInterval = 0;
    std::uint32_t roomElapsed = 0, roomInterval = 0;
};
