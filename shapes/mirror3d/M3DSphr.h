#pragma once
// Spherical mirror (code 2100): a square cell under a spherical cap; with the
// double-cell flag the corners outside the cap continue its reach.
#include "shapes/mirror3d/TM3DObj.h"

class M3DSphr : public TM3DObj {
  public:
    using TM3DObj::TM3DObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    float halfSide = 0.0f;

    struct Mapping {
        float half = 0.0f, radius = 1.0f, height = 0.0f;
        float rimReach = 0.0f, outerScale = 1.0f;
        bool doubled = false;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, float radius, int mirrorHeight, bool doubled);
};
