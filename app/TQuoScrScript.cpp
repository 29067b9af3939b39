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
#include <memory>

namespace {

// The picture block of a script event.
enum PictureBlockOffset : std::size_t {
    kPicAction = 0,        // int16: 101, 110, 111 or a picture of its own
    kPicWidth = 2,         // int16: the picture as recorded
    kPicHeight = 4,        // int16
    kPicOutputWidth = 6,   // int16: the window it was recorded in
    kPicOutputHeight = 8,  // int16
    kPicCommonOffset = 14, // int16
    kPicKind = 18,         // 'i': an image file
    kPicFit = 19,
    kPicCentre = 24,
    kPicStretch = 25,
    kPicOffsetX = 28, // int16
    kPicOffsetY = 30, // int16
};
constexpr std::int16_t kRestartPicture = 101;
constexpr std::int16_t kNextPicture = 110;
constexpr std::int16_t kPictureWhenNone = 111;

// The mask block.
enum MaskBlockOffset : std::size_t {
    kMaskShape = 0,       // int16
    kMaskReflect = 2,     // edge reflection
    kMaskMode = 3,        //
    kMaskColor = 4,       // int32
    kMaskContrast = 9,    //
    kMaskSurface = 10,    // int16
    kMaskBackground = 12, // int16
    kMaskInvert = 14,     //
    kMaskThreshold = 15,  //
    kMaskAction = 16,     // int16: above 500 an action on the frame
    kMaskKeepRecord = 18, //
    kMaskPlacement = 20,  // int16
};
constexpr std::int16_t kLastPlainMaskCode = 500;

// The map block.
enum MapBlockOffset : std::size_t {
    kMapOn = 0,
    kMapCode = 2, // int16
    kMapFollowPosition = 4,
    kMapFollowZoom = 5,
};

// The tile block, as the window reads it.
enum TileBlockOffset : std::size_t {
    kTileCentring = 0,
    kTileMasking = 1,
    kTileCentrePoint = 3,
    kTileWanderCode = 4, // int16
    kTileRotationPivot = 10,
    kTileCentreMode = 11,
    kTilePeriod = 20,   // int16, ms
    kTileZoom = 27,     // percent
    kTileRotation = 28, // int16, degrees
};
constexpr int kTilingLimit = 100;

// The colour block.
enum ColorBlockOffset : std::size_t {
    kColorMethod = 0, // int16: 9 and above switch colour animation off
    kColorPhase = 4,  // int16
};
constexpr std::int16_t kColorOffMethod = 9;

std::int16_t ScrOpt(const TEngine& engine, std::size_t offset) {
    return LeGet16(engine.optBlock->scrOpts.data(), offset);
}

} // namespace

// --- choosing and starting ---------------------------------------------------

bool TQuoScr::StartChosenScript() {
    const int range = cfg->selectionTotal;
    const int r = range > 0 ? int(Random(std::uint32_t(range))) : 0;
    const int count = int(cfg->scripts.size());
    if (r < cfg->effectsWeight || count == 0) return false;
    int index;
    if (cfg->blockA[kAScriptSelection] == 0)
        index = int(Random(std::uint32_t(count)));
    else if (scriptIndex < 0)
        index = count - 1;
    else if (scriptIndex >= count - 1)
        index = 0;
    else
        index = scriptIndex + 1;
    scriptIndex = index;
    const std::string& path = cfg->scripts[std::size_t(index)];
    bool chosen = false;
    if (BrvImgUt::TImgIO::FileFound(path)) {
        TScrPlayer* player = EnsureScriptPlayer();
        chosen = player != nullptr;
        const TScrSlot* slot = player ? &player->trackSlots[std::size_t(player->loadSlot)] : nullptr;
        if (chosen && (!slot->HasScript() || slot->scriptPath != path)) chosen = player->OpenScript(path);
    }
    if (!chosen) return false;
    TMaskRec& mask = *View()->scene->maskRec;
    if (mask.fromImage) {
        mask.fromImage = 0;
        mask.rebuildRequested = 1;
    }
    ToggleScript();
    return true;
}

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
        engine->scriptRunning = 0;
        if (engine->colorAnimOn) ToggleAnimateColors();
        StopTimer(false);
        if (engine->animationPeriod != savedPeriod) engine->animationPeriod = savedPeriod;
        if (player) player->FreeBlockBuffers();
        ResetColorAnimation();
        if ((view->scene->reflect != 0) != savedReflect) engine->SetReflectEdges(savedReflect);
        update();
        return;
    }
    if (!player) return;
    const short track = player->loadSlot;
    if (track < 0 || track >= TScrPlayer::kSlots || !player->trackSlots[std::size_t(track)].HasScript() ||
        !player->SelectTrack(track))
        return;
    engine->scriptRunning = 1;
    StartScriptRooms(*player, track);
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
    if (!player->Step(&code)) {
        if (engine->scriptRunning) ToggleScript();
        if (ShowRunning() && !engine->timerActive) StartTimer();
        return;
    }
    if (code == 0) return;
    effCtl->revertNow = 1;
    bool redraw = false;
    std::int16_t maskAction = 0;
    const TScrPlayer::Loaded& loaded = player->loaded;
    if (loaded.picture) ApplyScriptPicture(*player);
    if (loaded.mask) maskAction = ApplyScriptMask(*player);
    if (loaded.effect && code >= 1000) ApplyScriptEffect(*player, code);
    if (loaded.map) redraw |= ApplyScriptMap(*player);
    if (loaded.tile) redraw |= ApplyScriptTile(*player);
    if (loaded.room) ApplyScriptRoom(*player, loaded.tile);
    if (loaded.wander) redraw |= ApplyScriptColors(*player);
    if (maskAction > kLastPlainMaskCode) {
        maskActionFlag = true;
        ApplyMaskAction(maskAction);
        maskActionFlag = engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
        ApplyScriptReflectAndSurface(*player);
    }
    if (code == TScrPlayer::kTileFrameCode || code == TScrPlayer::kRoomFrameCode) {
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
    const std::int16_t action = block.Int16(kPicAction);
    if (action == kPictureWhenNone) {
        if (!HasSourcePicture()) StepPicture(1);
    } else if (action == kNextPicture) {
        StepPicture(1);
    } else if (action == kRestartPicture) {
        if (HasSourcePicture()) RestartView();
    } else {
        const std::string& path = player.trackSlots[std::size_t(player.playSlot)].picturePath;
        if (path == s.picRec->name) {
            if (HasSourcePicture()) RestartView();
        } else if (BrvImgUt::TImgIO::FileFound(path) && block.Byte(kPicKind) == 'i') {
            LoadPicture(path);
        } else {
            StepPicture(1);
        }
    }
    RestoreScriptOffsets(block);
    FitScriptPicture(block);
}

