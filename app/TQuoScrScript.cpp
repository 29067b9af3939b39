// The saver's script steps: choosing a script at a group boundary, starting
// and stopping its track, and turning the blocks each player step loads into
// the window's picture, effect, mask, map, tile and colour state.
#include "app/TQuoScr.h"

#include "data/TCfgRec.h"
#include "data/TScrPlayer.h"
#include "engine/TColorCycle.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "rooms/TQuoRoom.h"
#include "show/TEffCtl.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Tiling values from this one on are not taken over.
constexpr int kTilingLimit = 100;


std::int16_t ScrOpt(const TEngine& engine, std::size_t offset) {
    return LeGet16(engine.optBlock->scrOpts.data(), offset);
}

} // namespace

// --- choosing and starting ---------------------------------------------------

bool TQuoScr::StartChosenScript() {
    // One draw decides between effects and scripts. With a total of 100 and an effects weight of
    // 70, 0 to 69 keep to effects and 70 to 99 go on to a script. A total of 0 gives r = 0 without
    // a draw.
    const int range = cfg->selectionTotal;
    const int r = range > 0 ? int(Random(std::uint32_t(range))) : 0;
    const int count = int(cfg->scripts.size());
    if (r < cfg->effectsWeight || count == 0) return false;
    int index;
    // A zero setting picks at random, any other goes through the list in turn. A negative index,
    // meaning none played yet, begins with the last script: with three scripts the order is 2, 0,
    // 1, 2.
    if (cfg->blockA[kAScriptSelection] == 0)
        index = int(Random(std::uint32_t(count)));
    else if (scriptIndex < 0)
        index = count - 1;
    else if (scriptIndex >= count - 1)
        index = 0;
    else
        index = scriptIndex + 1;
    // Stored before the file is tried, so a script that is missing or does not open is passed over
    // on the next turn instead of being tried again.
    scriptIndex = index;
    const std::string& path = cfg->scripts[std::size_t(index)];
    bool chosen = false;
    if (BrvImgUt::TImgIO::FileFound(path)) {
        TScrPlayer* player = EnsureScriptPlayer();
        chosen = player != nullptr;
        const TScrSlot* slot = player ? &player->trackSlots[std::size_t(player->loadSlot)] : nullptr;
        // A script already in the load slot under the same path is used as it stands; only another
        // path or an empty slot opens the file.
        if (chosen && (!slot->HasScript() || slot->scriptPath != path)) chosen = player->OpenScript(path);
    }
    if (!chosen) return false;
    TMaskRec& mask = *View()->scene->maskRec;
    if (mask.fromImage) {
        mask.fromImage = 0;
        mask.rebuildRequested = 1;
    }
    // This is a toggle, so it starts the script only if none is running; the caller must not come
    // here during one.
    ToggleScript();
    return true;
}

// Creates the player on first use and hands it to effCtl, which owns it from then on. The
// allocation does not throw, so the result can be null and callers have to test it.
TScrPlayer* TQuoScr::EnsureScriptPlayer() {
    if (!effCtl->scrPlayer)
        effCtl->SetScriptPlayer(std::unique_ptr<TScrPlayer, TScrPlayerDeleter>(
            new (std::nothrow) TScrPlayer(engine.get(), cfg.get())));
    return effCtl->scrPlayer.get();
}

void TQuoScr::ToggleScript() {
    TScrPlayer* player = effCtl->scrPlayer.get();
    TEffView* view = View();
    if (engine->scriptRunning) {
        // Cleared first, so that the calls below already find the script ended.
        engine->scriptRunning = 0;
        if (engine->colorAnimOn) ToggleAnimateColors();
        StopTimer(false);
        // Script blocks may have changed the period and the edge reflection; both return to the
        // values saved at the start.
        if (engine->animationPeriod != savedPeriod) engine->animationPeriod = savedPeriod;
        if (player) player->FreeBlockBuffers();
        ResetColorAnimation();
        if ((view->scene->reflect != 0) != savedReflect) engine->SetReflectEdges(savedReflect);
        update();
        return;
    }
    if (!player) return;
    const short track = player->loadSlot;
    // The slot number is checked before it is used as an index, and SelectTrack comes last, so it
    // runs only for a slot that holds a script.
    if (track < 0 || track >= TScrPlayer::kSlots || !player->trackSlots[std::size_t(track)].HasScript() ||
        !player->SelectTrack(track))
        return;
    engine->scriptRunning = 1;
    StartScriptRooms(*player, track);
    // Saved before the first step, since the room and tile blocks overwrite the period. The
    // reflection is taken from the configured option, not from the scene's present state, so
    // stopping returns to the configuration.
    savedPeriod = engine->animationPeriod;
    savedReflect = engine->optBlock->quoOpts[QuoOptsLayout::kEdgeReflect] != 0;
    StartTimer();
    update();
}

