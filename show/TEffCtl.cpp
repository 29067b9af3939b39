/*
 * Runs effects of whichever family is concerned through the rows of a family table, chosen by
 * event code, by record or by the shape now held. The usual path makes a record pending on the
 * view, creates a shape for it, lays the shape out and builds it into the frame. Replaying a
 * stored record lends its centring and masking to the scene for the render, then gives the scene
 * its own values back. Masking changes and the script player's links to the engine and room
 * renderer are handled here too.
 */
#include "show/TEffCtl.h"

#include "data/TScrPlayer.h"
#include "engine/TColorCycle.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/DibPainter.h"
#include "show/TEffFamily.h"

namespace {
// The scene values a rebuild or resume borrows from its record and gives
// back afterwards.
struct TDisplayState {
    std::uint8_t centred;
    std::uint8_t centreMode;
    std::uint8_t masked;
};

TDisplayState KeepDisplay(const TScene& s) {
    return {s.centred, s.centreMode, s.masked};
}
void RestoreDisplay(TScene& s, const TDisplayState& kept) {
    s.centred = kept.centred;
    s.centreMode = kept.centreMode;
    s.masked = kept.masked;
}
} // namespace

// The controller owns its player through this deleter.
void TScrPlayerDeleter::operator()(TScrPlayer* player) const {
    // Needs TScrPlayer's full definition, included above; deleting through a type that is only
    // declared would not run its destructor properly.
    delete player;
}

TEffCtl::TEffCtl(TEngine* owner) : engine(owner) {
    // A borrowed pointer: the engine owns the options block. Without an engine or a block, the
    // members set below keep their defaults.
    if (engine) optBlock = engine->optBlock.get();
    if (optBlock) {
        ownerWindow = optBlock->ownerWindow;
        mirrorBorders = optBlock->quoOpts[QuoOptsLayout::kMirrorBorders] != 0;
    }
}

TEffCtl::~TEffCtl() = default;

// ---------------------------------------------------------------------------
// Any family, through the family table

const TEffFamily* TEffCtl::LiveFamily() const {
    // The first family in table order that holds a shape wins, so the answer is only clear-cut
    // while no two families hold one.
    for (const TEffFamily* family : TEffFamily::All())
        if (family->liveShape(*this)) return family;
    return nullptr;
}

TShapeObj* TEffCtl::LiveShape() const {
    const TEffFamily* family = LiveFamily();
    return family ? family->liveShape(*this) : nullptr;
}

void TEffCtl::Start(Family family, std::int16_t code, bool randomize) {
    if (const TEffFamily* row = TEffFamily::Of(family)) (this->*row->start)(code, randomize);
}

// True means that a live shape's family was asked to build, not that anything was drawn:
// BuildKaleidoscope, for one, returns early when the view has no frame.
bool TEffCtl::Build() {
    const TEffFamily* family = LiveFamily();
    if (!family) return false;
    (this->*family->build)();
    return true;
}

bool TEffCtl::DrawLiveOverlay(BrvImgUt::DibPainter& painter) const {
    const TEffFamily* family = LiveFamily();
    if (!family) return false;
    TShapeObj& shape = *family->liveShape(*this);
    if (family->drawOverlay)
        family->drawOverlay(shape, painter);
    else
        shape.DrawOverlay(painter);
    return true;
}

bool TEffCtl::CreateShapeFor(const TEffStr& record) {
    const TEffFamily* family = TEffFamily::OfRecord(record.family);
    if (!family) return false;
    family->create(*this, record);
    // The row's create reports nothing, so success is read back from the shape. With no shape held
    // before, kaleidoscope code 12 makes none and gives false.
    return family->liveShape(*this) != nullptr;
}

void TEffCtl::LayOutLive(const TEffStr& record, TEffLayout how) {
    if (const TEffFamily* family = LiveFamily()) (this->*family->layOut)(record, how);
}

// Ignores both arguments and doesn't test the shape. It relies on being called through LayOutLive,
// which finds the row by its live shape.
void TEffCtl::LayOutShape(const TEffStr&, TEffLayout) {
    LiveShape()->Layout();
}

void TEffCtl::PlayRecord(std::unique_ptr<TEffStr> record) {
    TEffView* view = View();
    if (!view || !record) return;
    view->SetPendingRecord(std::move(record));
    // The move has emptied the parameter, so the record is reached through the view from here on.
    const TEffStr& pending = *view->PendingRecord();
    if (CreateShapeFor(pending)) {
        LayOutLive(pending, TEffLayout::kPattern);
        Build();
    }
    // A record no shape took is not left pending.
    if (view->PendingRecord()) DiscardEffect(true);
}

