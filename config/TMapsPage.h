#pragma once
// Page "Maps": how often a map warps the picture, and per catalogue map a
// row with its check box, relative frequency and the frequency's label.
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <vector>

class BvArray;
class BvOpt;
class BvSlider;
class BvText;
class TEffCatalogue;

class TMapsPage : public BvPanel, public TCfgPart {
  public:
    TMapsPage(QWidget* parent, const TEffCatalogue& catalogue);

    // Map rows below both the record's and the catalogue's map counts.
    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    void BindValueLabels();

    void Rescale(bool placeSelf) override;

    BvSlider* Percent() const { return percent; }
    std::size_t RowCount() const { return opts.size(); }
    BvOpt* RowOpt(std::size_t row) const { return opts[row]; }
    BvSlider* RowSlider(std::size_t row) const { return sliders[row]; }
    BvText* RowValue(std::size_t row) const { return values[row]; }

  private:
    BvSlider* percent;
    BvText* percentValue;
    BvArray* list;
    std::vector<BvOpt*> opts;
    std::vector<BvSlider*> sliders;
    std::vector<BvText*> values;
};
