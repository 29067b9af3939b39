#pragma once
// Ring funnel (codes 1100, 1101): nested circles; the gauge of a point is its
// distance from the centre.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunRing : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Mapping {
        FunLevels levels;
        float side = 0.0f;
        float band = 0.0f;
        int split = 0;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, int band, int split);
};
