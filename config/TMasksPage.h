#pragma once
// Page "Masks": how often a mask is used, its background and mode, the mask
// shapes the show picks from and the two random mask choices.
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <array>

class BvDrop;
class BvOpt;
class BvSlider;
class BvText;
class BvTitleBox;

class TMasksPage : public BvPanel, public TCfgPart {
  public:
    explicit TMasksPage(QWidget* parent);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    void BindValueLabels();

    void Rescale(bool placeSelf) override;
    void ApplySystemColors(const QColor& newPaper) override;

    BvSlider* Percent() const { return percent; }
    BvText* PercentValue() const { return percentValue; }
    BvDrop* Mode() const { return mode; }
    // "Mandala", "Oval", "Diamond", "Hexagon", "Current Stencil".
    BvOpt* Shape(int index) const { return shapes[std::size_t(index)]; }

  private:
    BvSlider* percent;
    BvText* percentValue;
    BvDrop* background;
    BvDrop* mode;
    BvTitleBox* shapesBox;
    std::array<BvOpt*, 5> shapes{};
    BvOpt* randomBackground;
    BvOpt* randomStencils;
};
