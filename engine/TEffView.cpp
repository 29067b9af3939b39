/*
 * Holds the drawing state of an effect and turns it into frames. BeginEffect puts a record into
 * the scene's history, sizes and makes the planes and prepares the tables and source; RenderEffect
 * then moves the effect, samples the source through the current table into the planes and calls
 * ComposeFrame, which places them in the target. Surface, map and mask work goes through
 * replaceable hooks. currentTables_ and shownPlanes_ point into storage the view owns, so code
 * that frees, moves or swaps that storage must point them anew. LendDisplay and TakeBackDisplay
 * move this state to a second view and back.
 */
#include "engine/TEffView.h"

#include "engine/BandedBlit.h"
#include "engine/FrameComposer.h"
#include "engine/ReflectFold.h"
#include "engine/TEffStr.h"
#include "engine/TOptBlock.h"
#include "engine/TRowBands.h"
#include "engine/TWindowLink.h"
#include "engine/TableRenderer.h"
#include "engine/TableTransforms.h"
#include "imagelib/DibBlit.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"
#include "platform/SystemTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {

// A copy of picture, made in spare when there is one (without new memory
// when it has the size) and null when it cannot be made.
std::unique_ptr<TDibImg> CopyIntoSpare(std::unique_ptr<TDibImg>& spare, const TDibImg& picture) {
    // The spare is emptied in either case. If the copy fails the picture is dropped, and the next
    // call starts from a new one.
    std::unique_ptr<TDibImg> copy = std::move(spare);
    if (!copy) copy.reset(new (std::nothrow) TDibImg());
    if (copy && !copy->CopyFrom(picture)) copy.reset();
    return copy;
}

// Keeps a bitmap given back, when there is one, in place of the spare.
void KeepLoanSpare(std::unique_ptr<TDibImg>& spare, std::unique_ptr<TDibImg>& given) {
    if (given) spare = std::move(given);
}

// The span [low, high) of one axis of the frame that the effect area takes:
// the whole axis, or the area, moved back inside when it runs past the far
// edge (and remembered there). centre becomes the area's middle then.
void PlaceAreaAxis(std::int32_t& areaPos, int areaSize, int frameSize, int& low, int& high, int& centre) {
    // With a frame of 800, an area of 300 and a position of 600, low becomes 500, high 800 and
    // centre 150. That centre counts from low, not from the frame's edge. When the area takes the
    // whole axis, centre is left alone, so the caller must have set it to the frame's middle.
    if (areaSize >= frameSize) {
        low = 0;
        high = frameSize;
        return;
    }
    low = std::max(areaPos, 0);
    if (low + areaSize > frameSize) {
        low = frameSize - areaSize;
        areaPos = low;
    }
    high = low + areaSize;
    centre = areaSize / 2;
}

std::unique_ptr<TDibImg> NewPicture(int width, int height) {
    auto picture = std::unique_ptr<TDibImg>(new (std::nothrow) TDibImg());
    if (!picture || !picture->Create(width, height, 0, 0)) return nullptr;
    return picture;
}

// A kept plane made equal to a fresh one of its size: black pixels (the
// row padding too) and the drawing state a new picture starts with.
void ResetPlane(TDibImg& plane) {
    plane.FreeExtras();
    plane.origWidth = plane.width;
    plane.origHeight = plane.height;
    plane.brushColor = plane.penColor = 0;
    plane.penWidth = 0;
    plane.font = QFont();
    plane.textColor = 0;
    plane.backColor = RGB(255, 255, 255);
    plane.transparentBack = false;
    plane.dpiX = plane.dpiY = 72;
    std::uint8_t* bits = plane.bits;
    const std::size_t stride = std::size_t(plane.stride);
    // Bands are whole rows, so no two of them write the same bytes. Clearing by stride rather than
    // by width also covers the padding.
    TRowBands::Run(0, plane.height, 0, std::int64_t(plane.width) * plane.height, [&](int first, int end) {
        std::memset(bits + std::size_t(first) * stride, 0, std::size_t(end - first) * stride);
    });
}

using PattOpts = TParamBlock<PattOptsLayout::kSize>;

// The size mode's percentage of the output, cut to its aspect; the whole
// output where neither part is usable.
void PercentAndAspectSize(const PattOpts& p, int outW, int outH, int& width, int& height) {
    const int percent = p.Int16(PattOptsLayout::kPercent);
    const bool percentUsable = p.Byte(PattOptsLayout::kPercentFlag) != 0 && percent >= 2 && percent <= 10000;
    // A ratio of zero or below describes no shape.
    const int ratioX = p.Int16(PattOptsLayout::kRatioX), ratioY = p.Int16(PattOptsLayout::kRatioY);
    const bool aspectUsable = p.Byte(PattOptsLayout::kAspectFlag) != 0 && ratioX > 0 && ratioY > 0;
    if (!percentUsable && !aspectUsable) return;
    if (percentUsable) {
        // The percentage is kept in hundredths: 5000 means 50 percent, so an output width of 800
        // gives 400.
        width = TruncToInt(float(outW) * float(percent) / 10000.0f + 0.5f);
        height = TruncToInt(float(outH) * float(percent) / 10000.0f + 0.5f);
    }
    // A rounded side of 0 would make an effect area nothing can show.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (aspectUsable) {
        // One side is shortened, so the result fits inside the size found so far. With 800 x 600,
        // a ratio of 16:9 (1.78, above 1.33) keeps the width and gives a height of 450; 1:1 keeps
        // the height and gives a width of 600.
        const float ratio = float(ratioX) / float(ratioY);
        if (ratio >= float(width) / float(height))
            height = std::max(TruncToInt(float(width) / ratio + 0.5f), 1);
        else
            width = std::max(TruncToInt(float(height) * ratio + 0.5f), 1);
    }
}

// The effect area's size by the size mode; width and height come in as
// the output's.
void AreaSize(const PattOpts& p, int outW, int outH, int& width, int& height) {
    // A mode not listed leaves width and height as they came in, which is the whole output.
    switch (p.Int16(PattOptsLayout::kSizeMode)) {
    case PattOptsLayout::kSquare:
        width = height = std::min(outW, outH);
        break;
    case PattOptsLayout::kFixedSize:
        // A fixed size of zero or below describes no area: the whole output.
        if (p.Int16(PattOptsLayout::kFixedWidth) > 0 && p.Int16(PattOptsLayout::kFixedHeight) > 0) {
            width = p.Int16(PattOptsLayout::kFixedWidth);
            height = p.Int16(PattOptsLayout::kFixedHeight);
        }
        break;
    case PattOptsLayout::kPercentAndAspect:
        PercentAndAspectSize(p, outW, outH, width, height);
        break;
    default:
        break;
    }
}

// The area's top-left corner by the position mode.
void AreaPosition(const PattOpts& p, int outW, int outH, int width, int height, int& x, int& y) {
    // The centred default needs the final width and height, so AreaSize must run first.
    // Percentages are in hundredths and place the corner, not the middle: 2500 of an output width
    // of 800 gives x = 200.
    switch (p.Int16(PattOptsLayout::kPositionMode)) {
    case PattOptsLayout::kPercentPosition:
        x = TruncToInt(float(p.Int16(PattOptsLayout::kPercentX)) / 10000.0f * float(outW) + 0.5f);
        y = TruncToInt(float(p.Int16(PattOptsLayout::kPercentY)) / 10000.0f * float(outH) + 0.5f);
        break;
    case PattOptsLayout::kFixedPosition:
        x = p.Int16(PattOptsLayout::kFixedX);
        y = p.Int16(PattOptsLayout::kFixedY);
        break;
    default:
        x = (outW - width) / 2;
        y = (outH - height) / 2;
        break;
    }
}