// --- one step ----------------------------------------------------------------

void TQuoScr::ApplyScriptStep() {
    TScrPlayer* player = effCtl->scrPlayer.get();
    if (!player) return;
    short code = 0;
    // The script has no further step. ToggleScript puts the window's settings back but also stops
    // the timer, so a running show needs it started again to go on.
    if (!player->Step(&code)) {
        if (engine->scriptRunning) ToggleScript();
        if (ShowRunning() && !engine->timerActive) StartTimer();
        return;
    }
    // The player has nothing due at this tick; the frame and timer stay as they are.
    if (code == 0) return;
    // While this is set, RestartView skips its own repaint. The blocks can then change picture,
    // mask and effect one after another and have the result painted together at the end.
    effCtl->revertNow = 1;
    bool redraw = false;
    std::int16_t maskAction = 0;
    const TScrPlayer::Loaded& loaded = player->loaded;
    // The picture goes first because the mask, effect and placement that follow work on it.
    if (loaded.picture) ApplyScriptPicture(*player);
    if (loaded.mask) maskAction = ApplyScriptMask(*player);
    // Codes below 1000 do not start an effect, even when an effect block is loaded.
    if (loaded.effect && code >= 1000) ApplyScriptEffect(*player, code);
    if (loaded.map) redraw |= ApplyScriptMap(*player);
    if (loaded.tile) redraw |= ApplyScriptTile(*player);
    if (loaded.room) ApplyScriptRoom(*player, loaded.tile);
    if (loaded.wander) redraw |= ApplyScriptColors(*player);
    // ApplyScriptMask returned such an action undone, because it has to act on what the other
    // blocks have set up. Reflection and surface were held back with it and follow it here.
    if (maskAction > TScrBlocks::kLastPlainMaskAction) {
        maskActionFlag = true;
        ApplyMaskAction(maskAction);
        maskActionFlag = engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
        ApplyScriptReflectAndSurface(*player);
    }
    if (code == TScrPlayer::kTileFrameCode || code == TScrPlayer::kRoomFrameCode) {
        // The tile motion is stepped before the room frame, so the room gets the frame already
        // moved on.
        if (code == TScrPlayer::kTileFrameCode) StepScriptTileFrame();
        StepScriptRoomFrame(code);
        redraw = true;
    }
    effCtl->revertNow = 0;
    if (redraw) RepaintNow();
    if (!engine->timerActive) StartTimer();
}

void TQuoScr::ApplyScriptPicture(TScrPlayer& player) {
    const TScrBlocks::PictureBlock& block = player.blocks.picture;
    TEffView* view = View();
    TScene& s = *view->scene;
    // A picture the step reads is read aside, as every change of picture
    // reads it: the window goes on with its paints and keys meanwhile, no
    // tick runs, and the step goes on with its other blocks once the
    // picture is in, so the script keeps its order.
    const auto readAside = [this](const std::function<void()>& read) {
        // The hold ends when this lambda returns, so the offsets and fit below are applied after
        // it.
        const HoldScope hold(*this);
        read();
    };
    const std::int16_t action = block.Int16(TScrBlocks::kPictureAction);
    if (action == TScrBlocks::kPictureWhenNone) {
        if (!HasSourcePicture()) readAside([this] { StepPicture(1); });
    } else if (action == TScrBlocks::kNextPicture) {
        readAside([this] { StepPicture(1); });
    } else if (action == TScrBlocks::kRestartPicture) {
        if (HasSourcePicture()) RestartView();
    } else {
        // The recorded path is compared with the present picture first: the same picture is only
        // restarted, without being read again. A file that is missing or of another kind is
        // replaced by the next picture of the source.
        const std::string& path = player.trackSlots[std::size_t(player.playSlot)].picturePath;
        if (path == s.picRec->name) {
            if (HasSourcePicture()) RestartView();
        } else if (BrvImgUt::TImgIO::FileFound(path) && block.Byte(TScrBlocks::kPictureKind) == 'i') {
            readAside([this, &path] { LoadPicture(path); });
        } else {
            readAside([this] { StepPicture(1); });
        }
    }
    // The offsets come before the fit, which reads the pan flag set here to decide whether the
    // frame must be laid anew.
    RestoreScriptOffsets(block);
    FitScriptPicture(block);
}

