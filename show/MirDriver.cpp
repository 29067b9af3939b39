// The mirror family's driver: the controller's factory, start and build for
// the mirror codes, the layouts of stored and scripted mirrors, and the
// family's row.
#include "data/TCfgRec.h"
#include "data/TScrBlocks.h"
#include "engine/TEffCatalogue.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "shapes/mirror/TMirDim.h"
#include "shapes/mirror/TMirEqTri.h"
#include "shapes/mirror/TMirRct.h"
#include "shapes/mirror/TMirTri.h"
#include "imagelib/DibPainter.h"
#include "show/TEffCtl.h"
#include "show/TEffFamily.h"

#include <algorithm>
#include <array>
#include <new>

namespace {
TMirObj* MakeShape(char kind, TEngine* engine, TEffView* view) {
    switch (kind) {
    case 'E':
        return new (std::nothrow) TMirEqTri(engine, view);
    case 'T':
        return new (std::nothrow) TMirTri(engine, view);
    case 'D':
        return new (std::nothrow) TMirDim(engine, view);
    default:
        return new (std::nothrow) TMirRct(engine, view);
    }
}

// The kind letter of a pattern code, from its catalogue group; 0 for a
// code that is no mirror pattern (the custom entries among them).
char KindOfCode(const TEffCatalogue& catalogue, std::int16_t code) {
    const int entry = catalogue.FindMainEntry(code);
    if (entry < 0) return 0;
    switch (catalogue.mainGroups[entry] / 10) {
    case kClassMirrorEqTri:
        return 'E';
    case kClassMirrorRtTri:
        return 'T';
    case kClassMirrorDiam:
        return 'D';
    case kClassMirrorRect:
        return 'R';
    default:
        return 0;
    }
}

// The distortions the configuration lets a randomised mirror draw.
TMirDistortions DistortionsOf(const TCfgRec* config) {
    TMirDistortions settings;
    if (!config) return settings;
    settings.allowed = config->distortionsFlag != 0;
    for (int kind = 0; kind < TMirDistortions::kKinds; ++kind)
        settings.kinds[kind] = config->blockB[kBDistortions + kind] != 0;
    return settings;
}

bool AnyDistortion(const TMirStr& record) {
    const int count = record.UsablePolygonCount();
    for (int p = 0; p < count; ++p) {
        const TMirParams& b = record.block;
        if (b.ScaleOn(p) || b.RippleOn(p) || b.SawOn(p) || b.WaveOn(p)) return true;
    }
    return false;
}

// The kind letter of a mirror record, a rectangle for any other.
char KindOfRecord(const TEffStr& record) {
    const auto* mirror = dynamic_cast<const TMirStr*>(&record);
    return mirror ? char(mirror->block.KindLetter()) : 'R';
}

TScriptRecord MirrorScriptRecord(const TScrBlocks& blocks) {
    const TMirParams& block = blocks.mir;
    const std::uint8_t kind = block.KindLetter();
    TScriptRecord made;
    made.record.reset(new (std::nothrow) TMirStr(block, kind, block.Int16(TMirParams::kTypeCode), true));
    made.quarterTurns = block.Int16(TMirParams::kQuarterTurns);
    made.keepGeometry = block.Byte(TMirParams::kFitFlag) != 0;
    return made;
}

// A scripted pattern keeps the script's clip flags; a scripted custom
// mirror takes the script's polygons.
void TakeScriptBlocks(TEffStr& record, const TScrBlocks& blocks) {
    auto* mirror = dynamic_cast<TMirStr*>(&record);
    if (!mirror) return;
    const TMirParams& block = blocks.mir;
    if (record.type < TMirParams::kFirstCustomCode) {
        for (int p = 0; p < TMirParams::kPolygons; ++p)
            mirror->block.SetClipFlag(p, block.ClipFlag(p));
        return;
    }
    const int count = std::min<int>(int(blocks.polygons.size()), TMirStr::kPolygons);
    if (count <= 0) return;
    for (int p = 0; p < count; ++p)
        mirror->polygons[std::size_t(p)] = blocks.polygons[std::size_t(p)];
    mirror->polygonCount = std::int16_t(count);
    mirror->currentPolygon = std::int16_t(count - 1);
    mirror->patternComplete = 0;
}
} // namespace