// A corner outside the output goes to 0; an area that would run past the
// output's edge takes the whole side.
void KeepAreaInside(int outW, int outH, int& x, int& y, int& width, int& height) {
    // The corner must leave at least three pixels: with a width of 800, 797 stays and 798 goes to
    // 0. The corner is settled before the run-over test, which needs its final value. An area 300
    // wide at 600 would end at 900, so it becomes the full 800 at 0.
    if (x < 0 || x > outW - 3) x = 0;
    if (y < 0 || y > outH - 3) y = 0;
    if (std::int64_t(x) + width > outW) {
        width = outW;
        x = 0;
    }
    if (std::int64_t(y) + height > outH) {
        height = outH;
        y = 0;
    }
}

// The colour around the area by the background mode.
COLORREF BackgroundColourOf(const TScene& s, const TOptBlock* optBlock) {
    switch (s.BackgroundMode()) {
    case PattOptsLayout::kMaskColour:
        return s.maskRec->maskColor;
    case PattOptsLayout::kOptionsColour:
        // The option bytes are stored blue first, while RGB takes red first, so the order is
        // turned round.
        return optBlock ? RGB(optBlock->backgroundColor[2], optBlock->backgroundColor[1],
                              optBlock->backgroundColor[0])
                        : RGB(0, 0, 0);
    default:
        return RGB(0, 0, 0);
    }
}

} // namespace

TEffView::TEffView(std::int16_t id, TOptBlock* opts, BrvImgUt::TImgIO* imageLibrary, std::uint8_t flags)
    : viewId(id), viewFlags(flags), optBlock(opts), imgIO(imageLibrary), scene(std::make_unique<TScene>()),
      tick(SystemTime::TickCount()) {
    if (optBlock) {
        scene->mapCode = LeGet16(optBlock->quoOpts.data(), QuoOptsLayout::kMapCode);
        scene->surfaceAntialias = optBlock->qexOpts[QexOptsLayout::kSurfaceAntialias];
        scene->mapAntialias = optBlock->qexOpts[QexOptsLayout::kMapAntialias];
    }
    // The hooks capture nothing and work on the view passed to them, so a hook acts on the
    // surface, map or mask of that view, not of the one that installed it.
    surfaceStage = [](TEffView& view, TDibImg* target, int anchorX, int anchorY) {
        view.surface.Paste(view, target, anchorX, anchorY);
    };
    mapStage = [](TEffView& view, TDibImg* src, TDibImg* target, bool srcIsRect, bool outIsRect) {
        view.map.Resample(view, src, target, srcIsRect, outIsRect);
    };
    maskStage = [](TEffView& view, TDibImg* output, bool inEffectRect) {
        view.mask.ApplyMask(view, output, inEffectRect);
    };
}

TEffView::~TEffView() = default;

// ---------------------------------------------------------------------------
// Records

void TEffView::SetPendingRecord(std::unique_ptr<TEffStr> record) {
    // pendingRecord_ is the pointer to read. pendingOwned_ is set as well when the view must
    // delete the record, and stays null when the record is borrowed.
    pendingOwned_ = std::move(record);
    pendingRecord_ = pendingOwned_.get();
}

// The record must not be the one pendingOwned_ holds, because that one is deleted before the
// pointer is stored.
void TEffView::BorrowPendingRecord(TEffStr* record) {
    pendingOwned_.reset();
    pendingRecord_ = record;
}

void TEffView::ClearPendingRecord() {
    pendingOwned_.reset();
    pendingRecord_ = nullptr;
}

// Puts a record at a history index and returns the pointer the scene now holds, or null. Ownership
// comes from the pending record, from another history index, or from a clone, in that order.
// Because of the clone the result can differ from the argument, so callers must go on with the
// returned pointer.
TEffStr* TEffView::AdoptRecord(int index, TEffStr* record) {
    TScene& s = *scene;
    if (!record || index < 0) {
        s.PutEffect(index, nullptr);
        return nullptr;
    }
    // Already in place: selecting is enough, and storing it again would mean taking it out of the
    // scene first.
    if (s.EffectAt(index) == record) {
        s.SelectEffect(index);
        return record;
    }
    std::unique_ptr<TEffStr> owned;
    if (pendingOwned_.get() == record) {
        owned = std::move(pendingOwned_);
    } else {
        for (int i = 0; i < s.EffectCount() && !owned; ++i)
            if (s.EffectAt(i) == record) owned = s.TakeEffect(i);
    }
    // A record nobody here owns is stored as a copy: the scene must own
    // what it holds, and the caller keeps its own.
    if (!owned) owned = record->Clone(true);
    // The raw pointer is noted before ownership moves away. It is returned only if the scene made
    // that very record current; otherwise it may already be deleted, so it is compared but not
    // read.
    TEffStr* stored = owned.get();
    s.PutEffect(index, std::move(owned));
    return s.CurrentEffect() == stored ? stored : nullptr;
}

void TEffView::SetEffect(int index, TEffStr* record) {
    TScene& s = *scene;
    currentRecord = AdoptRecord(index, record);
    // A negative index means no effect is shown: the scene goes back to the plain picture, with
    // its colour phase and channel offsets at their start values.
    if (index < 0) {
        s.frameShown = 0;
        s.plainPicture = 1;
        s.picRec->SetColorPhase(1);
        ClearChannelOffsets();
    }
    // The sampling limits depend on whether an effect comes before this one, so they are computed
    // again after each change of index.
    UpdateClipRects();
}

// For index 0 this asks for index -1, which SetEffect treats as the plain picture.
void TEffView::ShowHistoryBefore(int index) {
    SetEffect(index - 1, scene->EffectAt(index - 1));
}

// Goes back to the state before the effect at index and offers that effect's record as the pending
// one, so it can be built again. Returns null and changes nothing when the index holds no record.
TEffStr* TEffView::ReopenEffect(int index) {
    TScene& s = *scene;
    TEffStr* record = s.EffectAt(index);
    if (!record) return nullptr;
    ShowHistoryBefore(index);
    s.KeepPlaceBefore(index);
    // The record stays owned by the history; the view only borrows it, so
    // no path of the build can delete it twice.
    BorrowPendingRecord(record);
    return record;
}

// ---------------------------------------------------------------------------
// Effect start

bool TEffView::PlaneSizeSane(std::int64_t width, std::int64_t height, const TDibImg* picture) const {
    // The limit grows with the largest side of the output and the picture, and is capped by what a
    // picture can hold. Starting at 1 keeps it above zero when there are neither options nor a
    // picture.
    std::int64_t reference = 1;
    if (optBlock)
        reference = std::max<std::int64_t>({reference, optBlock->outputWidth, optBlock->outputHeight});
    if (picture) reference = std::max<std::int64_t>({reference, picture->width, picture->height});
    const std::int64_t limit = std::min<std::int64_t>(reference * kMaxPlaneFactor, TDibImg::kMaxDimension);
    return width >= 1 && height >= 1 && width <= limit && height <= limit;
}

