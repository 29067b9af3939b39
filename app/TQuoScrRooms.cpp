// The saver window's part in the rooms: switching them with the show's
// choices, the room interval, painting through the renderer, the room and
// roaming keys, bubble modes, resizing and the room blocks of scripts.
#include "app/TQuoScr.h"

#include "data/TCfgRec.h"
#include "data/TScrPlayer.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "platform/Random.h"
#include "rooms/TQuoRoom.h"
#include "show/TEffCtl.h"

#include <QKeyEvent>

namespace {

// A missing view or scene counts as no effect shown, so callers may pass View() unchecked.
bool SceneShowsEffect(const TEffView* view) {
    return view && view->scene && view->scene->frameShown;
}

} // namespace

// The pointer is borrowed from effCtl and is null while no renderer stands. Fetch it again after a
// call that may create or delete the renderer, as ResizeRooms does after ToggleRooms.
TQuoRoom* TQuoScr::Rooms() const {
    return effCtl ? effCtl->roomRenderer.get() : nullptr;
}

// Only records the choice; ApplyRoomsChoice carries it out later. A configured interval of 30
// becomes 30000, and a negative one becomes 0, which StepRoomInterval takes as no timed change of
// room.
void TQuoScr::StartRoomsOfShow() {
    roomsChosen = true;
    roamingWanted = cfg->blockA[kARoaming] != 0;
    roomElapsed = 0;
    roomInterval = std::uint32_t(std::max<int>(0, cfg->roomInterval)) * 1000u;
}

void TQuoScr::StopRoomsOfShow() {
    if (engine->roamingOn) ToggleRoaming();
    if (engine->roomsOn) effCtl->ToggleRooms();
}

// Goes further than StopRoomsOfShow: the renderer itself is deleted, after the rooms have been
// switched off.
void TQuoScr::EndRooms() {
    if (engine->roomsOn) effCtl->ToggleRooms();
    effCtl->DeleteRoomRenderer();
}

void TQuoScr::RenderRoom() {
    TQuoRoom* room = Rooms();
    if (engine->roomsOn && room && SceneShowsEffect(View())) {
        room->Render(engine->timerActive != 0);
        // A lost device that could not be reset on the way says so here.
        effCtl->ReportRoomMessage();
    }
}

// Adds the period to the elapsed time and moves to the next room at the interval. The count
// restarts at 0 without carrying the excess: with an interval of 30000 and a period of 70, the
// 429th call reaches 30030 and the extra 30 are dropped. The result does not depend on the
// interval; it is true while roaming rooms show an effect.
bool TQuoScr::StepRoomInterval(std::uint32_t period) {
    if (roomInterval != 0 && engine->roomsOn && Rooms()) {
        roomElapsed += period;
        if (roomElapsed >= roomInterval) {
            Rooms()->NextRoom();
            roomElapsed = 0;
        }
    }
    return engine->roomsOn && engine->roamingOn && SceneShowsEffect(View());
}

// With 25 percent, draws 0 to 24 out of 0 to 99 choose rooms, one in four. Zero percent is
// answered without a draw.
bool TQuoScr::DrawRoomsChoice() const {
    const int percent = LeGet16(cfg->blockB.data(), kBRoomsPercent);
    return percent != 0 && int(Random(100)) < percent;
}

void TQuoScr::LeaveRoomsAtGroup() {
    if (LeGet16(cfg->blockB.data(), kBRoomsPercent) == 0 && engine->roomsOn) effCtl->ToggleRooms();
}

// Brings the engine's switches in line with the choice. The calls are toggles, so each is made
// only when the present state differs from the wanted one. A renderer that already stands moves on
// to its next room before the rooms are switched on.
void TQuoScr::ApplyRoomsChoice() {
    if (roomsChosen) {
        if (TQuoRoom* room = Rooms()) room->NextRoom();
        if (!engine->roomsOn) effCtl->ToggleRooms();
        if (roamingWanted != (engine->roamingOn != 0)) ToggleRoaming();
    } else if (engine->roomsOn) {
        effCtl->ToggleRooms();
    }
}

