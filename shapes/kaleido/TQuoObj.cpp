#include "shapes/kaleido/TQuoObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOutsideNote.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdint>

namespace {
constexpr int kKaleidoscopeRequest = 0; // the family's slot of the engine's centring requests
} // namespace

TQuoObj::TQuoObj(TEngine* engine_, TEffView* view_) : engine(engine_), view(view_) {
    if (view) {
        record = dynamic_cast<TQuoStr*>(view->PendingRecord());
        temporary = view->viewFlags == 't';
    }
    if (!record) return;
    if (!record->laidOut) record->split = record->block.SplitFlag();
    if (!record->built && engine) record->blockFlag = engine->fitNewEffects;
}

TQuoObj::~TQuoObj() {
    if (!record) return;
    record->RememberStart();
    SaveGeometry(record->block.FitFlag());
}

void TQuoObj::CommitBuild() {
    if (!record) return;
    record->block.SetFitFlag(record->blockFlag);
    record->RememberStart();
    SaveGeometry(record->blockFlag);
    record->startPositionX = record->positionX;
    record->startPositionY = record->positionY;
    record->startOffsetX = record->offsetX;
    record->startOffsetY = record->offsetY;
}

// Library effects, fitted effects and those of a temporary view are not
// what the user chose as the next effect's start.
void TQuoObj::SaveGeometry(std::uint8_t fitFlag) {
    if (record->stored || fitFlag || temporary || !engine || !engine->optBlock) return;
    record->block.Store(engine->optBlock->savedQuoParams.data());
}

TQuoObj::Frame TQuoObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias,
                                   int width, int height, int defaultCode, int forcedCode) {
    if (!record || !view || !view->scene) return {};
    // Nothing in the program renders a shape directly; only the tables
    // are built.
    if (!tableMode) return {};
    if (forcedCode >= 0) {
        record->centrePoint = record->rotationPivot = std::uint8_t(forcedCode);
    } else if (!record->laidOut && defaultCode >= 0) {
        record->centrePoint = record->rotationPivot = std::uint8_t(defaultCode);
    }
    view->scene->latticeLetter = record->latticeLetter;
    view->BeginEffect(record, source, width, height, true, antialias);
    return TShapeSteps::TablesFrame(*view, *engine->optBlock, antialias);
}

bool TQuoObj::BeginLayout(bool& fit) {
    fit = false;
    if (!record || record->built) return false;
    record->built = 1;
    fit = record->blockFlag != 0;
    if (fit && engine) engine->centreRequests[kKaleidoscopeRequest] = 1;
    return true;
}

int TQuoObj::FitWidth() const {
    const TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return OutputWidth() - 2;
    return SourceSide(scene->sourceWidth, scene->pictureWidth, OutputWidth()) - 2;
}

int TQuoObj::FitHeight() const {
    const TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return OutputHeight() - 2;
    return SourceSide(scene->sourceHeight, scene->pictureHeight, OutputHeight()) - 2;
}

int TQuoObj::OutputWidth() const {
    return engine && engine->optBlock ? engine->optBlock->outputWidth : 0;
}

int TQuoObj::OutputHeight() const {
    return engine && engine->optBlock ? engine->optBlock->outputHeight : 0;
}

void TQuoObj::CentreIfRequested(int width, int height) {
    if (!engine || !engine->centreRequests[kKaleidoscopeRequest]) return;
    engine->centreRequests[kKaleidoscopeRequest] = 0;
    record->originX = (OutputWidth() - width) / 2;
    record->originY = (OutputHeight() - height) / 2;
    record->positionX = record->originX;
    record->positionY = record->originY;
    record->offsetX = record->offsetY = 0;
}

void TQuoObj::UpdateOutside(int width, int height) {
    const std::int64_t x = record->originX;
    const std::int64_t y = record->originY;
    outside = x + width - 20 < 0 || x + 86 > OutputWidth() || y + height - 20 < 0 || y + 44 > OutputHeight();
}

void TQuoObj::SetLatticeLetter(char letter) {
    record->latticeLetter = letter;
}

void TQuoObj::RandomizeCell(bool varyAspect, bool triangle, int splitChoices) {
    if (!record || !engine) return;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    engine->RandomEffectRect(x, y, width, height, varyAspect, triangle);
    record->originX = record->positionX = x;
    record->originY = record->positionY = y;
    record->offsetX = record->offsetY = 0;
    record->block.SetWidth(width);
    if (varyAspect) record->block.SetHeight(height);
    if (triangle) record->triangleHeight = height;
    if (record->block.SplitMode() != 0)
        record->block.SetSplitMode(1 + int(Random(std::uint32_t(splitChoices))));
    Layout();
}

namespace {
// At least 20, and even.
int EvenSide(int side) {
    side = std::max(side, 20);
    return side - side % 2;
}
} // namespace

int TQuoObj::LayoutSquare() {
    int side = record->block.Width();
    bool fit = false;
    if (BeginLayout(fit)) {
        if (fit) side = std::min(FitWidth(), FitHeight());
        side = EvenSide(side);
        CentreIfRequested(side, side);
    }
    side = EvenSide(side);
    record->block.SetWidth(side);
    UpdateOutside(side, side);
    return side;
}

void TQuoObj::LayoutRectangle(bool evenAtFirst) {
    int width = record->block.Width();
    int height = record->block.Height();
    bool fit = false;
    if (BeginLayout(fit)) {
        if (fit) {
            width = FitWidth();
            height = FitHeight();
        }
        width = evenAtFirst ? EvenSide(width) : std::max(width, 20);
        height = evenAtFirst ? EvenSide(height) : std::max(height, 20);
        CentreIfRequested(width, height);
    }
    width = std::max(width, 20);
    height = std::max(height, 20);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    SetRectCorners(width, height);
    UpdateOutside(width, height);
}

void TQuoObj::SetSquareCorners(int side) {
    SetRectCorners(side, side);
}

void TQuoObj::SetRectCorners(int width, int height) {
    const int x = record->originX, y = record->originY;
    corners[0] = {x, y};
    corners[1] = {x + width, y};
    corners[2] = {x + width, y + height};
    corners[3] = {x, y + height};
}

void TQuoObj::DrawCornerOutline(BrvImgUt::DibPainter& w, int count) {
    for (int i = 0; i < count; ++i)
        Line(w, kYellow, corners[i], corners[(i + 1) % count]);
}

void TQuoObj::DrawOutsideNotice(BrvImgUt::DibPainter& w) {
    if (!outside) return;
    int x = 0, y = 0;
    TOutsideNote::Draw(w, OutputWidth(), OutputHeight(), x, y);
    noticePoint = {x, y};
}
