#pragma once
// Page "Mirrors": the mirror pattern types, and the box "Mirror Transforms"
// with the four random distortions of a mirror.
#include "config/TEffectTypePage.h"

#include <array>

class BvOpt;
class BvTitleBox;

class TMirrorsPage : public TEffectTypePage {
  public:
    TMirrorsPage(QWidget* parent, const TEffCatalogue& catalogue);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;

    void Rescale(bool placeSelf) override;
    void ApplySystemColors(const QColor& newPaper) override;

    // "Random Scales", "Random Wrinkles", "Random Zigzags", "Random Curls".
    BvOpt* Distortion(int index) const { return distortions[std::size_t(index)]; }

  private:
    BvTitleBox* transforms;
    std::array<BvOpt*, 4> distortions{};
};
