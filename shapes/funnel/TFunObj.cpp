#include "shapes/funnel/TFunObj.h"

#include "data/LeBytes.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TOptBlock.h"
#include "engine/TOutsideNote.h"
#include "engine/TScene.h"
#include "platform/Random.h"
#include "shapes/kaleido/TShapeSteps.h"

#include <algorithm>

namespace {
int EvenSide(int side) {
    side = std::max(side, 20);
    return side - side % 2;
}
} // namespace

// The record's laid-out flag is its `built` field and its built flag (set by
// BeginEffect) is `laidOut`, as for the other families; its two-sided flag is
// `flagByte` and its tile anchors are `centrePoint` and `rotationPivot`.
TFunObj::TFunObj(TEngine* engine_, TEffView* view_) : TShapeObj(engine_, view_) {
    if (view) {
        record = dynamic_cast<TFunStr*>(view->PendingRecord());
        temporary = view->viewFlags == 't';
    }
    if (!record) return;
    if (!record->laidOut) record->split = record->block.SplitFlag();
    if (!record->built && engine) record->blockFlag = engine->fitNewEffects;
}

TFunObj::~TFunObj() {
    if (!record) return;
    record->RememberStart();
    SaveGeometry(record->block.FitFlag());
}

void TFunObj::CommitBuild() {
    if (!record) return;
    record->block.SetFitFlag(record->blockFlag);
    record->RememberStart();
    SaveGeometry(record->blockFlag);
    record->startPositionX = record->positionX;
    record->startPositionY = record->positionY;
    record->startOffsetX = record->offsetX;
    record->startOffsetY = record->offsetY;
}

// Library effects, fitted effects and those of a temporary view are not what
// the user chose as the next funnel's start.
void TFunObj::SaveGeometry(std::uint8_t fitFlag) {
    if (record->stored || fitFlag || temporary || !engine || !engine->optBlock) return;
    record->block.Store(engine->optBlock->savedFunParams.data());
}

void TFunObj::CheckCellChange() {
    if (temporary || !engine || !record) return;
    const int width = record->block.Width();
    int height, factor;
    if (record->latticeLetter == 'e') {
        height = record->triangleHeight;
        factor = 3;
    } else {
        height = record->flagByte ? record->block.Height() : width;
        factor = 2;
    }
    const bool doubled = record->split != 0;
    const std::int32_t values[6] = {record->originX,
                                    record->originY,
                                    width,
                                    height,
                                    doubled ? factor * width : width,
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

int TFunObj::BandWidthPercent() const {
    if (!engine) return 15;
    return LeGet16(engine->funlPrms.data(), FunlPrmsLayout::kBandPercent);
}

void TFunObj::SetBandWidthPercent(int percent) {
    if (engine) LePut16(engine->funlPrms.data(), FunlPrmsLayout::kBandPercent, percent);
}

bool TFunObj::BeginFirstLayout(bool& fit) {
    fit = false;
    if (!record || record->built) return false;
    record->built = 1;
    fit = record->blockFlag != 0;
    if (fit && engine) engine->centreRequests[kCentreRequest] = 1;
    return true;
}

void TFunObj::CentreIfRequested(int width, int height) {
    if (!engine || !engine->centreRequests[kCentreRequest]) return;
    engine->centreRequests[kCentreRequest] = 0;
    record->originX = (OutputWidth() - width) / 2;
    record->originY = (OutputHeight() - height) / 2;
    record->positionX = record->originX;
    record->positionY = record->originY;
    record->offsetX = record->offsetY = 0;
}

int TFunObj::LayoutSquare() {
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) side = std::min(PictureWidth(), PictureHeight()) - 2;
        side = EvenSide(side);
        CentreIfRequested(side, side);
        record->block.SetBandWidth(std::int64_t(side) * BandWidthPercent() / 100);
    }
    side = EvenSide(side);
    record->block.SetWidth(side);
    // A band of half the side or more leaves no funnel; one below a pixel
    // leaves no levels.
    int band = record->block.BandWidth();
    if (band >= side / 2) band = side / 4;
    record->block.SetBandWidth(std::max(band, 1));
    SetBounds(side, side);
    return side;
}

void TFunObj::LayoutSides(int& width, int& height) {
    width = record->block.Width();
    height = record->block.Height();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            width = PictureWidth() - 2;
            height = PictureHeight() - 2;
        }
        width = EvenSide(width);
        height = EvenSide(height);
        CentreIfRequested(width, height);
        record->block.SetBandWidth(std::int64_t(std::max(width, height)) * BandWidthPercent() / 100);
    }
    width = EvenSide(width);
    height = EvenSide(height);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    int band = record->block.BandWidth();
    if (band >= width / 2) band = width / 4;
    if (band >= height / 2) band = height / 4;
    record->block.SetBandWidth(std::max(band, 1));
    record->flagByte = 1;
}

void TFunObj::SetBounds(int width, int height) {
    bounds = {record->originX, record->originY, record->originX + width, record->originY + height};
}

void TFunObj::UpdateOutside(int a, int b) {
    const std::int64_t l = bounds.left, t = bounds.top, r = bounds.right, btm = bounds.bottom;
    outside = r - a < 0 || l + b > OutputWidth() || btm - a < 0 || t + 44 > OutputHeight();
}

void TFunObj::RandomizeCell(bool twoSided, bool triangle, int bandChoices, int splitChoices) {
    if (!record || !engine) return;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    engine->RandomEffectRect(x, y, width, height, twoSided, triangle);
    record->originX = record->positionX = x;
    record->originY = record->positionY = y;
    record->offsetX = record->offsetY = 0;
    record->block.SetWidth(width);
    if (twoSided) record->block.SetHeight(height);
    if (triangle) record->triangleHeight = height;
    SetBandWidthPercent(4 + int(Random(std::uint32_t(bandChoices))));
    if (splitChoices > 0 && record->block.SplitMode() != 0)
        record->block.SetSplitMode(1 + int(Random(std::uint32_t(splitChoices))));
}

TShapeFrame TFunObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                                int height, int tileAnchor) {
    if (!record || !view || !view->scene || !engine || !engine->optBlock || !tableMode) return {};
    if (!record->laidOut) {
        record->centrePoint = std::uint8_t(tileAnchor);
        record->rotationPivot = std::uint8_t(tileAnchor);
    }
    view->scene->latticeLetter = record->latticeLetter;
    view->BeginEffect(record, source, width, height, true, antialias);
    return TShapeFrame::Of(*view, *engine->optBlock, antialias, bandThreads);
}

void TFunObj::FillIdentity(const TShapeFrame& frame, int rows, int columns) {
    frame.Fill(rows, columns, [](int col, int row, float dx, float dy) {
        return TShapeFrame::Point{float(col) + dx, float(row) + dy};
    });
}

void TFunObj::DrawOutsideNote(BrvImgUt::DibPainter& w) {
    if (!outside) return;
    int x = 0, y = 0;
    TOutsideNote::Draw(w, OutputWidth(), OutputHeight(), x, y);
    notePoint = {x, y};
}