void TQuoScr::VaryBubbles() {
    TQuoRoom* room = Rooms();
    if (!engine->roomsOn || !room || !room->RoomState() || !cfg->blockA[kAFreezes] ||
        !engine->optBlock->roomOpts[RoomOptsLayout::kBubbles])
        return;
    auto& settings = room->RoomState()->settings;
    // SetBubbleMode flips a flag rather than setting it, so both are cleared first; otherwise mode
    // 1 could turn off bubbles that were on.
    settings.SetByte(TRoomState::kFirstBubbleFlag, 0);
    settings.SetByte(TRoomState::kSecondBubbleFlag, 0);
    // Of the 16 values, 0 gives mode 2, 1 to 4 give mode 1, and 5 to 15 give mode 3, which leaves
    // both flags off.
    const std::uint32_t k = Random(16);
    SetBubbleMode(k >= 5 ? 3 : k == 0 ? 2 : 1);
}

void TQuoScr::ToggleRoaming() {
    if (engine->ToggleRoamingFlag()) {
        if (ShowRunning() && !engine->scriptRunning) {
            roomElapsed = 0;
            // With the rooms off the interval is 0, so StepRoomInterval counts no time toward a
            // change.
            roomInterval = engine->roomsOn ? std::uint32_t(std::max<int>(0, cfg->roomInterval)) * 1000u : 0;
        }
        if (!engine->timerActive || !timer.isActive()) StartTimer();
    } else {
        StopTimer(false);
    }
}

// Modes 1 and 2 each flip their own flag and clear the other when turning theirs on, so at most
// one stays set. With the first flag on, mode 2 leaves only the second on, and mode 2 again leaves
// neither. Other values clear both.
void TQuoScr::SetBubbleMode(short bubbleMode) {
    TQuoRoom* room = Rooms();
    if (!room || !room->RoomState()) return;
    TRoomState& state = *room->RoomState();
    auto& settings = state.settings;
    const std::uint8_t first = settings.Byte(TRoomState::kFirstBubbleFlag),
                       second = settings.Byte(TRoomState::kSecondBubbleFlag);
    if (bubbleMode == 1) {
        settings.SetByte(TRoomState::kFirstBubbleFlag, first ? 0 : 1);
        if (!first) settings.SetByte(TRoomState::kSecondBubbleFlag, 0);
    } else if (bubbleMode == 2) {
        settings.SetByte(TRoomState::kSecondBubbleFlag, second ? 0 : 1);
        if (!second) settings.SetByte(TRoomState::kFirstBubbleFlag, 0);
    } else {
        settings.SetByte(TRoomState::kFirstBubbleFlag, 0);
        settings.SetByte(TRoomState::kSecondBubbleFlag, 0);
    }
    ++state.roomChangeCounters[0];
    View()->scene->frameChanged = 1;
    update();
}

void TQuoScr::RoomsKey() {
    // A renderer brought up anew (its device, programs and room) comes up
    // on the show's worker, as in a change of the show, so the window takes
    // its keys meanwhile and X ends it. Switching a renderer that stands is
    // quick, and turning rooms off recomposes the flat frame, which needs
    // the view's own tables: both run here at once.
    if (engine->roomsOn || Rooms()) {
        effCtl->ToggleRooms();
        return;
    }
    const HoldScope hold(*this);
    effCtl->ToggleRooms();
}

void TQuoScr::RoomKey(int qtKey) {
    TQuoRoom* room = Rooms();
    if (!engine->roomsOn || !room || !SceneShowsEffect(View())) return;
    const std::uint32_t virtualKey = qtKey == Qt::Key_F7 ? TQuoRoom::kKeyF7 : TQuoRoom::kKeyF8;
    // The window is repainted only when the room reports that it took the key.
    if (room->Key(virtualKey, 1)) RepaintNow();
}

