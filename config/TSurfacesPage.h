#pragma once
// Page "Surfaces": the non-flat surfaces the show picks from, with Select
// All and Select None, and how often a randomly chosen one is used.
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <vector>

class QCheckBox;
class BvArray;
class BvButton;
class BvSlider;
class BvText;
class TEffCatalogue;

class TSurfacesPage : public BvPanel, public TCfgPart {
  public:
    TSurfacesPage(QWidget* parent, const TEffCatalogue& catalogue);

    // Row n is surface n + 1: the catalogue's first surface is the flat one
    // and gets no row. The first fill makes them.
    void BuildRows();
    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    void BindHandlers();

    void Rescale(bool placeSelf) override;

    const std::vector<QCheckBox*>& Rows() const { return rows; }
    BvSlider* Percent() const { return percent; }

  private:
    const TEffCatalogue& catalogue;
    BvArray* list;
    std::vector<QCheckBox*> rows;
    BvSlider* percent;
    BvText* percentValue;
    BvButton* selectAll;
    BvButton* selectNone;
};