// The shown pointers refer to pictures in these two arrays, so they are cleared in the same step.
void TEffView::DropPlanes() {
    for (int i = 0; i < 4; ++i) {
        planes_[i].reset();
        zoomPlanes_[i].reset();
        shownPlanes_[i] = nullptr;
    }
}

bool TEffView::MakePlanes(int width, int height) {
    // Planes of the same size are kept and made new in place: a large cell's
    // planes are tens of megabytes, and clearing them over row bands is far
    // cheaper than freeing them and clearing fresh ones in one loop.
    std::unique_ptr<TDibImg> kept[4];
    // Matching planes are moved out first so that DropPlanes, which also frees the zoomed copies,
    // does not delete them.
    for (int i = 0; i < planeCount; ++i)
        if (planes_[i] && planes_[i]->bits && planes_[i]->width == width && planes_[i]->height == height)
            kept[i] = std::move(planes_[i]);
    DropPlanes();
    bool ok = true;
    for (int i = 0; i < planeCount; ++i) {
        if (kept[i]) {
            ResetPlane(*kept[i]);
            planes_[i] = std::move(kept[i]);
        } else {
            planes_[i] = NewPicture(width, height);
        }
        shownPlanes_[i] = planes_[i].get();
        // A failure is noted but the loop runs on; the caller must treat false as a set with at
        // least one null plane in it.
        ok = ok && planes_[i] != nullptr;
    }
    return ok;
}

void TEffView::FailAllocation() {
    // Nothing half-made survives, whether or not the process really ends.
    FreeTables();
    DropPlanes();
    // Control can come back from EndProcess. BeginEffect then returns a record whose planes are
    // gone, and the null checks at the top of RenderEffect keep it from being drawn.
    if (windowLink) {
        windowLink->ShowMessage(kAllocFailureText);
        windowLink->EndProcess(1);
    } else {
        std::fprintf(stderr, "%s\n", kAllocFailureText);
        std::exit(1);
    }
}

TDibImg* TEffView::OwnSource() {
    // A source a held display still shows stays as it is: this view writes
    // into a new one.
    if (!ownedSource_ || ownedSource_.use_count() > 1) {
        // The spare is reused only when nobody else holds it, for the same reason: a second holder
        // may still be showing its pixels.
        if (loanSpares_.source && loanSpares_.source.use_count() == 1)
            ownedSource_ = std::move(loanSpares_.source);
        else
            ownedSource_ = std::shared_ptr<TDibImg>(new (std::nothrow) TDibImg());
        // Whenever ownedSource_ is set, source_ points to it. That is why the path that keeps the
        // present picture need not touch source_.
        source_ = ownedSource_.get();
    }
    return ownedSource_.get();
}

void TEffView::BorrowSource(TDibImg* picture) {
    // The copy given up is kept for the next one this view makes.
    if (ownedSource_) loanSpares_.source = std::move(ownedSource_);
    // The view does not own this picture, so it must stay alive for as long as the view draws from
    // it.
    source_ = picture;
}

TDibImg* TEffView::SampledPicture() const {
    // UpdateClipRects makes this choice together with xShift and yShift, so the picture and the
    // shifts have to be used as a pair.
    return scene->useLoadedPicture ? loadedPicture.get() : source_;
}

TEffStr* TEffView::JoinHistory(TEffStr* record, bool building) {
    TScene& s = *scene;
    if (s.currentIndex >= 0) freshPicture = 0;
    s.building = building ? 1 : 0;
    // The record goes right after the current one: from index 2 it takes 3, and from -1, with no
    // effect yet, it takes 0.
    return AdoptRecord(s.currentIndex + 1, record);
}

void TEffView::FreeTables() {
    baseTables_.Free();
    rotatedTables_.Free();
    // The pointer refers to one of the two tables just freed, and null tells RenderEffect that
    // there is nothing to sample through.
    currentTables_ = nullptr;
}

// Works out the plane and tile sizes and the plane count. It returns false for an insane size or a
// missing picture, with the planes dropped and the sizes at 0, so later steps find nothing to draw
// instead of stale sizes.
bool TEffView::SizePlanes(const TEffStr& record, const TDibImg* picture, int width, int height,
                          bool building) {
    TScene& s = *scene;
    // An equilateral split cell needs one and a half cells of width to hold
    // its triangles.
    const bool split = record.split != 0;
    std::int64_t planeWidth = width;
    // A cell 100 wide gets planes 150 wide. The sum is made in 64 bits and checked before it is
    // narrowed.
    if (s.latticeLetter == 'e' && split) planeWidth = std::int64_t(width) + width / 2;
    std::int64_t planeHeight = height;
    if (!PlaneSizeSane(planeWidth, planeHeight, picture) || !picture) {
        DropPlanes();
        s.planeWidth = s.planeHeight = s.tileWidth = s.tileHeight = 0;
        s.zoomedPlaneWidth = s.zoomedPlaneHeight = s.zoomedTileWidth = s.zoomedTileHeight = 0;
        return false;
    }
    s.planeWidth = std::int32_t(planeWidth);
    s.planeHeight = std::int32_t(planeHeight);
    planeCount = split ? 4 : 1;
    // A split effect tiles a block of 2 x 2 planes: planes of 100 x 80 make a tile of 200 x 160.
    s.tileWidth = split ? 2 * s.planeWidth : s.planeWidth;
    s.tileHeight = split ? 2 * s.planeHeight : s.planeHeight;
    // A direct render of a quarter-turned scene draws the turned cell.
    if (!building && (s.quarterTurns == 1 || s.quarterTurns == 3)) {
        // A build does not swap, because StartBuildPlacement sets the turns back to 0.
        std::swap(s.tileWidth, s.tileHeight);
        std::swap(s.planeWidth, s.planeHeight);
    }
    return true;
}

void TEffView::ClearChannelOffsets() {
    for (std::int32_t& offset : scene->channelOffsets)
        offset = 0;
}

// Gets ready what RenderEffect reads. A build needs tables and a private copy of the picture; a
// direct render borrows the picture and leaves currentTables_ null. False means memory ran out,
// and the caller then ends through FailAllocation.
bool TEffView::PrepareTablesAndSource(TDibImg* picture, bool building, std::uint8_t antialias,
                                      bool planesMade) {
    const TScene& s = *scene;
    if (!building) {
        BorrowSource(picture);
        return planesMade;
    }
    if (!planesMade) return false;
    // Antialias 0 takes the coordinates alone, 1 adds one sub-sample table and 2 or more adds
    // both, which SampleCount later reads as 1, 5 or 9 samples.
    const int subTables = antialias >= 2 ? 2 : (antialias >= 1 ? 1 : 0);
    if (!baseTables_.Allocate(s.planeWidth, s.planeHeight, subTables)) return false;
    currentTables_ = &baseTables_;
    TDibImg* own = OwnSource();
    return own && own->CopyFrom(*picture);
}

// Needs source_ to be set, so it runs after PrepareTablesAndSource. An area without a usable width
// or height takes the whole side of the picture, and the sampling limits are renewed last because
// they read these fields.
void TEffView::FitSourceAreaToPicture() {
    TScene& s = *scene;
    s.pictureWidth = source_->width;
    s.pictureHeight = source_->height;
    s.sourceX = std::max(s.sourceX, 0);
    s.sourceRight = std::min(s.sourceRight, s.pictureWidth);
    if (s.sourceWidth < 1) s.sourceWidth = s.pictureWidth;
    s.sourceY = std::max(s.sourceY, 0);
    s.sourceBottom = std::min(s.sourceBottom, s.pictureHeight);
    if (s.sourceHeight < 1) s.sourceHeight = s.pictureHeight;
    UpdateClipRects();
}

