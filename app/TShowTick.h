#pragma once
// One tick of the show, in its order. A running script takes the whole tick
// (unless a picture change is reverting to the plain picture). Otherwise,
// while the show runs: a group change that is due comes first; then the show
// clock, whose picture or effect change, when due, takes the tick; then the
// room interval; then the shown effect moves (wandering or shifting, the
// wander pattern changing first when its interval runs out) or its colours
// cycle; and the window repaints when anything changed or a roaming room
// wants it. The window gives the steps; the order is kept here alone.
//
// The held display's tick shares the move-or-cycle step (MoveOrCycle).
#include "app/TShowClock.h"

#include <cstdint>
#include <functional>

class TEffView;

class TShowTick {
  public:
    // How the shown effect may animate, as the tick reaches that step.
    struct Motion {
        bool wandering = false;
        bool shifting = false;
        bool cycling = false;
        bool frameShown = false;
    };

    // What a tick asks of the show; the window sets every one.
    struct Steps {
        // One step of the running script.
        std::function<void()> scriptStep;
        // The group, or the clock's effect interval, is due: the next effect.
        std::function<void()> effectDue;
        // The picture interval is due: the next picture and an effect on it.
        std::function<void()> pictureDue;
        // Counts the room interval; true when a roaming room wants a repaint.
        std::function<bool(std::uint32_t period)> roomInterval;
        std::function<Motion()> motionNow;
        // The wander interval ran out: the next wander pattern.
        std::function<void()> wanderDue;
        // One move or colour cycle of the shown effect (MoveOrCycle); true
        // when it did either.
        std::function<bool(bool moving, bool cycling)> animate;
        std::function<void()> repaint;
    };

    // What the show is doing as a tick starts.
    struct Show {
        bool scriptRunning = false;
        // A picture change is reverting to the plain picture.
        bool reverting = false;
        bool running = false;
        bool groupChange = false;
        std::uint32_t period = 0;
    };

    static void Run(const Steps& steps, TShowClock& clock, const Show& show);

    // The shared step: a moving effect moves over its frame, else a cycling
    // one recolours; returns whether either happened.
    static bool MoveOrCycle(TEffView& view, bool moving, bool cycling, std::int16_t colorStep,
                            std::uint8_t motionMode, bool wholeFrame);

  private:
    // The clock's step: true when a picture or effect change took the tick.
    static bool ClockTakesTick(const Steps& steps, TShowClock& clock, std::uint32_t period);
    static void AnimateShown(const Steps& steps, TShowClock& clock, std::uint32_t period, bool roaming);
};
