/*
 * Carries an effect record through layout and build for four shape families. The constructor picks
 * up the view's pending record, and a null record means there is nothing to work on. A first
 * layout goes through BeginFirstLayout, which may raise a centring request in the engine, and
 * CentreIfRequested, which uses it up; NoteCell then compares the cell with the engine's cache. A
 * build asks CanBuild, gets its frame from BeginEffectFrame and finishes with CommitBuild.
 * CommitBuild and the destructor both save the geometry through SaveGeometry.
 */
#include "shapes/TFamilyShape.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TOutsideNote.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"

#include <algorithm>

// Where each family keeps the geometry the next effect of the family starts
// from.
template <> std::uint8_t* TFamilyShape<TQuoStr>::SavedGeometry(TOptBlock& options) {
    // The pointer leads into the options block itself, so storing through it replaces the family's
    // saved geometry in place.
    return options.savedQuoParams.data();
}
// The template has no general definition of SavedGeometry, so a further family needs its own
// specialisation, placed above the instantiations at the end.
template <> std::uint8_t* TFamilyShape<TMirStr>::SavedGeometry(TOptBlock& options) {
    return options.savedMirParams.data();
}
template <> std::uint8_t* TFamilyShape<TM3DStr>::SavedGeometry(TOptBlock& options) {
    return options.savedM3DParams.data();
}
template <> std::uint8_t* TFamilyShape<TFunStr>::SavedGeometry(TOptBlock& options) {
    return options.savedFunParams.data();
}

// The record's laid-out flag is its `built` field and its built flag (set by
// BeginEffect) is `laidOut`.
template <class FamilyRecord>
TFamilyShape<FamilyRecord>::TFamilyShape(TEngine* engine_, TEffView* view_, int centreRequest_)
    : TShapeObj(engine_, view_), centreRequest(centreRequest_) {
    if (view) {
        // A pending record of another family gives null here, and the object then stays without a
        // record.
        record = dynamic_cast<FamilyRecord*>(view->PendingRecord());
        temporary = view->viewFlags == 't';
    }
    if (!record) return;
    if (!record->laidOut) record->split = record->block.SplitFlag();
    // Taken over only before the first layout, so a later shape object on the same record does not
    // change how it was fitted.
    if (!record->built && engine) record->blockFlag = engine->fitNewEffects;
}

// The record is used here but not deleted, so it must outlive the shape object.
template <class FamilyRecord> TFamilyShape<FamilyRecord>::~TFamilyShape() {
    if (!record) return;
    record->RememberStart();
    SaveGeometry(record->block.FitFlag());
}

