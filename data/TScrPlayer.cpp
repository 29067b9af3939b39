/*
 * Plays a recorded script step by step, where a step is either one frame of a running sub-stream
 * or the next event of the selected track. SelectTrack has to succeed first, because it opens the
 * event range and clears what the last track left. Step and DispatchEvents read blocks into one
 * shared set of buffers, mark their kinds in loaded, then start tile or room streams from them.
 * The event index keeps the track's order, while the step counter decides what is due.
 * ComputeScale and RescaleBlocks compare the last picture block with the current scene.
 */
#include "data/TScrPlayer.h"

#include "engine/TBinFile.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "platform/CheckedMath.h"

#include <algorithm>

namespace {

// Fields of a tile-stream block (TTileParams) as a script uses them.
constexpr int kStreamTimed = 3;
// Tiles and rooms read the two timed values differently: for tiles 3 still reads steps and 4
// upwards holds, for rooms 3 holds and 4 upwards roams.
constexpr int kStreamHold = 4;
constexpr int kStreamPingPong = 2;
// A stream of this mode starts with its repeat counter already at the block's count, so it plays
// through once.
constexpr int kStreamRepeat = 0;

// The picture counts as panned when either pan offset is set.
bool ScenePanned(const TScene& scene) {
    return scene.panX != 0 || scene.panY != 0;
}

std::int16_t ScaledInt16(int value, float factor) {
    return std::int16_t(TruncToInt(float(value) * factor));
}

} // namespace

// Each slot's track header starts with the option values from ScrOpts, or with zeros when there is
// no engine or option block.
TScrPlayer::TScrPlayer(TEngine* engineIn, TCfgRec* configIn) : engine(engineIn), config(configIn) {
    for (TScrSlot& slot : trackSlots) {
        slot.track.SetInt16(TScrTrack::kOptionsA, ScrOpt(ScrOptsLayout::kTrackOptionsA));
        slot.track.SetInt16(TScrTrack::kOptionsB, ScrOpt(ScrOptsLayout::kTrackOptionsB));
    }
}

TScrPlayer::~TScrPlayer() {
    for (TScrSlot& slot : trackSlots)
        slot.Clear();
    blocks.FreeLists();
}

// Null without an engine or a current view, so callers test the result before they reach for the
// scene. A non-null view also proves that engine is set.
TEffView* TScrPlayer::View() const {
    return engine ? engine->currentView : nullptr;
}

// Zero stands for a missing engine or option block as well as for a stored zero, so callers treat
// zero as "not set".
std::int16_t TScrPlayer::ScrOpt(std::size_t offset) const {
    if (!engine || !engine->optBlock) return 0;
    return LeGet16(engine->optBlock->scrOpts.data(), offset);
}

// ---------------------------------------------------------------------------
// Loading

bool TScrPlayer::OpenScript(const std::string& path) {
    // When neither the path nor its copy exists, Load returns before clearing and the slot keeps
    // its old script; a later failure empties the slot.
    if (!engine || !ValidSlot(loadSlot)) return false;
    return trackSlots[std::size_t(loadSlot)].Load(path, engine->userFolder, engine->tempFolder, loadSlot);
}

// The block read is that of currentEvent, so currentEvent must be set before the call, as
// ReadBlockOf does.
bool TScrPlayer::ReadEventBlock(TBinFile* file, short slot) {
    if (!file || !ValidSlot(slot)) return false;
    TScrSlot& target = trackSlots[std::size_t(slot)];
    return blocks.Read(*file, currentEvent, target.picturePath, target.stencilPath);
}

bool TScrPlayer::CreateTileTempFile(short slot) {
    return engine && ValidSlot(slot) && trackSlots[std::size_t(slot)].tile.Create(engine->tempFolder, slot);
}

bool TScrPlayer::CreateRoomTempFile(short slot) {
    return engine && ValidSlot(slot) && trackSlots[std::size_t(slot)].room.Create(engine->tempFolder, slot);
}