void TEffView::UnzoomSizes() {
    TScene& s = *scene;
    s.zoomedTileWidth = s.tileWidth;
    s.zoomedTileHeight = s.tileHeight;
    s.zoomedPlaneWidth = s.planeWidth;
    s.zoomedPlaneHeight = s.planeHeight;
}

// Carries the scene's placement over to a newly built record. It needs the planes, the tables and
// the unzoomed sizes, since SetRotation and SetZoom work on them.
void TEffView::StartBuildPlacement(TEffStr& record) {
    TScene& s = *scene;
    s.quarterTurns = 0;
    if (optBlock) {
        s.mapFollowPosition = optBlock->qexOpts[QexOptsLayout::kFollowPosition];
        s.mapFollowZoom = optBlock->qexOpts[QexOptsLayout::kFollowZoom];
    }
    record.centred = s.centred;
    record.centreMode = s.centreMode;
    record.reflect = s.reflect;
    // Makes the next rotation work out its pivot from the new plane sizes.
    s.pivotSet = 0;
    // SetRotation(0) points currentTables_ at the base table but also writes 0 into the record, so
    // the record's own angle is saved and put back.
    const std::int16_t rotation = record.rotation;
    SetRotation(0);
    record.rotation = rotation;
    SetZoom(record.zoomed != 0, record.zoom);
}

// Starts an effect, either as a build with tables or as a direct render into planes. The order
// matters: the record has to be current before sizes are read, the sizes set before planes and
// tables are made, and the source in place before its area is fitted. Null means the record could
// not be stored. A record returned without laidOut being set here has no planes.
TEffStr* TEffView::BeginEffect(TEffStr* record, TDibImg* picture, int width, int height, bool building,
                               std::uint8_t antialias) {
    currentRecord = JoinHistory(record, building);
    if (!currentRecord) return nullptr;
    // What a held display shows is its own from here on.
    displayLent_ = false;
    TEffStr& r = *currentRecord;
    // The old tables go before new ones are made, so the memory for both is not held at once.
    FreeTables();
    if (!SizePlanes(r, picture, width, height, building)) return currentRecord;
    ClearChannelOffsets();
    const bool planesMade = MakePlanes(scene->planeWidth, scene->planeHeight);
    if (!PrepareTablesAndSource(picture, building, antialias, planesMade)) {
        FailAllocation();
        return currentRecord;
    }
    FitSourceAreaToPicture();
    UnzoomSizes();
    if (building) StartBuildPlacement(r);
    r.laidOut = 1;
    r.built = 1;
    r.antialiasLevel = antialias;
    return currentRecord;
}

// ---------------------------------------------------------------------------
// Sampling ranges and the effect area

void TEffView::UpdateClipRects() {
    // Works out which part of which picture may be sampled. After the first effect it is the
    // effect area, for a small source area the loaded picture, and otherwise the source area. It
    // must run again after a change to the index, the areas or the picture sizes, because
    // sampling, folding and motion read the results.
    TScene& s = *scene;
    std::int64_t xLow, xHigh, yLow, yHigh;
    s.useLoadedPicture = 0;
    s.xShift = s.yShift = 0;
    if (s.currentIndex > 0) {
        xLow = std::max(s.areaX, 0);
        xHigh = std::min<std::int64_t>(xLow + s.areaWidth, s.pictureWidth);
        yLow = std::max(s.areaY, 0);
        yHigh = std::min<std::int64_t>(yLow + s.areaHeight, s.pictureHeight);
    } else if (!s.keepSource && loadedPicture && loadedPicture->bits &&
               (s.sourceWidth < s.minWidth || s.sourceHeight < s.minHeight)) {
        // A small picture area is sampled in the loaded picture itself; the
        // shift turns a frame position into a position in that picture.
        s.useLoadedPicture = 1;
        xLow = 0;
        xHigh = loadedPicture->width;
        yLow = 0;
        yHigh = loadedPicture->height;
        // With an overhang of 10 and a source area starting at 40 the shift is -50, so frame
        // position 200 is read at 150 in the loaded picture.
        s.xShift = ClampToInt32(-(std::int64_t(s.picRec->OverhangX()) + s.sourceX));
        s.yShift = ClampToInt32(-(std::int64_t(s.picRec->OverhangY()) + s.sourceY));
    } else {
        xLow = std::max(s.sourceX, 0);
        xHigh = std::min<std::int64_t>(xLow + s.sourceWidth, s.pictureWidth);
        yLow = std::max(s.sourceY, 0);
        yHigh = std::min<std::int64_t>(yLow + s.sourceHeight, s.pictureHeight);
    }
    // The same limits are kept in several forms: for low 10 and high 110 the range is 100, the
    // inclusive high 109 and the range less one 99. xHigh is exclusive, but xHighF holds the
    // inclusive 109, which is easy to mix up.
    s.xLow = ClampToInt32(xLow);
    s.xHigh = ClampToInt32(xHigh);
    s.yLow = ClampToInt32(yLow);
    s.yHigh = ClampToInt32(yHigh);
    s.xRange = ClampToInt32(xHigh - xLow);
    s.yRange = ClampToInt32(yHigh - yLow);
    s.xRangeMinus1 = ClampToInt32(xHigh - xLow - 1);
    s.yRangeMinus1 = ClampToInt32(yHigh - yLow - 1);
    s.xHighIncl = ClampToInt32(xHigh - 1);
    s.yHighIncl = ClampToInt32(yHigh - 1);
    s.xLowF = float(xLow);
    s.xHighF = float(xHigh - 1);
    s.yLowF = float(yLow);
    s.yHighF = float(yHigh - 1);
}

void TEffView::ReflectX(float& x) const {
    x = ReflectFold::Fold(x, scene->xLowF, scene->xHighF, scene->xRange);
}

void TEffView::ReflectY(float& y) const {
    y = ReflectFold::Fold(y, scene->yLowF, scene->yHighF, scene->yRange);
}

void TEffView::ComputeOutputRect(int outW, int outH) {
    TScene& s = *scene;
    int width = outW, height = outH, x = 0, y = 0;
    // Each step uses the results of the one before: the position needs the size, and the last
    // correction can still change both.
    AreaSize(s.patternOpts, outW, outH, width, height);
    AreaPosition(s.patternOpts, outW, outH, width, height, x, y);
    KeepAreaInside(outW, outH, x, y, width, height);
    s.areaWidth = width;
    s.areaHeight = height;
    s.areaX = x;
    s.areaY = y;
    s.backgroundColor = BackgroundColourOf(s, optBlock);
    UpdateClipRects();
}

// ---------------------------------------------------------------------------
// Rendering

