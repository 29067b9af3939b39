#pragma once
// The kaleidoscope shape: folds every pixel of a rectangular cell into a
// small fundamental region, so the picture seen through the region repeats
// mirrored over the cell. A shape is made by the controller for the view's
// pending record, laid out or randomised, built once into the view's mapping
// tables and deleted; on deletion it leaves its geometry as the starting
// geometry of the next kaleidoscope.
#include "engine/TQuoStr.h"
#include "engine/TileAnchor.h"
#include "platform/WinTypes.h"
#include "shapes/TFamilyShape.h"
#include "shapes/TShapeFrame.h"

#include <cstdint>

class TQuoObj : public TFamilyShape<TQuoStr> {
  public:
    TQuoObj(TEngine* engine, TEffView* view);

    const TPoint& Corner(int index) const { return corners[index]; }

  protected:
    // Steps 1 to 4 of every Build: the lattice letter into the scene, the
    // view's BeginEffect for a width x height cell, and the checks that end
    // the Build early. defaultCode, when >= 0, becomes the centre point and
    // the rotation pivot of a record not yet laid out; forcedCode, when >= 0,
    // becomes both whatever the record says.
    TShapeFrame BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                           int height, int defaultCode, int forcedCode);

    // The engine's centring request of the kaleidoscopes.
    static constexpr int kCentreRequest = 0;

    // Raised when too little of a width x height cell lies inside the output.
    void UpdateOutside(int width, int height);
    void SetLatticeLetter(char letter);
    // The common randomisation: a random cell from the engine, position at
    // its origin, a non-zero split mode redrawn from 1 to splitChoices.
    void RandomizeCell(bool varyAspect, bool triangle, int splitChoices);
    // The square Layout shared by the square cells: fit to the smaller side
    // of the source area, at least 20 and even, centred and tested. Returns
    // the side.
    int LayoutSquare();
    // The Layout shared by the rectangular cells. evenAtFirst evens the
    // sides on the first layout only, so a side that became odd by
    // rescaling stays odd.
    void LayoutRectangle(bool evenAtFirst);
    void SetSquareCorners(int side);
    void SetRectCorners(int width, int height);
    // The cell's outline in yellow through its first count corners.
    void DrawCornerOutline(BrvImgUt::DibPainter& w, int count);

    TPoint corners[4];
};
