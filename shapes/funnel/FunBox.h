#pragma once
// Square funnel (codes 1200, 1202): nested squares; the gauge of a point is
// its larger distance from the centre along either axis.
#include "shapes/funnel/FunSquareLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunBox : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // The mapping of one sample of a W x W cell with band B.
    struct Mapping : FunSquareLevels {
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, int band, int split);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;
};