const TEffFamily TEffCtl::kMirrorFamily = {
    .index = kMirror,
    .recordFamily = kFamilyMirror,
    .firstEventCode = 2000,
    .samplingOffset = QexOptsLayout::kMirrorAntialias,
    .codes = &TFamilyCodes::mirCodes,
    .start = &TEffCtl::StartMirror,
    .create = [](TEffCtl& controller,
                 const TEffStr& record) { controller.CreateMirrorShape(KindOfRecord(record), record.type); },
    .build = &TEffCtl::BuildMirror,
    .liveShape = [](const TEffCtl& controller) -> TShapeObj* { return controller.mirShape.get(); },
    // The guide leaves a polygon being drawn open.
    .drawOverlay = [](TShapeObj& shape,
                      BrvImgUt::DibPainter& painter) { static_cast<TMirObj&>(shape).DrawOverlay(painter, false); },
    .layOut = &TEffCtl::LayOutMirror,
    .scriptRecord = &MirrorScriptRecord,
    .takeScriptBlocks = &TakeScriptBlocks,
    .savedSplitFlag = [](TOptBlock& options) -> std::uint8_t& {
        return options.savedMirParams[TMirParams::kSplitFlag];
    },
};

void TEffCtl::CreateMirrorShape(char kind, std::int16_t code) {
    mirShape.reset(MakeShape(kind, engine, View()));
    if (mirShape && engine) mirShape->SetDistortions(DistortionsOf(engine->cfgRec));
    familyIndex = kMirror;
    NoteEffectCode(code);
}

void TEffCtl::StartMirror(std::int16_t code, bool randomize) {
    reApplied = 0;
    TEffView* view = View();
    if (!view || !view->scene || !optBlock || !engine) return;
    view->scene->frameShown = 0;
    DiscardEffect();
    const char kind = KindOfCode(engine->catalogue, code);
    if (!kind) return;
    TMirParams saved;
    saved.Load(optBlock->savedMirParams.data(), optBlock->savedMirParams.size());
    std::unique_ptr<TMirStr> record(new (std::nothrow) TMirStr(saved, std::uint8_t(kind), code, false));
    if (!record) return;
    record->antialiasLevel = optBlock->qexOpts[kMirrorFamily.samplingOffset];
    TMirStr* pending = record.get();
    view->SetPendingRecord(std::move(record));
    CreateMirrorShape(kind, code);
    if (!mirShape) return;
    pending->patternComplete = 1;
    if (randomize) {
        mirShape->Randomize();
        mirShape->LoadPattern();
        return;
    }
    mirShape->LoadPattern();
    // The window shows the polygons' overlay until the first frame.
    if (refresh && !doNotRefresh) RefreshOwner(true);
}

void TEffCtl::BuildMirror() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !mirShape || !view->Source() || !optBlock) return;
    auto* record = dynamic_cast<TMirStr*>(view->PendingRecord());
    if (record && record->polygonOpen) mirShape->ClosePolygon();
    std::uint8_t antialias = optBlock->qexOpts[kMirrorFamily.samplingOffset];
    if (antialias == 0 && optBlock->qexOpts[QexOptsLayout::kDistortedAntialias] != 0 && record &&
        AnyDistortion(*record))
        antialias = optBlock->qexOpts[QexOptsLayout::kDistortedAntialias];
    TMirObj& shape = *mirShape;
    BuildAndShow(*view, [&] { shape.Build(view->Source(), true, antialias); });
    // The shape goes first: its destructor still reads the record.
    mirShape.reset();
    view->ClearPendingRecord();
}

void TEffCtl::LayOutMirror(const TEffStr& record, TEffLayout how) {
    const bool pattern = record.type < TMirParams::kFirstCustomCode;
    if (how == TEffLayout::kPattern && pattern) {
        mirShape->LoadPattern();
        return;
    }
    auto* mirror = dynamic_cast<TMirStr*>(View()->PendingRecord());
    if (how == TEffLayout::kPatternKeepingClips && pattern && mirror) {
        // A stored pattern is reloaded, but the record's own clip flags
        // survive the reload.
        std::array<std::uint8_t, TMirParams::kPolygons> clips{};
        for (int p = 0; p < TMirParams::kPolygons; ++p)
            clips[p] = mirror->block.ClipFlag(p);
        mirShape->LoadPattern();
        for (int p = 0; p < TMirParams::kPolygons; ++p)
            mirror->block.SetClipFlag(p, clips[p]);
        return;
    }
    // Custom polygons travel with the record; loading a pattern for a
    // custom code would replace them with nothing.
    mirShape->LayoutCustom();
}
