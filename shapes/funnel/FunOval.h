#pragma once
// Oval funnel (codes 1110, 1111): nested similar ellipses; the gauge of a
// point is the half major axis of the similar ellipse through it.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

class FunOval : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Mapping {
        FunLevels levels;
        float width = 0.0f, height = 0.0f;
        float xBand = 0.0f, yBand = 0.0f;
        // sqrt(1 - e^2), the minor over the major axis.
        float minorRatio = 1.0f;
        bool horizontal = true;
        int split = 0;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
    };
    // False when the eccentricity leaves no ellipse (outside 0 <= e < 1).
    static bool MappingOf(const TFunStr& record, Mapping& mapping);

  protected:
    void DrawGuides(BrvImgUt::DibPainter& w) override;
};
