#pragma once
// An effect-type page (Kaleidoscopes, Mirrors, 3D Mirrors, Funnels): one
// check box row per catalogue entry of its family, with Select All and
// Select None. A checked row stands for the family's code of that row; the
// window gathers the codes of all four pages and sets the record's enabled
// flags from them.
#include "config/TCfgPart.h"
#include "config/TEffectsControlPage.h"
#include "controls/BvPanel.h"

#include <cstdint>
#include <vector>

class QCheckBox;
class BvArray;
class BvButton;
class TEffCatalogue;

class TEffectTypePage : public BvPanel, public TCfgPart {
  public:
    using Family = TEffectsControlPage::Family;

    TEffectTypePage(QWidget* parent, Family family, const TEffCatalogue& catalogue);

    // One row per catalogue entry of the family; the first fill makes them.
    void BuildRows();
    // Row n is checked when the n-th entry of the family is enabled.
    void Load(const TCfgRec& source) override;
    // The rows reach the record as codes, with the other pages' codes
    // (AppendCheckedCodes, StoreEnabledFlags).
    void Store(TCfgRec&) const override {}
    void BindSelectButtons();

    // The family's code of every checked row, in row order, while the list
    // holds fewer than kCfgMaxEnabled codes.
    void AppendCheckedCodes(std::vector<std::int16_t>& codes) const;
    // Every main catalogue entry's flag: set when its class has a type page
    // and its code is among codes; the count of set flags.
    static void StoreEnabledFlags(const TEffCatalogue& catalogue, const std::vector<std::int16_t>& codes,
                                  TCfgRec& target);

    const std::vector<QCheckBox*>& Rows() const { return rows; }
    bool AnyChecked() const;
    BvButton* SelectAllButton() const { return selectAll; }
    BvButton* SelectNoneButton() const { return selectNone; }

  private:
    Family family;
    const TEffCatalogue& catalogue;
    BvArray* list;
    BvButton* selectAll;
    BvButton* selectNone;
    std::vector<QCheckBox*> rows;
};