void TQuoScr::RestoreScriptOffsets(const TScrBlocks::PictureBlock& block) {
    TScene& s = *View()->scene;
    const int outW = engine->optBlock->outputWidth, outH = engine->optBlock->outputHeight;
    const int recPicW = block.Int16(TScrBlocks::kPictureWidth),
              recPicH = block.Int16(TScrBlocks::kPictureHeight);
    const int recOutW = block.Int16(TScrBlocks::kOutputWidth),
              recOutH = block.Int16(TScrBlocks::kOutputHeight);
    // Recorded offsets hold only for the same geometry: fit mode 0, equal picture and output
    // sizes, and a picture larger than the output in at least one direction. Otherwise the pan is
    // left alone.
    if (block.Byte(TScrBlocks::kSourceMode) != 0 || recPicW != s.pictureWidth || recPicH != s.pictureHeight ||
        recOutW != outW || recOutH != outH || !(recOutW < recPicW || recOutH < recPicH))
        return;
    int dx = 0, dy = 0;
    if (block.Byte(TScrBlocks::kCentreOption)) {
        dx = (outW - s.pictureWidth) / 2;
        dy = (outH - s.pictureHeight) / 2;
    }
    // The recorded source x stands in for either offset that is not negative.
    const int common = block.Int16(TScrBlocks::kSourceX);
    const int offsetX = block.Int16(TScrBlocks::kPlacementX), offsetY = block.Int16(TScrBlocks::kPlacementY);
    // The centring shift is taken out of the recorded offset. A 1000 by 800 picture in an 800 by
    // 600 output gives dx = -100, so a recorded x of -150 becomes a pan of -50, and one of -100
    // becomes 0.
    s.panX = (offsetX < 0 ? offsetX : common) - dx;
    s.panY = (offsetY < 0 ? offsetY : common) - dy;
    if (s.panX != 0 || s.panY != 0) s.panFlag = 1;
}

void TQuoScr::FitScriptPicture(const TScrBlocks::PictureBlock& block) {
    TEffView* view = View();
    TScene& s = *view->scene;
    const std::uint8_t fit = block.Byte(TScrBlocks::kSourceMode);
    const std::uint8_t centre = block.Byte(TScrBlocks::kCentreOption);
    const std::uint8_t stretch = block.Byte(TScrBlocks::kStretchOption);
    const bool panned = s.panFlag != 0;
    // Nothing differs from the present placement, so the frame need not be laid again.
    if (fit == s.fitFlag && centre == effCtl->centreOption && stretch == effCtl->stretchOption && !panned)
        return;
    bool refit = false;
    if (stretch != effCtl->stretchOption) {
        effCtl->stretchOption = stretch;
        refit = true;
    } else {
        // Compared before the assignment on the next line, which would hide the change.
        const bool centreChanged = centre != effCtl->centreOption;
        effCtl->centreOption = centre;
        const BrvImgUt::TDibImg* picture = view->loadedPicture.get();
        const TEffCtl::PictureSize stored = picture ? TEffCtl::StoredSize(*picture) : TEffCtl::PictureSize{};
        // Without a picture the size is zero and this is false. Fitting is switched on only for a
        // larger picture: in an 800 by 600 output, 1000 by 800 qualifies and 640 by 480 does not.
        const bool larger =
            stored.width > engine->optBlock->outputWidth || stored.height > engine->optBlock->outputHeight;
        if (fit == 0 && s.fitFlag != 0) {
            s.fitFlag = 0;
            refit = true;
        } else if (fit != 0 && s.fitFlag == 0 && larger) {
            s.fitFlag = 1;
            refit = true;
        } else {
            refit = centreChanged || panned;
        }
    }
    if (!refit) return;
    // RefitFrame returns early when the frame has the window's size and no fit is asked for, so
    // the request has to be set first.
    effCtl->needsFit = 1;
    RefitFrame();
}