// Events and open scripts stay in their slots; just the step files go.
void TScrPlayer::RemoveStreamFiles() {
    for (TScrSlot& slot : trackSlots) {
        slot.tile.Remove();
        slot.room.Remove();
    }
}

void TScrPlayer::FreeBlockBuffers() {
    blocks.FreeLists();
}

// ---------------------------------------------------------------------------
// Playing

bool TScrPlayer::SelectTrack(short slot) {
    playSlot = slot;
    stepCounter = 0;
    // Without this reset a sub-stream of the previous track would go on and take the first steps
    // of the new one.
    tileStream = StreamState();
    roomStream = StreamState();
    wanderRequest = timedWander = false;
    // The -1 values mark blocks not yet read: a negative first frame keeps an untimed stream from
    // starting, and a negative source width makes ComputeScale and RescaleBlocks return early.
    blocks.tile.SetInt32(TTileParams::kFirstFrame, -1);
    blocks.room.SetInt16(TRoomState::kRoomNumber, -1);
    blocks.room.SetInt32(TScrBlocks::kRoomFirstFrame, -1);
    blocks.picture.SetInt16(TScrBlocks::kSourceWidth, -1);
    // Just slots 0 and 1 can be asked for; any other slot, or an empty one, falls back to 1 and
    // then 0. SelectTrack(2) thus plays slot 1 if it has events. If neither has any, playSlot
    // keeps the requested number, even one out of range, which is why Step checks it.
    if ((slot != 0 && slot != 1) || !trackSlots[std::size_t(slot)].HasEvents()) {
        if (trackSlots[1].HasEvents())
            playSlot = 1;
        else if (trackSlots[0].HasEvents())
            playSlot = 0;
        else
            return false;
    }
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    track.roomEventIndex = track.tileEventIndex = -1;
    if (!track.HasScript()) return false;
    // The range is half-open. Load leaves it at 0 to 0, so a freshly loaded track yields no event
    // until it is selected here.
    track.rangeFirst = 0;
    track.rangeEnd = std::int32_t(track.events.size());
    eventIndex = track.rangeFirst;
    if (track.tile.IsOpen()) track.tile.SeekRecord(0);
    if (track.room.IsOpen()) track.room.SeekRecord(0);
    return true;
}

bool TScrPlayer::ReadBlockOf(const TScrEvent& event) {
    currentEvent = event;
    return ReadEventBlock(trackSlots[std::size_t(playSlot)].script.get(), playSlot);
}

// Expects eventIndex to have moved past the event already. The code is overwritten for effects
// alone, so an effect gathered in a step wins over the code reported before.
void TScrPlayer::NoteLoaded(const TScrEvent& event, short* code) {
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    switch (TScrEvent::KindOf(event.Code())) {
    case TScrEvent::kPicture:
        loaded.picture = true;
        break;
    case TScrEvent::kEffect:
        loaded.effect = true;
        if (code) *code = event.Code();
        break;
    case TScrEvent::kMask:
        loaded.mask = true;
        break;
    case TScrEvent::kMap:
        loaded.map = true;
        break;
    case TScrEvent::kWander:
        loaded.wander = true;
        break;
    case TScrEvent::kRoom:
        loaded.room = true;
        // Minus one, because the index already points at the following event.
        track.roomEventIndex = eventIndex - 1;
        break;
    case TScrEvent::kTile:
        loaded.tile = true;
        track.tileEventIndex = eventIndex - 1;
        break;
    default:
        break;
    }
}

