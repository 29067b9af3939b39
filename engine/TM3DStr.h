#pragma once
// The 3D-mirror record: the common header, the 48-byte block and the
// working values the curved-mirror shapes keep with it.
#include "engine/TEffStr.h"
#include "engine/TM3DParams.h"

class TM3DStr : public TEffStr {
  public:
    // The skewed cone keeps its second size when the record is rescaled.
    static constexpr std::int16_t kSkewedCone = 2500;

    TM3DStr(const TM3DParams& params, std::int16_t typeCode, bool geometryFromBlock);
    TM3DStr(const TM3DStr& src, bool deep);

    std::unique_ptr<TEffStr> Clone(bool deep) const override;
    void Assign(const TEffStr& src) override;
    void RememberStart() override;
    void Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) override;

    TM3DParams block;
    // Working values of the shapes (four-byte fields, then six bytes).
    float sphereRadius = 0.0f;
    float radiusX = 0.0f;
    float radiusY = 0.0f;
    float reachX = 0.0f;
    float reachY = 0.0f;
    std::int32_t bulge = 0;
    std::int32_t surfaceRow = 0;
    // -1 until a rippled shape places its centre.
    std::int32_t rippleCentreX = -1;
    std::int32_t rippleCentreY = 0;
    std::uint8_t chirpFlags[2] = {0, 0};
    std::uint8_t spareBytes[4] = {0, 0, 0, 0};

  private:
    void CopyFamilyData(const TM3DStr& src);
};