// Sets the mask from the block and returns 0 when all is done. An action above the plain ones is
// returned instead, with reflection and surface not yet applied, for ApplyScriptStep to finish.
std::int16_t TQuoScr::ApplyScriptMask(TScrPlayer& player) {
    const TScrBlocks::MaskBlock& block = player.blocks.mask;
    TEffView* view = View();
    TMaskRec& rec = *view->scene->maskRec;
    const bool keepRecord = block.Byte(TScrBlocks::kMaskKeepRecord) != 0;
    if (!keepRecord) rec.fromImage = 0;
    const std::string& stencil = player.trackSlots[std::size_t(player.playSlot)].stencilPath;
    view->SetMaskParams(block.Int16(TScrBlocks::kMaskBackground), block.Int16(TScrBlocks::kMaskShape),
                        block.Int32(TScrBlocks::kMaskColor), block.Byte(TScrBlocks::kMaskMode), stencil,
                        block.Byte(TScrBlocks::kMaskContrast), block.Byte(TScrBlocks::kMaskInvert),
                        block.Byte(TScrBlocks::kMaskThreshold), block.Int16(TScrBlocks::kMaskPlacement));
    // A kept record also takes over the block's image mode, contrast and threshold; otherwise its
    // image flag was cleared above, before the parameters were set.
    if (keepRecord) {
        rec.imageMode = block.Byte(TScrBlocks::kMaskMode);
        rec.imageContrast = block.Byte(TScrBlocks::kMaskContrast);
        rec.imageThreshold = block.Byte(TScrBlocks::kMaskThreshold);
    }
    const std::int16_t action = block.Int16(TScrBlocks::kMaskAction);
    if (action > TScrBlocks::kLastPlainMaskAction) return action;
    ApplyScriptReflectAndSurface(player);
    return 0;
}

void TQuoScr::ApplyScriptReflectAndSurface(TScrPlayer& player) {
    const TScrBlocks::MaskBlock& block = player.blocks.mask;
    TScene& s = *View()->scene;
    const std::uint8_t reflect = block.Byte(TScrBlocks::kMaskReflect);
    // Both sides are reduced to on or off, so different nonzero values do not count as a change.
    if ((s.reflect != 0) != (reflect != 0)) engine->SetReflectEdges(reflect != 0);
    const std::int16_t surface = block.Int16(TScrBlocks::kMaskSurface);
    // The keep option lets the viewer's own surface stand against the script's.
    if (ScrOpt(*engine, ScrOptsLayout::kKeepSurface) == 0 && surface != s.surfaceIndex) SetSurface(surface);
}

// The order matters: the old effect is dropped, a picture is made sure of, and the blocks are
// rescaled before the effect is played from them.
void TQuoScr::ApplyScriptEffect(TScrPlayer& player, short code) {
    effCtl->DiscardEffect(true);
    if (!HasSourcePicture()) StepPicture(1);
    player.RescaleBlocks(code);
    effCtl->PlayScriptEffect(player.blocks, code);
}

// Returns true only when a follow flag changed, which asks ApplyScriptStep for the repaint. A new
// map code just raises the change counter.
bool TQuoScr::ApplyScriptMap(TScrPlayer& player) {
    const TScrBlocks::MapBlock& block = player.blocks.map;
    TScene& s = *View()->scene;
    const std::int16_t mapCode = block.Int16(TScrBlocks::kMapCode);
    if (mapCode != s.mapCode) {
        s.mapCode = mapCode;
        ++s.changeCounter;
    }
    if ((block.Byte(TScrBlocks::kMapOn) != 0) != (s.mapped != 0)) ToggleMapping(false);
    const std::uint8_t followPosition = block.Byte(TScrBlocks::kMapFollowPosition);
    const std::uint8_t followZoom = block.Byte(TScrBlocks::kMapFollowZoom);
    if (followPosition == s.mapFollowPosition && followZoom == s.mapFollowZoom) return false;
    s.mapFollowPosition = followPosition;
    s.mapFollowZoom = followZoom;
    return true;
}