bool TScrPlayer::Step(short* code) {
    if (!ValidSlot(playSlot)) return false;
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    if (!track.HasScript() || !track.HasEvents()) return false;
    // The switches describe a single step, and DispatchEvents uses them to admit one block of each
    // kind.
    loaded = Loaded();

    TEffView* view = View();
    bool reported = false;
    // Sub-streams wait until a frame is shown and an effect is current; until then the step goes
    // on to the next event.
    if (view && view->scene && view->scene->frameShown && view->currentRecord) {
        // A finished stream is retired here, one step after its last frame, and so makes room for
        // the next event of its kind.
        if (tileStream.active && tileStream.frame >= tileStream.endFrame) tileStream.active = false;
        if (roomStream.active && roomStream.frame >= roomStream.endFrame) roomStream.active = false;
        if (tileStream.active) {
            AdvanceTileStream();
            if (code) *code = kTileFrameCode;
            reported = true;
        } else if (roomStream.active && engine->roomsOn) {
            // The code is only reported here; the frame count of the room stream moves in
            // StepRoomStream. A running tile stream comes first and holds this code back.
            if (code) *code = kRoomFrameCode;
            reported = true;
        }
    }
    if (!reported) {
        if (eventIndex < track.rangeFirst || eventIndex >= track.rangeEnd) return false;
        const TScrEvent event = track.events[std::size_t(eventIndex)];
        // The index moves before the block is read, so an event that fails here is not met again
        // by another call.
        ++eventIndex;
        // The counter jumps to the event's time without waiting: at 5, with the next event due at
        // 40, it becomes 40 at once.
        stepCounter = event.Time();
        if (TScrEvent::KindOf(event.Code()) == TScrEvent::kImpossible || !ReadBlockOf(event)) return false;
        if (code) *code = event.Code();
        NoteLoaded(event, nullptr);
    }
    // An effect gathered here replaces the 8888 or 7777 set above.
    DispatchEvents(code);
    return true;
}

// One frame of the tile sub-stream: the frame counter moves on, and unless
// the stream holds, the next step is read and applied to the effect.
bool TScrPlayer::AdvanceTileStream() {
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    StreamState& s = tileStream;
    ++s.frame;
    if (s.hold) return true;
    const std::int32_t first = blocks.tile.Int32(TTileParams::kFirstFrame);
    // Forward reading follows the file by itself, but backwards every frame needs a seek. With
    // first 10 and end 20, frame 11 reads record 19 and frame 20 reads record 10. The step counter
    // stands still on the way back, so later events do not come due.
    if (s.backwards)
        track.tile.SeekRecord(std::int64_t(s.endFrame) + first - s.frame);
    else
        ++stepCounter;
    // A failed read leaves the effect as it was, but the frame has been counted, so a short stream
    // still ends.
    if (track.tile.ReadNext(tileStep.Data())) ApplyTileStep();
    if (s.frame >= s.endFrame) {
        const int mode = blocks.tile.Int16(TTileParams::kStreamMode);
        // At the end a ping-pong stream first turns round; only after the way back is a repeat
        // considered. With a repeat count of 2 it runs forward and back twice.
        if (mode == kStreamPingPong && !s.backwards) {
            s.backwards = true;
            s.frame = first;
        } else if (s.repeat < blocks.tile.Int16(TTileParams::kRepeatCount)) {
            ++s.repeat;
            s.backwards = false;
            s.frame = first;
            track.tile.SeekRecord(first);
        }
    }
    return true;
}