void TEffCtl::PendScriptRecord(TEffView& view, std::unique_ptr<TEffStr> record, std::int16_t quarterTurns,
                               bool keepGeometry) {
    // A block that keeps its geometry lets the build fit it to the window;
    // any other block's geometry is not remembered as the family's next
    // start.
    record->quarterTurns = quarterTurns;
    // The fit flag belongs to the engine, not to the record, so PlayScriptEffect has to clear it
    // after the build.
    if (keepGeometry)
        engine->fitNewEffects = 1;
    else
        record->stored = 1;
    view.SetPendingRecord(std::move(record));
}

void TEffCtl::PlayScriptEffect(const TScrBlocks& blocks, std::int16_t code) {
    const TEffFamily* family = TEffFamily::OfEvent(code);
    TEffView* view = View();
    if (!family || !view || !optBlock) return;
    // The script's record leaves the family's saved split flag as it was.
    std::uint8_t& splitFlag = family->savedSplitFlag(*optBlock);
    // Kept by value, because splitFlag refers to the options byte itself and would show any change
    // made meanwhile.
    const std::uint8_t keptFlag = splitFlag;
    TScriptRecord made = family->scriptRecord(blocks);
    if (made.record) {
        PendScriptRecord(*view, std::move(made.record), made.quarterTurns, made.keepGeometry);
        TEffStr& pending = *view->PendingRecord();
        if (CreateShapeFor(pending)) {
            LayOutLive(pending, TEffLayout::kPattern);
            // The extra blocks go in after the layout and before Build, so the build sees them.
            if (family->takeScriptBlocks) family->takeScriptBlocks(pending, blocks);
            Build();
        }
    }
    splitFlag = keptFlag;
    // Cleared even when no record or shape was made, so the fit does not carry over to the next
    // effect.
    engine->fitNewEffects = 0;
}

// ---------------------------------------------------------------------------
// Rebuilding and resuming stored records

void TEffCtl::RebuildWithShape(TEffStr& record, std::uint8_t antialias) {
    if (!CreateShapeFor(record)) return;
    // Calls the shape directly instead of the family's build function, so showing the result and
    // clearing the pending record are left to ReapplyEffect. The frame isn't tested here; that
    // caller has done so.
    LiveShape()->Build(View()->frame.get(), true, antialias);
    DropShapes();
}

void TEffCtl::ReapplyEffect(int index, std::uint8_t antialias) {
    TEffView* view = View();
    if (!view || !view->frame) return;
    DiscardEffect();
    TScene& s = *view->scene;
    // Read before ReopenEffect and written back after it, so that call can't change the phase that
    // is tested below.
    const std::int16_t keptPhase = s.picRec->ColorPhase();
    TEffStr* record = view->ReopenEffect(index);
    if (!record) return;
    s.picRec->SetColorPhase(keptPhase);
    const TDisplayState kept = KeepDisplay(s);

    // Levels 0 to 2 are taken as given; any higher value, such as 255, asks for the level stored
    // in the record.
    if (antialias > 2) antialias = record->antialiasLevel;
    // Rebuilding the first record starts from the plain picture.
    if (s.currentIndex < 0 && keptPhase != 1) {
        // Skipped at phase 1, the value RecordPlacement sets when a picture has just been laid
        // into the frame.
        TColorCycle::CycleColors(*engine, 2);
        RefreshOwner(false);
    }
    s.centred = record->centred;
    s.centreMode = record->centreMode;
    s.masked = record->masked;
    reApplied = 1;

    RebuildWithShape(*record, antialias);
    view->ClearPendingRecord();
    if (!TEffFamily::OfRecord(record->family)) return;

    DiscardEffect();
    view->UpdateClipRects();
    view->SetZoom(record->zoomed != 0, record->zoom);
    // Turns until the scene's count matches the record's. The bound of four, a full circle, ends
    // the loop even if the record holds a count the scene never reaches.
    for (int turns = 0; turns < 4 && s.quarterTurns != record->quarterTurns; ++turns)
        view->RotateQuarter();
    if (record->rotation != s.rotation) view->SetRotation(record->rotation);
    // Rendered only after the zoom, turns and rotation have been matched to the record, and while
    // the scene still has its borrowed display values.
    view->RenderEffect(0, 0, view->frame.get(), record->motionMode, 0);

    RestoreDisplay(s, kept);
    s.plainPicture = 0;
    s.frameShown = 1;
}

