/*
 * Edits the mask settings, which lie in blockB of the configuration record as 16-bit numbers and
 * single flag bytes. The constructor lays out the controls, Load fills them from the block and
 * Store writes them back to the same offsets. The two drop lists are the exception to a plain
 * round trip, because a list without a chosen entry leaves its stored number alone.
 */
#include "config/TMasksPage.h"

#include "config/CfgControls.h"
#include "controls/BvDrop.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "platform/LeBytes.h"

using namespace CfgControls;

TMasksPage::TMasksPage(QWidget* parent) : BvPanel(parent) {
    Label(this, "Percent Usage of Masking", 42, 11, 129, 14);
    percent = Slider(this, 0, 100, 174, 10, 120, 20);
    percentValue = ValueLabel(this, 304, 11, 24, 14);
    Label(this, "Mask Background", 10, 45, 92, 13);
    background =
        Drop(this, {"Mask Color", "Original Image", "Last Set Image", "Random Choice"}, 104, 42, 113, 21);
    Label(this, "Mask Mode", 42, 77, 58, 13);
    mode = Drop(this, {"On/Off", "Blend", "Random"}, 104, 74, 69, 21);
    shapesBox = InnerBox(this, "Mask Shapes", 236, 42, 112, 104);
    // The order is part of the stored format: the shape at index 2, "Diamond", is the byte at
    // kBMaskShapes + 2 in both Load and Store. Reordering the names would change what saved files
    // mean.
    static constexpr const char* kShapes[5] = {"Mandala", "Oval", "Diamond", "Hexagon", "Current Stencil"};
    // The boxes stand 16 units apart, from y 19 down to 83. The last one is wider to make room for
    // its longer caption.
    for (int index = 0; index < 5; ++index)
        shapes[index] = DarkCheck(shapesBox, kShapes[index], 10, 19 + 16 * index, index == 4 ? 100 : 84, 16);
    randomBackground = Check(this, "Randomly Set Mask Background Image", 10, 106, 218, 17);
    randomStencils = Check(this, "Randomly Create Mask Stencils", 10, 129, 180, 17);
}

void TMasksPage::Load(const TCfgRec& source) {
    const auto& b = source.blockB;
    SetSlider(percent, percentValue, LeGet16(b.data(), kBMaskPercent));
    // A stored key outside the list shows no entry rather than a wrong one.
    background->SetKey(LeGet16(b.data(), kBMaskBackground));
    mode->SetKey(LeGet16(b.data(), kBMaskMode));
    for (int index = 0; index < 5; ++index)
        SetCheck(shapes[index], b[kBMaskShapes + index]);
    SetCheck(randomBackground, b[kBMaskRandomBack]);
    SetCheck(randomStencils, b[kBMaskRandomStencil]);
}

void TMasksPage::Store(TCfgRec& target) const {
    auto& b = target.blockB;
    LePut16(b.data(), kBMaskPercent, percent->value());
    // A negative key means that no entry is chosen, as after Load met an unknown number. The block
    // then keeps that number, so opening and storing the page does not replace a value the list
    // cannot show. The mode below follows the same rule.
    if (background->GetKey() >= 0) LePut16(b.data(), kBMaskBackground, background->GetKey());
    if (mode->GetKey() >= 0) LePut16(b.data(), kBMaskMode, mode->GetKey());
    for (int index = 0; index < 5; ++index)
        b[kBMaskShapes + index] = Flag(shapes[index]);
    b[kBMaskRandomBack] = Flag(randomBackground);
    b[kBMaskRandomStencil] = Flag(randomStencils);
}

void TMasksPage::BindValueLabels() {
    BindSlider(percent, percentValue);
}

void TMasksPage::Rescale(bool placeSelf) {
    BvPanel::Rescale(placeSelf);
    // The box gets its own call with true, so that it is placed anew along with its contents.
    shapesBox->Rescale(true);
    Bold(percentValue);
}

// The grey box keeps the lighter paper, so its caption takes the face.
void TMasksPage::ApplySystemColors(const QColor& newPaper) {
    BvPanel::ApplySystemColors(newPaper);
    // This must follow the base pass, which is given the page's paper; the box and then its
    // caption get their different colours on top of it.
    shapesBox->ApplySystemColors(UiSystemPaper);
    shapesBox->Caption()->SetPaper(UiSystemFace, false);
}
