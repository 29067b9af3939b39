#pragma once
// Equilateral-triangle funnel (codes 1300, 1303), apex up: nested triangles
// about the incentre; with the double-cell flag the rest of its one and a
// half cell widths shows the triangle reflected and turned.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunEqTri : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    static constexpr float kSin60 = 0.8660254f;
    static constexpr float kTan60 = 1.7320508f;
    static int HeightOf(int side);

    struct Mapping {
        FunLevels levels;
        int side = 0;
        int height = 0;
        int split = 0;
        bool doubled = false;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, int height, int band, int split, bool doubled);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;
};
