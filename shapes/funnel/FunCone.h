/*
 * Changes only the drawing and wording of FunWedge, whose overrides here draw caps and name the
 * shape.
 */
#pragma once
// Cone funnel (code 1500): wedges whose levels end in circular caps.
#include "shapes/funnel/FunWedge.h"

class FunCone : public FunWedge {
  public:
    using FunWedge::FunWedge;

  protected:
    bool IsCone() const override { return true; }
    void DrawOuterCap(BrvImgUt::DibPainter& w) const override;
    // Returns false without drawing when a level above 1 has no positive radius left.
    bool DrawLevelCap(BrvImgUt::DibPainter& w, COLORREF color, int level, float half,
                      const LevelCorners& corners) const override;
    QString Noun() const override { return QStringLiteral("Cones"); }
    QString ReplicateText() const override { return QStringLiteral(" Replicate Base Cone  "); }
};
