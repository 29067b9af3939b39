// TEffCtl's rooms switch.
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"
#include "rooms/TQuoRoomDX9.h"
#include "rooms/TQuoRoomOGL.h"
#include "show/TEffCtl.h"

#include <cstdio>

namespace {

// The show goes on with flat frames when rooms cannot be drawn here (no
// display, no OpenGL, no context); the user hears of it once.
void NoteRoomsUnavailable(TEngine& engine, const std::string& reason) {
    if (engine.roomsUnavailableNoted) return;
    engine.roomsUnavailableNoted = 1;
    std::fprintf(stderr, "QuorelSS: 3D rooms cannot be drawn here (%s); the show goes on without them.\n",
                 reason.empty() ? "no OpenGL context" : reason.c_str());
}

} // namespace

void TEffCtl::ToggleRooms() {
    TEngine& e = *engine;
    const std::uint8_t savedTimer = e.timerActive;
    e.timerActive = 0;
    e.roomsOn = e.roomsOn ? 0 : 1;
    e.roomRenderer = nullptr;
    TEffView* view = e.currentView;
    TScene* s = view ? view->scene.get() : nullptr;
    if (s) ++s->changeCounter;
    if (e.roomsOn) {
        if (roomRenderer) {
            roomRenderer->scrPlayer = scrPlayer.get();
            roomRenderer->AttachView(view);
        } else {
            e.roomsOn = 0;
            const bool direct3D = optBlock && optBlock->roomOpts[RoomOptsLayout::kRenderer] == '9';
            if (direct3D)
                roomRenderer = std::make_unique<TQuoRoomDX9>(ownerWindow, engine, view, scrPlayer.get());
            else
                roomRenderer = std::make_unique<TQuoRoomOGL>(ownerWindow, engine, view, scrPlayer.get());
            const char mode = e.showRunning ? 'r' : e.scriptRunning ? 'c' : ' ';
            // Bringing the renderer up (its device, program, buffers and
            // room) goes where the show's slow work goes.
            bool ready = false;
            const bool finished = RunAsideWithGl([&] {
                ready = roomRenderer->Init(mode);
                if (ready) roomRenderer->SetupView(true);
            });
            if (!finished) {
                // The change that wanted the rooms was stopped (the window
                // closes, or another change follows): they stay off.
                roomRenderer.reset();
                e.timerActive = savedTimer;
                return;
            }
            if (!ready) {
                const std::string reason = roomRenderer->failureText;
                roomRenderer.reset();
                NoteRoomsUnavailable(e, reason);
                RefreshOwner(false);
                e.timerActive = savedTimer;
                return;
            }
            // Rooms that came up on a fallback still say what failed.
            ReportRoomMessage();
            e.roomsOn = 1;
        }
        e.roomRenderer = roomRenderer.get();
        if (s) {
            s->roomsView = 1;
            s->shiftFlag = 0;
            s->frameChanged = 1;
        }
        if (!(savedTimer && (e.scriptRunning || e.showRunning))) RefreshOwner(false);
    } else {
        if (roomRenderer) roomRenderer->AttachView(view);
        if (s) {
            s->roomsView = 0;
            if (s->CurrentEffect() && view->frame) view->ComposeFrame(view->frame.get());
            s->shiftFlag = e.shiftingOn;
        }
        RefreshOwner(false);
    }
    e.timerActive = savedTimer;
}

bool TEffCtl::ResetRoomDevice() {
    if (!roomRenderer) return false;
    const bool reset = roomRenderer->ResetDevice();
    ReportRoomMessage();
    return reset;
}

void TEffCtl::ReportRoomMessage() {
    if (!roomRenderer || roomRenderer->failureText.empty()) return;
    // Nobody is there to close a box over the running show: one line on
    // standard error, as when rooms cannot start.
    std::fprintf(stderr, "QuorelSS: %s\n", roomRenderer->failureText.c_str());
    roomRenderer->failureText.clear();
}

void TEffCtl::DeleteRoomRenderer() {
    roomRenderer.reset();
    engine->roomRenderer = nullptr;
}
