// The kaleidoscope family's driver: the controller's start, factory and
// build for the kaleidoscope codes, and the family's row.
#include "engine/TEffView.h"
#include "data/TScrBlocks.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"
#include "shapes/kaleido/QuoAltTri.h"
#include "shapes/kaleido/QuoDiam.h"
#include "shapes/kaleido/QuoDiamPie.h"
#include "shapes/kaleido/QuoEquiTri.h"
#include "shapes/kaleido/QuoRect.h"
#include "shapes/kaleido/QuoRtTri.h"
#include "shapes/kaleido/QuoSqrBurst.h"
#include "shapes/kaleido/QuoSqrPie.h"
#include "shapes/kaleido/QuoTriStar12.h"
#include "shapes/kaleido/QuoTriStar8.h"
#include "show/TEffCtl.h"
#include "show/TEffFamily.h"

#include <new>

namespace {
// Paired codes such as 30 and 33 make the same class, and the constructor isn't passed the code.
// Null means either an unlisted code or a failed nothrow allocation. The caller takes ownership of
// the shape.
TQuoObj* MakeShape(std::int16_t code, TEngine* engine, TEffView* view) {
    switch (code) {
    case 10:
    case 11:
        return new (std::nothrow) QuoEquiTri(engine, view);
    case 20:
    case 21:
        return new (std::nothrow) QuoRtTri(engine, view);
    case 30:
    case 33:
        return new (std::nothrow) QuoRect(engine, view);
    case 40:
    case 44:
        return new (std::nothrow) QuoDiam(engine, view);
    case 50:
        return new (std::nothrow) QuoAltTri(engine, view);
    case 60:
        return new (std::nothrow) QuoSqrBurst(engine, view);
    case 70:
        return new (std::nothrow) QuoTriStar8(engine, view);
    case 77:
        return new (std::nothrow) QuoTriStar12(engine, view);
    case 80:
        return new (std::nothrow) QuoSqrPie(engine, view);
    case 88:
        return new (std::nothrow) QuoDiamPie(engine, view);
    default:
        return nullptr;
    }
}

// Must list the same codes as MakeShape. A code found only here would empty quoShape, since
// MakeShape returns null for it; a code found only there would never reach MakeShape.
bool IsKaleidoscopeCode(std::int16_t code) {
    switch (code) {
    case 10:
    case 11:
    case 20:
    case 21:
    case 30:
    case 33:
    case 40:
    case 44:
    case 50:
    case 60:
    case 70:
    case 77:
    case 80:
    case 88:
        return true;
    default:
        return false;
    }
}

TScriptRecord KaleidoscopeScriptRecord(const TScrBlocks& blocks) {
    const TQuoParams& block = blocks.quo;
    TScriptRecord made;
    // The record stays null when the allocation fails, and PlayScriptEffect then skips it.
    made.record.reset(new (std::nothrow) TQuoStr(block, block.Int16(TQuoParams::kTypeCode),
                                                 block.Int16(TQuoParams::kSplitMode), true));
    made.quarterTurns = block.Int16(TQuoParams::kQuarterTurns);
    made.keepGeometry = block.Byte(TQuoParams::kFitFlag) != 0;
    return made;
}
} // namespace

// The family-neutral methods of the controller reach this family through the row. A null
// drawOverlay makes DrawLiveOverlay call the shape's own DrawOverlay, and a null takeScriptBlocks
// is skipped by PlayScriptEffect.
const TEffFamily TEffCtl::kKaleidoscopeFamily = {
    .index = kKaleidoscope,
    .recordFamily = kFamilyKaleidoscope,
    .firstEventCode = 1000,
    .samplingOffset = QexOptsLayout::kKaleidoAntialias,
    .codes = &TFamilyCodes::quoCodes,
    .start = &TEffCtl::StartKaleidoscope,
    .create = [](TEffCtl& controller, const TEffStr& record) { controller.CreateKaleidoscopeShape(record.type); },
    .build = &TEffCtl::BuildKaleidoscope,
    .liveShape = [](const TEffCtl& controller) -> TShapeObj* { return controller.quoShape.get(); },
    .drawOverlay = nullptr,
    .layOut = &TEffCtl::LayOutShape,
    .scriptRecord = &KaleidoscopeScriptRecord,
    .takeScriptBlocks = nullptr,
    .savedSplitFlag = [](TOptBlock& options) -> std::uint8_t& {
        // Returned by reference, because PlayScriptEffect writes the kept value back through it.
        return options.savedQuoParams[TQuoParams::kSplitFlag];
    },
};

void TEffCtl::CreateKaleidoscopeShape(std::int16_t code) {
    // An unlisted code leaves quoShape as it was, though the family and the code are still noted
    // below. For a listed code the new shape is constructed before reset destroys the old one.
    if (IsKaleidoscopeCode(code)) quoShape.reset(MakeShape(code, engine, View()));
    familyIndex = kKaleidoscope;
    NoteEffectCode(code);
}

void TEffCtl::StartKaleidoscope(std::int16_t code, bool randomize) {
    reApplied = 0;
    TEffView* view = View();
    if (!view || !view->scene || !optBlock) return;
    view->scene->frameShown = 0;
    DiscardEffect();
    TQuoParams saved;
    saved.Load(optBlock->savedQuoParams.data(), optBlock->savedQuoParams.size());
    // The saved parameters give the starting values, while the code comes from the caller and the
    // split mode from the engine.
    std::unique_ptr<TQuoStr> record(new (std::nothrow) TQuoStr(saved, code, engine->quoSplitMode, false));
    if (!record) return;
    record->antialiasLevel = optBlock->qexOpts[kKaleidoscopeFamily.samplingOffset];
    view->SetPendingRecord(std::move(record));
    CreateKaleidoscopeShape(code);
    if (!quoShape) return;
    // A random start ends here, without the Layout call and the owner refresh below.
    if (randomize) {
        quoShape->Randomize();
        return;
    }
    quoShape->Layout();
    // The window shows the cell's overlay until the first frame.
    if (!doNotRefresh && refresh) RefreshOwner(true);
}

void TEffCtl::BuildKaleidoscope() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !quoShape || !view->frame || !optBlock) return;
    // Read from the options at build time, so a record played through PlayRecord is built at the
    // current option and not at the level it carries. ReapplyEffect can pass a record's own level
    // because it doesn't come through here.
    const std::uint8_t antialias = optBlock->qexOpts[kKaleidoscopeFamily.samplingOffset];
    TQuoObj& shape = *quoShape;
    // The lambda holds a reference to the shape, so quoShape must stay alive until BuildAndShow
    // returns.
    BuildAndShow(*view, [&] { shape.Build(view->frame.get(), true, antialias); });
    // The shape goes first: its destructor still reads the record.
    quoShape.reset();
    // With the shape and the pending record both gone, LiveFamily no longer finds this family.
    view->ClearPendingRecord();
}
