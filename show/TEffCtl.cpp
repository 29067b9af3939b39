#include "show/TEffCtl.h"

#include "data/TScrPlayer.h"
#include "engine/TColorCycle.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "platform/TWorkerPool.h"

#include <array>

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
    delete player;
}

TEffCtl::TEffCtl(TEngine* owner) : engine(owner) {
    if (engine) optBlock = engine->optBlock.get();
    if (optBlock) {
        ownerWindow = optBlock->ownerWindow;
        mirrorBorders = optBlock->quoOpts[QuoOptsLayout::kMirrorBorders] != 0;
    }
}

TEffCtl::~TEffCtl() = default;

TEffView* TEffCtl::View() const {
    TEffView* view = engine ? engine->currentView : nullptr;
    // Renders started from here recolour through the colour cycle even on a
    // view the engine made before the controller existed.
    if (view) TColorCycle::Install(*view);
    return view;
}

void TEffCtl::RefreshOwner(bool synchronous) {
    if (refreshOwner) refreshOwner(synchronous);
}

void TEffCtl::NoteEffectCode(std::int16_t code) {
    if (!refresh || !engine) return;
    engine->currentEffectCode = code;
    if (TEffView* view = View()) engine->catalogue.MakeEffectTitle(code, view->scene->text, true);
}

void TEffCtl::DiscardEffect(bool all) {
    if (!all && mirShape) return;
    quoShape.reset();
    mirShape.reset();
    m3dShape.reset();
    funShape.reset();
    // A pending record borrowed from the scene history stays there; only a
    // record the view owns is deleted.
    if (TEffView* view = View()) view->ClearPendingRecord();
}

void TEffCtl::RenderFrame() {
    TEffView* view = View();
    if (view && DrawFirstFrame(*view)) ShowFirstFrame(*view);
}

bool TEffCtl::DrawFirstFrame(TEffView& view) {
    if (!view.currentRecord || view.scene->currentIndex < 0) return false;
    TScene& s = *view.scene;
    TEffStr& record = *view.currentRecord;
    if (reApplied)
        reApplied = 0;
    else
        ++s.renderCounter;
    if (record.rotation != s.rotation) view.SetRotation(record.rotation);
    if (record.zoom != s.zoomFactor) view.SetZoom(true, record.zoom);
    view.RenderEffect(0, 0, view.frame.get(), engine->motionMode, 0);
    return true;
}

void TEffCtl::ShowFirstFrame(TEffView& view) {
    TScene& s = *view.scene;
    s.frameShown = 1;
    s.plainPicture = 0;
    doNotRefresh = 0;
    if (refresh) RefreshOwner(true);
}

void TEffCtl::BuildAndShow(TEffView& view, const std::function<void()>& build) {
    bool drawn = false;
    const auto work = [&] {
        build();
        // A cell the view refused has no planes: nothing is rendered and the
        // frame stays as it was. A build being thrown away draws nothing.
        const std::atomic<bool>* stop = TWorkerPool::StopFlag();
        if (view.Plane(0) && !(stop && stop->load())) drawn = DrawFirstFrame(view);
    };
    bool finished = true;
    if (runAside)
        finished = runAside(work);
    else
        work();
    if (!finished) {
        view.SetEffect(-1, nullptr);
        return;
    }
    if (drawn) ShowFirstFrame(view);
}

// ---------------------------------------------------------------------------
// Rebuilding and resuming stored records

bool TEffCtl::CreateShapeFor(const TEffStr& record) {
    switch (record.family) {
    case kFamilyKaleidoscope:
        CreateKaleidoscopeShape(record.type);
        return quoShape != nullptr;
    case kFamilyMirror: {
        const auto* mirror = dynamic_cast<const TMirStr*>(&record);
        CreateMirrorShape(mirror ? char(mirror->block.KindLetter()) : 'R', record.type);
        return mirShape != nullptr;
    }
    case kFamily3DMirror:
        Create3DMirrorShape(record.type);
        return m3dShape != nullptr;
    case kFamilyFunnel:
        CreateFunnelShape(record.type);
        return funShape != nullptr;
    default:
        return false;
    }
}

bool TEffCtl::RebuildWithShape(TEffStr& record, std::uint8_t antialias) {
    if (!CreateShapeFor(record)) return false;
    BrvImgUt::TDibImg* frame = View()->frame.get();
    if (quoShape) quoShape->Build(frame, true, antialias);
    if (mirShape) mirShape->Build(frame, true, antialias);
    if (m3dShape) m3dShape->Build(frame, true, antialias);
    if (funShape) funShape->Build(frame, true, antialias);
    quoShape.reset();
    mirShape.reset();
    m3dShape.reset();
    funShape.reset();
    return true;
}