void TEffView::ApplyMotion(TEffStr& r, int dx, int dy, std::uint8_t motionMode) {
    const TScene& s = *scene;
    // The folding limits describe frame positions. When the loaded picture is sampled they
    // describe that picture instead, so motion runs on unfolded.
    const bool fold = !s.useLoadedPicture;
    const auto foldX = [&](std::int64_t v) {
        return fold ? ReflectFold::FoldMotion(v, s.xLow, s.xHighIncl, s.xHigh, s.xRange) : v;
    };
    const auto foldY = [&](std::int64_t v) {
        return fold ? ReflectFold::FoldMotion(v, s.yLow, s.yHighIncl, s.yHigh, s.yRange) : v;
    };
    // Mode 0 moves the position, mode 1 the offset, and higher modes both. The origin is position
    // less offset, so a dx of 5 changes it by 5, by -5 or, unless folding steps in, not at all.
    if (motionMode >= 1) {
        r.offsetX = ClampToInt32(foldX(std::int64_t(r.offsetX) + dx));
        r.offsetY = ClampToInt32(foldY(std::int64_t(r.offsetY) + dy));
    }
    if (motionMode != 1) {
        r.positionX = ClampToInt32(foldX(std::int64_t(r.positionX) + dx));
        r.positionY = ClampToInt32(foldY(std::int64_t(r.positionY) + dy));
    }
    r.originX = ClampToInt32(std::int64_t(r.positionX) - r.offsetX);
    r.originY = ClampToInt32(std::int64_t(r.positionY) - r.offsetY);
}

// Needs currentTables_ to be set, which RenderEffect checks first. A coarse level of 1 turns 9
// samples into 5 and 5 into 1; from level 2 on it is 1.
int TEffView::SampleCount() const {
    const MappingTables& t = *currentTables_;
    int samples = t.SubB() ? 9 : (t.SubA() ? 5 : 1);
    if (coarseLevel >= 2) return 1;
    if (coarseLevel == 1) samples = samples == 9 ? 5 : 1;
    return samples;
}

// Builds one table of 256 entries for each of three channels. It returns null, meaning no mapping,
// when there is no colour stage or the stage answers with a negative method. The result lives in
// the view and is overwritten by the next call.
const std::uint8_t* TEffView::PrepareColor(TEffStr& record, std::int16_t colorStep) {
    const int method = colorStage ? colorStage(*this, record, colorStep) : -1;
    if (method < 0) return nullptr;
    const std::int32_t* offsets = scene->channelOffsets;
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v) {
            // Offsets are kept below 256, but a hostile one must not index
            // past the map.
            int shifted = v + std::clamp(offsets[ch], 0, 255);
            // The wrap takes off 255, not 256: 200 with an offset of 100 gives 300 and then 45.
            // The largest sum, 255 + 255, comes back to 255, so one subtraction is enough.
            if (shifted > 255) shifted -= 255;
            const int out = colorize ? colorize(method, shifted) : shifted;
            channelMap_[ch * 256 + v] = std::uint8_t(std::clamp(out, 0, 255));
        }
    return channelMap_;
}

void TEffView::StretchZoomPlanes() {
    // While zoomed, the shown planes are these stretched copies, so they must be refreshed after a
    // render or the old picture stays on screen.
    const TScene& s = *scene;
    for (int i = 0; i < planeCount; ++i) {
        if (!planes_[i] || !zoomPlanes_[i]) continue;
        BandedBlit::StretchHalftone(*zoomPlanes_[i], 0, 0, s.zoomedPlaneWidth, s.zoomedPlaneHeight,
                                    *planes_[i], 0, 0, s.planeWidth, s.planeHeight);
    }
}

TableRenderer::MirrorLayout TEffView::MirrorLayoutOf(const TEffStr& record) const {
    const TScene& s = *scene;
    // Split needs all four planes.
    bool split = record.split != 0;
    for (int i = 0; i < 4; ++i)
        split = split && planes_[i] != nullptr;
    const bool eLattice = s.latticeLetter == 'e';
    const bool eTurned = eLattice && (s.quarterTurns == 1 || s.quarterTurns == 3);
    // A record marked split but lacking a plane is rendered without mirroring, so the renderer is
    // not asked to fill planes that do not exist.
    return !split     ? TableRenderer::MirrorLayout::None
           : eTurned  ? TableRenderer::MirrorLayout::ETurned
           : eLattice ? TableRenderer::MirrorLayout::ELattice
                      : TableRenderer::MirrorLayout::Standard;
}

bool TEffView::RenderPlanes(const TEffStr& record, const TDibImg& sampled, int samples,
                            const std::uint8_t* channelMap, TableRenderer::MirrorLayout layout) {
    const TScene& s = *scene;
    TableRenderer::Job job;
    job.source = &sampled;
    job.tables = currentTables_;
    job.samples = samples;
    // Origins are clamped to 32 bits, and adding a shift could pass that range, so the sum is made
    // in 64 bits.
    job.originX = std::int64_t(record.originX) + s.xShift;
    job.originY = std::int64_t(record.originY) + s.yShift;
    job.reflect = s.reflect != 0;
    job.lowX = s.xLowF;
    job.highX = s.xHighF;
    job.lowY = s.yLowF;
    job.highY = s.yHighF;
    job.rangeX = s.xRange;
    job.rangeY = s.yRange;
    job.highInclusiveX = s.xHighIncl;
    job.highInclusiveY = s.yHighIncl;
    if (optBlock) std::copy(optBlock->backgroundColor, optBlock->backgroundColor + 3, job.background);
    job.channelMap = channelMap;
    job.reciprocals = optBlock ? optBlock->reciprocals.data() : nullptr;
    for (int i = 0; i < 4; ++i)
        job.planes[i] = planes_[i].get();
    job.layout = layout;
    return TableRenderer::Render(job);
}

void TEffView::MarkRendered(TEffStr& record) {
    TScene& s = *scene;
    record.reflect = s.reflect;
    // The counter goes up first, so the record's stamp equals the scene's newest change.
    ++s.changeCounter;
    record.changeStamp = s.changeCounter;
    record.RememberStart();
    s.frameChanged = 1;
}

// Renders one step. Motion and colour are settled before the planes are sampled, because
// RenderPlanes reads the new origin and the channel map; stretching and composing follow because
// they read the finished planes. It does nothing without planes, source or tables, as after a
// failed start.
void TEffView::RenderEffect(int dx, int dy, TDibImg* target, std::uint8_t motionMode,
                            std::int16_t colorStep) {
    TScene& s = *scene;
    if (!planes_[0] || !source_ || !currentTables_ || !currentTables_->HasCoords() || !currentRecord ||
        !target)
        return;
    TEffStr& r = *currentRecord;
    s.motionMode = r.motionMode = motionMode;
    const TableRenderer::MirrorLayout layout = MirrorLayoutOf(r);
    const TDibImg* sampled = SampledPicture();
    if (!sampled || !sampled->bits) return;
    const int samples = SampleCount();
    coarseRender = coarseLevel != 0;
    ApplyMotion(r, dx, dy, motionMode);
    const std::uint8_t* channelMap = PrepareColor(r, colorStep);
    if (!RenderPlanes(r, *sampled, samples, channelMap, layout)) return;
    if (s.zoomed) StretchZoomPlanes();
    MarkRendered(r);
    if (!s.roomsView) ComposeFrame(target);
    // A coarse level holds for one successful render. It is cleared after composing, since the
    // surface stage also reads it there to choose its sample count.
    coarseLevel = 0;
}

// ---------------------------------------------------------------------------
// Composition

void TEffView::PasteEffect(TDibImg* target, int anchorX, int anchorY) {
    if (surfaceStage) surfaceStage(*this, target, anchorX, anchorY);
}

void TEffView::ResampleToOutput(TDibImg* src, TDibImg* target, bool sourceIsEffectRect,
                                bool outputIsEffectRect) {
    if (mapStage) mapStage(*this, src, target, sourceIsEffectRect, outputIsEffectRect);
}