// A given record is used in place of the one at index, and the history is then left alone. With
// render false the shape is laid out and left live with its record pending, for a later Build;
// with render true and relayout false it is built without a new layout.
void TEffCtl::ResumeEffect(int index, TEffStr* given, bool render, bool relayout) {
    TEffView* view = View();
    if (!view) return;
    DiscardEffect();
    TScene& s = *view->scene;
    TEffStr* record = given;
    if (!record) {
        record = s.EffectAt(index);
        if (!record) return;
    }
    // Tested before ShowHistoryBefore, so a record of an unknown family doesn't disturb the
    // history shown.
    if (!TEffFamily::OfRecord(record->family)) return;
    if (!given) view->ShowHistoryBefore(index);

    // The Build below replaces a stored record by its copy, so everything
    // used afterwards is kept first.
    const std::uint8_t keptCentred = record->centred;
    const std::int16_t keptRotation = record->rotation;
    const float keptZoom = record->zoom;
    const std::uint8_t keptCentreMode = record->centreMode;
    const std::uint8_t keptMasked = record->masked;
    const std::uint8_t keptMotion = record->motionMode;
    reApplied = 1;

    std::unique_ptr<TEffStr> copy = record->Clone(false);
    if (!copy) return;
    view->SetPendingRecord(std::move(copy));
    const TEffStr& pending = *view->PendingRecord();
    if (CreateShapeFor(pending)) {
        // A shape shown again as it stood keeps its layout.
        if (relayout || !render)
            LayOutLive(pending, relayout ? TEffLayout::kPatternKeepingClips : TEffLayout::kOwnPolygons);
        if (!render) {
            RefreshOwner(true);
            return;
        }
        Build();
    }

    if (render && view->currentRecord) {
        if (keptZoom != s.zoomFactor) view->SetZoom(true, keptZoom);
        if (keptRotation != s.rotation) view->SetRotation(keptRotation);
        // Taken after Build, so the values given back are those the build left in the scene.
        // ReapplyEffect keeps them before its build instead.
        const TDisplayState own = KeepDisplay(s);
        s.centred = keptCentred;
        s.centreMode = keptCentreMode;
        s.masked = keptMasked;
        view->RenderEffect(0, 0, view->frame.get(), keptMotion, 0);
        RestoreDisplay(s, own);
    } else {
        // Reached when no render was made: no current record came of the build, or no shape took
        // the record and render was false.
        RefreshOwner(true);
    }
}

// ---------------------------------------------------------------------------
// Masking

void TEffCtl::ToggleMasking(bool recompose) {
    TEffView* view = View();
    if (!view || !engine) return;
    TScene& s = *view->scene;
    // The engine's flag decides, and the scene and the current record are set from it, so a toggle
    // also brings them back in step if they differed.
    engine->maskingOn = engine->maskingOn ? 0 : 1;
    s.masked = engine->maskingOn;
    if (view->currentRecord) view->currentRecord->masked = engine->maskingOn;
    ++s.changeCounter;
    // Without recompose only the state changes, and the frame keeps its old pixels until something
    // else redraws it.
    if (!recompose) return;
    if (s.frameShown && view->frame) view->ComposeFrame(view->frame.get());
    RefreshOwner(false);
}

// Takes a mask from the frame's pixels. With unmaskFirst, masking is switched off and the frame
// redrawn first, so that the old mask doesn't show in the new one; the flags are put back at the
// end.
void TEffCtl::SetMaskFromFrame(int action, bool unmaskFirst, bool record) {
    TEffView* view = View();
    if (!view || !view->loadedPicture || !view->frame) return;
    TScene& s = *view->scene;
    const std::uint8_t wasMasked = s.masked;
    const std::uint8_t wasCentred = s.centred;
    TEffStr* current = view->currentRecord;

    if (wasMasked && unmaskFirst) {
        s.masked = 0;
        if (!wasCentred && optBlock && optBlock->maskOpts[MaskOptsLayout::kCentreWhileTaking]) s.centred = 1;
        if (current) {
            current->masked = s.masked;
            current->centred = s.centred;
        }
    }
    BrvImgUt::TDibImg* image = view->frame.get();
    if (s.roomsView && roomRenderer && s.frameShown) {
        const bool roomMasks = s.roomState && s.roomState->settings.Byte(TRoomState::kMaskingFlag) != 0;
        if (unmaskFirst && wasMasked && roomMasks) {
            s.frameChanged = 0;
            roomRenderer->Render(false);
        }
    } else if (wasMasked && unmaskFirst && s.frameShown) {
        // Recomposes into the same frame that image points to, so the mask is read from the
        // unmasked pixels.
        view->ComposeFrame(image);
    }
    const bool adaptThreshold = optBlock && optBlock->maskOpts[MaskOptsLayout::kAdaptThreshold] != 0;
    view->SetMaskFromImage(image, std::int16_t(action), adaptThreshold, record);

    // Only the flags return to their earlier values; the frame isn't redrawn here. The current
    // record receives the scene's former values, whether or not they were changed above.
    s.masked = wasMasked;
    s.centred = wasCentred;
    if (current) {
        current->masked = wasMasked;
        current->centred = wasCentred;
    }
}

void TEffCtl::SetScriptPlayer(std::unique_ptr<TScrPlayer, TScrPlayerDeleter> player) {
    // The controller owns the player, while the engine and room renderer hold plain pointers.
    // Assigning destroys the previous player, so both pointers must be renewed straight
    // afterwards; a null player clears them.
    scrPlayer = std::move(player);
    engine->scrPlayer = scrPlayer.get();
    if (roomRenderer) roomRenderer->scrPlayer = scrPlayer.get();
}