void TScrPlayer::ApplyTileStep() {
    TEffView* view = View();
    if (!view || !view->currentRecord || !view->scene) return;
    TEffStr& record = *view->currentRecord;
    TScene& scene = *view->scene;
    const TTileStep& step = tileStep;
    // Positions are taken relative to the recorded source corner, scaled, and moved to the current
    // corner. A step at 150 with recorded corner 100, scale 2 and current corner 20 lands at 50 *
    // 2 + 20 = 120.
    if (scaling) {
        std::int16_t dx =
            std::int16_t(step.Int16(TTileStep::kPositionX) - blocks.picture.Int16(TScrBlocks::kSourceX));
        std::int16_t dy =
            std::int16_t(step.Int16(TTileStep::kPositionY) - blocks.picture.Int16(TScrBlocks::kSourceY));
        // A negative pan is subtracted before scaling and so enlarges the distance: with panX -30,
        // a dx of 50 becomes 80.
        if (scene.currentIndex < 1 && ScenePanned(scene)) {
            if (scene.panX < 0) dx = std::int16_t(dx - scene.panX);
            if (scene.panY < 0) dy = std::int16_t(dy - scene.panY);
        }
        record.positionX = ScaledInt16(dx, scaleX) + scene.sourceX;
        record.positionY = ScaledInt16(dy, scaleY) + scene.sourceY;
        // Offsets are distances, so they are scaled but not moved by a corner.
        record.offsetX = ScaledInt16(step.Int16(TTileStep::kOffsetX), scaleX);
        record.offsetY = ScaledInt16(step.Int16(TTileStep::kOffsetY), scaleY);
    } else {
        record.positionX = step.Int16(TTileStep::kPositionX);
        record.positionY = step.Int16(TTileStep::kPositionY);
        record.offsetX = step.Int16(TTileStep::kOffsetX);
        record.offsetY = step.Int16(TTileStep::kOffsetY);
    }
    // Must follow both branches, since the origin is derived from the final position and offset.
    record.originX = record.positionX - record.offsetX;
    record.originY = record.positionY - record.offsetY;

    const std::int16_t shift = step.Int16(TTileStep::kShiftValue);
    // Played backwards, a shift has to undo itself, so its sign flips. The change goes into
    // tileStep, from which the record takes it below.
    if (tileStream.backwards && shift != 0) tileStep.SetInt16(TTileStep::kShiftValue, -shift);
    const std::int16_t zoom = step.Int16(TTileStep::kZoomPercent);
    // The step stores percent and the view takes a factor, so 150 becomes 1.5. An unchanged zoom
    // is not set again.
    if (zoom != scene.zoomPercent) view->SetZoom(true, float(zoom) / 100.0f);
    const std::int16_t rotation = step.Int16(TTileStep::kRotation);
    if (rotation != scene.rotation) view->SetRotation(rotation);
    // A step without a motion mode of its own takes the mode of the tile block.
    if (step.Byte(TTileStep::kMotionSet) == 0)
        tileStep.SetByte(TTileStep::kMotionMode, blocks.tile.Byte(TTileParams::kMotionMode));
    record.shiftValue = tileStep.Int16(TTileStep::kShiftValue);
    view->RenderEffect(0, 0, view->frame.get(), tileStep.Byte(TTileStep::kMotionMode), 0);
}

void TScrPlayer::DispatchEvents(short* code) {
    if (!ValidSlot(playSlot)) return;
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    while (eventIndex >= track.rangeFirst && eventIndex < track.rangeEnd) {
        const TScrEvent event = track.events[std::size_t(eventIndex)];
        // Events up to one step ahead count as due: at 100 an event at 101 is taken and one at 102
        // is left. Each event taken sets the counter to its own time, so after 101 the one at 102
        // is due as well. The 64-bit difference cannot overflow.
        if (std::int64_t(event.Time()) - stepCounter >= 2) break;
        bool stop = false;
        switch (TScrEvent::KindOf(event.Code())) {
        case TScrEvent::kPicture:
            stop = loaded.picture || blocks.RecordedSourceWidth() >= 0;
            break;
        case TScrEvent::kEffect:
            stop = loaded.effect;
            break;
        case TScrEvent::kMask:
            stop = loaded.mask;
            break;
        case TScrEvent::kMap:
            stop = loaded.map;
            break;
        case TScrEvent::kWander:
            stop = loaded.wander;
            break;
        case TScrEvent::kRoom:
            // Starting a room stream resets its state, so the event waits until the running one
            // has ended; tile events do the same.
            stop = loaded.room || roomStream.active;
            break;
        case TScrEvent::kTile:
            stop = loaded.tile || tileStream.active;
            break;
        // Control events are passed over without reading a block, but they still move the counter.
        case TScrEvent::kControl:
            ++eventIndex;
            stepCounter = event.Time();
            continue;
        case TScrEvent::kImpossible:
            stop = true;
            break;
        }
        // The index has not moved, so the event stays first in line for a later step and the
        // events behind it wait too.
        if (stop) break;
        if (!ReadBlockOf(event)) return;
        ++eventIndex;
        stepCounter = event.Time();
        NoteLoaded(event, code);
    }
    // Settings and streams are handled after the loop, when all blocks of this step are in the
    // buffers.
    if (loaded.mask && ScrOpt(ScrOptsLayout::kMaskFromScene) != 0) TakeMaskSettings();
    if (loaded.tile) StartTileStream();
    if (loaded.room) StartRoomStream();
}

