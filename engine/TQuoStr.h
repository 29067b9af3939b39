#pragma once
// The kaleidoscope record: the common header, the 32-byte block and the
// working values the kaleidoscope shapes keep with it.
#include "engine/TEffStr.h"
#include "engine/TQuoParams.h"

class TQuoStr : public TEffStr {
  public:
    // A new record from a block (the saved geometry, a library item or a
    // script event). option is the split mode; the plain codes 10, 20, 30
    // and 40 always start unsplit.
    TQuoStr(const TQuoParams& params, std::int16_t typeCode, std::int16_t option, bool geometryFromBlock);
    TQuoStr(const TQuoStr& src, bool deep);

    std::unique_ptr<TEffStr> Clone(bool deep) const override;
    void Assign(const TEffStr& src) override;
    void RememberStart() override;
    void Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) override;

    TQuoParams block;
    // Working values of the shapes.
    std::int32_t triangleHeight = 0;
    char latticeLetter = 'r';
    float pieStartAngle = 0.0f; // degrees

  private:
    void CopyFamilyData(const TQuoStr& src);
};
