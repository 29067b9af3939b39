/*
 * Prepares a kaleidoscope cell on the shared record for shapes derived from it, from random or
 * stored geometry to the frame a Build fills. The layouts read the width and height in the
 * record's block, fit and centre them on the first layout, and write the corrected sides back.
 * They then set the outside flag, which therefore describes the latest layout. Corners are filled
 * separately for square cells, because LayoutSquare returns the side and leaves them to its
 * caller, while LayoutRectangle sets them itself.
 */
#include "shapes/kaleido/TQuoObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdint>

TQuoObj::TQuoObj(TEngine* engine_, TEffView* view_) : TFamilyShape(engine_, view_, kCentreRequest) {}

TShapeFrame TQuoObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                                int height, int defaultCode, int forcedCode) {
    if (!CanBuild(tableMode)) return {};
    // A forced code wins over the default, and a negative code means none. With neither in force,
    // the record keeps both values it had.
    if (forcedCode >= 0) {
        record->centrePoint = record->rotationPivot = std::uint8_t(forcedCode);
    } else if (!record->laidOut && defaultCode >= 0) {
        record->centrePoint = record->rotationPivot = std::uint8_t(defaultCode);
    }
    return BeginEffectFrame(source, antialias, record->latticeLetter, width, height, 0);
}

void TQuoObj::UpdateOutside(int width, int height) {
    // Widened to 64 bits first, so adding the size to an origin near the int limit cannot
    // overflow.
    const std::int64_t left = record->originX, top = record->originY;
    outside = OutsideOutput(left, top, left + width, top + height, 20, 86);
}

void TQuoObj::SetLatticeLetter(char letter) {
    record->latticeLetter = letter;
}

void TQuoObj::RandomizeCell(bool varyAspect, bool triangle, int splitChoices) {
    if (!record || !engine) return;
    const int height = RandomizeOrigin(varyAspect, triangle);
    if (triangle) record->triangleHeight = height;
    // Mode 0 stays 0, so an unsplit cell is not split by chance. Layout comes last because it must
    // work from the values just drawn.
    if (record->block.SplitMode() != 0)
        record->block.SetSplitMode(1 + int(Random(std::uint32_t(splitChoices))));
    Layout();
}

int TQuoObj::LayoutSquare() {
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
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
    if (BeginFirstLayout(fit)) {
        if (fit) {
            width = FitWidth();
            height = FitHeight();
        }
        width = evenAtFirst ? EvenSide(width) : std::max(width, 20);
        height = evenAtFirst ? EvenSide(height) : std::max(height, 20);
        CentreIfRequested(width, height);
    }
    // Repeated outside the first-layout branch for later layouts: a stored width of 15 becomes 20
    // here, while an odd 31 is kept.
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
    // The modulus closes the outline: with count 3 the lines run 0-1, 1-2 and 2-0. The count may
    // be at most 4, the size of corners.
    for (int i = 0; i < count; ++i)
        Line(w, kYellow, corners[i], corners[(i + 1) % count]);
}