// Replaces the recorded mask values with those of the current scene; the stencil path still comes
// from the script's slot.
void TScrPlayer::TakeMaskSettings() {
    TEffView* view = View();
    if (view && view->scene && view->scene->maskRec) {
        const TMaskRec& mask = *view->scene->maskRec;
        TScrBlocks::MaskBlock& block = blocks.mask;
        block.SetInt16(TScrBlocks::kMaskShape, mask.shape);
        block.SetByte(TScrBlocks::kMaskMode, std::uint8_t(mask.shapeMode));
        block.SetInt32(TScrBlocks::kMaskColor, std::int32_t(mask.maskColor));
        block.SetByte(TScrBlocks::kMaskContrast, mask.shapeContrast);
        block.SetInt16(TScrBlocks::kMaskBackground, mask.background);
        block.SetByte(TScrBlocks::kMaskInvert, mask.invert);
        block.SetByte(TScrBlocks::kMaskThreshold, mask.shapeThreshold);
    }
    // The engine needs no test: the call depends on a non-zero ScrOpt, which is zero without an
    // engine.
    engine->stencilPath = trackSlots[std::size_t(playSlot)].stencilPath;
}

std::int32_t TScrPlayer::TimedEndFrame(std::int16_t blockSeconds) const {
    int seconds = blockSeconds;
    if (seconds <= 0) seconds = ScrOpt(ScrOptsLayout::kDuration);
    if (seconds <= 0) seconds = kDefaultDurationSeconds;
    // The saver's default period stands in when no engine tells it.
    const int period = engine ? std::max(engine->animationPeriod, 1) : 50;
    // Adding 0.5 rounds to the nearest frame: 2 seconds at a period of 30 give 66.67 + 0.5, hence
    // 67 frames. The period is at least 1, so the division holds.
    return TruncToInt(double(seconds) * 1000.0 / period + 0.5);
}

void TScrPlayer::StartTileStream() {
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    StreamState& s = tileStream;
    const TTileParams& block = blocks.tile;
    s = StreamState();
    s.active = true;
    wanderRequest = timedWander = false;
    const int mode = block.Int16(TTileParams::kStreamMode);
    if (mode >= kStreamTimed) {
        // Timed streams last a duration; mode 3 asks for wandering and
        // still reads a frame at every step, 4 and above only hold.
        s.endFrame = TimedEndFrame(block.Int16(TTileParams::kDuration));
        s.hold = mode >= kStreamHold;
        // Starting at the full count leaves no repeats, so the stream ends with its duration.
        s.repeat = block.Int16(TTileParams::kRepeatCount);
        wanderRequest = timedWander = true;
        return;
    }
    const std::int32_t first = block.Int32(TTileParams::kFirstFrame);
    const std::int32_t last = block.Int32(TTileParams::kLastFrame);
    if (mode < 0 || first < 0 || last <= first || !track.tile.IsOpen() || track.tile.stepCount < 1) {
        s.active = false;
        return;
    }
    s.frame = first;
    // The end is exclusive and cut to the steps present. If first lies at or beyond it, the next
    // check in Step retires the stream unread.
    s.endFrame = std::min(last, track.tile.stepCount);
    track.tile.SeekRecord(first);
    // With a repeat count of 3, mode 1 starts at 1 and plays three times, while mode 0 starts at 3
    // and plays once.
    s.repeat = mode == kStreamRepeat ? block.Int16(TTileParams::kRepeatCount) : std::int16_t(1);
}

