#pragma once
// Ellipsoidal mirror (code 2110): a cap with its own radius along each axis
// of the cell; in any direction the rim, reach and radius are the polar
// radii of the ellipses those values span.
#include "shapes/mirror3d/TM3DObj.h"

class M3DEllps : public TM3DObj {
  public:
    using TM3DObj::TM3DObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Mapping {
        float a = 0.0f, b = 0.0f, height = 0.0f;
        float radiusX = 1.0f, radiusY = 1.0f, reachX = 0.0f, reachY = 0.0f;
        bool doubled = false;
        // sin, cos and tan 2 of the cap angle, the same for every sample.
        float capSine = 0.0f, capCosine = 1.0f, capTangent = 0.0f;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(const TM3DStr& record);
};
