#pragma once
// The 3D-mirror shape: the picture as seen in a curved mirror hung above it.
// Each sample of the cell looks up at the mirror; the ray reflected at twice
// the surface's slope lands on the picture further out, and the sample shows
// the picture there. A shape is made by the controller for the view's pending
// 3D-mirror record, laid out or randomised, built once into the view's mapping
// tables and deleted; the geometry it leaves becomes the next one's start.
#include "engine/TM3DStr.h"
#include "platform/WinTypes.h"
#include "shapes/TFamilyShape.h"
#include "shapes/TShapeFrame.h"

#include <cstdint>

class TM3DObj : public TFamilyShape<TM3DStr> {
  public:
    TM3DObj(TEngine* engine, TEffView* view);

    // The first part of every two-sided Layout: fit and centring of a new
    // record, the box and the outside test.
    void LayoutBox();
    // The last step of every Layout: a new cell is noted in the engine's
    // cell cache.
    void CheckCellChange();
    const TRect& Box() const { return box; }

    // Row bands of the Build: 0 as the machine allows, 1 the single loop.
    int bandThreads = 0;

    // The radius of the sphere through a cap's rim (half size `half`) and its
    // apex (height `bulge`), kept between the limits the mappings need.
    static float CapRadius(float half, float bulge);
    // An angle of pi/4 or more becomes pi/4 - 0.01.
    static float CapAngle(float angle);
    static constexpr float kCapAngle = 0.77539814f;
    static constexpr double kQuarterPi = 0.7853981633974483;
    // The landing distance (h + R - R cos t) tan 2t + r of the cap model.
    static float Landing(float mirrorHeight, float radius, float theta, float r);
    // The same with cos t and tan 2t given.
    static float Landing(float mirrorHeight, float radius, float cosTheta, float tanTwoTheta, float r) {
        return (mirrorHeight + radius - radius * cosTheta) * tanTwoTheta + r;
    }
    // tan 2 beta, held at +-999 once the slope reaches 45 degrees either way.
    static float ReflectionTangent(float beta);
    // The same with tan 2 beta given.
    static float ReflectionTangent(float beta, float tanTwoBeta) {
        if (double(beta) >= kQuarterPi) return 999.0f;
        if (double(beta) <= -kQuarterPi) return -999.0f;
        return tanTwoBeta;
    }

  protected:
    // The engine's centring request of the 3D mirrors.
    static constexpr int kCentreRequest = 2;

    void SetBox(int width, int height);
    // The curvature at least the engine's minimum (a stored NaN too).
    float LimitedCurvature();
    // The common randomisation: a random cell, position at its origin.
    void RandomizeCell(bool twoSided);

    // The set-up of every Build: tile anchors of a new record, the lattice
    // letter, BeginEffect for a width x height cell and the checks that end
    // the Build early.
    TShapeFrame BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, char lattice,
                           int width, int height);
    // The box's outline, the first line of every overlay.
    void DrawBoxOutline(BrvImgUt::DibPainter& w);
    // The set-up, table fill and commit of a Build whose mapping is
    // Shape::MappingOf the record.
    template <class Shape>
    void BuildBox(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, char lattice);

    TRect box;
};

template <class Shape>
void TM3DObj::BuildBox(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, char lattice) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, lattice, width, height);
    if (!frame.Usable()) return;
    frame.Fill(height, width, Shape::MappingOf(*record));
    CommitBuild();
}
