// The 3D-mirror family's driver: the controller's start, factory and build
// for the curved-mirror codes, and the family's row.
#include "data/TScrBlocks.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TM3DStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "shapes/mirror3d/M3DCone.h"
#include "shapes/mirror3d/M3DCyl.h"
#include "shapes/mirror3d/M3DEllps.h"
#include "shapes/mirror3d/M3DFunHs.h"
#include "shapes/mirror3d/M3DRipl.h"
#include "shapes/mirror3d/M3DSphr.h"
#include "show/TEffCtl.h"
#include "show/TEffFamily.h"

#include <new>

namespace {
TM3DObj* MakeShape(std::int16_t code, TEngine* engine, TEffView* view) {
    // Codes 2401 to 2499 share one class and are taken before the switch; 2400 gives null and 2500
    // the cone.
    if (code >= 2401 && code <= 2499) return new (std::nothrow) M3DFunHs(engine, view);
    switch (code) {
    case 2100:
        return new (std::nothrow) M3DSphr(engine, view);
    case 2110:
        return new (std::nothrow) M3DEllps(engine, view);
    case 2200:
        return new (std::nothrow) M3DCyl(engine, view);
    case 2300:
    case 2303:
        return new (std::nothrow) M3DRipl(engine, view);
    case 2500:
        return new (std::nothrow) M3DCone(engine, view);
    default:
        return nullptr;
    }
}

TScriptRecord CurvedMirrorScriptRecord(const TScrBlocks& blocks) {
    const TM3DParams& block = blocks.m3d;
    TScriptRecord made;
    // A failed allocation leaves made.record empty, so it has to be tested before use.
    made.record.reset(new (std::nothrow) TM3DStr(block, block.TypeCode(), true));
    made.quarterTurns = block.QuarterTurns();
    made.keepGeometry = block.FitFlag() != 0;
    return made;
}
} // namespace

const TEffFamily TEffCtl::k3DMirrorFamily = {
    .index = k3DMirror,
    .recordFamily = kFamily3DMirror,
    .firstEventCode = 3000,
    .samplingOffset = QexOptsLayout::k3DMirrorAntialias,
    .codes = &TFamilyCodes::m3dCodes,
    .start = &TEffCtl::Start3DMirror,
    .create = [](TEffCtl& controller, const TEffStr& record) { controller.Create3DMirrorShape(record.type); },
    .build = &TEffCtl::Build3DMirror,
    .liveShape = [](const TEffCtl& controller) -> TShapeObj* { return controller.m3dShape.get(); },
    .drawOverlay = nullptr,
    .layOut = &TEffCtl::LayOutShape,
    .scriptRecord = &CurvedMirrorScriptRecord,
    .takeScriptBlocks = nullptr,
    .savedSplitFlag = [](TOptBlock& options) -> std::uint8_t& {
        return options.savedM3DParams[TM3DParams::kSplitFlag];
    },
};

void TEffCtl::Create3DMirrorShape(std::int16_t code) {
    // A null result does not reset m3dShape; Start3DMirror notices the failure only because it has
    // emptied the pointer beforehand.
    if (TM3DObj* shape = MakeShape(code, engine, View())) m3dShape.reset(shape);
    familyIndex = k3DMirror;
    NoteEffectCode(code);
}

void TEffCtl::Start3DMirror(std::int16_t code, bool randomize) {
    // With reApplied at 0 the first frame of this effect raises the scene's renderCounter.
    reApplied = 0;
    TEffView* view = View();
    if (!view || !view->scene || !optBlock || !engine) return;
    view->scene->frameShown = 0;
    DiscardEffect(true);
    TM3DParams saved;
    saved.Load(optBlock->savedM3DParams.data(), optBlock->savedM3DParams.size());
    std::unique_ptr<TM3DStr> record(new (std::nothrow) TM3DStr(saved, code, false));
    if (!record) return;
    record->antialiasLevel = optBlock->qexOpts[k3DMirrorFamily.samplingOffset];
    // The view gets the record before the shape is made, because the TM3DObj constructor sets
    // flagByte on the record it finds. After the move the local pointer is empty and must not be
    // used.
    view->SetPendingRecord(std::move(record));
    Create3DMirrorShape(code);
    if (!m3dShape) return;
    if (randomize) {
        // Randomize ends with a layout of its own, as in M3DSphr, so Layout is not called as well.
        m3dShape->Randomize();
        return;
    }
    m3dShape->Layout();
    // The window shows the mirror's overlay until the first frame.
    if (!doNotRefresh && refresh) RefreshOwner(true);
}

// Relies on figures that the layout left in the record, such as the sphere's radius. Past the
// first test, shape and pending record are dropped whether the build finished or was stopped.
void TEffCtl::Build3DMirror() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !m3dShape || !view->frame) return;
    std::uint8_t antialias = optBlock ? optBlock->qexOpts[k3DMirrorFamily.samplingOffset] : 0;
    TM3DObj& shape = *m3dShape;
    // BuildAndShow calls Build first and renders only if the view then has planes, so the frame
    // passed as source still holds its earlier picture while the mapping is made.
    BuildAndShow(*view, [&] { shape.Build(view->frame.get(), true, antialias); });
    // The shape goes before the record it was made for, the same order as in DiscardEffect.
    m3dShape.reset();
    view->ClearPendingRecord();
}
