/*
 * Moves the page's check boxes, sliders and number fields to and from fixed places in the record,
 * and checks whether the choices are complete. Load and Store walk the families through the same
 * tables, indexed by Family, so a control is read from the byte it was written to. Store silently
 * replaces a missing number, while Problem reports what is wrong and changes nothing. What Problem
 * needs to know about the other pages comes in as arguments.
 */
#include "config/TEffectsControlPage.h"

#include "config/CfgControls.h"
#include "controls/BvEditNo.h"
#include "controls/BvFrame.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "data/TCfgRec.h"
#include "platform/LeBytes.h"

#include <algorithm>
#include <limits>

using namespace CfgControls;

namespace {

using Family = TEffectsControlPage::Family;
constexpr int kFamilies = TEffectsControlPage::kFamilyCount;

constexpr const char* kFamilyNames[kFamilies] = {"Kaleidoscopes", "Mirrors", "3D Mirrors", "Funnels"};
constexpr int kFamilyWidths[kFamilies] = {90, 56, 70, 58};
// Offsets into blockA, in Family order like the names and widths above. A new or moved family
// needs its place in each of these tables, or its controls would use another family's bytes.
constexpr int kFamilyOn[kFamilies] = {kAKaleidoscopesOn, kAMirrorsOn, kAMirror3DOn, kAFunnelsOn};
constexpr int kFamilyWeight[kFamilies] = {kAKaleidoWeight, kAMirrorWeight, kAMirror3DWeight, kAFunnelWeight};

// Funnels are checked before 3D mirrors.
struct TypeCheck {
    Family family;
    const char* message;
};
// The first failing entry wins, so this order decides which message shows when several families
// lack a type. Each entry names its family, so the order need not follow the enum.
constexpr TypeCheck kTypeChecks[] = {
    {TEffectsControlPage::kKaleidoscopes, "Please check at least one Kaleidoscope type (Kaleidoscopes)!"},
    {TEffectsControlPage::kMirrors, "Please check at least one Mirror Pattern type (Mirrors)!"},
    {TEffectsControlPage::kFunnels, "Please check at least one Funnel type (Funnels)!"},
    {TEffectsControlPage::k3DMirrors, "Please check at least one 3D Mirror type (3D Mirrors)!"},
};

// The upper limit for the renders number, which is stored in two bytes.
constexpr int kShortMax = std::numeric_limits<std::int16_t>::max();

} // namespace

TEffectsControlPage::TEffectsControlPage(QWidget* parent) : BvPanel(parent) {
    randomEffects = Check(this, "Random Effects", 20, 17, 100, 17);
    Label(this, "Relative Frequencies", 150, 2, 112, 14);
    effectsSlider = Slider(this, 1, 8, 144, 17, 110, 18);
    effectsValue = ValueLabel(this, 260, 18, 14, 15);

    familyPanel = Panel(this, 40, 40, 240, 82, QColor(11, 18, 26), kBvThinSunken);
    for (int family = 0; family < kFamilies; ++family) {
        // Rows are 18 apart: family 0 sits at 6 and family 3 at 60, where its controls, 17 high,
        // end at 77 within the panel's height of 82.
        const int y = 6 + 18 * family;
        familyOpts[family] = Check(familyPanel, kFamilyNames[family], 10, y, kFamilyWidths[family], 17);
        familySliders[family] = Slider(familyPanel, 1, 8, 104, y, 110, 17);
        familyValues[family] = ValueLabel(familyPanel, 220, y + 1, 14, 15);
    }

    Label(this, " Random\n Renders\nPer Group", 290, 14, 60, 42);
    rendersPerGroup = NumberEdit(this, 309, 57, 22, 21);
    Label(this, "   Use\nSequons", 298, 88, 48, 28);
    libraryPercent = NumberEdit(this, 303, 117, 28, 21);
    Label(this, "%", 332, 120, 10, 15);
    scriptedSequences = Check(this, "Scripted Sequences", 20, 130, 118, 17);
    scriptsSlider = Slider(this, 1, 8, 144, 130, 110, 18);
    scriptsValue = ValueLabel(this, 260, 131, 14, 15);
}

