/*
 * Lets the user tick catalogue surfaces and set a percentage, and moves both between the controls
 * and a record. BuildRows has to run once before Load and Store: without rows, Load ticks nothing
 * and Store leaves the surface list empty.
 */
#include "config/TSurfacesPage.h"

#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"

#include <QCheckBox>
#include <algorithm>

using namespace CfgControls;

TSurfacesPage::TSurfacesPage(QWidget* parent, const TEffCatalogue& effects)
    : BvPanel(parent), catalogue(effects) {
    Label(this, "Non-Flat Surfaces", 30, 2, 100, 14);
    list = List(this, 10, 16, 140, 129);
    Label(this, "Percent occurrence of randomly\n    selected Non-Flat Surfaces", 173, 42, 156, 27);
    percent = Slider(this, 0, 100, 161, 70, 160, 24);
    percentValue = ValueLabel(this, 326, 74, 24, 14);
    selectAll = Button(this, "Select All", kSelectAllInk, 174, 120, 70, 18);
    selectNone = Button(this, "Select None", kSelectNoneInk, 256, 120, 70, 18);
}

void TSurfacesPage::BuildRows() {
    // Starts at 1 to pass over the surface that gets no row. A second call would append the same
    // surfaces again, under numbers past the catalogue's end.
    for (std::size_t surface = 1; surface < catalogue.surfaceNames.size(); ++surface)
        rows.push_back(NewRow(list, catalogue.surfaceNames[surface]));
}

void TSurfacesPage::Load(const TCfgRec& source) {
    const auto& surfaces = source.surfaces;
    for (std::size_t row = 0; row < rows.size(); ++row)
        rows[row]->setChecked(std::find(surfaces.begin(), surfaces.end(), std::int32_t(row + 1)) !=
                              surfaces.end());
    // A value over 100 becomes 0 and is not cut to 100.
    const int stored = source.blockA[kASurfacePercent];
    SetSlider(percent, percentValue, stored <= 100 ? stored : 0);
}

void TSurfacesPage::Store(TCfgRec& target) const {
    target.surfaces.clear();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Rows are visited in order, so the stored numbers ascend: ticking rows 0 and 2 stores 1
        // and 3.
        if (rows[row]->isChecked()) target.surfaces.push_back(std::int32_t(row + 1));
    }
    target.blockA[kASurfacePercent] = std::uint8_t(percent->value());
}

void TSurfacesPage::BindHandlers() {
    BindSlider(percent, percentValue);
    // The handler reads rows at the click, so rows built after this binding are covered too.
    connect(selectAll, &QPushButton::clicked, this, [this] { SetAllOptions(rows, true); });
    connect(selectNone, &QPushButton::clicked, this, [this] { SetAllOptions(rows, false); });
}

void TSurfacesPage::Rescale(bool placeSelf) {
    BvPanel::Rescale(placeSelf);
    Bold(percentValue);
}
