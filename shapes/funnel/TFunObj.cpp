/*
 * Holds what funnel shapes share: settling a cell's size and band, keeping bounds and the outside
 * state current, randomizing, and opening the frame a build fills. LayoutSquare and LayoutSides
 * write the settled sizes into the record, so they have to run before the steps that read them. A
 * derived Build gets its frame from BeginBuild and fills it with its own mapping, or with
 * FillIdentity when it has none.
 */
#include "shapes/funnel/TFunObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"

#include <algorithm>

// The record's two-sided flag is `flagByte` and its tile anchors are
// `centrePoint` and `rotationPivot`.
TFunObj::TFunObj(TEngine* engine_, TEffView* view_) : TFamilyShape(engine_, view_, kCentreRequest) {}

void TFunObj::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (record) DrawGuides(w);
    // Drawn even without a record, unlike the guides.
    DrawOutsideNotice(w);
}

void TFunObj::CheckCellChange() {
    if (temporary || !engine || !record) return;
    const int width = record->block.Width();
    // A split equilateral cell's tables are three cell widths wide.
    int height, factor;
    if (record->latticeLetter == 'e') {
        height = record->triangleHeight;
        factor = 3;
    } else {
        // A cell that is not two-sided is square, so its width stands for its height.
        height = record->flagByte ? record->block.Height() : width;
        factor = 2;
    }
    NoteCell(width, height, factor);
}

int TFunObj::BandWidthPercent() const {
    if (!engine) return 15;
    return LeGet16(engine->funlPrms.data(), FunlPrmsLayout::kBandPercent);
}

void TFunObj::SetBandWidthPercent(int percent) {
    if (engine) LePut16(engine->funlPrms.data(), FunlPrmsLayout::kBandPercent, percent);
}

int TFunObj::LayoutSquare() {
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) side = std::min(PictureWidth(), PictureHeight()) - 2;
        side = EvenSide(side);
        CentreIfRequested(side, side);
        // The percentage sets the band on the first layout alone; later ones keep the block's
        // value. A side of 200 at 15 percent gives 30. The 64-bit product cannot overflow.
        record->block.SetBandWidth(std::int64_t(side) * BandWidthPercent() / 100);
    }
    // Repeated because a later layout skips the block above and may bring an odd side.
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
            width = FitWidth();
            height = FitHeight();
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
    // Checking both sides in turn leaves the band below half of either: in a 200 by 80 cell a band
    // of 60 passes the width test, then drops to 20.
    if (band >= width / 2) band = width / 4;
    if (band >= height / 2) band = height / 4;
    record->block.SetBandWidth(std::max(band, 1));
    // Makes CheckCellChange read the block's own height.
    record->flagByte = 1;
}

void TFunObj::LayoutNestedSquare(char lattice) {
    const int side = LayoutSquare();
    const int x = record->originX, y = record->originY, band = record->block.BandWidth();
    // Two pairs of opposite corners: the outer square, then the inner one set in by the band.
    points[0] = {x, y};
    points[1] = {x + side, y + side};
    points[2] = {x + band, y + band};
    points[3] = {x + side - band, y + side - band};
    UpdateOutside(20, 86);
    // Must be set before CheckCellChange, which chooses the height and table factor by this
    // letter.
    record->latticeLetter = lattice;
    CheckCellChange();
}

void TFunObj::FinishSidesLayout(int width, int height, int reach, char lattice) {
    const float band = float(record->block.BandWidth());
    const bool wide = width >= height;
    // The band applies as it is across the longer dimension; the other inset comes from the
    // record's own band width, which the caller must have set.
    const int insetX = wide ? TruncToInt(band) : TruncToInt(record->xBandWidth + 0.5f);
    const int insetY = wide ? TruncToInt(record->yBandWidth + 0.5f) : TruncToInt(band);
    const int x = record->originX, y = record->originY;
    points[0] = {x, y};
    points[1] = {x + width, y + height};
    points[2] = {x + insetX, y + insetY};
    points[3] = {x + width - insetX, y + height - insetY};
    // UpdateOutside reads these bounds, so they have to be current first.
    SetBounds(width, height);
    UpdateOutside(20, reach);
    record->latticeLetter = lattice;
    CheckCellChange();
}

void TFunObj::SetBounds(int width, int height) {
    bounds = {record->originX, record->originY, record->originX + width, record->originY + height};
}

void TFunObj::UpdateOutside(int inset, int reach) {
    outside = OutsideOutput(bounds.left, bounds.top, bounds.right, bounds.bottom, inset, reach);
}

void TFunObj::RandomizeCell(bool twoSided, bool triangle, int bandChoices, int splitChoices) {
    if (!record || !engine) return;
    const int height = RandomizeOrigin(twoSided, triangle);
    if (triangle) record->triangleHeight = height;
    SetBandWidthPercent(4 + int(Random(std::uint32_t(bandChoices))));
    // A split is redrawn only where one is already on; zero choices leave it to the caller, as
    // FunWedge does.
    if (splitChoices > 0 && record->block.SplitMode() != FunSplit::kNone)
        record->block.SetSplitMode(FunSplit::kRightOntoLeft + int(Random(std::uint32_t(splitChoices))));
}

TShapeFrame TFunObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                                int height, int tileAnchor) {
    // The caller must test the returned frame with Usable before filling it.
    if (!CanBuild(tableMode)) return {};
    // The anchors are set only while the record is not laid out, so later builds keep those it
    // holds.
    if (!record->laidOut) {
        record->centrePoint = std::uint8_t(tileAnchor);
        record->rotationPivot = std::uint8_t(tileAnchor);
    }
    return BeginEffectFrame(source, antialias, record->latticeLetter, width, height, bandThreads);
}

void TFunObj::FillIdentity(const TShapeFrame& frame, int rows, int columns) {
    frame.Fill(rows, columns, [](int col, int row, float dx, float dy) {
        return TShapeFrame::Point{float(col) + dx, float(row) + dy};
    });
}
