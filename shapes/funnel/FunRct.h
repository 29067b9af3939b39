#pragma once
// Rectangle funnel (codes 1220, 1222): nested similar rectangles, one level
// list per axis; a point is gauged along the axis whose side it lies nearer
// in the rectangle's own proportion.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunRct : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Mapping {
        FunLevels xLevels, yLevels;
        int width = 0, height = 0;
        float xBand = 0.0f, yBand = 0.0f;
        int split = 0;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(const TFunStr& record);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;

  private:
    void DrawNestedRectangles(BrvImgUt::DibPainter& w) const;
};
