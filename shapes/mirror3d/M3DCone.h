#pragma once
// Skewed-cone mirror (code 2500): a cone of constant slope above the cell's
// centre, so every sample reflects at the same angle.
#include "shapes/mirror3d/TM3DObj.h"

class M3DCone : public TM3DObj {
  public:
    using TM3DObj::TM3DObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    TPoint apex;

    struct Mapping {
        float cx = 0.0f, cy = 0.0f;
        float mirrorHeight = 0.0f, apexHeight = 0.0f, slope = 0.0f, tangent = 0.0f;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(const TM3DStr& record);
};
