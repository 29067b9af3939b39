#pragma once
// The funnel shape: the picture inside a shape whose outer band repeats
// inward in ever smaller, alternately mirrored copies. A shape is made by the
// controller for the view's pending funnel record, laid out or randomised,
// built once into the view's mapping tables and deleted; the geometry it
// leaves becomes the start of the next funnel.
#include "engine/TFunStr.h"
#include "platform/WinTypes.h"
#include "shapes/TFamilyShape.h"
#include "shapes/TShapeFrame.h"
#include "shapes/funnel/FunSplit.h"

#include <cstdint>

class TFunObj : public TFamilyShape<TFunStr> {
  public:
    TFunObj(TEngine* engine, TEffView* view);

    // The last step of every Layout: a new cell is noted in the engine's
    // cell cache.
    void CheckCellChange();

    const TPoint& Point(int i) const { return points[i]; }
    const TRect& Bounds() const { return bounds; }

    // The guide overlay: the shape's own guide lines, then the outside note
    // when the shape lies outside the window.
    void DrawOverlay(BrvImgUt::DibPainter& w) final;

    // Row bands of the Build: 0 as the machine allows, 1 the single loop.
    int bandThreads = 0;

  protected:
    // The shape's guide lines (DrawOverlay calls it only with a record).
    virtual void DrawGuides(BrvImgUt::DibPainter&) {}
    // The inner outline points' rectangle of the boxes, rings, ovals and
    // rectangles: where the outer band ends.
    TRect InnerBounds() const { return {points[2].x, points[2].y, points[3].x, points[3].y}; }

    // The engine's centring request of the funnels.
    static constexpr int kCentreRequest = 3;

    // The engine's band-width percent (FunlPrms bytes 10-11).
    int BandWidthPercent() const;
    void SetBandWidthPercent(int percent);

    // The square layout shared by boxes, rings, diamonds, right triangles,
    // cones and spikes; returns the side, with the band width settled.
    int LayoutSquare();
    // Steps 1 and 2 of the oval and rectangle layouts: the first layout's
    // fit and centring, then both sides at least 20 and even and the band
    // below half of each.
    void LayoutSides(int& width, int& height);
    // The Layout of the oval and rectangle: LayoutSides, the orientation
    // letter ('H' when at least as wide as high), the band along the longer
    // side and, across the shorter one, the band that keeps the inner
    // outline similar (shortRatio(longSide, shortSide) gives the ratio of
    // the sides it keeps); then corners, bounds, the outside flag, the
    // lattice and the cell cache.
    template <class ShortRatio>
    void LayoutOrientedSides(int reach, char lattice, const ShortRatio& shortRatio);
    void FinishSidesLayout(int width, int height, int reach, char lattice);
    void SetBounds(int width, int height);
    // The outside flag of the bounds (OutsideOutput).
    void UpdateOutside(int inset, int reach);

    // The common randomisation: a random cell from the engine, position at
    // its origin, a band-width percent of 4 + Random(bandChoices), a
    // non-zero split mode redrawn from 1 to splitChoices (0: left alone).
    void RandomizeCell(bool twoSided, bool triangle, int bandChoices, int splitChoices);

    // Steps 1 to 5 of the sampling frame: the tile anchor of a new record,
    // the lattice letter, the view's BeginEffect for a width x height table
    // and the checks that end the Build early.
    TShapeFrame BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                           int height, int tileAnchor);
    // A Build that cannot map its cell leaves every pixel showing its own
    // place, so no table entry is left as it was allocated.
    static void FillIdentity(const TShapeFrame& frame, int rows, int columns);
    // The end of a levelled Build: rows x columns through the mapping and
    // CommitBuild, or, for a mapping without an inner level, FillIdentity.
    template <class Mapping>
    void FillLevels(const TShapeFrame& frame, int rows, int columns, bool hasLevels, const Mapping& mapping);
    // The Layout of the square funnels with nested outlines (box, ring): the
    // square, its outer and inner corners, the outside flag and the lattice.
    void LayoutNestedSquare(char lattice);
    // Their Build, through Shape::MappingOf(side, band, split).
    template <class Shape>
    void BuildNestedSquare(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias);

    TPoint points[4];
    TRect bounds;
};

template <class Mapping>
void TFunObj::FillLevels(const TShapeFrame& frame, int rows, int columns, bool hasLevels,
                         const Mapping& mapping) {
    if (!hasLevels) {
        FillIdentity(frame, rows, columns);
        return;
    }
    frame.Fill(rows, columns, mapping);
    CommitBuild();
}

template <class Shape>
void TFunObj::BuildNestedSquare(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width(), split = record->block.SplitMode();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, FunSplit::AnchorOf(split));
    if (!frame.Usable()) return;
    const auto mapping = Shape::MappingOf(side, record->block.BandWidth(), split);
    FillLevels(frame, side, side, mapping.levels.Count() >= 2, mapping);
}

template <class ShortRatio>
void TFunObj::LayoutOrientedSides(int reach, char lattice, const ShortRatio& shortRatio) {
    int width = 0, height = 0;
    LayoutSides(width, height);
    const float band = float(record->block.BandWidth());
    const bool wide = width >= height;
    const float longSide = float(wide ? width : height), shortSide = float(wide ? height : width);
    const float ratio = shortRatio(longSide, shortSide);
    record->orientationLetter = wide ? 'H' : 'V';
    (wide ? record->xBandWidth : record->yBandWidth) = band;
    (wide ? record->yBandWidth : record->xBandWidth) = (shortSide - (longSide - 2.0f * band) * ratio) / 2.0f;
    FinishSidesLayout(width, height, reach, lattice);
}
