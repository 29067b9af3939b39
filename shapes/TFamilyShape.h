#pragma once
// What the four family bases do alike with their record: take the view's
// pending record, lay it out the first time (fit and centring), test how
// much of the cell lies in the output, draw the outside notice, begin the
// view's effect for a Build and leave the geometry as the next effect's
// start (CommitBuild, and the destructor). FamilyRecord is the family's
// effect record; the family's base derives from TFamilyShape<FamilyRecord>.
#include "platform/WinTypes.h"
#include "shapes/TShapeFrame.h"
#include "shapes/TShapeObj.h"

#include <cstdint>

class TOptBlock;

template <class FamilyRecord> class TFamilyShape : public TShapeObj {
  public:
    ~TFamilyShape() override;

    // The last step of a table-mode Build: the record's block flag into the
    // block's fit flag, the live geometry into the block and, for an
    // ordinary effect, the block into the family's saved geometry; the start
    // position and offset become the present ones.
    void CommitBuild();

    FamilyRecord* Record() const { return record; }
    bool Temporary() const { return temporary; }
    bool Outside() const { return outside; }
    const TPoint& NoticePoint() const { return noticePoint; }

  protected:
    // At least 20, and even.
    static int EvenSide(int side);

    // centreRequest: the family's slot of the engine's centring requests.
    TFamilyShape(TEngine* engine, TEffView* view, int centreRequest);

    // The first layout of a record: true once, with fit set when the cell is
    // to be fitted to the picture (which raises the centring request).
    bool BeginFirstLayout(bool& fit);
    // On the first layout, when the engine asks for it, places a cell of
    // width x height at the middle of the output.
    void CentreIfRequested(int width, int height);
    // Position := origin, offset := (0, 0).
    void ResetPosition();
    // Too little of the cell (left, top, right, bottom) lies in the output:
    // less than `inset` pixels of it right of or below the output's origin,
    // or its left edge less than `reach` (its top less than 44) pixels inside
    // the far edges.
    bool OutsideOutput(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                       int inset, int reach) const;
    // The outside notice, when the outside flag is set.
    void DrawOutsideNotice(BrvImgUt::DibPainter& w);
    // A random cell from the engine with the position at its origin; the
    // width, and the height when twoSided, go into the block. Returns the
    // height drawn.
    int RandomizeOrigin(bool twoSided, bool triangle);

    // The last step of a Layout: a cell of width x height whose tables,
    // split, are tableWidthFactor x width by 2 x height is noted in the
    // engine's cell cache, raising the cell-changed flag when it differs.
    void NoteCell(int width, int height, int tableWidthFactor);

    // The set-up of a Build: false when it must end at once (no record,
    // view, scene or options, or not table mode).
    bool CanBuild(bool tableMode) const;
    // The lattice letter into the scene, the view's BeginEffect for a
    // width x height cell and the frame the Build fills (none when the view
    // refused the cell).
    TShapeFrame BeginEffectFrame(BrvImgUt::TDibImg* source, std::uint8_t antialias, char lattice, int width,
                                 int height, int threads);

    FamilyRecord* record = nullptr;
    bool temporary = false;
    bool outside = false;
    TPoint noticePoint;

  private:
    void SaveGeometry(std::uint8_t fitFlag);
    static std::uint8_t* SavedGeometry(TOptBlock& options);

    int centreRequest = 0;
};