void TEffView::ApplyMask(TDibImg* output, bool inEffectRect) {
    if (maskStage) maskStage(*this, output, inEffectRect);
}

void TEffView::SetMaskParams(std::int16_t background, std::int16_t shape, std::int32_t color,
                             std::int16_t mode, const std::string& stencilPath, std::uint8_t contrast,
                             std::uint8_t invert, std::uint8_t threshold, std::int16_t placement) {
    mask.SetMaskParams(*this, background, shape, color, mode, stencilPath, contrast, invert, threshold,
                       placement);
}

void TEffView::BuildMask(int width, int height, int rectW, int rectH, int rectX, int rectY) {
    mask.BuildMask(*this, width, height, rectW, rectH, rectX, rectY);
}

void TEffView::SetMaskFromImage(TDibImg* image, std::int16_t code, bool adaptThreshold, bool record) {
    mask.SetMaskFromImage(*this, image, code, adaptThreshold, record);
}

void TEffView::StartMotion(std::int32_t code, std::uint8_t mode) {
    motion.Start(*this, code, mode);
}

void TEffView::StepMotion(TDibImg* target, std::int16_t colorStep) {
    motion.Step(*this, target, colorStep);
}

void TEffView::CopySourceInto(TDibImg& target) {
    // A target that is the source itself already holds the picture.
    if (!source_ || source_ == &target) return;
    BandedBlit::Copy(target, 0, 0, source_->width, source_->height, *source_, 0, 0);
}

void TEffView::ComposeFrame(TDibImg* target) {
    // No shown plane normally means nothing to draw, but while the display is lent the record must
    // still take over the scene's placement below.
    if (!target || !target->bits || !currentRecord || (!shownPlanes_[0] && !displayLent_)) return;
    TScene& s = *scene;
    TEffStr& r = *currentRecord;
    // A mask that belongs to the effect keeps it centred.
    r.centred = s.centred;
    r.centreMode = s.centreMode;
    r.masked = s.masked;
    if (s.masked && s.maskRec->maskActive != 0) r.centred = 1;
    centrePoint = r.centrePoint;
    // The planes are with the held display, which shows the frame.
    if (displayLent_) return;
    if (!r.split)
        ComposeSinglePlane(*target, r);
    else
        ComposePlanes(*target, r);
}

void TEffView::ComposeSinglePlane(TDibImg& target, TEffStr& r) {
    // Draws an effect that is not split: its single plane is placed once and not repeated.
    const TScene& s = *scene;
    const int cx = target.width / 2, cy = target.height / 2;
    std::int64_t x = r.positionX, y = r.positionY;
    if (r.centred) {
        // Centre mode 1 centres across only, mode 2 down only, and other values both ways. A plane
        // 200 wide in a target of 800 starts at 400 - 100 = 300.
        if (r.centreMode != 2) x = cx - s.zoomedPlaneWidth / 2;
        if (r.centreMode != 1) y = cy - s.zoomedPlaneHeight / 2;
    }
    // Half the 32-bit range leaves room for adding a width or height to the position without
    // overflow.
    x = std::clamp<std::int64_t>(x, INT32_MIN / 2, INT32_MAX / 2);
    y = std::clamp<std::int64_t>(y, INT32_MIN / 2, INT32_MAX / 2);
    // The source shows only where the plane leaves the frame uncovered.
    if (!BandedBlit::Covers(target, int(x), int(y), s.zoomedPlaneWidth, s.zoomedPlaneHeight,
                            *shownPlanes_[0]))
        CopySourceInto(target);
    BandedBlit::Copy(target, int(x), int(y), s.zoomedPlaneWidth, s.zoomedPlaneHeight, *shownPlanes_[0], 0, 0);
    if (s.mapped) ResampleToOutput(&target, &target, true, true);
    if (r.masked && !s.roomsView) ApplyMask(&target, false);
}

// Finds the part of the frame the tiling fills and paints what lies around it. An area covering
// the frame returns early, because no background would show. The scene's area position can be
// rewritten here when the area had to be moved back inside.
void TEffView::PlaceEffectArea(TDibImg& target, FrameComposer::Tiling& t, int& centreX, int& centreY) {
    TScene& s = *scene;
    const int frameWidth = target.width, frameHeight = target.height;
    const int areaWidth = std::clamp(s.areaWidth, 0, frameWidth);
    const int areaHeight = std::clamp(s.areaHeight, 0, frameHeight);
    centreX = frameWidth / 2;
    centreY = frameHeight / 2;
    if (areaWidth >= frameWidth && areaHeight >= frameHeight) {
        t.x0 = 0;
        t.x1 = frameWidth;
        t.y0 = 0;
        t.y1 = frameHeight;
        return;
    }
    if (s.BackgroundMode() < PattOptsLayout::kPictureBackground)
        DibBlit::Fill(target, 0, 0, frameWidth, frameHeight, s.backgroundColor);
    else
        CopySourceInto(target);
    // The centres set above hold for an axis the area fills; for a shorter area this replaces them
    // with the middle of the area.
    PlaceAreaAxis(s.areaX, areaWidth, frameWidth, t.x0, t.x1, centreX);
    PlaceAreaAxis(s.areaY, areaHeight, frameHeight, t.y0, t.y1, centreY);
}

// Finds where the lattice origin lies, counted from the corner of the effect area and not of the
// frame. DrawLattice adds the corner again for the surface stage.
void TEffView::AnchorLattice(const TEffStr& record, int centreX, int centreY,
                             FrameComposer::Tiling& t) const {
    const TScene& s = *scene;
    t.planeWidth = s.zoomedPlaneWidth;
    t.planeHeight = s.zoomedPlaneHeight;
    t.tileWidth = s.zoomedTileWidth;
    t.tileHeight = s.zoomedTileHeight;
    // From motion mode 2 on the position is used even when the effect is centred, so the motion
    // stays visible.
    if (record.centred && record.motionMode < 2) {
        int tilePointX, tilePointY;
        FrameComposer::CentrePoint(record.centrePoint, t.planeWidth, t.planeHeight, t.tileWidth,
                                   s.latticeLetter == 'e', tilePointX, tilePointY);
        // The chosen tile point lands on the centre: a centre of 400 and a point 50 into the tile
        // give an anchor of 350.
        t.anchorX = std::int64_t(centreX) - tilePointX;
        t.anchorY = std::int64_t(centreY) - tilePointY;
        // Mode 2 gives up centring across: a position of 500 in an area starting at 200 becomes
        // 300. Mode 1 does the same downwards.
        if (record.centreMode == 2) t.anchorX = std::int64_t(record.positionX) - t.x0;
        if (record.centreMode == 1) t.anchorY = std::int64_t(record.positionY) - t.y0;
    } else {
        t.anchorX = std::int64_t(record.positionX) - t.x0;
        t.anchorY = std::int64_t(record.positionY) - t.y0;
    }
}