void TEffectsControlPage::Load(const TCfgRec& source) {
    const auto& a = source.blockA;
    SetCheck(randomEffects, a[kARandomEffects]);
    SetSlider(effectsSlider, effectsValue, a[kAEffectsWeight]);
    rendersPerGroup->SetValue(LeGet16(a.data(), kARendersPerGroup));
    libraryPercent->SetValue(LeGet16(source.blockB.data(), kBLibraryPercent));
    for (int family = 0; family < kFamilies; ++family) {
        SetCheck(familyOpts[family], a[kFamilyOn[family]]);
        SetSlider(familySliders[family], familyValues[family], a[kFamilyWeight[family]]);
    }
    SetCheck(scriptedSequences, a[kAScriptsOn]);
    SetSlider(scriptsSlider, scriptsValue, a[kAScriptsWeight]);
}

void TEffectsControlPage::Store(TCfgRec& target) const {
    auto& a = target.blockA;
    a[kARandomEffects] = Flag(randomEffects);
    a[kAEffectsWeight] = std::uint8_t(effectsSlider->value());
    // A field without a number becomes -1 and is stored as 1. A typed 0 stays 0, and 40000 is cut
    // to 32767.
    const int renders = rendersPerGroup->GetValue().value_or(-1);
    LePut16(a.data(), kARendersPerGroup, renders < 0 ? 1 : std::min<int>(renders, kShortMax));
    // A missing number or one outside 0 to 100 is replaced by 22: 101 is stored as 22, while 0 and
    // 100 are kept.
    const int library = libraryPercent->GetValue().value_or(-1);
    LePut16(target.blockB.data(), kBLibraryPercent, library < 0 || library > 100 ? 22 : library);
    for (int family = 0; family < kFamilies; ++family) {
        a[kFamilyOn[family]] = Flag(familyOpts[family]);
        a[kFamilyWeight[family]] = std::uint8_t(familySliders[family]->value());
    }
    // These three bytes become 1 whatever the controls say, and Load does not read them.
    a[kAAlwaysOne] = 1;
    a[9] = 1;
    a[kAByte24] = 1;
    a[kAScriptsOn] = Flag(scriptedSequences);
    a[kAScriptsWeight] = std::uint8_t(scriptsSlider->value());
}

void TEffectsControlPage::BindValueLabels() {
    BindSlider(effectsSlider, effectsValue);
    BindSlider(scriptsSlider, scriptsValue);
    for (int family = 0; family < kFamilies; ++family)
        BindSlider(familySliders[family], familyValues[family]);
}

const char* TEffectsControlPage::Problem(bool haveScripts,
                                         const std::array<bool, kFamilyCount>& typeChosen) const {
    // With Random Effects off only the scripts count. The families, the renders number and the
    // type lists are not looked at, so gaps there do not hold the user up.
    if (!randomEffects->isChecked()) {
        if (!scriptedSequences->isChecked())
            return "Please check Random Effects and/or Scripted Sequences (Effects Control)!";
        if (!haveScripts) return "Please specify at least one Script File (Scripts)!";
        return nullptr;
    }
    if (std::none_of(familyOpts.begin(), familyOpts.end(), [](const BvOpt* opt) { return opt->isChecked(); }))
        return "Please check at least one of Kaleidoscopes, Mirrors, 3D Mirrors or Funnels (Effects "
               "Control)!";
    // A field without a number counts as 0 here and fails, whereas Store would write 1 for it.
    if (rendersPerGroup->GetValue().value_or(0) < 1)
        return "Invalid Random Renders Per Group (Effects Control)!";
    // Only a checked family needs a type: an unchecked one passes with nothing chosen in its list.
    for (const TypeCheck& check : kTypeChecks) {
        if (familyOpts[check.family]->isChecked() && !typeChosen[check.family]) return check.message;
    }
    return nullptr;
}

// The value labels are made bold last, after the page and the family panel have been rescaled.
void TEffectsControlPage::Rescale(bool placeSelf) {
    BvPanel::Rescale(placeSelf);
    familyPanel->Rescale(true);
    Bold(effectsValue);
    Bold(scriptsValue);
    for (BvText* value : familyValues)
        Bold(value);
}

void TEffectsControlPage::ApplySystemColors(const QColor& newPaper) {
    BvPanel::ApplySystemColors(newPaper);
    familyPanel->ApplySystemColors(newPaper);
}
