#pragma once
// Page "Colors": how often colours animate, whether a colorize method is
// chosen at random from the ones checked, the cycle types, and the button
// that opens "Animate Colors Options".
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <array>

class BvButton;
class BvOpt;
class BvSlider;
class BvText;

class TColorsPage : public BvPanel, public TCfgPart {
  public:
    explicit TColorsPage(QWidget* parent);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    void BindValueLabels();

    void Rescale(bool placeSelf) override;
    void ApplySystemColors(const QColor& newPaper) override;

    BvSlider* Percent() const { return percent; }
    BvOpt* RandomMethod() const { return randomMethod; }
    // "Garish", "Iridescent", "Neonic", "Opalescent", "Contusive".
    BvOpt* Method(int index) const { return methods[std::size_t(index)]; }
    BvOpt* UseCurrentOptions() const { return useCurrentOptions; }
    BvButton* AnimateColorsButton() const { return animateColorsButton; }

  private:
    BvSlider* percent;
    BvText* percentValue;
    BvOpt* randomMethod;
    BvPanel* methodsPanel;
    std::array<BvOpt*, 5> methods{};
    BvPanel* cyclePanel;
    BvOpt* switchColors;
    BvOpt* forwardReverse;
    BvOpt* useCurrentOptions;
    BvButton* animateColorsButton;
};
