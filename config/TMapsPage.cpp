/*
 * Shows and edits how often maps warp the picture, and for each catalogue map whether it is used
 * and how frequently. The constructor makes one list row per catalogue name and keeps its check
 * box, slider and label at the same index in three parallel vectors. Load fills the controls from
 * a TCfgRec and Store writes them back, both matching map record and row by that index. The order
 * of the catalogue names therefore decides which record a row edits.
 */
#include "config/TMapsPage.h"

#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvDesignRect.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"
#include "platform/LeBytes.h"
#include "platform/UiStyle.h"

#include <algorithm>

using namespace CfgControls;

namespace {
constexpr int kRowHeight = 20;
}

TMapsPage::TMapsPage(QWidget* parent, const TEffCatalogue& catalogue) : BvPanel(parent) {
    Label(this, "Percent Usage of Mapping", 41, 10, 130, 15);
    percent = Slider(this, 0, 100, 176, 8, 120, 21);
    percentValue = ValueLabel(this, 307, 10, 24, 15);
    BvText* heading = Label(this, "Maps Relative Frequency of Occurrence", 40, 34, 280, 16);
    QFont headingFont = UiFont;
    headingFont.setBold(true);
    headingFont.setUnderline(true);
    heading->setFont(headingFont);
    heading->ink = QColor(202, 171, 141);
    heading->SetInk(heading->ink);
    list = List(this, 40, 50, 280, 96);
    list->SetColumnWidths({86, 100, 16});

    const QColor rowInk = UiColorScheme == 'W' ? QColor(141, 171, 202) : kBlack;
    list->rowPaper = kBlack;
    list->rowInk = rowInk;
    list->SetRowColors(kBlack, rowInk);
    // The three pushes at the end of each pass keep opts, sliders and values equally long, which
    // lets Load, Rescale and BindValueLabels use one row number for all of them.
    for (const std::string& name : catalogue.mapNames) {
        auto* opt = new BvOpt(QString::fromStdString(name));
        opt->ink = opt->normalInk = rowInk;
        auto* slider = new BvSlider;
        // The slider holds 1 to 8, so the value Store narrows to 16 bits fits.
        slider->setRange(1, 8);
        slider->setValue(1);
        auto* value = new BvText;
        Bold(value);
        value->ink = rowInk;
        value->SetInk(rowInk);
        list->AddControlRow({opt, slider, value});
        opts.push_back(opt);
        sliders.push_back(slider);
        values.push_back(value);
    }
    list->SetLineCy(kRowHeight);
}

void TMapsPage::Load(const TCfgRec& source) {
    SetSlider(percent, percentValue, LeGet16(source.blockB.data(), kBMappingPercent));
    // The shorter of the two counts wins: with 30 records and 25 names, rows 0 to 24 are filled
    // and the last five records are passed over.
    const std::size_t rows = std::min(source.mapRecords.size(), opts.size());
    for (std::size_t row = 0; row < rows; ++row) {
        const TCfgMapRec& map = source.mapRecords[row];
        SetCheck(opts[row], map.enabled);
        SetSlider(sliders[row], values[row], map.frequency);
    }
}

void TMapsPage::Store(TCfgRec& target) const {
    LePut16(target.blockB.data(), kBMappingPercent, percent->value());
    // The same limit as in Load, so records without a row keep what target already held.
    const std::size_t rows = std::min(target.mapRecords.size(), opts.size());
    for (std::size_t row = 0; row < rows; ++row) {
        target.mapRecords[row].enabled = Flag(opts[row]);
        target.mapRecords[row].frequency = std::int16_t(sliders[row]->value());
    }
}

void TMapsPage::BindValueLabels() {
    BindSlider(percent, percentValue);
    for (std::size_t row = 0; row < sliders.size(); ++row)
        BindSlider(sliders[row], values[row]);
}

// The rows live in the list's cells, out of the panel pass's reach.
void TMapsPage::Rescale(bool placeSelf) {
    // The base pass goes first; the fonts and line height set below have to come after it to last.
    BvPanel::Rescale(placeSelf);
    Bold(percentValue);
    for (std::size_t row = 0; row < opts.size(); ++row) {
        opts[row]->setFont(UiFont);
        Bold(values[row]);
    }
    list->SetLineCy(BvDesignRect::ScaleY(kRowHeight));
}
