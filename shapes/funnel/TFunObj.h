#pragma once
// The funnel shape: the picture inside a shape whose outer band repeats
// inward in ever smaller, alternately mirrored copies. A shape is made by the
// controller for the view's pending funnel record, laid out or randomised,
// built once into the view's mapping tables and deleted; the geometry it
// leaves becomes the start of the next funnel.
#include "platform/WinTypes.h"
#include "shapes/TShapeFrame.h"
#include "shapes/TShapeObj.h"

#include <cstdint>

class TFunStr;

class TFunObj : public TShapeObj {
  public:
    TFunObj(TEngine* engine, TEffView* view);
    ~TFunObj() override;

    // The last step of every Layout: a new cell is noted in the engine's
    // cell cache.
    void CheckCellChange();
    // The last step of a Build: geometry back into the block and, for an
    // ordinary effect, into the family's saved geometry.
    void CommitBuild();

    TFunStr* Record() const { return record; }
    bool Temporary() const { return temporary; }
    bool Outside() const { return outside; }
    const TPoint& Point(int i) const { return points[i]; }
    const TRect& Bounds() const { return bounds; }
    const TPoint& NotePoint() const { return notePoint; }

    // Row bands of the Build: 0 as the machine allows, 1 the single loop.
    int bandThreads = 0;

  protected:
    // QexOpts byte 4.
    static constexpr int kAntialiasByte = 4;
    // The engine's centring request of the funnels.
    static constexpr int kCentreRequest = 3;

    // The engine's band-width percent (FunlPrms bytes 10-11).
    int BandWidthPercent() const;
    void SetBandWidthPercent(int percent);

    // The first layout of a record: true once, with fit set when the shape is
    // to be fitted to the picture (which raises the centring request).
    bool BeginFirstLayout(bool& fit);
    void CentreIfRequested(int width, int height);
    // The square layout shared by boxes, rings, diamonds, right triangles,
    // cones and spikes; returns the side, with the band width settled.
    int LayoutSquare();
    // Steps 1 and 2 of the oval and rectangle layouts: the first layout's
    // fit and centring, then both sides at least 20 and even and the band
    // below half of each.
    void LayoutSides(int& width, int& height);
    void SetBounds(int width, int height);
    // Raised when right - a < 0, left + b > output width, bottom - a < 0 or
    // top + 44 > output height.
    void UpdateOutside(int a, int b);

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

    void DrawOutsideNote(BrvImgUt::DibPainter& w);

    TFunStr* record = nullptr;
    bool temporary = false;
    bool outside = false;
    TPoint notePoint;
    TPoint points[4];
    TRect bounds;

  private:
    void SaveGeometry(std::uint8_t fitFlag);
};
