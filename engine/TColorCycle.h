#pragma once
// Colour cycling (the animate-colours feature): the three colour channels of
// the shown frame are shifted step by step through a cycle and each channel
// is mapped through one of five colorize methods. On a running effect the
// shift is part of the render (the view asks EffectStage for the method and
// the channel offsets); on the plain picture the frame is recoloured from
// the source here.
//
// Every value that comes from a stored block is limited before use: steps
// per cycle 1..256 (anything else is 256, written back), shifts 0..32,
// methods 0..4, phases folded into the cycle.
#include "engine/TColorAnim.h"

#include <cstdint>

class TEngine;
class TEffView;
class TEffStr;
class TScene;

class TColorCycle {
  public:
    static constexpr int kMaxStepsPerCycle = 256;
    static constexpr int kMaxShift = 32;
    static constexpr int kMaxMethod = 4;

    // The colorize method (limited to 0..4) on a channel value 0..255.
    static int Colorize(int method, int value);
    // A channel value moved by an offset: v + offset, less 255 above 255.
    static int ShiftChannel(int value, int offset);

    // The block's steps per cycle; a value outside 1..256 becomes 256 and
    // is written back.
    static int StepsPerCycle(TColorAnim& anim);
    static int Shift(const TColorAnim& anim, int index);
    static int Method(const TColorAnim& anim);
    static bool AllShiftsZero(const TColorAnim& anim);

    // One phase step (step s != 0): s below 2 moves the phase by s, 2
    // re-applies it; the phase is folded into the cycle and the blue, green
    // and red offsets of that phase are computed.
    static void StepPhase(TColorAnim& anim, std::int16_t& phase, int step, std::int32_t offsets[3]);

    // The colour part of a render: sets the scene's channel offsets and
    // returns the colorize method, or -1 when the render is not recoloured.
    static int EffectStage(TEffView& view, TEffStr& record, std::int16_t step);

    // One colour step of the engine's current view: re-renders the effect,
    // or recolours the plain picture from the source.
    static void CycleColors(TEngine& engine, std::int16_t step);
    // The same on one view, with the engine's motion mode and its
    // mirror-borders option (recolour the whole frame, not only the
    // picture's rectangle).
    static void CycleColors(TEffView& view, std::int16_t step, std::uint8_t motionMode, bool wholeFrame);
    // The plain-picture path of CycleColors. wholeFrame: the mirror-borders
    // option, recolour the whole frame instead of the picture's rectangle.
    static void RecolorPicture(TEffView& view, std::int16_t step, bool wholeFrame);

    // Gives the view the colour stage and colorize methods its renders use.
    static void Install(TEffView& view);
};
