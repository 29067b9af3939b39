/*
 * Adds the box of four random mirror distortions to the common effect type page. The base class
 * handles the mirror types, and this class carries the four check boxes to and from four
 * neighbouring bytes of blockB.
 */
#include "config/TMirrorsPage.h"

#include "config/CfgControls.h"
#include "controls/BvOpt.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"

using namespace CfgControls;

TMirrorsPage::TMirrorsPage(QWidget* parent, const TEffCatalogue& catalogue)
    : TEffectTypePage(parent, TEffectsControlPage::kMirrors, catalogue) {
    transforms = InnerBox(this, "Mirror Transforms", 220, 16, 126, 106);
    static constexpr const char* kDistortions[4] = {"Random Scales", "Random Wrinkles", "Random Zigzags",
                                                    "Random Curls"};
    // The index is also the byte's offset from kBDistortions, so "Random Zigzags" at index 2 uses
    // kBDistortions + 2. The rows stand 20 units apart, from y 22 to 82.
    for (int index = 0; index < 4; ++index)
        distortions[index] = DarkCheck(transforms, kDistortions[index], 12, 22 + 20 * index, 106, 17);
}

void TMirrorsPage::Load(const TCfgRec& source) {
    TEffectTypePage::Load(source);
    for (int index = 0; index < 4; ++index)
        SetCheck(distortions[index], source.blockB[kBDistortions + index]);
}

void TMirrorsPage::Store(TCfgRec& target) const {
    for (int index = 0; index < 4; ++index)
        target.blockB[kBDistortions + index] = Flag(distortions[index]);
}

void TMirrorsPage::Rescale(bool placeSelf) {
    TEffectTypePage::Rescale(placeSelf);
    transforms->Rescale(true);
}

// The grey box keeps the lighter paper, so its caption takes the face.
void TMirrorsPage::ApplySystemColors(const QColor& newPaper) {
    TEffectTypePage::ApplySystemColors(newPaper);
    // The box is coloured after the base pass, and its caption last, so that the later colour is
    // the one that stays.
    transforms->ApplySystemColors(UiSystemPaper);
    transforms->Caption()->SetPaper(UiSystemFace, false);
}
