#include "shapes/funnel/FunCone.h"

#include "engine/TFunStr.h"
#include "platform/CheckedMath.h"
#include "shapes/TOverlayPen.h"

namespace {
// The arc of the circle of `radius` about `centre` between the corners,
// counter-clockwise: from the first to the second for an outward cone, the
// other way round for an inward one.
void DrawCap(BrvImgUt::DibPainter& w, COLORREF color, TPoint centre, int radius, TPoint first, TPoint second,
             bool inward) {
    const TRect box{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
    if (inward)
        TOverlayPen::Arc(w, color, box, second, first);
    else
        TOverlayPen::Arc(w, color, box, first, second);
}
} // namespace

void FunCone::DrawOuterCap(BrvImgUt::DibPainter& w) const {
    DrawCap(w, TOverlayPen::kOrange, tipPoint, TruncToInt(record->capDepth), sideEnds[0], sideEnds[1],
            record->inward);
}

bool FunCone::DrawLevelCap(BrvImgUt::DibPainter& w, COLORREF color, int level, float half,
                           const LevelCorners& corners) const {
    const float radius = record->curveFactor * half;
    if (level > 1 && radius <= 0.0f) return false;
    if (record->flat) {
        TOverlayPen::Line(w, color, corners.first, corners.second);
        return true;
    }
    const float sign = record->inward ? -1.0f : 1.0f;
    const float phi = record->startAngleDegrees * kDegree;
    DrawCap(w, color, AtDistance(TipDistance(half) - sign * radius, phi), TruncToInt(radius), corners.first,
            corners.second, record->inward);
    return true;
}
