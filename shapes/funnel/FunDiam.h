#pragma once
// Diamond funnel (codes 1400, 1404): nested diamonds; a pixel is gauged by
// its distance from the centre across the diamond edge of its quadrant.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunDiam : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Mapping {
        FunLevels levels;
        int side = 0;
        int split = 0;
        bool doubled = false;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, int band, int split, bool doubled);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;
};
