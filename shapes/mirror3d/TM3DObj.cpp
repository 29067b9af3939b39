#include "shapes/mirror3d/TM3DObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TM3DStr.h"
#include "engine/TOptBlock.h"
#include "engine/TOutsideNote.h"
#include "engine/TScene.h"
#include "platform/Random.h"
#include "shapes/kaleido/TShapeSteps.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kQuarterPi = 0.7853981633974483;
constexpr float kPi = 3.14159265f;
} // namespace

// The record's laid-out flag is its `built` field and its built flag (set by
// BeginEffect) is `laidOut`, as for the other families; its two-sided flag is
// `flagByte` and its tile anchors are `centrePoint` and `rotationPivot`.
TM3DObj::TM3DObj(TEngine* engine_, TEffView* view_) : TShapeObj(engine_, view_) {
    if (view) {
        record = dynamic_cast<TM3DStr*>(view->PendingRecord());
        temporary = view->viewFlags == 't';
    }
    if (!record) return;
    record->flagByte = 1;
    if (!record->laidOut) record->split = record->block.SplitFlag();
    if (!record->built && engine) record->blockFlag = engine->fitNewEffects;
}

TM3DObj::~TM3DObj() {
    if (!record) return;
    record->RememberStart();
    SaveGeometry(record->block.FitFlag());
}

void TM3DObj::CommitBuild() {
    if (!record) return;
    record->block.SetFitFlag(record->blockFlag);
    record->RememberStart();
    SaveGeometry(record->blockFlag);
    record->startPositionX = record->positionX;
    record->startPositionY = record->positionY;
    record->startOffsetX = record->offsetX;
    record->startOffsetY = record->offsetY;
}

void TM3DObj::SaveGeometry(std::uint8_t fitFlag) {
    if (record->stored || fitFlag || temporary || !engine || !engine->optBlock) return;
    record->block.Store(engine->optBlock->savedM3DParams.data());
}

void TM3DObj::CheckCellChange() {
    if (temporary || !engine || !record) return;
    const int width = record->block.Width();
    const int height = record->flagByte ? record->block.Height() : width;
    const bool doubled = record->split != 0;
    const std::int32_t values[6] = {record->originX,
                                    record->originY,
                                    width,
                                    height,
                                    doubled ? 2 * width : width,
                                    doubled ? 2 * height : height};
    std::int32_t* cache[6] = {&engine->cellOriginX, &engine->cellOriginY,    &engine->cellWidth,
                              &engine->cellHeight,  &engine->cellTableWidth, &engine->cellTableHeight};
    bool changed =
        engine->cellDoubleCell != std::uint8_t(doubled) || engine->cellTwoSided != record->flagByte;
    for (int i = 0; i < 6; ++i)
        changed = changed || *cache[i] != values[i];
    if (!changed) return;
    engine->cellChanged = 1;
    for (int i = 0; i < 6; ++i)
        *cache[i] = values[i];
    engine->cellDoubleCell = std::uint8_t(doubled);
    engine->cellTwoSided = record->flagByte;
}

bool TM3DObj::BeginFirstLayout(bool& fit) {
    fit = false;
    if (!record || record->built) return false;
    record->built = 1;
    fit = record->blockFlag != 0;
    if (fit && engine) engine->centreRequests[kCentreRequest] = 1;
    return true;
}

void TM3DObj::CentreIfRequested(int width, int height) {
    if (!engine || !engine->centreRequests[kCentreRequest]) return;
    engine->centreRequests[kCentreRequest] = 0;
    record->originX = (OutputWidth() - width) / 2;
    record->originY = (OutputHeight() - height) / 2;
    record->positionX = record->originX;
    record->positionY = record->originY;
    record->offsetX = record->offsetY = 0;
}

void TM3DObj::SetBox(int width, int height) {
    box = {record->originX, record->originY, record->originX + width, record->originY + height};
    const std::int64_t l = box.left, t = box.top, r = box.right, b = box.bottom;
    outside = r - 22 < 0 || l + 88 > OutputWidth() || b - 22 < 0 || t + 44 > OutputHeight();
}

void TM3DObj::LayoutBox() {
    if (!record) return;
    int width = record->block.Width(), height = record->block.Height();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            width = PictureWidth() - 2;
            height = PictureHeight() - 2;
        }
        CentreIfRequested(width, height);
    }
    width = std::max(width, 10);
    height = std::max(height, 10);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    SetBox(width, height);
}

float TM3DObj::LimitedCurvature() {
    const float minimum = engine ? engine->curvatureMin : 0.1f;
    float curvature = record->block.Curvature();
    if (!(curvature >= minimum)) curvature = minimum;
    if (std::isinf(curvature)) curvature = engine ? engine->curvatureMax : 0.8f;
    record->block.SetCurvature(curvature);
    return curvature;
}

float TM3DObj::CapRadius(float half, float bulge) {
    const float sine = float(std::sin(double(kPi - 2.0f * float(std::atan(double(half / bulge))))));
    float radius = sine == 0.0f ? 9999.9f : half / sine;
    if (half / radius > 0.707f) radius = half / 0.707f;
    if (radius / half > 2.0f) radius = 2.0f * half + (radius / half - 2.0f) * half * 0.01f;
    if (!(radius >= 1.0f)) radius = 1.0f;
    return radius;
}

float TM3DObj::CapAngle(float angle) {
    return double(angle) >= kQuarterPi ? kCapAngle : angle;
}

float TM3DObj::Landing(float mirrorHeight, float radius, float theta, float r) {
    return (mirrorHeight + radius - radius * std::cos(theta)) * std::tan(2.0f * theta) + r;
}

float TM3DObj::ReflectionTangent(float beta) {
    if (double(beta) >= kQuarterPi) return 999.0f;
    if (double(beta) <= -kQuarterPi) return -999.0f;
    return std::tan(2.0f * beta);
}

void TM3DObj::RandomizeCell(bool twoSided) {
    if (!record || !engine) return;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    engine->RandomEffectRect(x, y, width, height, twoSided, false);
    record->originX = record->positionX = x;
    record->originY = record->positionY = y;
    record->offsetX = record->offsetY = 0;
    record->block.SetWidth(width);
    if (twoSided) record->block.SetHeight(height);
}

TShapeFrame TM3DObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias,
                                char lattice, int width, int height) {
    if (!record || !view || !view->scene || !engine || !engine->optBlock || !tableMode) return {};
    if (!record->laidOut) record->centrePoint = record->rotationPivot = 0;
    view->scene->latticeLetter = lattice;
    view->BeginEffect(record, source, width, height, true, antialias);
    return TShapeFrame::Of(*view, *engine->optBlock, antialias, bandThreads);
}

void TM3DObj::DrawOutsideNote(BrvImgUt::DibPainter& w) {
    if (!outside) return;
    int x = 0, y = 0;
    TOutsideNote::Draw(w, OutputWidth(), OutputHeight(), x, y);
    notePoint = {x, y};
}