template <class FamilyRecord> void TFamilyShape<FamilyRecord>::CommitBuild() {
    if (!record) return;
    // The fit flag goes into the block before the block is saved, and the destructor later reads
    // that same flag back to decide whether to save.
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
template <class FamilyRecord> void TFamilyShape<FamilyRecord>::SaveGeometry(std::uint8_t fitFlag) {
    if (record->stored || fitFlag || temporary || !engine || !engine->optBlock) return;
    record->block.Store(SavedGeometry(*engine->optBlock));
}

template <class FamilyRecord> bool TFamilyShape<FamilyRecord>::BeginFirstLayout(bool& fit) {
    fit = false;
    if (!record || record->built) return false;
    // Marks the record at once, so a second call returns false with fit false.
    record->built = 1;
    fit = record->blockFlag != 0;
    if (fit && engine) engine->centreRequests[centreRequest] = 1;
    return true;
}

// Needs a record once a request is pending. The request is cleared on use, so later layouts leave
// the cell where the user moved it. An output 800 wide and a cell 300 wide give origin 250; a cell
// of 1000 gives -100 and overhangs both sides equally.
template <class FamilyRecord> void TFamilyShape<FamilyRecord>::CentreIfRequested(int width, int height) {
    if (!engine || !engine->centreRequests[centreRequest]) return;
    engine->centreRequests[centreRequest] = 0;
    record->originX = (OutputWidth() - width) / 2;
    record->originY = (OutputHeight() - height) / 2;
    ResetPosition();
}

template <class FamilyRecord> void TFamilyShape<FamilyRecord>::ResetPosition() {
    if (!record) return;
    record->positionX = record->originX;
    record->positionY = record->originY;
    record->offsetX = record->offsetY = 0;
}

template <class FamilyRecord>
bool TFamilyShape<FamilyRecord>::OutsideOutput(std::int64_t left, std::int64_t top, std::int64_t right,
                                               std::int64_t bottom, int inset, int reach) const {
    // With inset 20, reach 30 and an output of 800 x 600, a right edge at 20 still counts as
    // inside and 19 does not; a left edge may go up to 770 and a top up to 556.
    return right - inset < 0 || left + reach > OutputWidth() || bottom - inset < 0 ||
           top + 44 > OutputHeight();
}

template <class FamilyRecord> void TFamilyShape<FamilyRecord>::DrawOutsideNotice(BrvImgUt::DibPainter& w) {
    if (!outside) return;
    int x = 0, y = 0;
    TOutsideNote::Draw(w, OutputWidth(), OutputHeight(), x, y);
    noticePoint = {x, y};
}

template <class FamilyRecord> int TFamilyShape<FamilyRecord>::RandomizeOrigin(bool twoSided, bool triangle) {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    engine->RandomEffectRect(x, y, width, height, twoSided, triangle);
    record->originX = x;
    record->originY = y;
    ResetPosition();
    record->block.SetWidth(width);
    // A one-sided shape leaves the block's height alone; the caller gets the drawn height from the
    // return value.
    if (twoSided) record->block.SetHeight(height);
    return height;
}

template <class FamilyRecord> int TFamilyShape<FamilyRecord>::EvenSide(int side) {
    // The minimum comes first and is itself even, so rounding down cannot go below it: 33 gives
    // 32, 21 gives 20, and -5 gives 20.
    side = std::max(side, 20);
    return side - side % 2;
}

template <class FamilyRecord>
void TFamilyShape<FamilyRecord>::NoteCell(int width, int height, int tableWidthFactor) {
    const bool doubled = record->split != 0;
    const std::int32_t values[6] = {record->originX,
                                    record->originY,
                                    width,
                                    height,
                                    doubled ? tableWidthFactor * width : width,
                                    doubled ? 2 * height : height};
    // Same order as values, since the loops compare and copy the two by index.
    std::int32_t* cache[6] = {&engine->cellOriginX, &engine->cellOriginY,    &engine->cellWidth,
                              &engine->cellHeight,  &engine->cellTableWidth, &engine->cellTableHeight};
    bool changed =
        engine->cellDoubleCell != std::uint8_t(doubled) || engine->cellTwoSided != record->flagByte;
    for (int i = 0; i < 6; ++i)
        changed = changed || *cache[i] != values[i];
    // An unchanged cell leaves cellChanged as it is, so a change noted earlier is not lost.
    if (!changed) return;
    engine->cellChanged = 1;
    for (int i = 0; i < 6; ++i)
        *cache[i] = values[i];
    engine->cellDoubleCell = std::uint8_t(doubled);
    engine->cellTwoSided = record->flagByte;
}

// BeginEffectFrame uses the view, its scene and the options without testing them, so a Build has
// to pass this first.
template <class FamilyRecord> bool TFamilyShape<FamilyRecord>::CanBuild(bool tableMode) const {
    return record && view && view->scene && engine && engine->optBlock && tableMode;
}

template <class FamilyRecord>
TShapeFrame TFamilyShape<FamilyRecord>::BeginEffectFrame(BrvImgUt::TDibImg* source, std::uint8_t antialias,
                                                         char lattice, int width, int height, int threads) {
    view->scene->latticeLetter = lattice;
    // Must come before TShapeFrame::Of, which reads the planes and tables of the effect begun
    // here.
    view->BeginEffect(record, source, width, height, true, antialias);
    return TShapeFrame::Of(*view, *engine->optBlock, antialias, threads);
}

// The member definitions live in this source file, so other sources can link only against the
// families instantiated here.
template class TFamilyShape<TQuoStr>;
template class TFamilyShape<TMirStr>;
template class TFamilyShape<TM3DStr>;
template class TFamilyShape<TFunStr>;
