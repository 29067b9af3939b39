#pragma once
// Ring funnel (codes 1100, 1101): nested circles; the gauge of a point is its
// distance from the centre.
#include "shapes/funnel/FunSquareLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunRing : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Mapping : FunSquareLevels {
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, int band, int split);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;
};