void TScrPlayer::StartRoomStream() {
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    StreamState& s = roomStream;
    TScrBlocks::RoomBlock& block = blocks.room;
    const std::int16_t room = block.Int16(TRoomState::kRoomCode);
    s = StreamState();
    // A timed stream becomes active here or not at all; the untimed path below tests the same
    // condition again.
    if (TScrBlocks::RecordsRoom(room)) {
        s.active = true;
        if (ScrOpt(ScrOptsLayout::kRoomFromEngine) != 0)
            block.SetInt16(TScrBlocks::kRoomCurrent, engine->roomViewCount);
    }
    const int mode = block.Int16(TScrBlocks::kRoomStreamMode);
    if (mode > kStreamPingPong) {
        s.endFrame = TimedEndFrame(block.Int16(TScrBlocks::kRoomDuration));
        s.hold = mode == kStreamTimed;
        s.roam = mode >= kStreamHold;
        s.repeat = block.Int16(TScrBlocks::kRoomRepeatCount);
        return;
    }
    const std::int32_t first = block.Int32(TScrBlocks::kRoomFirstFrame);
    const std::int32_t last = block.Int32(TScrBlocks::kRoomLastFrame);
    if (mode < 0 || first < 0 || last <= first || !track.room.IsOpen() || track.room.stepCount < 1 ||
        !TScrBlocks::RecordsRoom(room)) {
        s = StreamState();
        return;
    }
    s.frame = first;
    s.endFrame = std::min(last, track.room.stepCount);
    track.room.SeekRecord(first);
    s.repeat = mode == kStreamRepeat ? block.Int16(TScrBlocks::kRoomRepeatCount) : std::int16_t(1);
}

bool TScrPlayer::StepRoomStream() {
    StreamState& s = roomStream;
    TEffView* view = View();
    // While no frame is shown the stream is paused, not ended, and its state is returned
    // unchanged.
    if (!s.active || !view || !view->scene || !view->scene->frameShown) return s.active;
    if (s.frame >= s.endFrame) {
        s.active = false;
        return false;
    }
    ++s.frame;
    // Both timed kinds just count frames towards endFrame and leave roomStep alone.
    if (s.hold || s.roam) return true;
    // While the user's roaming moves the camera, recorded steps give way.
    if (engine->roamingOn != 0) {
        s.active = false;
        return false;
    }
    TScrSlot& track = trackSlots[std::size_t(playSlot)];
    const std::int32_t first = blocks.room.Int32(TScrBlocks::kRoomFirstFrame);
    if (s.backwards)
        track.room.SeekRecord(std::int64_t(first) - s.frame + s.endFrame);
    else
        ++stepCounter;
    // The step is left in roomStep; unlike a tile step it is not applied here.
    track.room.ReadNext(roomStep.Data());
    if (s.frame >= s.endFrame) {
        const int mode = blocks.room.Int16(TScrBlocks::kRoomStreamMode);
        if (mode == kStreamPingPong && !s.backwards) {
            s.backwards = true;
            s.frame = first;
        } else if (s.repeat < blocks.room.Int16(TScrBlocks::kRoomRepeatCount)) {
            ++s.repeat;
            s.backwards = false;
            s.frame = first;
            track.room.SeekRecord(first);
        }
    }
    // Still true after the last frame; the following call finds the end reached and returns false.
    return s.active;
}

// ---------------------------------------------------------------------------
// Fitting recorded geometry to the window

