// The show's switches on the saver window: centring, colour animation,
// wandering and shifting, mapping, surfaces, mask actions, and drawing the
// shown effect again.
#include "app/TQuoScr.h"

#include "data/TCfgRec.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "platform/Random.h"
#include "show/TEffCtl.h"

#include <algorithm>

void TQuoScr::ResetColorAnimation() {
    const auto& defaults = engine->optBlock->colorAnimDefaults;
    View()->scene->colorAnim.Load(defaults.data(), defaults.size());
}

void TQuoScr::ToggleCentering() {
    centring = !centring;
    TEffView* view = View();
    view->scene->centred = centring ? 1 : 0;
    if (view->scene->frameShown && view->frame) {
        view->ComposeFrame(view->frame.get());
        update();
    }
}

void TQuoScr::ToggleAnimateColors() {
    if (engine->ToggleColorAnimFlag()) {
        colorStep = 1;
        StartTimer();
    } else {
        // The show then stands until a key starts the timer again; the
        // show director starts it at its next render.
        StopTimer(false);
        colorStep = 0;
    }
}

void TQuoScr::ToggleWandering() {
    if (engine->ToggleWanderingFlag()) {
        clock.wanderInterval = std::uint32_t(std::max<int>(0, cfg->wanderInterval)) * 1000u;
        NextWanderPattern();
        if (!timer.isActive()) StartTimer();
    } else if (engine->shiftingOn) {
        NextWanderPattern();
    } else {
        StopTimer(false);
    }
}

void TQuoScr::ToggleShifting() {
    const bool shifting = engine->ToggleShiftingFlag();
    if (engine->wanderingOn || shifting) NextWanderPattern();
    if (shifting && !timer.isActive()) StartTimer();
}

void TQuoScr::NextWanderPattern() {
    std::int32_t code = 8200;
    const std::vector<std::int16_t> listed = cfg->UsableWanderCodes();
    if (!engine->wanderingOn && engine->shiftingOn) {
        code = 8900;
    } else if (!ShowRunning() && engine->manualWanderCode != 0) {
        code = engine->manualWanderCode;
    } else if (!listed.empty()) {
        code = listed[Random(std::uint32_t(listed.size()))];
    }
    std::uint8_t shiftImage;
    if (ShowRunning())
        shiftImage = cfg->blockA[kAShiftRandom] ? std::uint8_t(Random(3) == 0) : cfg->blockA[kAShiftType];
    else
        shiftImage =
            engine->shiftType != 0 ? std::uint8_t(engine->shiftType - 1) : std::uint8_t(Random(3) == 0);
    if (TEffView* view = View()) view->StartMotion(code, shiftImage);
    clock.wanderElapsed = 0;
}

void TQuoScr::ToggleMapping(bool redraw) {
    const std::uint8_t wasActive = engine->HoldTicks(true);
    TEffView* view = View();
    TScene& s = *view->scene;
    s.mapped = s.mapped ? 0 : 1;
    ++s.changeCounter;
    if (redraw && s.frameShown && view->frame) {
        view->ComposeFrame(view->frame.get());
        RepaintNow();
    }
    engine->ResumeTicks(wasActive, true);
}

void TQuoScr::SetSurface(short index) {
    const int count = int(engine->catalogue.surfaceNames.size());
    if (index < 0 || index >= count) return;
    if (engine->SelectSurface(index) && index != 0 && engine->roomsOn) effCtl->ToggleRooms();
    RecomposeWhenStill();
}

void TQuoScr::ToggleSurface() {
    const int count = int(engine->catalogue.surfaceNames.size());
    TScene& s = *View()->scene;
    if (s.surfaceIndex != 0 && count > 0) {
        engine->SelectSurface(0);
        RecomposeWhenStill();
        return;
    }
    short last = engine->lastNonFlatSurface;
    if (last < 1 || last >= count) last = 1;
    SetSurface(last);
}

void TQuoScr::RecomposeWhenStill() {
    // While the show animates, the next tick draws the change.
    TEffView* view = View();
    const bool animating = (ShowRunning() || engine->scriptRunning) && engine->timerActive;
    if (view->scene->frameShown && view->frame && !animating) {
        view->ComposeFrame(view->frame.get());
        RepaintNow();
    }
}

void TQuoScr::ApplyMaskAction(std::int16_t code) {
    TEffView* view = View();
    if (!view || !view->loadedPicture || !view->frame) return;
    const bool flag = maskActionFlag || engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
    const bool toggle = !engine->maskingOn && !ShowRunning();
    // The mask is taken from the whole frame and the frame composed again
    // with every sample: while the show changes that runs beside the held
    // display, as a build does. A room draws on this thread's context, and
    // the scene snapshots taken with the mask copy its textures there: with
    // rooms about, only the composing goes aside (at screen size it held
    // the window up for a quarter of a second).
    const auto takeMask = [&] { effCtl->SetMaskFromFrame(code, flag, true); };
    const auto compose = [&] {
        if (toggle) return;
        ++view->scene->changeCounter;
        if (view->scene->frameShown) view->ComposeFrame(view->frame.get());
    };
    if (view->scene->roomsView || view->HoldsRoomTextures()) {
        takeMask();
        RunAside(compose);
    } else {
        RunAside([&] {
            takeMask();
            compose();
        });
    }
    if (toggle) {
        effCtl->ToggleMasking(true);
        if (view->scene->frameShown) view->ComposeFrame(view->frame.get());
    }
    update();
}

void TQuoScr::Redraw() {
    TEffView* view = View();
    if (view->currentRecord && view->scene->frameShown && view->frame) {
        view->currentRecord->colorPhase = 1;
        view->coarseRender = 0;
        view->RenderEffect(0, 0, view->frame.get(), engine->motionMode, engine->colorState);
        RepaintNow();
    } else if (HasSourcePicture()) {
        RestartView();
    }
}

void TQuoScr::SetCenterMode(std::uint8_t centreMode) {
    TEffView* view = View();
    view->scene->centreMode = centreMode;
    if (view->scene->frameShown && view->frame) {
        view->ComposeFrame(view->frame.get());
        RepaintNow();
    }
}
