#pragma once
// What cones and spikes share: wedges around the centre of a square cell,
// each a funnel seen from the side, its nested levels cut by curved caps
// (cones) or chevrons (spikes). The layout turns the block's wedge count,
// tilt, start angle and options into the wedge geometry of the record; the
// Build walks the cell through the polar wedge mapping.
#include "shapes/funnel/FunLevels.h"
#include "shapes/funnel/TFunObj.h"

#include <QString>
#include <QStringList>

#include <array>

class FunWedge : public TFunObj {
  public:
    using TFunObj::TFunObj;
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    static constexpr float kDegree = 0.017453292f;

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
        std::array<float, FunLevels::kMaxLevels> reach{}, radius{}, capCentre{};
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
        // The radius a point at radius r, b radians off the axis, is carried
        // to; mapped false where it stays.
        float NewRadius(float r, float b, bool& mapped) const;
        // Its two forms: flat caps and the spikes' chevrons measure a level
        // along the axis, the cones' curved caps along the ray.
        float StraightCapRadius(float r, float b, bool& mapped) const;
        float CurvedCapRadius(float r, float b, bool& mapped) const;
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

    // The overlay's label lines, in order: count, start angle (followed by
    // suffix), then the options that are on.
    QStringList WedgeLabel(const QString& suffix) const;

    bool extend = false;
    int wedgeCount = 0;
    int wedgeSideLength = 0;
    TPoint tipPoint, sideEnds[2], axisEnd, bandPoint, centrePoint;

  protected:
    // The two corners of a level, at its half width from the axis.
    struct LevelCorners {
        TPoint first, second;
    };

    void DrawGuides(BrvImgUt::DibPainter& w) override;
    virtual bool IsCone() const = 0;
    // The outer level's curved cap (cone) or chevron (spike), in orange.
    virtual void DrawOuterCap(BrvImgUt::DibPainter& w) const = 0;
    // One level's cap between its corners; false when the level has none,
    // which ends the levels.
    virtual bool DrawLevelCap(BrvImgUt::DibPainter& w, COLORREF color, int level, float half,
                              const LevelCorners& corners) const = 0;
    // "Cones" or "Spikes", and the label line of the replicate option.
    virtual QString Noun() const = 0;
    virtual QString ReplicateText() const = 0;

    // The point at a distance from the centre point in a direction (radians,
    // counter-clockwise from the x axis, y up).
    TPoint AtDistance(float distance, float angle) const;
    float TipDistance(float half) const;

  private:
    // The steps of Layout. What a wedge's size gives the later steps.
    struct WedgeSize {
        float tangent = 0.0f; // of the half wedge angle
        float cosine = 0.0f;  // of the half wedge angle
        float base = 0.0f;    // the cone's length before its cap bulges
        float slant = 0.0f;   // the length of its sides
    };
    // The block's option, wedge count, start angle and tilt, kept in range,
    // and the record's angles and tilt from them.
    void LayoutBlock();
    // The wedge's base, half width and bulge in a cell of half side
    // halfSide.
    WedgeSize LayoutWedgeSize(int halfSide);
    // A curved cap as the tilt bends it, or a flat one where the bulge or
    // the tilt is slight or an outward cap would outreach the sides; and the
    // cone's length.
    void LayoutCap(const WedgeSize& size);
    static void MakeFlat(TFunStr& r);
    // The band width the cone leaves room for, the side length and the
    // overlay's guide points.
    void LayoutGuides(int halfSide, const WedgeSize& size);

    void DrawLevels(BrvImgUt::DibPainter& w) const;
    void DrawLabel(BrvImgUt::DibPainter& w) const;
};
