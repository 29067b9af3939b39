/*
 * Recolours the shown frame by adding an offset to each colour channel and mapping the sum through
 * a colorize method. CycleColors is the entry: on a running effect it installs the two hooks and
 * re-renders, and EffectStage supplies the method and offsets; on a plain picture RecolorPicture
 * does the work itself. Both paths move a stored phase through StepPhase, which leaves its offsets
 * in the scene's channelOffsets. The phase is kept in the effect record or the picture record, so
 * each holds its own place in the cycle.
 */
#include "engine/TColorCycle.h"

#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"

#include <algorithm>

// Inputs 0..255 stay within 0..255. Method 1 rises from 0 to 127 and falls back, method 2 does the
// same between 34 and 161, method 3 falls from 196 to 69 and rises again, and method 4 falls from
// 142 to 15 twice, jumping back up at 128.
int TColorCycle::Colorize(int method, int value) {
    const bool high = value >= 128;
    switch (std::clamp(method, 0, kMaxMethod)) {
    case 1:
        return high ? 255 - value : value;
    case 2:
        return high ? 289 - value : value + 34;
    case 3:
        return high ? value - 59 : 196 - value;
    case 4:
        return high ? 270 - value : 142 - value;
    default:
        return value;
    }
}

// Wraps by 255, not 256: 255 stays 255 and 250 + 10 gives 5. The single subtraction is enough only
// while both arguments are at most 255.
int TColorCycle::ShiftChannel(int value, int offset) {
    const int shifted = value + offset;
    return shifted > 255 ? shifted - 255 : shifted;
}

int TColorCycle::StepsPerCycle(TColorAnim& anim) {
    const int steps = anim.StepsPerCycle();
    // StepPhase divides by this result, so zero must not get through.
    if (steps >= 1 && steps <= kMaxStepsPerCycle) return steps;
    anim.SetStepsPerCycle(kMaxStepsPerCycle);
    return kMaxStepsPerCycle;
}

int TColorCycle::Shift(const TColorAnim& anim, int index) {
    return std::clamp<int>(anim.Shift(index), 0, kMaxShift);
}

int TColorCycle::Method(const TColorAnim& anim) {
    return std::min<int>(anim.Colorize(), kMaxMethod);
}

bool TColorCycle::AllShiftsZero(const TColorAnim& anim) {
    return Shift(anim, 0) == 0 && Shift(anim, 1) == 0 && Shift(anim, 2) == 0;
}

void TColorCycle::StepPhase(TColorAnim& anim, std::int16_t& phase, int step, std::int32_t offsets[3]) {
    const int n = StepsPerCycle(anim);
    // Counting in int keeps a stored phase of 32767 from overflowing before it is folded.
    int p = phase;
    if (step < 2) p += step;
    if (anim.CycleType() != 0) {
        // Back and forth: phases 1..2n go up the cycle and back down.
        if (p > 2 * n) p = 1;
        // Stepping back from phase 1 lands on the last phase, so the cycle also runs backwards.
        if (p < 1) p = 2 * n;
        // With n = 4, phases 1 to 8 give e = 0, 1, 2, 3, 4, 3, 2, 1.
        const int e = p > n ? 2 * n - p + 1 : p - 1;
        for (int k = 0; k < 3; ++k)
            offsets[k] = e * Shift(anim, k);
    } else {
        // Rotating: every n phases the shifts move on to the next channel.
        if (p > 3 * n) p = 1;
        if (p < 1) p = 3 * n;
        // With n = 4, phase 6 gives c = 1 and e = 1, so channels 0, 1, 2 take one step of shifts
        // 1, 2, 0.
        const int c = (p - 1) / n;
        const int e = p - c * n - 1;
        for (int k = 0; k < 3; ++k)
            offsets[k] = e * Shift(anim, (c + k) % 3);
    }
    // A product can reach 256 * 32 = 8192, but ShiftChannel subtracts 255 just once; 300 becomes
    // 45 here.
    for (int k = 0; k < 3; ++k)
        if (offsets[k] > 255) offsets[k] %= 255;
    phase = std::int16_t(p);
}

