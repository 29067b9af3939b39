/*
 * Decides which of the window's steps one timer tick calls, and keeps no state itself: the
 * counters live in the clock passed in.
 */
#include "app/TShowTick.h"

#include "engine/TColorCycle.h"
#include "engine/TEffView.h"

void TShowTick::Run(const Steps& steps, TShowClock& clock, const Show& show) {
    if (show.scriptRunning) {
        // While reverting, the tick does nothing at all, as the return below skips the show too.
        if (!show.reverting) steps.scriptStep();
        return;
    }
    if (!show.running) return;
    if (show.groupChange) {
        steps.effectDue();
        return;
    }
    if (ClockTakesTick(steps, clock, show.period)) return;
    // Counted only on ticks the clock did not take; the answer is kept so room and effect share
    // one repaint.
    const bool roaming = steps.roomInterval(show.period);
    AnimateShown(steps, clock, show.period, roaming);
}

bool TShowTick::ClockTakesTick(const Steps& steps, TShowClock& clock, std::uint32_t period) {
    switch (clock.Advance(period)) {
    case TShowClock::kPictureDue:
        steps.pictureDue();
        return true;
    case TShowClock::kEffectDue:
        steps.effectDue();
        return true;
    default:
        return false;
    }
}

void TShowTick::AnimateShown(const Steps& steps, TShowClock& clock, std::uint32_t period, bool roaming) {
    const Motion motion = steps.motionNow();
    const bool moving = (motion.wandering || motion.shifting) && motion.frameShown;
    // The wander counter stands still while no frame is shown; a due pattern change comes before
    // this tick's animate.
    if (moving && motion.wandering && clock.AdvanceWander(period)) steps.wanderDue();
    const bool animated = steps.animate(moving, motion.cycling);
    if (animated || roaming) steps.repaint();
}

bool TShowTick::MoveOrCycle(TEffView& view, bool moving, bool cycling, std::int16_t colorStep,
                            std::uint8_t motionMode, bool wholeFrame) {
    if (moving) {
        // Without a frame nothing moves, yet the result is still true and cycling is not tried.
        if (view.frame) view.StepMotion(view.frame.get(), colorStep);
        return true;
    }
    if (!cycling) return false;
    TColorCycle::CycleColors(view, colorStep, motionMode, wholeFrame);
    return true;
}
