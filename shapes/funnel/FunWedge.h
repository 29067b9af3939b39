#pragma once
// What cones and spikes share: wedges around the centre of a square cell,
// each a funnel seen from the side, its nested levels cut by curved caps
// (cones) or chevrons (spikes). The layout turns the block's wedge count,
// tilt, start angle and options into the wedge geometry of the record; the
// Build walks the cell through the polar wedge mapping.
#include "shapes/funnel/TFunObj.h"

#include <array>

class FunWedge : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    static constexpr float kDegree = 0.017453292f;
    static constexpr int kMaxLevels = 44;

    // The lowest tilt a wedge of halfAngle radians takes.
    static int ConeMinimumTilt(float wedgeAngle);
    static int SpikeMinimumTilt(float wedgeAngle);

    // The wedge mapping of one sample, from the record's geometry.
    struct Mapping {
        bool cone = true;
        bool replicate = false;
        bool flat = false;
        float sign = 1.0f;
        float centre = 0.0f;
        float wedge = 0.0f, half = 0.0f;
        float first = 0.0f, last = 0.0f;
        float coneLength = 0.0f, spikeSlope = 0.0f;
        float depth = 0.0f;
        int count = 0;
        // Axial reach per level; for cones the cap radius and centre too.
        std::array<float, kMaxLevels> reach{}, radius{}, capCentre{};
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
        float NewRadius(float r, float b, bool& mapped) const;
        // What a ray of slope q brings to every crossing with a cap: 1 + q^2,
        // four and two times that, and its root.
        struct Ray {
            explicit Ray(float q);
            float slope2, fourSlope2, twoSlope2, root;
        };
        float CapCrossing(int level, const Ray& ray, bool& meets) const;
    };
    // False when the wedge has fewer than 2 levels or an outer band thinner
    // than a pixel.
    bool MappingOf(Mapping& mapping);

    bool extend = false;
    int wedgeCount = 0;
    int wedgeSideLength = 0;
    TPoint tipPoint, sideEnds[2], axisEnd, bandPoint, centrePoint;

  protected:
    virtual bool IsCone() const = 0;
};
