// The funnel family's driver: the controller's start, factory and build for
// the funnel codes, and the family's row.
#include "data/TScrBlocks.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "shapes/funnel/FunBox.h"
#include "shapes/funnel/FunCone.h"
#include "shapes/funnel/FunDiam.h"
#include "shapes/funnel/FunEqTri.h"
#include "shapes/funnel/FunOval.h"
#include "shapes/funnel/FunRct.h"
#include "shapes/funnel/FunRing.h"
#include "shapes/funnel/FunRtTri.h"
#include "shapes/funnel/FunSpike.h"
#include "show/TEffCtl.h"
#include "show/TEffFamily.h"

#include <new>

namespace {
// Null means either an unknown code or a failed allocation. The caller takes ownership of the
// shape.
TFunObj* MakeShape(std::int16_t code, TEngine* engine, TEffView* view) {
    switch (code) {
    case 1100:
    case 1101:
        return new (std::nothrow) FunRing(engine, view);
    case 1110:
    case 1111:
        return new (std::nothrow) FunOval(engine, view);
    case 1200:
    case 1202:
        return new (std::nothrow) FunBox(engine, view);
    case 1220:
    case 1222:
        return new (std::nothrow) FunRct(engine, view);
    case 1300:
    case 1303:
        return new (std::nothrow) FunEqTri(engine, view);
    case 1330:
    case 1333:
        return new (std::nothrow) FunRtTri(engine, view);
    case 1400:
    case 1404:
        return new (std::nothrow) FunDiam(engine, view);
    case 1500:
        return new (std::nothrow) FunCone(engine, view);
    case 1550:
        return new (std::nothrow) FunSpike(engine, view);
    default:
        return nullptr;
    }
}

TScriptRecord FunnelScriptRecord(const TScrBlocks& blocks) {
    const TFunParams& block = blocks.fun;
    TScriptRecord made;
    // The split mode comes from the script's own block here, whereas StartFunnel takes the
    // engine's. If the allocation fails, the record stays empty while the other two fields are
    // still filled.
    made.record.reset(new (std::nothrow) TFunStr(block, block.TypeCode(), block.SplitMode(), true));
    made.quarterTurns = block.QuarterTurns();
    made.keepGeometry = block.FitFlag() != 0;
    return made;
}
} // namespace

const TEffFamily TEffCtl::kFunnelFamily = {
    .index = kFunnel,
    .recordFamily = kFamilyFunnel,
    .firstEventCode = 4000,
    .samplingOffset = QexOptsLayout::kFunnelAntialias,
    .codes = &TFamilyCodes::funCodes,
    .start = &TEffCtl::StartFunnel,
    .create = [](TEffCtl& controller, const TEffStr& record) { controller.CreateFunnelShape(record.type); },
    .build = &TEffCtl::BuildFunnel,
    .liveShape = [](const TEffCtl& controller) -> TShapeObj* { return controller.funShape.get(); },
    .drawOverlay = nullptr,
    .layOut = &TEffCtl::LayOutShape,
    .scriptRecord = &FunnelScriptRecord,
    .takeScriptBlocks = nullptr,
    .savedSplitFlag = [](TOptBlock& options) -> std::uint8_t& {
        // The reference goes into the saved block itself, so a write through it is what the next
        // StartFunnel loads.
        return options.savedFunParams[TFunParams::kSplitFlag];
    },
};

// The pending record has to be with the view already, as the shape is made for it. A code without
// a shape leaves funShape as it was, yet familyIndex and the noted code still change.
void TEffCtl::CreateFunnelShape(std::int16_t code) {
    if (TFunObj* shape = MakeShape(code, engine, View())) funShape.reset(shape);
    familyIndex = kFunnel;
    NoteEffectCode(code);
}

void TEffCtl::StartFunnel(std::int16_t code, bool randomize) {
    reApplied = 0;
    TEffView* view = View();
    if (!view || !view->scene || !optBlock || !engine) return;
    view->scene->frameShown = 0;
    // The old shape and its pending record go first, so the test of funShape further down can only
    // see a shape made for this code.
    DiscardEffect(true);
    TFunParams saved;
    saved.Load(optBlock->savedFunParams.data(), optBlock->savedFunParams.size());
    std::unique_ptr<TFunStr> record(new (std::nothrow) TFunStr(saved, code, engine->funSplitMode, false));
    if (!record) return;
    record->antialiasLevel = optBlock->qexOpts[kFunnelFamily.samplingOffset];
    view->SetPendingRecord(std::move(record));
    CreateFunnelShape(code);
    if (!funShape) return;
    if (randomize) {
        // A randomised start returns before the owner's refresh, so the overlay is not asked for
        // here.
        funShape->Randomize();
        return;
    }
    funShape->Layout();
    // The window shows the funnel's overlay until the first frame.
    if (!doNotRefresh && refresh) RefreshOwner(true);
}

// Builds the pending funnel, has its first frame drawn and then drops the shape. If something it
// needs is absent it returns early and leaves shape and record in place.
void TEffCtl::BuildFunnel() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !funShape || !view->frame) return;
    // Read afresh from the options, so a change made since the start counts; without options it is
    // 0.
    std::uint8_t antialias = optBlock ? optBlock->qexOpts[kFunnelFamily.samplingOffset] : 0;
    TFunObj& shape = *funShape;
    // The build may run aside and the lambda holds only a reference, so funShape must not be reset
    // until the call returns.
    BuildAndShow(*view, [&] { shape.Build(view->frame.get(), true, antialias); });
    funShape.reset();
    view->ClearPendingRecord();
}
