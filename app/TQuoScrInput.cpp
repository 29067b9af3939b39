// The saver window's input: each command key runs its step of the window
// (one row of the key table), and a click or a mouse move beyond the
// tolerance ends the saver once it is armed.
#include "app/TQuoScr.h"

#include "app/TSaverKeys.h"
#include "engine/TColorCycle.h"
#include "engine/TEngine.h"
#include "show/TEffCtl.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <array>

// Preview mode drops keys before they are mapped. Otherwise the mapped action picks the step, and
// the raw Qt key travels with it because the kRoomKey row has to tell one key from another.
void TQuoScr::keyPressEvent(QKeyEvent* event) {
    if (mode == SaverMode::kPreview) return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    RunKeyAction(TSaverKeys::Map(event->key(), event->text(), keypad, ctrl), event->key());
}

// Looks for the first row holding the action, runs it and stops. An action without a row passes
// through the loop and does nothing. The handlers capture nothing, so they convert to plain
// function pointers and the table can be constexpr; the window reaches them as an argument.
void TQuoScr::RunKeyAction(int action, int qtKey) {
    struct KeyRow {
        TSaverKeys::Action action;
        void (*run)(TQuoScr& window, int qtKey);
    };
    static constexpr std::array kKeyTable = {
        KeyRow{TSaverKeys::kPause, [](TQuoScr& w, int) { w.PauseOrResume(); }},
        KeyRow{TSaverKeys::kEnter, [](TQuoScr& w, int) { w.EnterKey(); }},
        KeyRow{TSaverKeys::kAudioPanel, [](TQuoScr& w, int) { w.ToggleAudioPanel(); }},
        KeyRow{TSaverKeys::kAudioNext, [](TQuoScr& w, int) { w.AudioKey(1); }},
        KeyRow{TSaverKeys::kAudioPrevious, [](TQuoScr& w, int) { w.AudioKey(-1); }},
        KeyRow{TSaverKeys::kAudioPause, [](TQuoScr& w, int) { w.AudioKey(0); }},
        KeyRow{TSaverKeys::kNextPicture, [](TQuoScr& w, int) { w.PictureKey(1); }},
        KeyRow{TSaverKeys::kPreviousPicture, [](TQuoScr& w, int) { w.PictureKey(2); }},
        KeyRow{TSaverKeys::kCycleColors, [](TQuoScr& w, int) { w.CycleColorsOnce(); }},
        KeyRow{TSaverKeys::kNewEffect, [](TQuoScr& w, int) { w.StartRandomEffect(true, true); }},
        KeyRow{TSaverKeys::kRedraw, [](TQuoScr& w, int) { w.Redraw(); }},
        KeyRow{TSaverKeys::kAnimateColors, [](TQuoScr& w, int) { w.ToggleAnimateColors(); }},
        KeyRow{TSaverKeys::kAnimateColorsRedraw,
               [](TQuoScr& w, int) {
                   // The switch comes before the redraw, so that the redraw already runs with the
                   // new colour animation state.
                   w.ToggleAnimateColors();
                   w.Redraw();
               }},
        KeyRow{TSaverKeys::kReplay, [](TQuoScr& w, int) { w.ReplayNextEffect(); }},
        KeyRow{TSaverKeys::kCentering, [](TQuoScr& w, int) { w.ToggleCentering(); }},
        KeyRow{TSaverKeys::kWandering, [](TQuoScr& w, int) { w.ToggleWandering(); }},
        KeyRow{TSaverKeys::kShifting, [](TQuoScr& w, int) { w.ToggleShifting(); }},
        KeyRow{TSaverKeys::kMasking, [](TQuoScr& w, int) { w.MaskingKey(); }},
        KeyRow{TSaverKeys::kCloseAlways, [](TQuoScr& w, int) { w.close(); }},
        KeyRow{TSaverKeys::kNextGroup, [](TQuoScr& w, int) { w.NextGroup(); }},
        KeyRow{TSaverKeys::kSingleStep, [](TQuoScr& w, int) { w.SingleStep(); }},
        KeyRow{TSaverKeys::kSurface, [](TQuoScr& w, int) { w.ToggleSurface(); }},
        KeyRow{TSaverKeys::kMapping, [](TQuoScr& w, int) { w.ToggleMapping(true); }},
        KeyRow{TSaverKeys::kCloseWhenArmed, [](TQuoScr& w, int) { w.CloseWhenArmed(); }},
        KeyRow{TSaverKeys::kConfigure, [](TQuoScr& w, int) { w.OpenConfiguration(); }},
        KeyRow{TSaverKeys::kRooms, [](TQuoScr& w, int) { w.RoomsKey(); }},
        KeyRow{TSaverKeys::kRoaming, [](TQuoScr& w, int) { w.ToggleRoaming(); }},
        KeyRow{TSaverKeys::kRoomKey, [](TQuoScr& w, int key) { w.RoomKey(key); }},
    };
    for (const KeyRow& row : kKeyTable) {
        if (row.action != action) continue;
        row.run(*this, qtKey);
        return;
    }
}

// The hold spans both the picture step and the start of the effect and ends on return. The value
// of how goes on to the configuration's NextPicture: the key table passes 1 for the next picture
// and 2 for the previous one.
void TQuoScr::PictureKey(int how) {
    const HoldScope hold(*this);
    StepPicture(how);
    StartRandomEffect(true, false);
}

void TQuoScr::CycleColorsOnce() {
    TColorCycle::CycleColors(*engine, 1);
    RepaintNow();
}

void TQuoScr::MaskingKey() {
    effCtl->ToggleMasking(true);
    update();
}

// The render count is set to the group's limit before NextEffect runs, so the group counts as
// played out however few renders it has had.
void TQuoScr::NextGroup() {
    renderCount = rendersPerGroup;
    NextEffect();
}

// Stops a running timer, makes one tick by hand, then looks at the timer again, because work done
// in a tick can start it: ApplyScriptStep, for one, does so when it finds none active.
void TQuoScr::SingleStep() {
    if (engine->timerActive) StopTimer(true);
    Tick();
    if (engine->timerActive) StopTimer(true);
}

void TQuoScr::mouseMoveEvent(QMouseEvent* event) {
    if (mode == SaverMode::kPreview || !armed) return;
    const QPoint p = event->position().toPoint();
    if (PointerKeptByAudioPanel(p, false)) return;
    // The distance is measured from the stored start point, not from the previous move. With the
    // start at 400, 300 and the pointer at 410, 297, the test gets 10 and -3.
    if (TSaverKeys::MovedTooFar(p.x() - mouseStartX, p.y() - mouseStartY, mouseTolerance)) close();
}

void TQuoScr::mouseReleaseEvent(QMouseEvent* event) {
    if (mode == SaverMode::kPreview) return;
    // The panel is asked before the button is looked at, so a release it keeps cannot end the
    // saver. Whether the window is armed is left to CloseWhenArmed, the same step the key table
    // uses.
    if (PointerKeptByAudioPanel(event->position().toPoint(), true)) return;
    if (event->button() == Qt::LeftButton) CloseWhenArmed();
}
