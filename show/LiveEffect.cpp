// The controller's steps that every family's driver shares: the view it
// works on, the owner's refresh, the new effect's title, discarding the live
// effect and the first frame after a Build. They call nothing of the
// drivers', so each driver and the family table build on them.
#include "engine/TColorCycle.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"
#include "platform/TWorkerPool.h"
#include "rooms/TQuoRoom.h"
#include "show/TEffCtl.h"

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

void TEffCtl::DropShapes() {
    quoShape.reset();
    mirShape.reset();
    m3dShape.reset();
    funShape.reset();
}

void TEffCtl::DiscardEffect(bool all) {
    if (!all && mirShape) return;
    DropShapes();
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
    // The first frame in a room is the costly one (the room's textures are
    // made from the new effect): it is drawn with the build, and the
    // window's paint that follows draws the room again as every paint does.
    // It moves no camera: that stays the paint's.
    TQuoRoom* room = engine && engine->roomsOn ? roomRenderer.get() : nullptr;
    const auto work = [&] {
        build();
        // A cell the view refused has no planes: nothing is rendered and the
        // frame stays as it was. A build being thrown away draws nothing.
        const std::atomic<bool>* stop = TWorkerPool::StopFlag();
        if (view.Plane(0) && !TWorkerPool::StopAsked(stop)) drawn = DrawFirstFrame(view);
        if (drawn && room && !TWorkerPool::StopAsked(stop)) room->Render(false);
    };
    bool finished = true;
    if (room)
        finished = RunAsideWithGl(work);
    else if (runAside)
        finished = runAside(work);
    else
        work();
    if (!finished) {
        view.SetEffect(-1, nullptr);
        return;
    }
    if (drawn) ShowFirstFrame(view);
}

bool TEffCtl::RunAsideWithGl(const std::function<void()>& work) {
    // The driver loads with the first context, made aside; the surfaces and
    // the context the work is lent are quick to make here after it. The
    // driver's rendering threads start with it, at the priority of the
    // thread that loads it, and every room the window paints waits on them.
    const auto& loadAside = runAsideAtWindowPriority ? runAsideAtWindowPriority : runAside;
    if (!engine->GlSurfacesPrepared() && loadAside && !loadAside([] { TEngine::LoadGlDriver(); }))
        return false;
    engine->CreateGlContext();
    engine->LendGlContext();
    const auto withContext = [&] {
        engine->TakeGlContext();
        work();
        engine->LendGlContext();
    };
    bool finished = true;
    if (runAside)
        finished = runAside(withContext);
    else
        withContext();
    engine->TakeGlContext();
    return finished;
}