void TScrPlayer::ComputeScale() {
    // Set first, so that each early return below leaves tile frames unscaled.
    scaling = false;
    scaleX = scaleY = 1.0f;
    TEffView* view = View();
    const TScrBlocks::PictureBlock& pic = blocks.picture;
    const int width = pic.Int16(TScrBlocks::kSourceWidth);
    if (width < 0 || !view || !view->loadedPicture || !view->scene) return;
    const TScene& scene = *view->scene;
    const int height = pic.Int16(TScrBlocks::kSourceHeight);
    if (width == scene.sourceWidth && height == scene.sourceHeight &&
        pic.Int16(TScrBlocks::kSourceX) == scene.sourceX && pic.Int16(TScrBlocks::kSourceY) == scene.sourceY)
        return;
    scaling = true;
    // A recorded size of zero gives factor 1 instead of a division by zero. Recorded 400 against a
    // current 800 gives 2.
    scaleX = width == 0 ? 1.0f : float(scene.sourceWidth) / float(width);
    scaleY = height == 0 ? 1.0f : float(scene.sourceHeight) / float(height);
}

void TScrPlayer::RescaleBlocks(short code) {
    TEffView* view = View();
    const TScrBlocks::PictureBlock& pic = blocks.picture;
    const int recWidth = pic.Int16(TScrBlocks::kSourceWidth);
    if (recWidth < 0 || pic.Int16(TScrBlocks::kOutputWidth) < 1 || pic.Int16(TScrBlocks::kPictureWidth) < 1 ||
        !view || !view->loadedPicture || !view->scene || !engine->optBlock)
        return;
    if (TScrEvent::KindOf(code) != TScrEvent::kEffect) return;
    const TScene& scene = *view->scene;
    const std::uint8_t recMode = pic.Byte(TScrBlocks::kSourceMode);
    const int recHeight = pic.Int16(TScrBlocks::kSourceHeight);
    const int recX = pic.Int16(TScrBlocks::kSourceX);
    const int recY = pic.Int16(TScrBlocks::kSourceY);
    const std::uint8_t sceneMode = scene.fitFlag;
    if (recMode == sceneMode && recWidth == scene.sourceWidth && recHeight == scene.sourceHeight &&
        recX == scene.sourceX && recY == scene.sourceY)
        return;

    int recBaseX = 0, recBaseY = 0, targetBaseX = 0, targetBaseY = 0;
    int recW, recH, targetW, targetH;
    // With a negative index the effect is fitted between source areas, each with its own base
    // point. Otherwise the output sizes are compared and all bases stay 0.
    if (scene.currentIndex < 0) {
        recBaseX = recX + pic.Int16(TScrBlocks::kPlacementX);
        recBaseY = recY + pic.Int16(TScrBlocks::kPlacementY);
        // A zero mode byte selects the whole picture's size instead of the source area; the target
        // side chooses by the scene's own flag.
        recW = recMode ? recWidth : pic.Int16(TScrBlocks::kPictureWidth);
        recH = recMode ? recHeight : pic.Int16(TScrBlocks::kPictureHeight);
        const int placementX = scene.picRec ? scene.picRec->OverhangX() : 0;
        const int placementY = scene.picRec ? scene.picRec->OverhangY() : 0;
        targetBaseX = placementX + scene.sourceX;
        targetBaseY = placementY + scene.sourceY;
        targetW = sceneMode ? scene.sourceWidth : scene.minWidth;
        targetH = sceneMode ? scene.sourceHeight : scene.minHeight;
    } else {
        recW = pic.Int16(TScrBlocks::kOutputWidth);
        recH = pic.Int16(TScrBlocks::kOutputHeight);
        targetW = engine->optBlock->outputWidth;
        targetH = engine->optBlock->outputHeight;
    }
    // Recorded sizes are divisors, so both must be positive. Equal sizes keep factor 1, but the
    // base points are still passed on, as the area may have moved without changing size.
    const bool scaled = recW > 0 && recH > 0 && (targetW != recW || targetH != recH);
    const float sx = scaled ? float(targetW) / float(recW) : 1.0f;
    const float sy = scaled ? float(targetH) / float(recH) : 1.0f;
    blocks.FitEffectBlock(code, scaled, sx, sy, recBaseX, recBaseY, targetBaseX, targetBaseY);
}