int TColorCycle::EffectStage(TEffView& view, TEffStr& record, std::int16_t step) {
    TScene& s = *view.scene;
    const int phase = record.colorPhase;
    if (phase == 1 && (step == 0 || AllShiftsZero(s.colorAnim))) {
        for (std::int32_t& offset : s.channelOffsets)
            offset = 0;
        return -1;
    }
    // Away from phase 1 a plain redraw (step 0) becomes step 2, which recomputes the offsets
    // without moving the phase.
    const int effective = (phase != 1 && step == 0) ? 2 : step;
    StepPhase(s.colorAnim, record.colorPhase, effective, s.channelOffsets);
    return Method(s.colorAnim);
}

void TColorCycle::RecolorPicture(TEffView& view, std::int16_t step, bool wholeFrame) {
    BrvImgUt::TDibImg* frame = view.frame.get();
    const BrvImgUt::TDibImg* source = view.Source();
    if (!frame || !source || !frame->HasPixels() || !source->HasPixels()) return;
    if (frame->width != source->width || frame->height != source->height) return;
    TScene& s = *view.scene;

    std::int16_t phase = s.picRec->ColorPhase();
    const int effective = (step == 0 && phase != 1) ? 2 : step;
    // Step 0 at phase 1 skips StepPhase and uses the offsets as they stand; CycleColors has zeroed
    // them by then.
    if (effective != 0) {
        StepPhase(s.colorAnim, phase, effective, s.channelOffsets);
        s.picRec->SetColorPhase(phase);
    }
    // The neutral phase shows the picture's own colours.
    const int method = phase == 1 ? 0 : Method(s.colorAnim);

    int left = 0, top = 0, right = frame->width, bottom = frame->height;
    if (!wholeFrame) {
        // The left and top edges are limited first because they are the lower bounds for right and
        // bottom; an inverted rectangle becomes empty.
        left = std::clamp(s.sourceX, 0, frame->width);
        right = std::clamp(s.sourceRight, left, frame->width);
        top = std::clamp(s.sourceY, 0, frame->height);
        bottom = std::clamp(s.sourceBottom, top, frame->height);
    }
    std::uint8_t map[3][256];
    for (int c = 0; c < 3; ++c) {
        const int offset = std::clamp(s.channelOffsets[c], 0, 255);
        for (int v = 0; v < 256; ++v)
            map[c][v] = std::uint8_t(std::clamp(Colorize(method, ShiftChannel(v, offset)), 0, 255));
    }
    for (int y = top; y < bottom; ++y) {
        // Reading from the source, not the frame, keeps successive steps from piling up.
        const std::uint8_t* in = source->PixelAt(left, y);
        std::uint8_t* out = frame->PixelAt(left, y);
        for (int x = left; x < right; ++x, in += 3, out += 3) {
            out[0] = map[0][in[0]];
            out[1] = map[1][in[1]];
            out[2] = map[2][in[2]];
        }
    }
    ++s.changeCounter;
}

void TColorCycle::CycleColors(TEngine& engine, std::int16_t step) {
    if (!engine.currentView) return;
    const bool wholeFrame = engine.optBlock && engine.optBlock->quoOpts[QuoOptsLayout::kMirrorBorders] != 0;
    CycleColors(*engine.currentView, step, engine.motionMode, wholeFrame);
}

void TColorCycle::CycleColors(TEffView& view, std::int16_t step, std::uint8_t motionMode, bool wholeFrame) {
    if (!view.frame || !view.Source()) return;
    TScene& s = *view.scene;
    if (step <= 0)
        for (std::int32_t& offset : s.channelOffsets)
            offset = 0;
    if (s.currentIndex >= 0 && view.currentRecord) {
        Install(view);
        view.RenderEffect(0, 0, view.frame.get(), motionMode, step);
        return;
    }
    RecolorPicture(view, step, wholeFrame);
}

void TColorCycle::Install(TEffView& view) {
    // Hooks already set on the view are kept.
    if (!view.colorStage) view.colorStage = &TColorCycle::EffectStage;
    if (!view.colorize) view.colorize = &TColorCycle::Colorize;
}
