#pragma once
// Right-triangle funnel (codes 1330, 1333): the half of the square below its
// rising diagonal, right angle at the bottom-right corner, nested triangles
// inset from all three edges; the other half reflects it.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

#include <array>

class FunRtTri : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    static constexpr float kTwoPlusRoot2 = 3.4142137f;
    // A band b inside the triangle moves each 45-degree corner b (1 + sqrt 2)
    // along its legs.
    static constexpr float kOnePlusRoot2 = 2.4142137f;

    struct Mapping {
        // Inset of each level's outer edge from the outer triangle.
        std::array<float, FunLevels::kMaxLevels> insets{};
        int count = 0;
        int side = 0;
        int split = 0;
        float band = 0.0f;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    static Mapping MappingOf(int side, int band, int split);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;

  private:
    void DrawNestedTriangles(BrvImgUt::DibPainter& w, int inset) const;
};
