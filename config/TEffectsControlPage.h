#pragma once
// Page "Effects Control": random effects and their weight, the four
// families with their weights, renders per group, the share of renders
// from the effect library, and scripted sequences with their weight.
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <array>

class BvEditNo;
class BvOpt;
class BvSlider;
class BvText;

class TEffectsControlPage : public BvPanel, public TCfgPart {
  public:
    // The family check boxes and sliders, in the order of their rows (also
    // the order of the effect-type pages).
    enum Family : int { kKaleidoscopes, kMirrors, k3DMirrors, kFunnels, kFamilyCount };

    explicit TEffectsControlPage(QWidget* parent);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    void BindValueLabels();
    // The first of the page's checks that fails, as its message, or null.
    // haveScripts: the Scripts page lists a file; typeChosen[family]: a row
    // of that family's type list is checked.
    const char* Problem(bool haveScripts, const std::array<bool, kFamilyCount>& typeChosen) const;

    void Rescale(bool placeSelf) override;
    void ApplySystemColors(const QColor& newPaper) override;

    BvOpt* RandomEffects() const { return randomEffects; }
    BvSlider* EffectsSlider() const { return effectsSlider; }
    BvOpt* FamilyOpt(Family family) const { return familyOpts[family]; }
    BvSlider* FamilySlider(Family family) const { return familySliders[family]; }
    BvEditNo* RendersPerGroup() const { return rendersPerGroup; }
    BvEditNo* LibraryPercent() const { return libraryPercent; }
    BvOpt* ScriptedSequences() const { return scriptedSequences; }

  private:
    BvOpt* randomEffects;
    BvSlider* effectsSlider;
    BvText* effectsValue;
    BvPanel* familyPanel;
    std::array<BvOpt*, kFamilyCount> familyOpts{};
    std::array<BvSlider*, kFamilyCount> familySliders{};
    std::array<BvText*, kFamilyCount> familyValues{};
    BvEditNo* rendersPerGroup;
    BvEditNo* libraryPercent;
    BvOpt* scriptedSequences;
    BvSlider* scriptsSlider;
    BvText* scriptsValue;
};
