#include "app/TShowTick.h"

#include "engine/TColorCycle.h"
#include "engine/TEffView.h"

void TShowTick::Run(Steps& steps, TShowClock& clock, const Show& show) {
    if (show.scriptRunning) {
        if (!show.reverting) steps.ScriptStep();
        return;
    }
    if (!show.running) return;
    if (show.groupChange) {
        steps.EffectDue();
        return;
    }
    if (ClockTakesTick(steps, clock, show.period)) return;
    const bool roaming = steps.RoomInterval(show.period);
    AnimateShown(steps, clock, show.period, roaming);
}

bool TShowTick::ClockTakesTick(Steps& steps, TShowClock& clock, std::uint32_t period) {
    switch (clock.Advance(period)) {
    case TShowClock::kPictureDue:
        steps.PictureDue();
        return true;
    case TShowClock::kEffectDue:
        steps.EffectDue();
        return true;
    default:
        return false;
    }
}

void TShowTick::AnimateShown(Steps& steps, TShowClock& clock, std::uint32_t period, bool roaming) {
    const Motion motion = steps.MotionNow();
    const bool moving = (motion.wandering || motion.shifting) && motion.frameShown;
    if (moving && motion.wandering && clock.AdvanceWander(period)) steps.WanderDue();
    const bool animated = steps.Animate(moving, motion.cycling);
    if (animated || roaming) steps.Repaint();
}

bool TShowTick::MoveOrCycle(TEffView& view, bool moving, bool cycling, std::int16_t colorStep,
                            std::uint8_t motionMode, bool wholeFrame) {
    if (moving) {
        if (view.frame) view.StepMotion(view.frame.get(), colorStep);
        return true;
    }
    if (!cycling) return false;
    TColorCycle::CycleColors(view, colorStep, motionMode, wholeFrame);
    return true;
}
