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

    // What a tick asks of the show.
    class Steps {
      public:
        virtual ~Steps() = default;
        // One step of the running script.
        virtual void ScriptStep() = 0;
        // The group, or the clock's effect interval, is due: the next effect.
        virtual void EffectDue() = 0;
        // The picture interval is due: the next picture and an effect on it.
        virtual void PictureDue() = 0;
        // Counts the room interval; true when a roaming room wants a repaint.
        virtual bool RoomInterval(std::uint32_t period) = 0;
        virtual Motion MotionNow() const = 0;
        // The wander interval ran out: the next wander pattern.
        virtual void WanderDue() = 0;
        // One move or colour cycle of the shown effect (MoveOrCycle); true
        // when it did either.
        virtual bool Animate(bool moving, bool cycling) = 0;
        virtual void Repaint() = 0;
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

    static void Run(Steps& steps, TShowClock& clock, const Show& show);

    // The shared step: a moving effect moves over its frame, else a cycling
    // one recolours; returns whether either happened.
    static bool MoveOrCycle(TEffView& view, bool moving, bool cycling, std::int16_t colorStep,
                            std::uint8_t motionMode, bool wholeFrame);

  private:
    // The clock's step: true when a picture or effect change took the tick.
    static bool ClockTakesTick(Steps& steps, TShowClock& clock, std::uint32_t period);
    static void AnimateShown(Steps& steps, TShowClock& clock, std::uint32_t period, bool roaming);
};
