/*
 * Builds the page for the animated colour settings and moves its values to and from blockB of a
 * record. The constructor creates the controls at fixed places, Load fills them from the block,
 * and Store writes them back at the same offsets, so a change to one of the two must be matched in
 * the other. The percentage is a 16-bit value, while the check boxes use one byte each. Rescaling
 * and recolouring treat the two inner panels separately after the base panel.
 */
#include "config/TColorsPage.h"

#include "config/CfgControls.h"
#include "controls/BvButton.h"
#include "controls/BvFrame.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "platform/LeBytes.h"

using namespace CfgControls;

TColorsPage::TColorsPage(QWidget* parent) : BvPanel(parent) {
    Label(this, "Percent Usage of Animate Colors", 24, 10, 164, 14);
    percent = Slider(this, 0, 100, 192, 8, 120, 20);
    percentValue = ValueLabel(this, 321, 10, 24, 14);
    randomMethod = Check(this, "Randomly choose from below:", 16, 34, 177, 17);
    randomMethod->SetSwitchLook(true);
    Label(this, "Colorize\nMethods", 31, 73, 44, 27);
    methodsPanel = Panel(this, 80, 51, 84, 74, kGrey, kBvThinSunken);
    static constexpr const char* kMethods[5] = {"Garish", "Iridescent", "Neonic", "Opalescent", "Contusive"};
    static constexpr int kMethodWidths[5] = {66, 72, 70, 72, 72};
    // Rows are 14 apart starting at 1, so the fifth spans 57 to 71 and fits the panel's height of
    // 74. The index also selects the byte in Load and Store, so reordering the names would change
    // the meaning of saved files.
    for (int index = 0; index < 5; ++index)
        methods[index] =
            DarkCheck(methodsPanel, kMethods[index], 4, 1 + 14 * index, kMethodWidths[index], 14);
    Label(this, "Cycle\nTypes", 184, 73, 30, 27);
    cyclePanel = Panel(this, 220, 71, 114, 32, kGrey, kBvThinSunken);
    switchColors = DarkCheck(cyclePanel, "Switch Colors", 4, 1, 92, 14);
    forwardReverse = DarkCheck(cyclePanel, "Forward/Reverse", 4, 15, 104, 14);
    useCurrentOptions = Check(this, "Use current Animate Colors Options", 16, 130, 200, 17);
    useCurrentOptions->SetSwitchLook(true);
    animateColorsButton = Button(this, "Animate Colors Options", kOptionsInk, 216, 128, 129, 20);
}

void TColorsPage::Load(const TCfgRec& source) {
    const auto& b = source.blockB;
    SetSlider(percent, percentValue, LeGet16(b.data(), kBColorPercent));
    SetCheck(randomMethod, b[kBRandomColorMethod]);
    // Both switches are views of one byte: 0 checks this one, and any other value leaves it
    // unchecked.
    useCurrentOptions->setChecked(b[kBRandomColorMethod] == 0);
    for (int index = 0; index < 5; ++index)
        SetCheck(methods[index], b[kBColorMethods + index]);
    SetCheck(switchColors, b[kBSwitchColors]);
    SetCheck(forwardReverse, b[kBForwardReverse]);
}

void TColorsPage::Store(TCfgRec& target) const {
    auto& b = target.blockB;
    LePut16(b.data(), kBColorPercent, percent->value());
    // "Use current Animate Colors Options" only shows the byte's other state;
    // the byte is what "Randomly choose from below:" says, so a file opened
    // and saved without an edit keeps it.
    b[kBRandomColorMethod] = Flag(randomMethod);
    for (int index = 0; index < 5; ++index)
        b[kBColorMethods + index] = Flag(methods[index]);
    b[kBSwitchColors] = Flag(switchColors);
    b[kBForwardReverse] = Flag(forwardReverse);
}

void TColorsPage::BindValueLabels() {
    BindSlider(percent, percentValue);
}

void TColorsPage::Rescale(bool placeSelf) {
    BvPanel::Rescale(placeSelf);
    methodsPanel->Rescale(true);
    cyclePanel->Rescale(true);
    // Comes after the rescaling, so the label ends up bold whatever that did to its font.
    Bold(percentValue);
}

// The grey panels keep the lighter paper.
void TColorsPage::ApplySystemColors(const QColor& newPaper) {
    // The base goes first so that the panels' own paper, set afterwards, is the one that lasts.
    BvPanel::ApplySystemColors(newPaper);
    methodsPanel->ApplySystemColors(UiSystemPaper);
    cyclePanel->ApplySystemColors(UiSystemPaper);
}
