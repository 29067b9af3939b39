/*
 * Keeps the history of effect records and the scene's copy and teardown. Records enter through
 * PutEffect and leave through TakeEffect, replacement or ClearEffects, while currentIndex names
 * the current one or is -1. Entries may be null, after a failed clone or a take, so lookups go
 * through EffectAt, which answers null for these and for indices outside the history.
 */
#include "engine/TScene.h"

#include <algorithm>
#include <new>

namespace {
// A copy of the mask image, or none when it cannot be made.
std::unique_ptr<BrvImgUt::TMskImg> CopyMask(const BrvImgUt::TMskImg* src) {
    if (!src) return nullptr;
    std::unique_ptr<BrvImgUt::TMskImg> copy(new (std::nothrow) BrvImgUt::TMskImg);
    // A mask copied only in part is dropped, so the scene has either a whole mask or none.
    if (copy && !copy->CopyFrom(*src)) copy.reset();
    return copy;
}
} // namespace

TScene::TScene() : picRec(std::make_unique<TPicRec>()), maskRec(std::make_unique<TMaskRec>()) {}

// The source must still hold its picture and mask records, as both are dereferenced unchecked. A
// new field has to be added to this list or the body, or copies silently get its default value.
TScene::TScene(const TScene& src, bool withMask)
    : currentIndex(src.currentIndex), picRec(std::make_unique<TPicRec>(*src.picRec)),
      sourceWidth(src.sourceWidth), sourceHeight(src.sourceHeight), sourceX(src.sourceX),
      sourceRight(src.sourceRight), sourceY(src.sourceY), sourceBottom(src.sourceBottom),
      minWidth(src.minWidth), minHeight(src.minHeight), xRange(src.xRange), xRangeMinus1(src.xRangeMinus1),
      yRange(src.yRange), yRangeMinus1(src.yRangeMinus1), xLow(src.xLow), xHigh(src.xHigh),
      xHighIncl(src.xHighIncl), yLow(src.yLow), yHigh(src.yHigh), yHighIncl(src.yHighIncl),
      xShift(src.xShift), yShift(src.yShift), areaWidth(src.areaWidth), areaHeight(src.areaHeight),
      areaX(src.areaX), areaY(src.areaY), pictureWidth(src.pictureWidth), pictureHeight(src.pictureHeight),
      tileWidth(src.tileWidth), tileHeight(src.tileHeight), planeWidth(src.planeWidth),
      planeHeight(src.planeHeight), panX(src.panX), panY(src.panY), changeCounter(src.changeCounter),
      changeCounter2(src.changeCounter2), renderCounter(src.renderCounter), text(src.text),
      xScale(src.xScale), yScale(src.yScale), xLowF(src.xLowF), xHighF(src.xHighF), yLowF(src.yLowF),
      yHighF(src.yHighF), keepSource(src.keepSource), useLoadedPicture(src.useLoadedPicture),
      frameShown(src.frameShown), zoomed(src.zoomed), centred(src.centred), reflect(src.reflect),
      masked(src.masked), mapped(src.mapped), pivotSet(src.pivotSet), plainPicture(src.plainPicture),
      shiftFlag(src.shiftFlag), fitFlag(src.fitFlag), panFlag(src.panFlag), rotation(src.rotation),
      zoomPercent(src.zoomPercent), quarterTurns(src.quarterTurns), surfaceIndex(src.surfaceIndex),
      mapCode(src.mapCode), latticeLetter(src.latticeLetter), building(src.building),
      surfaceAntialias(src.surfaceAntialias), mapAntialias(src.mapAntialias),
      mapFollowPosition(src.mapFollowPosition), mapFollowZoom(src.mapFollowZoom), centreMode(src.centreMode),
      motionMode(src.motionMode), zoomFactor(src.zoomFactor), pivotX(src.pivotX), pivotY(src.pivotY),
      rotationSin(src.rotationSin), rotationCos(src.rotationCos), colorAnim(src.colorAnim),
      colorPhase(src.colorPhase), zoomedTileWidth(src.zoomedTileWidth),
      zoomedTileHeight(src.zoomedTileHeight), zoomedPlaneWidth(src.zoomedPlaneWidth),
      zoomedPlaneHeight(src.zoomedPlaneHeight), sourceBitmapWidth(src.sourceBitmapWidth),
      sourceBitmapHeight(src.sourceBitmapHeight), maskRec(std::make_unique<TMaskRec>(*src.maskRec)),
      roomsView(src.roomsView), roomShown(src.roomShown), frameChanged(src.frameChanged),
      patternOpts(src.patternOpts), backgroundColor(src.backgroundColor) {
    displayFlags[0] = src.displayFlags[0];
    displayFlags[1] = src.displayFlags[1];
    for (int c = 0; c < 3; ++c)
        channelOffsets[c] = src.channelOffsets[c];
    // A clone that fails keeps its place as a null entry, so the copied currentIndex still refers
    // to the same position.
    effects_.reserve(src.effects_.size());
    for (const auto& record : src.effects_)
        effects_.push_back(record ? record->Clone(true) : nullptr);
    if (withMask) maskImage = CopyMask(src.maskImage.get());
    // If the room holds device textures, this copy must be made on the window's thread.
    if (src.roomState) roomState = std::make_unique<TRoomState>(*src.roomState);
}

// The room is emptied explicitly before it is deleted, while the picture record still exists.
TScene::~TScene() {
    ClearEffects();
    maskImage.reset();
    maskRec.reset();
    if (roomState) roomState->Clear();
    roomState.reset();
    picRec.reset();
}

// The index goes first, so CurrentEffect is null while records are being deleted. Popping fixes
// the order from last to first, which vector's clear does not promise.
void TScene::ClearEffects() {
    currentIndex = -1;
    while (!effects_.empty())
        effects_.pop_back();
}

// With 3 entries, index 7 appends at 3 and makes 3 current. A record passed with a negative index
// is deleted on return, since ownership has already been handed over. Replacing a record
// invalidates pointers EffectAt gave out for it.
void TScene::PutEffect(int index, std::unique_ptr<TEffStr> record) {
    if (!record || index < 0) {
        currentIndex = -1;
        return;
    }
    if (index < EffectCount()) {
        effects_[std::size_t(index)] = std::move(record);
    } else {
        index = EffectCount();
        effects_.push_back(std::move(record));
    }
    currentIndex = index;
}

void TScene::SelectEffect(int index) {
    currentIndex = EffectAt(index) ? index : -1;
}

// Index 2 gives 1, while 0 or less gives -1. Unlike SelectEffect, it does not look at the entry,
// and it does not check the upper bound.
void TScene::KeepPlaceBefore(int index) {
    currentIndex = std::max(index - 1, -1);
}

// Neither the count nor currentIndex changes, so after taking the current record CurrentEffect
// returns null until PutEffect or a new selection.
std::unique_ptr<TEffStr> TScene::TakeEffect(int index) {
    if (index < 0 || index >= EffectCount()) return nullptr;
    return std::move(effects_[std::size_t(index)]);
}

// The scene keeps ownership of the returned record; callers must not delete it. The range check
// also covers a currentIndex of -1.
TEffStr* TScene::EffectAt(int index) const {
    if (index < 0 || index >= EffectCount()) return nullptr;
    return effects_[std::size_t(index)].get();
}
