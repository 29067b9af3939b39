#pragma once
// The mirror record: the common header, the 206-byte block, the polygon
// bookkeeping and the ten custom polygons.
#include "engine/TEffStr.h"
#include "engine/TMirParams.h"
#include "engine/TMirPoly.h"

#include <array>

class TMirStr : public TEffStr {
  public:
    static constexpr int kPolygons = TMirParams::kPolygons;

    // A new record from a block. firstByte is the kind letter ('R', 'D',
    // 'T', 'E'); the right-triangle custom codes 992..994 set their
    // orientation.
    TMirStr(const TMirParams& params, std::uint8_t firstByte, std::int16_t typeCode, bool geometryFromBlock);
    TMirStr(const TMirStr& src, bool deep);

    std::unique_ptr<TEffStr> Clone(bool deep) const override;
    void Assign(const TEffStr& src) override;
    void RememberStart() override;
    void Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) override;

    TMirParams block;
    // The polygons form a finished pattern.
    std::uint8_t patternComplete = 0;
    // The last polygon is still taking vertices.
    std::uint8_t polygonOpen = 0;
    std::int16_t currentPolygon = 0;
    // 0 .. 10.
    std::int16_t polygonCount = 0;
    // Right-triangle orientation 0 .. 3.
    std::int16_t orientation = 0;
    std::array<TMirPoly, kPolygons> polygons{};

    // The polygon count limited to 0 .. 10: a stored count is never used
    // as an index unchecked.
    int UsablePolygonCount() const {
        return polygonCount < 0 ? 0 : (polygonCount > kPolygons ? kPolygons : polygonCount);
    }

  private:
    void CopyFamilyData(const TMirStr& src);
};
