// The mirror family's driver: the controller's factory, start and build for
// the mirror codes.
#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TMirStr.h"
#include "engine/TScene.h"
#include "shapes/mirror/TMirDim.h"
#include "shapes/mirror/TMirEqTri.h"
#include "shapes/mirror/TMirRct.h"
#include "shapes/mirror/TMirTri.h"
#include "show/TEffCtl.h"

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
} // namespace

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
    record->antialiasLevel = optBlock->qexOpts[QexOptsLayout::kMirrorAntialias];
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
    std::uint8_t antialias = optBlock->qexOpts[QexOptsLayout::kMirrorAntialias];
    if (antialias == 0 && optBlock->qexOpts[QexOptsLayout::kDistortedAntialias] != 0 && record &&
        AnyDistortion(*record))
        antialias = optBlock->qexOpts[QexOptsLayout::kDistortedAntialias];
    TMirObj& shape = *mirShape;
    BuildAndShow(*view, [&] { shape.Build(view->Source(), true, antialias); });
    // The shape goes first: its destructor still reads the record.
    mirShape.reset();
    view->ClearPendingRecord();
}