void TEffView::DrawLattice(TDibImg& target, TEffStr& record, const FrameComposer::Tiling& t) {
    const TScene& s = *scene;
    // Without a surface or map stage installed the planes are tiled flat, so
    // the effect still shows.
    if (s.surfaceIndex != 0 && surfaceStage) {
        // The tiling's anchor counts from the area, but the surface stage wants a frame position,
        // so the area's corner is added and the 64-bit sum brought back into range.
        PasteEffect(&target, ClampToInt32(t.x0 + t.anchorX), ClampToInt32(t.y0 + t.anchorY));
        if (s.mapped && optBlock && optBlock->qexOpts[QexOptsLayout::kMapAfterSurface])
            ResampleToOutput(&target, &target, true, true);
    } else if (s.surfaceIndex == 0 && s.mapped && mapStage) {
        ResampleToOutput(nullptr, &target, false, true);
    } else {
        record.shiftValue = 0;
        const TDibImg* const shown[4] = {shownPlanes_[0], shownPlanes_[1], shownPlanes_[2], shownPlanes_[3]};
        FrameComposer::TileFlat(target, shown, t);
    }
}

void TEffView::ComposePlanes(TDibImg& target, TEffStr& r) {
    const TScene& s = *scene;
    FrameComposer::Tiling t;
    int centreX, centreY;
    PlaceEffectArea(target, t, centreX, centreY);
    // The rooms view needs just the background and the corrected area position from the call
    // above.
    if (s.roomsView) return;
    // PlaceEffectArea must come first, as the anchor is worked out from its corner and centre. The
    // mask goes last because it works on the finished picture.
    AnchorLattice(r, centreX, centreY, t);
    DrawLattice(target, r, t);
    if (s.masked && !s.roomsView) ApplyMask(&target, true);
}

// ---------------------------------------------------------------------------
// Transforms

void TEffView::SetRotation(std::int16_t angle) {
    if (!currentRecord) return;
    TScene& s = *scene;
    s.rotation = angle;
    bool rotated = false;
    // The rotated table is made from the base table for each angle, so turning step by step does
    // not add up rounding errors. An angle of 0 skips the allocation.
    if (angle != 0 && baseTables_.HasCoords() &&
        rotatedTables_.Allocate(baseTables_.Width(), baseTables_.Height(), baseTables_.SubTableCount())) {
        const float radians = float(angle) * kDegToRad;
        s.rotationSin = std::sin(radians);
        s.rotationCos = std::cos(radians);
        // The pivot is kept between angles, so a series of rotations turns round one point until a
        // quarter turn or a new build clears pivotSet. It is stored negated and negated back for
        // the call.
        if (!s.pivotSet) {
            float cx, cy;
            TableTransforms::RotationPivot(currentRecord->rotationPivot, s.planeWidth, s.planeHeight,
                                           s.tileWidth, cx, cy);
            s.pivotX = -cx;
            s.pivotY = -cy;
            s.pivotSet = 1;
        }
        rotated = TableTransforms::Rotate(baseTables_, rotatedTables_, -s.pivotX, -s.pivotY, s.rotationSin,
                                          s.rotationCos);
    }
    if (rotated) {
        currentTables_ = &rotatedTables_;
    } else {
        // Both angle 0 and a failed rotation end here: the base table is shown and the angle is
        // recorded as 0, so the record matches what is drawn.
        currentTables_ = baseTables_.HasCoords() ? &baseTables_ : nullptr;
        s.rotation = 0;
    }
    currentRecord->rotation = s.rotation;
    ++s.changeCounter;
    currentRecord->changeStamp = s.changeCounter;
    s.frameChanged = 1;
}

void TEffView::ResetZoom() {
    TScene& s = *scene;
    s.zoomFactor = 1.0f;
    s.zoomedPlaneWidth = s.planeWidth;
    s.zoomedPlaneHeight = s.planeHeight;
    s.zoomedTileWidth = s.tileWidth;
    s.zoomedTileHeight = s.tileHeight;
    // The zoomed copies are kept, not freed, so that SetZoom can use them again.
    for (int i = 0; i < 4; ++i)
        shownPlanes_[i] = planes_[i].get();
    s.zoomPercent = 100;
}

void TEffView::SetZoom(bool zoom, float factor) {
    if (!shownPlanes_[0] || !currentRecord) return;
    TScene& s = *scene;
    TEffStr& r = *currentRecord;
    bool zoomed = false;
    // The bound is a single-precision value: 2.01 itself is refused.
    if (zoom && factor != 1.0f && factor > 0.0f && factor < 2.01f) {
        // The result is rounded to the nearest pixel: a plane 101 wide at a factor of 1.5 gives
        // 151.5 and so 152.
        const int width = TruncToInt(float(s.planeWidth) * factor + 0.5f);
        const int height = TruncToInt(float(s.planeHeight) * factor + 0.5f);
        // This leaves the present zoom as it is, unlike a refused factor, which goes back to 100
        // percent.
        if (width < 2 || height < 2) return;
        bool made = true;
        for (int i = 0; i < planeCount && made; ++i) {
            TDibImg* z = zoomPlanes_[i].get();
            // A picture larger than needed is reused, so the valid part of a zoomed plane is given
            // by zoomedPlaneWidth and zoomedPlaneHeight, not by the picture's own size. Replacing
            // one can leave its shown pointer dangling for a moment; the success branch and
            // ResetZoom both set it again.
            if (!z || !z->bits || z->width < width || z->height < height) {
                zoomPlanes_[i] = NewPicture(width, height);
                made = zoomPlanes_[i] != nullptr;
            }
        }
        if (made) {
            s.zoomFactor = factor;
            s.zoomedPlaneWidth = width;
            s.zoomedPlaneHeight = height;
            s.zoomedTileWidth = r.split ? 2 * width : width;
            s.zoomedTileHeight = r.split ? 2 * height : height;
            for (int i = 0; i < planeCount; ++i) {
                if (planes_[i])
                    DibBlit::StretchHalftone(*zoomPlanes_[i], 0, 0, width, height, *planes_[i], 0, 0,
                                             s.planeWidth, s.planeHeight);
                shownPlanes_[i] = zoomPlanes_[i].get();
            }
            s.zoomPercent = std::int16_t(TruncToInt(factor * 100.0f + 0.5f));
            zoomed = true;
        }
    }
    if (!zoomed) ResetZoom();
    s.zoomed = zoomed ? 1 : 0;
    r.zoomed = s.zoomed;
    r.zoom = s.zoomFactor;
    ++s.changeCounter;
    r.changeStamp = s.changeCounter;
}

// Turns the cell by 90 degrees by turning its base table and swapping its sides. The new planes
// are not rendered here, and frameChanged is set for the caller.
void TEffView::RotateQuarter() {
    if (!baseTables_.HasCoords() || !planes_[0] || !currentRecord) return;
    TScene& s = *scene;
    const int oldWidth = baseTables_.Width(), oldHeight = baseTables_.Height();
    // Everything the turn needs is made first, so a failure changes nothing.
    MappingTables turned;
    if (!turned.Allocate(oldHeight, oldWidth, baseTables_.SubTableCount())) return;
    std::unique_ptr<TDibImg> newPlanes[4];
    for (int i = 0; i < 4; ++i) {
        const TDibImg* p = planes_[i].get();
        // A plane that already has the turned size, as with a square cell, is kept, so its entry
        // in newPlanes stays null.
        if (!p || (p->width == oldHeight && p->height == oldWidth)) continue;
        newPlanes[i] = NewPicture(oldHeight, oldWidth);
        if (!newPlanes[i]) return;
    }
    s.quarterTurns = std::int16_t((s.quarterTurns + 1) % 4);
    s.pivotSet = 0;
    // The equilateral lattice only mirrors on its way to 1 and 3 turns.
    const bool mirror = !(s.latticeLetter == 'e' && (s.quarterTurns == 0 || s.quarterTurns == 2));
    TableTransforms::QuarterTurn(baseTables_, turned, mirror);
    baseTables_ = std::move(turned);
    std::swap(s.tileWidth, s.tileHeight);
    // The sizes come from the table, not from the scene: a table of 300 x 200 gives planes of 200
    // x 300.
    s.planeWidth = oldHeight;
    s.planeHeight = oldWidth;
    currentRecord->quarterTurns = s.quarterTurns;
    currentRecord->RememberStart();
    for (int i = 0; i < 4; ++i)
        if (newPlanes[i]) planes_[i] = std::move(newPlanes[i]);
    // ResetZoom sets the factor to 1, so it is saved first. The reset also points the shown planes
    // at the new pictures before SetZoom stretches them.
    const bool wasZoomed = s.zoomed != 0;
    const float zoomFactor = s.zoomFactor;
    ResetZoom();
    if (wasZoomed) SetZoom(true, zoomFactor);
    SetRotation(0); // a quarter turn cancels any free rotation
    s.frameChanged = 1;
}

