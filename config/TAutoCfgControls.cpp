// Moving values between the window's parts and a configuration record.
#include "config/ACImgBox.h"
#include "config/CfgControls.h"
#include "config/TAutoCfg.h"
#include "config/TCfgPart.h"
#include "config/TConfigFileBox.h"
#include "config/TEffectTypePage.h"
#include "config/TImageSelectionBox.h"
#include "config/TRoomsPage.h"
#include "config/TSurfacesPage.h"
#include "config/TWanderingPage.h"
#include "controls/BvArray.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "imagelib/TImgIO.h"

// Runs before the parts load a record, because their values need the rows to be there.
void TAutoCfg::BuildCatalogueRows() {
    for (TEffectTypePage* page : typePages)
        page->BuildRows();
    wandering->BuildRows();
    rooms->BuildRows();
    surfaces->BuildRows();
}

void TAutoCfg::LoadControls(TCfgRec* source, bool keepPath) {
    if (!source) return;
    // The fallback is written into the caller's record as well as the window: with a user folder
    // of "C:\Q\" both get "C:\Q\Quorella.qfg". NewConfigFile passes keepPath since its file does
    // not exist yet.
    if (!keepPath && (source->configPath.empty() || !BrvImgUt::TImgIO::FileFound(source->configPath)))
        source->configPath = engine->userFolder + "Quorella.qfg";
    configPath = source->configPath;
    if (!controlsFilled) BuildCatalogueRows();
    for (TCfgPart* part : parts)
        part->Load(*source);
    // The picture dialog opens where the gallery's pictures are when the
    // window has no folder of its own for it.
    if (pictureDialogFolder.empty() && !source->gallery.empty())
        pictureDialogFolder = CfgControls::GetFileDirectory(source->gallery.front());
    configFile->ShowPath(configPath);
    imageSelection->Preview()->repaint();
    imageSelection->GalleryList()->setFocus();
}

void TAutoCfg::StoreControls(TCfgRec* target) {
    if (!target) return;
    for (const TCfgPart* part : parts)
        part->Store(*target);
    // The enabled flags depend on the checked rows of four pages together, so they are written
    // once here, after the parts have stored their own values.
    TEffectTypePage::StoreEnabledFlags(engine->catalogue, CheckedTypeCodes(), *target);
}

// The order is fixed by this list, not by the family numbers. With code 3 checked among the
// kaleidoscopes and 12 among the funnels the result is 3, 12; a family without checks adds
// nothing.
std::vector<std::int16_t> TAutoCfg::CheckedTypeCodes() const {
    std::vector<std::int16_t> codes;
    for (const Family family : {TEffectsControlPage::kKaleidoscopes, TEffectsControlPage::kMirrors,
                                TEffectsControlPage::kFunnels, TEffectsControlPage::k3DMirrors})
        TypePage(family).AppendCheckedCodes(codes);
    return codes;
}

// Indexed by family number, the form ValidateSettings hands to the effects page's check.
std::array<bool, TEffectsControlPage::kFamilyCount> TAutoCfg::TypesChosen() const {
    std::array<bool, TEffectsControlPage::kFamilyCount> chosen{};
    for (int family = 0; family < TEffectsControlPage::kFamilyCount; ++family)
        chosen[std::size_t(family)] = typePages[std::size_t(family)]->AnyChecked();
    return chosen;
}
