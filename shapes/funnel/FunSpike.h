/*
 * Supplies what FunWedge leaves open for the pointed form: the chevron caps, the label words, and
 * the IsCone answer that selects the spike's minimum tilt and straight-cap mapping.
 */
#pragma once
// Spike funnel (code 1550): wedges whose levels end in pointed chevrons.
#include "shapes/funnel/FunWedge.h"

class FunSpike : public FunWedge {
  public:
    using FunWedge::FunWedge;

  protected:
    bool IsCone() const override { return false; }
    void DrawOuterCap(BrvImgUt::DibPainter& w) const override;
    bool DrawLevelCap(BrvImgUt::DibPainter& w, COLORREF color, int level, float half,
                      const LevelCorners& corners) const override;
    QString Noun() const override { return QStringLiteral("Spikes"); }
    QString ReplicateText() const override { return QStringLiteral(" Replicate Base Spike "); }
};