void TQuoScr::RestoreScriptOffsets(const TScrBlocks::PictureBlock& block) {
    TScene& s = *View()->scene;
    const int outW = engine->optBlock->outputWidth, outH = engine->optBlock->outputHeight;
    const int recPicW = block.Int16(kPicWidth), recPicH = block.Int16(kPicHeight);
    const int recOutW = block.Int16(kPicOutputWidth), recOutH = block.Int16(kPicOutputHeight);
    if (block.Byte(kPicFit) != 0 || recPicW != s.pictureWidth || recPicH != s.pictureHeight ||
        recOutW != outW || recOutH != outH || !(recOutW < recPicW || recOutH < recPicH))
        return;
    int dx = 0, dy = 0;
    if (block.Byte(kPicCentre)) {
        dx = (outW - s.pictureWidth) / 2;
        dy = (outH - s.pictureHeight) / 2;
    }
    const int common = block.Int16(kPicCommonOffset);
    const int offsetX = block.Int16(kPicOffsetX), offsetY = block.Int16(kPicOffsetY);
    s.panX = (offsetX < 0 ? offsetX : common) - dx;
    s.panY = (offsetY < 0 ? offsetY : common) - dy;
    if (s.panX != 0 || s.panY != 0) s.panFlag = 1;
}

void TQuoScr::FitScriptPicture(const TScrBlocks::PictureBlock& block) {
    TEffView* view = View();
    TScene& s = *view->scene;
    const std::uint8_t fit = block.Byte(kPicFit);
    const std::uint8_t centre = block.Byte(kPicCentre);
    const std::uint8_t stretch = block.Byte(kPicStretch);
    const bool panned = s.panFlag != 0;
    if (fit == s.fitFlag && centre == effCtl->centreOption && stretch == effCtl->stretchOption && !panned)
        return;
    bool refit = false;
    if (stretch != effCtl->stretchOption) {
        effCtl->stretchOption = stretch;
        refit = true;
    } else {
        const bool centreChanged = centre != effCtl->centreOption;
        effCtl->centreOption = centre;
        const BrvImgUt::TDibImg* picture = view->loadedPicture.get();
        const bool larger = picture && (picture->width > engine->optBlock->outputWidth ||
                                        picture->height > engine->optBlock->outputHeight);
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
    effCtl->needsFit = 1;
    RefitFrame();
}

std::int16_t TQuoScr::ApplyScriptMask(TScrPlayer& player) {
    const TScrBlocks::MaskBlock& block = player.blocks.mask;
    TEffView* view = View();
    TMaskRec& rec = *view->scene->maskRec;
    const bool keepRecord = block.Byte(kMaskKeepRecord) != 0;
    if (!keepRecord) rec.fromImage = 0;
    const std::string& stencil = player.trackSlots[std::size_t(player.playSlot)].stencilPath;
    view->SetMaskParams(block.Int16(kMaskBackground), block.Int16(kMaskShape), block.Int32(kMaskColor),
                        block.Byte(kMaskMode), stencil, block.Byte(kMaskContrast), block.Byte(kMaskInvert),
                        block.Byte(kMaskThreshold), block.Int16(kMaskPlacement));
    if (keepRecord) {
        rec.imageMode = block.Byte(kMaskMode);
        rec.imageContrast = block.Byte(kMaskContrast);
        rec.imageThreshold = block.Byte(kMaskThreshold);
    }
    const std::int16_t action = block.Int16(kMaskAction);
    if (action > kLastPlainMaskCode) return action;
    ApplyScriptReflectAndSurface(player);
    return 0;
}

void TQuoScr::ApplyScriptReflectAndSurface(TScrPlayer& player) {
    const TScrBlocks::MaskBlock& block = player.blocks.mask;
    TScene& s = *View()->scene;
    const std::uint8_t reflect = block.Byte(kMaskReflect);
    if ((s.reflect != 0) != (reflect != 0)) engine->SetReflectEdges(reflect != 0);
    const std::int16_t surface = block.Int16(kMaskSurface);
    if (ScrOpt(*engine, ScrOptsLayout::kKeepSurface) == 0 && surface != s.surfaceIndex) SetSurface(surface);
}

void TQuoScr::ApplyScriptEffect(TScrPlayer& player, short code) {
    effCtl->DiscardEffect(true);
    if (!HasSourcePicture()) StepPicture(1);
    player.RescaleBlocks(code);
    effCtl->PlayScriptEffect(player.blocks, code);
}

bool TQuoScr::ApplyScriptMap(TScrPlayer& player) {
    const TScrBlocks::MapBlock& block = player.blocks.map;
    TScene& s = *View()->scene;
    const std::int16_t mapCode = block.Int16(kMapCode);
    if (mapCode != s.mapCode) {
        s.mapCode = mapCode;
        ++s.changeCounter;
    }
    if ((block.Byte(kMapOn) != 0) != (s.mapped != 0)) ToggleMapping(false);
    const std::uint8_t followPosition = block.Byte(kMapFollowPosition);
    const std::uint8_t followZoom = block.Byte(kMapFollowZoom);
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
    const std::int16_t period = block.Int16(kTilePeriod);
    if (ScrOpt(*engine, ScrOptsLayout::kKeepPeriod) == 0 && period > 0 && period != engine->animationPeriod) {
        engine->animationPeriod = period;
        StartTimer();
    }
    if ((block.Byte(kTileMasking) != 0) != (engine->maskingOn != 0)) effCtl->ToggleMasking(false);
    if ((block.Byte(kTileCentring) != 0) != (s.centred != 0)) ToggleCentering();
    if (block.Byte(kTileCentreMode) != s.centreMode) SetCenterMode(block.Byte(kTileCentreMode));
    if (s.frameShown && view->currentRecord && view->frame) {
        TEffStr& record = *view->currentRecord;
        const std::uint8_t centrePoint = block.Byte(kTileCentrePoint);
        const std::uint8_t pivot = block.Byte(kTileRotationPivot);
        if ((centrePoint != record.centrePoint || pivot != record.rotationPivot) &&
            centrePoint < kTilingLimit && pivot < kTilingLimit) {
            record.centrePoint = centrePoint;
            record.rotationPivot = pivot;
        }
        const int zoom = block.Byte(kTileZoom);
        const int sceneZoom = s.zoomPercent;
        if (!(zoom == sceneZoom && zoom == 100) && zoom >= 1 && zoom <= 199) {
            view->SetZoom(zoom != 100, float(zoom) / 100.0f);
            view->ComposeFrame(view->frame.get());
            s.frameChanged = 1;
            redraw = true;
        }
        const int rotation = block.Int16(kTileRotation);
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
            const std::int16_t wander = block.Int16(kTileWanderCode);
            if (wander != 0) engine->manualWanderCode = wander;
            if (engine->wanderingOn)
                NextWanderPattern();
            else
                ToggleWandering();
        } else if (!player.timedWander) {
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
    const std::int16_t method = block.Int16(kColorMethod);
    if (method >= kColorOffMethod) {
        if (engine->colorAnimOn) ToggleAnimateColors();
        return false;
    }
    s.colorAnim.Load(block.Data(), block.kSize);
    if (method == 0 && !engine->colorAnimOn) ToggleAnimateColors();
    const std::int16_t phase = block.Int16(kColorPhase);
    if (s.frameShown && view->currentRecord && view->frame) {
        view->currentRecord->colorPhase = phase;
        if (phase == 1) return false;
        view->RenderEffect(0, 0, view->frame.get(), engine->motionMode, engine->colorState);
        return true;
    }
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
    if (clock.AdvanceWander(std::uint32_t(engine->animationPeriod))) NextWanderPattern();
    view->StepMotion(view->frame.get(), colorStep);
}
