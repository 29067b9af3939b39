#pragma once
// The funnel record: the common header, the 32-byte block and the working
// values the funnel shapes keep with it.
#include "engine/TEffStr.h"
#include "engine/TFunParams.h"

class TFunStr : public TEffStr {
  public:
    // option is the split mode; the plain codes start unsplit.
    TFunStr(const TFunParams& params, std::int16_t typeCode, std::int16_t option, bool geometryFromBlock);
    TFunStr(const TFunStr& src, bool deep);

    std::unique_ptr<TEffStr> Clone(bool deep) const override;
    void Assign(const TEffStr& src) override;
    void RememberStart() override;
    void Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) override;

    TFunParams block;
    // Working values of the shapes.
    std::uint8_t replicate = 0;
    std::uint8_t flat = 0;
    std::uint8_t inward = 0;
    std::int32_t triangleHeight = 0;
    float eccentricity = 0.0f;
    float aspectRatio = 0.0f;
    float xBandWidth = 0.0f;
    float yBandWidth = 0.0f;
    float wedgeAngle = 0.0f;
    float halfWedgeAngle = 0.0f;
    float halfWedgeTangent = 0.0f;
    float startAngleDegrees = 0.0f;
    float tiltFactor = 0.0f;
    float coneLength = 0.0f;
    float capDepth = 0.0f;
    float bulge = 0.0f;
    float wedgeHalfWidth = 0.0f;
    float curveFactor = 0.0f;
    float bandSlope = 0.0f;
    float spikeSlope = 0.0f;
    char orientationLetter = 0;
    char latticeLetter = 'r';

  private:
    void CopyFamilyData(const TFunStr& src);
};