bool TQuoScr::ApplyScriptTile(TScrPlayer& player) {
    const TTileParams& block = player.blocks.tile;
    TEffView* view = View();
    TScene& s = *view->scene;
    bool redraw = false;
    const std::int16_t period = block.Int16(TTileParams::kPeriod);
    if (ScrOpt(*engine, ScrOptsLayout::kKeepPeriod) == 0 && period > 0 && period != engine->animationPeriod) {
        engine->animationPeriod = period;
        StartTimer();
    }
    // Masking and centring have toggles only, so the block's value is compared as on or off and
    // the toggle is called just when they differ.
    if ((block.Byte(TTileParams::kMasking) != 0) != (engine->maskingOn != 0)) effCtl->ToggleMasking(false);
    if ((block.Byte(TTileParams::kCentred) != 0) != (s.centred != 0)) ToggleCentering();
    if (block.Byte(TTileParams::kCentreMode) != s.centreMode)
        SetCenterMode(block.Byte(TTileParams::kCentreMode));
    if (s.frameShown && view->currentRecord && view->frame) {
        TEffStr& record = *view->currentRecord;
        const std::uint8_t centrePoint = block.Byte(TTileParams::kCentrePoint);
        const std::uint8_t pivot = block.Byte(TTileParams::kRotationPivot);
        // The two values are taken together or not at all: a centre point of 3 with a pivot of 120
        // changes neither.
        if ((centrePoint != record.centrePoint || pivot != record.rotationPivot) &&
            centrePoint < kTilingLimit && pivot < kTilingLimit) {
            record.centrePoint = centrePoint;
            record.rotationPivot = pivot;
        }
        const int zoom = block.Byte(TTileParams::kZoomPercent);
        const int sceneZoom = s.zoomPercent;
        // Skipped only when both block and scene stand at 100, so a block of 100 still resets a
        // scene at 150. A block value of 150 passes 1.5 to SetZoom; values outside 1 to 199 are
        // ignored.
        if (!(zoom == sceneZoom && zoom == 100) && zoom >= 1 && zoom <= 199) {
            view->SetZoom(zoom != 100, float(zoom) / 100.0f);
            view->ComposeFrame(view->frame.get());
            s.frameChanged = 1;
            redraw = true;
        }
        const int rotation = block.Int16(TTileParams::kRotation);
        // Zero is applied only if the scene is turned, to bring it upright again; angles outside 0
        // to 359 are ignored.
        if (!(rotation == 0 && s.rotation == 0) && rotation >= 0 && rotation <= 359) {
            view->SetRotation(std::int16_t(rotation));
            view->coarseRender = 0;
            view->RenderEffect(0, 0, view->frame.get(), engine->motionMode, engine->colorState);
            s.frameChanged = 1;
            redraw = true;
        }
    }
    if (player.tileStream.active) {
        if (player.wanderRequest) {
            const std::int16_t wander = block.Int16(TTileParams::kWanderCode);
            // A zero code keeps the wander code already set. Wandering that is on moves to its
            // next pattern; otherwise it is switched on.
            if (wander != 0) engine->manualWanderCode = wander;
            if (engine->wanderingOn)
                NextWanderPattern();
            else
                ToggleWandering();
        } else if (!player.timedWander) {
            // With neither a request nor a timed wander, wandering is stopped before the player
            // computes its scale.
            if (engine->wanderingOn) ToggleWandering();
            player.ComputeScale();
        }
    }
    return redraw;
}

bool TQuoScr::ApplyScriptColors(TScrPlayer& player) {
    const TScrBlocks::WanderBlock& block = player.blocks.wander;
    TEffView* view = View();
    TScene& s = *view->scene;
    const std::int16_t method = block.Int16(TScrBlocks::kColorMethod);
    // Methods from this value on mean colours off; the block's other fields are then not read.
    if (method >= TScrBlocks::kColorsOffMethod) {
        if (engine->colorAnimOn) ToggleAnimateColors();
        return false;
    }
    s.colorAnim.Load(block.Data(), block.kSize);
    if (method == 0 && !engine->colorAnimOn) ToggleAnimateColors();
    const std::int16_t phase = block.Int16(TScrBlocks::kColorPhase);
    // With an effect shown, the phase belongs to its record and the frame is rendered again,
    // leaving the paint to the caller. Phase 1 is stored but needs no new rendering.
    if (s.frameShown && view->currentRecord && view->frame) {
        view->currentRecord->colorPhase = phase;
        if (phase == 1) return false;
        view->RenderEffect(0, 0, view->frame.get(), engine->motionMode, engine->colorState);
        return true;
    }
    // Without an effect the phase goes to the picture itself. The cycling is painted here at once,
    // so false is returned to spare the caller a second repaint.
    s.picRec->SetColorPhase(phase);
    if (phase != 1) {
        TColorCycle::CycleColors(*engine, 2);
        RepaintNow();
    }
    return false;
}

void TQuoScr::StepScriptTileFrame() {
    TEffView* view = View();
    if (!engine->wanderingOn || !view->frame) return;
    // The wander clock advances by one animation period. When it falls due, the pattern changes
    // before the motion step, so this frame already moves by the new one.
    if (clock.AdvanceWander(std::uint32_t(engine->animationPeriod))) NextWanderPattern();
    view->StepMotion(view->frame.get(), colorStep);
}