void TEffView::FillBorders(bool mirror, bool cropped, int cropX, int cropY) {
    if (!frame || !frame->bits) return;
    const TScene& s = *scene;
    FrameComposer::PictureRect rect;
    rect.left = s.sourceX;
    rect.right = s.sourceRight;
    rect.top = s.sourceY;
    rect.bottom = s.sourceBottom;
    rect.width = s.sourceWidth;
    rect.height = s.sourceHeight;
    // Plain borders win over the rest. Mirror borders come from the loaded picture when the shown
    // one is a crop of it, and otherwise from the frame itself.
    if (!mirror) {
        const int outW = optBlock ? optBlock->outputWidth : frame->width;
        const int outH = optBlock ? optBlock->outputHeight : frame->height;
        FrameComposer::FillPlainBorders(*frame, rect, outW, outH);
    } else if (cropped && loadedPicture && loadedPicture->bits) {
        FrameComposer::FillMirrorBordersFromLoaded(*frame, rect, *loadedPicture, cropX, cropY);
    } else {
        FrameComposer::FillMirrorBorders(*frame, rect);
    }
}

// ---------------------------------------------------------------------------
// A display held while the view is rebuilt elsewhere

void TEffView::SwapDrawing(TEffView& other) {
    // currentTables_ points at a member of its own view, so swapping the pointers would leave each
    // view reading the other's table. It is noted as 0, 1 or 2 and set again after the swap: if
    // this view used the rotated table, the other then points at its own rotated table.
    const auto current = [](const TEffView& v) {
        return v.currentTables_ == &v.rotatedTables_ ? 2 : v.currentTables_ == &v.baseTables_ ? 1 : 0;
    };
    const int mine = current(*this), theirs = current(other);
    for (int i = 0; i < 4; ++i) {
        std::swap(planes_[i], other.planes_[i]);
        std::swap(zoomPlanes_[i], other.zoomPlanes_[i]);
        // These pointers can be swapped as they are, because the pictures are on the heap and
        // change owner together with them.
        std::swap(shownPlanes_[i], other.shownPlanes_[i]);
    }
    std::swap(baseTables_, other.baseTables_);
    std::swap(rotatedTables_, other.rotatedTables_);
    const auto point = [](TEffView& v, int which) {
        v.currentTables_ = which == 2 ? &v.rotatedTables_ : which == 1 ? &v.baseTables_ : nullptr;
    };
    point(*this, theirs);
    point(other, mine);
    std::swap(planeCount, other.planeCount);
    // The surface's table is valid for the size and index in areaCache and surfaceCacheIndex, so
    // the three must change views together.
    std::swap(surface, other.surface);
    std::swap(areaCache, other.areaCache);
    std::swap(surfaceCacheIndex, other.surfaceCacheIndex);
    std::swap(map, other.map);
}

// Hands the shown effect to another view, so that it stays on screen while this one builds the
// next. Planes, tables and caches are moved, the source is shared, and the other pictures are
// copied, since this view goes on changing its own.
void TEffView::LendDisplay(TEffView& display) {
    TEffView& d = display;
    d.scene = std::make_unique<TScene>(*scene, true);
    // The record must come from the display's own copy of the scene, as this scene's record may be
    // changed or deleted later.
    d.currentRecord =
        currentRecord && currentRecord == scene->CurrentEffect() ? d.scene->CurrentEffect() : nullptr;
    SwapDrawing(d);
    // The source is read there and written anew here (OwnSource).
    d.ownedSource_ = source_ == ownedSource_.get() ? ownedSource_ : nullptr;
    // Only a source this view owns is shared. A borrowed one is not passed on, because its
    // lifetime is out of the display's hands, and source_ is null then.
    d.source_ = d.ownedSource_.get();
    d.loadedPicture.reset();
    if (scene->useLoadedPicture && loadedPicture)
        d.loadedPicture = CopyIntoSpare(loanSpares_.loadedPicture, *loadedPicture);
    d.frame.reset();
    if (frame) d.frame = CopyIntoSpare(loanSpares_.frame, *frame);
    d.motion = motion;
    d.mask.maskCounter = mask.maskCounter;
    d.mask.lastSetImage.reset();
    if (mask.lastSetImage) d.mask.lastSetImage = CopyIntoSpare(loanSpares_.lastSetImage, *mask.lastSetImage);
    d.colorStage = colorStage;
    d.colorize = colorize;
    d.centrePoint = centrePoint;
    d.coarseLevel = coarseLevel;
    d.coarseRender = coarseRender;
    d.zoomLowValue = zoomLowValue;
    d.zoomHighValue = zoomHighValue;
    d.cacheEnabled = cacheEnabled;
    d.freshPicture = freshPicture;
    // Nothing counts as lent if there was no plane to show. While the flag is set, ComposeFrame
    // updates the record but draws nothing.
    displayLent_ = d.shownPlanes_[0] != nullptr;
}

bool TEffView::HoldsRoomTextures() const {
    const auto holds = [](const TScene* s) { return s && s->roomState && s->roomState->HoldsTextures(); };
    return holds(scene.get()) || holds(snapshots[0].get()) || holds(snapshots[1].get());
}

// Ends a loan. If this view has planes or tables again, the display keeps the old ones; otherwise
// they come back. In both cases the copied pictures return as spares, so the next loan can do
// without new memory.
void TEffView::TakeBackDisplay(TEffView& display) {
    // Nothing built since: the shown effect is drawn with its own planes and
    // tables again, and keeps its surface and map caches.
    if (!planes_[0] && !baseTables_.HasCoords() && !rotatedTables_.HasCoords()) SwapDrawing(display);
    displayLent_ = false;
    KeepLoanSpare(loanSpares_.frame, display.frame);
    KeepLoanSpare(loanSpares_.lastSetImage, display.mask.lastSetImage);
    KeepLoanSpare(loanSpares_.loadedPicture, display.loadedPicture);
    // A source this view replaced since the loan is only the display's now.
    if (display.ownedSource_ && display.ownedSource_ != ownedSource_) {
        // The picture is kept for OwnSource to write into later, and the display's pointer is
        // cleared so that it does not go on reading it.
        loanSpares_.source = std::move(display.ownedSource_);
        display.source_ = nullptr;
    }
}
