#pragma once
// Cylindrical mirror (code 2200): bends across the width (orientation 0) or
// across the height; the other axis is left as it is.
#include "shapes/mirror3d/TM3DObj.h"

class M3DCyl : public TM3DObj {
  public:
    using TM3DObj::TM3DObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    float halfCross = 0.0f;

    struct Mapping {
        float width = 0.0f, height = 0.0f, mirrorHeight = 0.0f;
        float radius = 1.0f, half = 1.0f, rimReach = 0.0f;
        bool acrossWidth = true;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(const TM3DStr& record, float halfCross);
};
