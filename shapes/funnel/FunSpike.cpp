/*
 * Draws the spike's guide caps as open three-point chevrons, running from one side corner through
 * a point on the axis to the other.
 */
#include "shapes/funnel/FunSpike.h"

#include "engine/TFunStr.h"
#include "shapes/TOverlayPen.h"

void FunSpike::DrawOuterCap(BrvImgUt::DibPainter& w) const {
    const TPoint chevron[3] = {sideEnds[0], axisEnd, sideEnds[1]};
    TOverlayPen::Polyline(w, TOverlayPen::kOrange, chevron, 3, false);
}

// Level 1's point is the band point the layout placed.
bool FunSpike::DrawLevelCap(BrvImgUt::DibPainter& w, COLORREF color, int level, float half,
                            const LevelCorners& corners) const {
    const float tip = TipDistance(half);
    // An inward tilt can pull the point back to the centre or past it; returning false then ends
    // DrawLevels' loop.
    if (level > 1 && tip <= 0.0f) return false;
    if (record->flat) {
        TOverlayPen::Line(w, color, corners.first, corners.second);
        return true;
    }
    const TPoint point = level == 1 ? bandPoint : AtDistance(tip, record->startAngleDegrees * kDegree);
    const TPoint chevron[3] = {corners.first, point, corners.second};
    TOverlayPen::Polyline(w, color, chevron, 3, false);
    return true;
}