void TEffCtl::ReapplyEffect(int index, std::uint8_t antialias) {
    TEffView* view = View();
    if (!view || !view->frame) return;
    DiscardEffect();
    TScene& s = *view->scene;
    TEffStr* record = s.EffectAt(index);
    if (!record) return;

    const std::int16_t keptPhase = s.picRec->ColorPhase();
    view->SetEffect(index - 1, s.EffectAt(index - 1));
    // An empty entry before the record (a copy that failed) must not move
    // the rebuilt record to the front of the history.
    if (index - 1 >= 0 && s.currentIndex < 0) s.currentIndex = index - 1;
    s.picRec->SetColorPhase(keptPhase);
    const TDisplayState kept = KeepDisplay(s);

    if (antialias > 2) antialias = record->antialiasLevel;
    if (index - 1 < 0 && keptPhase != 1) {
        TColorCycle::CycleColors(*engine, 2);
        RefreshOwner(false);
    }
    s.centred = record->centred;
    s.centreMode = record->centreMode;
    s.masked = record->masked;
    // The record stays owned by the history; the view only borrows it, so
    // no path below can delete it twice.
    view->BorrowPendingRecord(record);
    reApplied = 1;

    const bool rebuilt = RebuildWithShape(*record, antialias);
    view->ClearPendingRecord();
    if (!rebuilt && record->family != kFamilyKaleidoscope && record->family != kFamilyMirror &&
        record->family != kFamily3DMirror && record->family != kFamilyFunnel)
        return;

    DiscardEffect();
    view->UpdateClipRects();
    view->SetZoom(record->zoomed != 0, record->zoom);
    for (int turns = 0; turns < 4 && s.quarterTurns != record->quarterTurns; ++turns)
        view->RotateQuarter();
    if (record->rotation != s.rotation) view->SetRotation(record->rotation);
    view->RenderEffect(0, 0, view->frame.get(), record->motionMode, 0);

    RestoreDisplay(s, kept);
    s.plainPicture = 0;
    s.frameShown = 1;
}

void TEffCtl::LayoutForResume(const TEffStr& record, bool relayout, bool render) {
    if (!relayout && render) return;
    if (mirShape) {
        auto* mirror = dynamic_cast<TMirStr*>(View()->PendingRecord());
        if (relayout && record.type < TMirParams::kFirstCustomCode && mirror) {
            // A stored pattern is reloaded, but the record's own clip flags
            // survive the reload.
            std::array<std::uint8_t, TMirParams::kPolygons> clips{};
            for (int p = 0; p < TMirParams::kPolygons; ++p)
                clips[p] = mirror->block.ClipFlag(p);
            mirShape->LoadPattern();
            for (int p = 0; p < TMirParams::kPolygons; ++p)
                mirror->block.SetClipFlag(p, clips[p]);
        } else {
            mirShape->LayoutCustom();
        }
        return;
    }
    if (quoShape) quoShape->Layout();
    if (m3dShape) m3dShape->Layout();
    if (funShape) funShape->Layout();
}

void TEffCtl::BuildForResume(const TEffStr& record) {
    switch (record.family) {
    case kFamilyKaleidoscope:
        BuildKaleidoscope();
        break;
    case kFamilyMirror:
        BuildMirror();
        break;
    case kFamily3DMirror:
        Build3DMirror();
        break;
    case kFamilyFunnel:
        BuildFunnel();
        break;
    default:
        break;
    }
}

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
    const std::int32_t family = record->family;
    if (family != kFamilyKaleidoscope && family != kFamilyMirror && family != kFamily3DMirror &&
        family != kFamilyFunnel)
        return;
    if (!given) view->SetEffect(index - 1, s.EffectAt(index - 1));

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
        LayoutForResume(pending, relayout, render);
        if (!render) {
            RefreshOwner(true);
            return;
        }
        BuildForResume(pending);
    }

    if (render && view->currentRecord) {
        if (keptZoom != s.zoomFactor) view->SetZoom(true, keptZoom);
        if (keptRotation != s.rotation) view->SetRotation(keptRotation);
        const TDisplayState own = KeepDisplay(s);
        s.centred = keptCentred;
        s.centreMode = keptCentreMode;
        s.masked = keptMasked;
        view->RenderEffect(0, 0, view->frame.get(), keptMotion, 0);
        RestoreDisplay(s, own);
    } else {
        RefreshOwner(true);
    }
}

// ---------------------------------------------------------------------------
// Masking

void TEffCtl::ToggleMasking(bool recompose) {
    TEffView* view = View();
    if (!view || !engine) return;
    TScene& s = *view->scene;
    engine->maskingOn = engine->maskingOn ? 0 : 1;
    s.masked = engine->maskingOn;
    if (view->currentRecord) view->currentRecord->masked = engine->maskingOn;
    ++s.changeCounter;
    if (!recompose) return;
    if (s.frameShown && view->frame) view->ComposeFrame(view->frame.get());
    RefreshOwner(false);
}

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
        view->ComposeFrame(image);
    }
    const bool adaptThreshold = optBlock && optBlock->maskOpts[MaskOptsLayout::kAdaptThreshold] != 0;
    view->SetMaskFromImage(image, std::int16_t(action), adaptThreshold, record);

    s.masked = wasMasked;
    s.centred = wasCentred;
    if (current) {
        current->masked = wasMasked;
        current->centred = wasCentred;
    }
}

// ---------------------------------------------------------------------------
// 3D-mirror and funnel builds (their factories and starts live with the
// families)

void TEffCtl::Build3DMirror() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !m3dShape || !view->frame) return;
    std::uint8_t antialias = optBlock ? optBlock->qexOpts[QexOptsLayout::k3DMirrorAntialias] : 0;
    TM3DObj& shape = *m3dShape;
    BuildAndShow(*view, [&] { shape.Build(view->frame.get(), true, antialias); });
    m3dShape.reset();
    view->ClearPendingRecord();
}

void TEffCtl::BuildFunnel() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !funShape || !view->frame) return;
    std::uint8_t antialias = optBlock ? optBlock->qexOpts[QexOptsLayout::kFunnelAntialias] : 0;
    TFunObj& shape = *funShape;
    BuildAndShow(*view, [&] { shape.Build(view->frame.get(), true, antialias); });
    funShape.reset();
    view->ClearPendingRecord();
}

void TEffCtl::SetScriptPlayer(std::unique_ptr<TScrPlayer, TScrPlayerDeleter> player) {
    scrPlayer = std::move(player);
    engine->scrPlayer = scrPlayer.get();
    if (roomRenderer) roomRenderer->scrPlayer = scrPlayer.get();
}
