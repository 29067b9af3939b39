#pragma once
// The kaleidoscope shape: folds every pixel of a rectangular cell into a
// small fundamental region, so the picture seen through the region repeats
// mirrored over the cell. A shape is made by the controller for the view's
// pending record, laid out or randomised, built once into the view's mapping
// tables and deleted; on deletion it leaves its geometry as the starting
// geometry of the next kaleidoscope.
#include "platform/WinTypes.h"
#include "shapes/kaleido/TShapeSteps.h"

#include <cstdint>

class TEngine;
class TEffView;
class TQuoStr;
class MappingTables;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TQuoObj : protected TShapeSteps {
  public:
    TQuoObj(TEngine* engine, TEffView* view);
    virtual ~TQuoObj();
    TQuoObj(const TQuoObj&) = delete;
    TQuoObj& operator=(const TQuoObj&) = delete;

    virtual void Layout() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w) {}
    // Only table mode is provided: nothing in the program renders a shape
    // directly, so tableMode false does nothing.
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

    // The last step of a table-mode Build: geometry back into the block and,
    // for an ordinary effect, into the saved geometry of the family.
    void CommitBuild();

    TQuoStr* Record() const { return record; }
    bool Temporary() const { return temporary; }
    bool Outside() const { return outside; }
    const TPoint& Corner(int index) const { return corners[index]; }
    const TPoint& NoticePoint() const { return noticePoint; }

  protected:
    // Steps 1 to 4 of every Build: the lattice letter into the scene, the
    // view's BeginEffect for a width x height cell, and the checks that end
    // the Build early. defaultCode, when >= 0, becomes the centre point and
    // the rotation pivot of a record not yet laid out; forcedCode, when >= 0,
    // becomes both whatever the record says.
    Frame BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width, int height,
                     int defaultCode, int forcedCode);

    // The first-layout part of the Layout skeleton. Returns true on the
    // record's first layout; fit is then set when the cell is to be fitted
    // to the source area, which also raises the centring request.
    bool BeginLayout(bool& fit);
    // The current scene's source area, each side less the 2-pixel margin.
    int FitWidth() const;
    int FitHeight() const;
    // On the first layout, when the engine asks for it, places a cell of
    // width x height at the middle of the output.
    void CentreIfRequested(int width, int height);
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
    // The outside notice, when the outside flag is set.
    void DrawOutsideNotice(BrvImgUt::DibPainter& w);
    // Output size of the engine's options block.
    int OutputWidth() const;
    int OutputHeight() const;

    TEngine* engine = nullptr;
    TEffView* view = nullptr;
    TQuoStr* record = nullptr;
    bool temporary = false;
    bool outside = false;
    TPoint noticePoint;
    TPoint corners[4];

  private:
    void SaveGeometry(std::uint8_t fitFlag);
};