void TQuoScr::ResizeRooms() {
    const std::uint8_t wasOn = engine->roomsOn;
    // The rooms count as off while the renderer is refitted. Each way out has to bring the old
    // state back, either directly or through ToggleRooms.
    engine->roomsOn = 0;
    TQuoRoom* room = Rooms();
    if (!room) {
        engine->roomsOn = wasOn;
        return;
    }
    room->AttachView(View());
    // The room number is read now because the state holding it goes away if the renderer has to be
    // deleted below.
    const int restore = room->RoomState() ? room->RoomState()->settings.Int16(TRoomState::kRoomNumber) : 0;
    room->targetWindow = this;
    room->outputWidth = engine->optBlock->outputWidth;
    room->outputHeight = engine->optBlock->outputHeight;
    if (effCtl->ResetRoomDevice()) {
        if (engine->optBlock->roomOpts[RoomOptsLayout::kRenderer] == 'O') room->SetupView(true);
        engine->roomsOn = wasOn;
        return;
    }
    // The device could not be reset, so the renderer is replaced. The engine's flag is still 0
    // here, which makes ToggleRooms switch on, and the fresh renderer is sent back to the
    // remembered room. If the rooms were off, none is built.
    effCtl->DeleteRoomRenderer();
    View()->scene->roomsView = engine->roomsOn;
    if (wasOn) {
        effCtl->ToggleRooms();
        if (TQuoRoom* fresh = Rooms()) fresh->SelectRoom(restore, false, true, false);
    }
}

void TQuoScr::StartScriptRooms(TScrPlayer& player, short track) {
    const TScrTrack& header = player.trackSlots[std::size_t(track)].track;
    if (header.RoomsRecorded() && View()->scene->roomState) View()->scene->roomState->Clear();
    if ((header.RoomsSwitch() != 0) != (engine->roomsOn != 0)) effCtl->ToggleRooms();
    // Fetched after the toggle, which may have changed the renderer. The room keeps only a
    // pointer, so the player must outlive that use.
    if (TQuoRoom* room = Rooms()) room->scrPlayer = &player;
}

void TQuoScr::ApplyScriptRoom(TScrPlayer& player, bool tilePending) {
    // The room block is laid out as the room state's settings.
    const auto& block = player.blocks.room;
    if (TScrBlocks::TurnsRoomsOff(block.Int16(TRoomState::kRoomCode))) {
        if (engine->roomsOn) effCtl->ToggleRooms();
        return;
    }
    if (!engine->roomsOn) effCtl->ToggleRooms();
    TQuoRoom* room = Rooms();
    if (!engine->roomsOn || !room || !room->RoomState()) return;
    room->scrPlayer = &player;
    auto& s = room->RoomState()->settings;
    if (block.Byte(TRoomState::kIncludeBubbles) &&
        (block.Byte(TRoomState::kFirstBubbleFlag) != s.Byte(TRoomState::kFirstBubbleFlag) ||
         block.Byte(TRoomState::kSecondBubbleFlag) != s.Byte(TRoomState::kSecondBubbleFlag))) {
        // Clearing both flags turns the toggling in SetBubbleMode into a plain set. If the block
        // has both flags on, the second wins.
        s.SetByte(TRoomState::kFirstBubbleFlag, 0);
        s.SetByte(TRoomState::kSecondBubbleFlag, 0);
        if (block.Byte(TRoomState::kSecondBubbleFlag))
            SetBubbleMode(2);
        else if (block.Byte(TRoomState::kFirstBubbleFlag))
            SetBubbleMode(1);
        // Needed for a block with both flags off, where SetBubbleMode is not called and nothing
        // else would mark the change.
        ++room->RoomState()->roomChangeCounters[0];
        View()->scene->frameChanged = 1;
        update();
    }
    const int period = block.Int16(TScrBlocks::kRoomPeriod);
    // A tile block in the same step, or an active tile stream, has precedence: ApplyScriptTile
    // takes the period from its own block. A period of 0 or less is ignored, and an equal one does
    // not restart the timer.
    if (!tilePending && !player.tileStream.active &&
        LeGet16(engine->optBlock->scrOpts.data(), ScrOptsLayout::kKeepPeriod) == 0 && period > 0 &&
        period != engine->animationPeriod) {
        engine->animationPeriod = period;
        StartTimer();
    }
    room->ApplyScriptEvent(7000, engine->timerActive);
}

void TQuoScr::StepScriptRoomFrame(short code) {
    TQuoRoom* room = Rooms();
    if (engine->roomsOn && room && SceneShowsEffect(View()))
        room->ApplyScriptEvent(code, engine->timerActive);
}
