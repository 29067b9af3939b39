// Moving values between the window's controls and a configuration record.
#include "config/ACImgBox.h"
#include "config/TAutoCfg.h"
#include "controls/BvArray.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/CompactPathToWidth.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"

#include <QCheckBox>
#include <algorithm>
#include <limits>

namespace {

constexpr std::int16_t kShortMax = std::numeric_limits<std::int16_t>::max();

// Which type list a catalogue class fills, and the prefix of its rows.
struct ClassRow {
    int effectClass;
    int list;
    const char* prefix;
};
constexpr ClassRow kClassRows[] = {
    {kClassKaleidoscope, TAutoCfg::kKaleidoList, ""},
    {kClassMirrorRect, TAutoCfg::kMirrorList, "Rect - "},
    {kClassMirrorDiam, TAutoCfg::kMirrorList, "Diam - "},
    {kClassMirrorRtTri, TAutoCfg::kMirrorList, "Rt Tri - "},
    {kClassMirrorEqTri, TAutoCfg::kMirrorList, "Eq Tri - "},
    {kClass3DMirror, TAutoCfg::k3DMirrorList, ""},
    {kClassFunHouse, TAutoCfg::k3DMirrorList, "Fun House - "},
    {kClassFunnel, TAutoCfg::kFunnelList, ""},
};

const ClassRow* RowOfClass(int effectClass) {
    for (const ClassRow& row : kClassRows) {
        if (row.effectClass == effectClass) return &row;
    }
    return nullptr;
}

bool Checked(const QCheckBox* box) {
    return box->isChecked();
}

std::uint8_t Flag(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

void SetCheck(QCheckBox* box, int value) {
    box->setChecked(value != 0);
}

void SetSlider(BvSlider* slider, BvText* label, int value) {
    slider->setValue(value);
    TAutoCfg::ShowSliderValue(slider, label);
}

// An edit's value clamped into [low, high]; `empty` when it holds no number.
int EditValue(const BvEditNo* edit, int low, int high, int empty) {
    const std::optional<int> value = edit->GetValue();
    if (!value) return empty;
    return std::clamp(*value, low, high);
}

// A row's check box looks as the window's other check boxes do, in the
// list's row ink.
QCheckBox* NewRow(BvArray* list, const std::string& caption) {
    auto* box = new BvOpt(QString::fromStdString(caption));
    box->ink = box->normalInk = list->rowInk;
    list->AddControlRow({box});
    return box;
}

QString Shortened(const std::string& path, const QWidget* control) {
    return CompactPathToWidth(QString::fromStdString(path), control->width() - 4, UiFont);
}

// A list row is shortened to the room its text has in the row.
QString Shortened(const std::string& path, const BvArray* list) {
    return CompactPathToWidth(QString::fromStdString(path), list->TextWidth() - 4, UiFont);
}

std::int16_t FamilyCode(const std::vector<std::int16_t>& codes, std::size_t row) {
    return row < codes.size() ? codes[row] : std::int16_t(0);
}

} // namespace

// --- the catalogue rows -----------------------------------------------------

void TAutoCfg::BuildCatalogueRows() {
    const TEffCatalogue& catalogue = engine->catalogue;
    for (int entry = 0; entry < catalogue.mainCount; ++entry) {
        const ClassRow* row = RowOfClass(catalogue.mainGroups[entry] / 10);
        if (!row || entry >= static_cast<int>(catalogue.mainNames.size())) continue;
        typeOpts[row->list].push_back(NewRow(typeLists[row->list], row->prefix + catalogue.mainNames[entry]));
    }
    for (const std::string& name : catalogue.wanderNames)
        wanderOpts.push_back(NewRow(wanderList, name));
    for (const std::string& name : catalogue.roomNames)
        roomOpts.push_back(NewRow(roomList, name));
    for (std::size_t surface = 1; surface < catalogue.surfaceNames.size(); ++surface)
        typeOpts[kSurfaceList].push_back(NewRow(typeLists[kSurfaceList], catalogue.surfaceNames[surface]));
}

// --- LoadControls -------------------------------------------------------------

void TAutoCfg::LoadControls(TCfgRec* source, bool keepPath) {
    if (!source) return;
    if (!keepPath && (source->configPath.empty() || !BrvImgUt::TImgIO::FileFound(source->configPath)))
        source->configPath = engine->userFolder + "Quorella.qfg";
    configPath = source->configPath;
    if (!controlsFilled) BuildCatalogueRows();

    LoadEffectsControl(*source);
    LoadTypeLists(*source);
    LoadWandering(*source);
    LoadMasks(*source);
    LoadRooms(*source);
    LoadSurfacesAndMaps(*source);
    LoadColors(*source);
    SetScripts(source->scripts);
    LoadGroupBoxes(*source);
    ShowConfigPath();
    previewBox->repaint();
    galleryList->setFocus();
}

void TAutoCfg::LoadEffectsControl(const TCfgRec& source) {
    const auto& a = source.blockA;
    const auto& b = source.blockB;
    SetCheck(randomEffects, a[kARandomEffects]);
    SetSlider(effectsSlider, effectsValue, a[kAEffectsWeight]);
    rendersPerGroup->SetValue(LeGet16(a.data(), kARendersPerGroup));
    libraryPercent->SetValue(LeGet16(b.data(), kBLibraryPercent));
    static constexpr int kOn[kFamilyCount] = {kAKaleidoscopesOn, kAMirrorsOn, kAMirror3DOn, kAFunnelsOn};
    static constexpr int kWeight[kFamilyCount] = {kAKaleidoWeight, kAMirrorWeight, kAMirror3DWeight,
                                                  kAFunnelWeight};
    for (int family = 0; family < kFamilyCount; ++family) {
        SetCheck(familyOpts[family], a[kOn[family]]);
        SetSlider(familySliders[family], familyValues[family], a[kWeight[family]]);
    }
    SetCheck(scriptedSequences, a[kAScriptsOn]);
    SetSlider(scriptsSlider, scriptsValue, a[kAScriptsWeight]);
    for (int index = 0; index < 4; ++index)
        SetCheck(distortions[index], b[kBDistortions + index]);
}

void TAutoCfg::LoadTypeLists(const TCfgRec& source) {
    const TEffCatalogue& catalogue = engine->catalogue;
    std::array<std::size_t, kTypeListCount> next{};
    for (int entry = 0; entry < catalogue.mainCount; ++entry) {
        const ClassRow* row = RowOfClass(catalogue.mainGroups[entry] / 10);
        if (!row) continue;
        const std::size_t n = next[row->list]++;
        if (n < typeOpts[row->list].size()) SetCheck(typeOpts[row->list][n], source.enabled[entry]);
    }
}

void TAutoCfg::LoadWandering(const TCfgRec& source) {
    const TEffCatalogue& catalogue = engine->catalogue;
    const int listed = std::clamp<int>(source.wanderCount, 0, kCfgMaxWander);
    for (std::size_t row = 0; row < wanderOpts.size(); ++row) {
        const std::int16_t code = row < std::size(catalogue.wanderCodes) ? catalogue.wanderCodes[row] : -1;
        const auto end = source.wanderCodes.begin() + listed;
        wanderOpts[row]->setChecked(std::find(source.wanderCodes.begin(), end, code) != end);
    }
    const auto& a = source.blockA;
    disableWandering->setChecked(a[kAWandering] == 0);
    wanderSeconds->SetValue(source.wanderInterval);
    shiftType->SetKey(a[kAShiftRandom] != 0 ? 2 : a[kAShiftType]);
    centering->SetKey(a[kACentering] < 3 ? a[kACentering] : 2);
    centerMode->SetKey(a[kACentreMode] < 4 ? a[kACentreMode] : 0);
    SetCheck(tileZooming, a[kARandomTileZoom]);
    SetCheck(randomRotations, a[kARandomRotations]);
}

void TAutoCfg::LoadMasks(const TCfgRec& source) {
    const auto& b = source.blockB;
    SetSlider(maskSlider, maskValue, LeGet16(b.data(), kBMaskPercent));
    // A stored key outside the list shows no entry rather than a wrong one.
    maskBackground->SetKey(LeGet16(b.data(), kBMaskBackground));
    maskMode->SetKey(LeGet16(b.data(), kBMaskMode));
    for (int index = 0; index < 5; ++index)
        SetCheck(maskShapes[index], b[kBMaskShapes + index]);
    SetCheck(maskRandomBackground, b[kBMaskRandomBack]);
    SetCheck(maskRandomStencils, b[kBMaskRandomStencil]);
}

void TAutoCfg::LoadRooms(const TCfgRec& source) {
    const int listed = std::clamp<int>(source.roomCount, 0, kCfgMaxRooms);
    for (std::size_t row = 0; row < roomOpts.size(); ++row) {
        const auto end = source.roomIds.begin() + listed;
        roomOpts[row]->setChecked(std::find(source.roomIds.begin(), end, kCfgRoomBase + int(row)) != end);
    }
    const auto& a = source.blockA;
    roomSelection->SetKey(a[kARoomSelection] == 'r' ? 1 : 0);
    roomSeconds->SetValue(source.roomInterval);
    SetCheck(randomViews, a[kARandomViews]);
    SetCheck(roamingMotion, a[kARoaming]);
    SetCheck(randomMotionChoice, a[kARandomMotion]);
    SetCheck(patternFreezes, a[kAFreezes]);
    SetSlider(roomsSlider, roomsValue, LeGet16(source.blockB.data(), kBRoomsPercent));
}

void TAutoCfg::LoadSurfacesAndMaps(const TCfgRec& source) {
    const auto& surfaces = source.surfaces;
    for (std::size_t row = 0; row < typeOpts[kSurfaceList].size(); ++row) {
        const bool listed =
            std::find(surfaces.begin(), surfaces.end(), std::int32_t(row + 1)) != surfaces.end();
        typeOpts[kSurfaceList][row]->setChecked(listed);
    }
    const int percent = source.blockA[kASurfacePercent];
    SetSlider(surfacesSlider, surfacesValue, percent <= 100 ? percent : 0);
    SetSlider(mappingSlider, mappingValue, LeGet16(source.blockB.data(), kBMappingPercent));
    const std::size_t rows = std::min(source.mapRecords.size(), mapOpts.size());
    for (std::size_t row = 0; row < rows; ++row) {
        const TCfgMapRec& map = source.mapRecords[row];
        SetCheck(mapOpts[row], map.enabled);
        SetSlider(mapSliders[row], mapValues[row], map.frequency);
    }
}

void TAutoCfg::LoadColors(const TCfgRec& source) {
    const auto& b = source.blockB;
    SetSlider(colorsSlider, colorsValue, LeGet16(b.data(), kBColorPercent));
    SetCheck(randomColorMethod, b[kBRandomColorMethod]);
    useCurrentColors->setChecked(b[kBRandomColorMethod] == 0);
    for (int index = 0; index < 5; ++index)
        SetCheck(colorizeMethods[index], b[kBColorMethods + index]);
    SetCheck(switchColors, b[kBSwitchColors]);
    SetCheck(forwardReverse, b[kBForwardReverse]);
}

void TAutoCfg::LoadGroupBoxes(const TCfgRec& source) {
    const auto& a = source.blockA;
    scriptSelection->SetKey(a[kAScriptSelection]);
    imageMinutes->SetValue(LeGet32(a.data(), kAImageMinutes));
    SetCheck(backgroundRevert, a[kABackgroundRevert]);
    renderSeconds->SetValue(LeGet16(a.data(), kARenderSeconds));
    const std::uint8_t sourceByte = a[kAImageSource];
    imageSource->SetKey(sourceByte == 'F' ? 2 : sourceByte == 'G' ? 1 : 0);
    const std::uint8_t sequence = a[kAImageSequence];
    imageSequence->SetKey(sequence == 'X' ? 2 : sequence == 'S' ? 1 : 0);

    if (pictureDialogFolder.empty() && !source.gallery.empty()) {
        const std::string& first = source.gallery.front();
        pictureDialogFolder = first.substr(0, first.find_last_of("/\\") + 1);
    }
    SetGallery(source.gallery);
    SetPictureFolder(source.pictureFolder);
    imageSubfolders->setChecked(a[kASubfolders] == 'Y');

    SetCheck(playAudio, a[kAPlayAudio]);
    SetCheck(audioLoop, a[kAAudioLoop]);
    SetCheck(showPlayer, a[kAShowPlayer]);
    SetCheck(audioRandom, a[kAAudioRandom]);
    audioSource->SetKey(a[kAAudioSource] == 'C' ? 1 : 0);
    SetAudioFolder(source.audioFolder);
    SetCheck(audioSubfolders, a[kAAudioSubfolders]);
}

// --- the window's lists and folders ----------------------------------------------

void TAutoCfg::SetGallery(std::vector<std::string> paths) {
    gallery = std::move(paths);
    std::sort(gallery.begin(), gallery.end());
    const QSignalBlocker quiet(galleryList);
    galleryList->Clear();
    for (const std::string& path : gallery)
        galleryList->AddTextRow(Shortened(path, galleryList));
    galleryList->clearSelection();
    previewBox->imageCount = static_cast<int>(gallery.size());
    previewBox->showPicture = false;
    previewBox->update();
}

void TAutoCfg::SetScripts(std::vector<std::string> paths) {
    scripts = std::move(paths);
    std::sort(scripts.begin(), scripts.end());
    scriptList->Clear();
    for (const std::string& path : scripts)
        scriptList->AddTextRow(Shortened(path, scriptList));
}

void TAutoCfg::SetPictureFolder(const std::string& folder) {
    pictureFolder = folder;
    imageFolderLabel->setText(Shortened(folder, imageFolderLabel));
}

void TAutoCfg::SetAudioFolder(const std::string& folder) {
    audioFolder = folder;
    audioFolderLabel->setText(Shortened(folder, audioFolderLabel));
}

void TAutoCfg::ShowConfigPath() {
    configPathLabel->setText(Shortened(configPath, configPathLabel));
}

// --- StoreControls -----------------------------------------------------------------

void TAutoCfg::StoreControls(TCfgRec* target) {
    if (!target) return;
    StoreEffectsControl(*target);
    const std::vector<std::int16_t> codes = CollectCheckedCodes();
    StoreWandering(*target);
    StoreMasksAndRooms(*target);
    StoreSurfacesMapsColors(*target);
    target->scripts = scripts;
    target->scriptCount = static_cast<std::int32_t>(scripts.size());
    StoreGroupBoxes(*target);
    StoreEnabledFlags(*target, codes);
}

void TAutoCfg::StoreEffectsControl(TCfgRec& target) {
    auto& a = target.blockA;
    auto& b = target.blockB;
    a[kARandomEffects] = Flag(randomEffects);
    a[kAEffectsWeight] = std::uint8_t(effectsSlider->value());
    const int renders = rendersPerGroup->GetValue().value_or(-1);
    LePut16(a.data(), kARendersPerGroup, renders < 0 ? 1 : std::min<int>(renders, kShortMax));
    const int library = libraryPercent->GetValue().value_or(-1);
    LePut16(b.data(), kBLibraryPercent, library < 0 || library > 100 ? 22 : library);
    static constexpr int kOn[kFamilyCount] = {kAKaleidoscopesOn, kAMirrorsOn, kAMirror3DOn, kAFunnelsOn};
    static constexpr int kWeight[kFamilyCount] = {kAKaleidoWeight, kAMirrorWeight, kAMirror3DWeight,
                                                  kAFunnelWeight};
    for (int family = 0; family < kFamilyCount; ++family) {
        a[kOn[family]] = Flag(familyOpts[family]);
        a[kWeight[family]] = std::uint8_t(familySliders[family]->value());
    }
    a[kAAlwaysOne] = 1;
    a[9] = 1;
    a[kAByte24] = 1;
    a[kAScriptsOn] = Flag(scriptedSequences);
    a[kAScriptsWeight] = std::uint8_t(scriptsSlider->value());
    for (int index = 0; index < 4; ++index)
        b[kBDistortions + index] = Flag(distortions[index]);
}

std::vector<std::int16_t> TAutoCfg::CollectCheckedCodes() const {
    const TEffCatalogue& catalogue = engine->catalogue;
    const std::array<const std::vector<std::int16_t>*, 4> familyCodes = {
        &catalogue.quoCodes, &catalogue.mirCodes, &catalogue.m3dCodes, &catalogue.funCodes};
    std::vector<std::int16_t> codes;
    // Kaleidoscopes, mirrors, funnels, then 3D mirrors.
    for (const int list : {kKaleidoList, kMirrorList, kFunnelList, k3DMirrorList}) {
        for (std::size_t row = 0; row < typeOpts[list].size(); ++row) {
            if (!Checked(typeOpts[list][row]) || codes.size() >= kCfgMaxEnabled) continue;
            codes.push_back(FamilyCode(*familyCodes[list], row));
        }
    }
    return codes;
}

void TAutoCfg::StoreWandering(TCfgRec& target) {
    const TEffCatalogue& catalogue = engine->catalogue;
    target.wanderCount = 0;
    for (std::size_t row = 0; row < wanderOpts.size() && row < kCfgMaxWander; ++row) {
        if (!Checked(wanderOpts[row])) continue;
        target.wanderCodes[target.wanderCount++] = catalogue.wanderCodes[row];
    }
    auto& a = target.blockA;
    a[kAWandering] = disableWandering->isChecked() ? 0 : 1;
    // The interval is a 16-bit count of seconds and 0 would stop the change.
    target.wanderInterval = std::int16_t(EditValue(wanderSeconds, 1, kShortMax, 8));
    const int shift = shiftType->GetKey();
    if (shift == 0 || shift == 1) {
        a[kAShiftType] = std::uint8_t(shift);
        a[kAShiftRandom] = 0;
    } else if (shift == 2) {
        a[kAShiftRandom] = 1;
    }
    if (centering->GetKey() >= 0) a[kACentering] = std::uint8_t(centering->GetKey());
    if (centerMode->GetKey() >= 0) a[kACentreMode] = std::uint8_t(centerMode->GetKey());
    a[kARandomTileZoom] = Flag(tileZooming);
    a[kARandomRotations] = Flag(randomRotations);
}

void TAutoCfg::StoreMasksAndRooms(TCfgRec& target) {
    auto& a = target.blockA;
    auto& b = target.blockB;
    LePut16(b.data(), kBMaskPercent, maskSlider->value());
    if (maskBackground->GetKey() >= 0) LePut16(b.data(), kBMaskBackground, maskBackground->GetKey());
    if (maskMode->GetKey() >= 0) LePut16(b.data(), kBMaskMode, maskMode->GetKey());
    for (int index = 0; index < 5; ++index)
        b[kBMaskShapes + index] = Flag(maskShapes[index]);
    b[kBMaskRandomBack] = Flag(maskRandomBackground);
    b[kBMaskRandomStencil] = Flag(maskRandomStencils);

    target.roomCount = 0;
    for (std::size_t row = 0; row < roomOpts.size() && row < kCfgMaxRooms; ++row) {
        if (Checked(roomOpts[row]))
            target.roomIds[target.roomCount++] = std::int16_t(kCfgRoomBase + int(row));
    }
    a[kARoomSelection] = roomSelection->GetKey() == 1 ? 'r' : 's';
    target.roomInterval = std::int16_t(EditValue(roomSeconds, 1, kShortMax, 30));
    a[kARandomViews] = Flag(randomViews);
    a[kARoaming] = Flag(roamingMotion);
    a[kARandomMotion] = Flag(randomMotionChoice);
    a[kAFreezes] = Flag(patternFreezes);
    LePut16(b.data(), kBRoomsPercent, roomsSlider->value());
}

void TAutoCfg::StoreSurfacesMapsColors(TCfgRec& target) {
    auto& a = target.blockA;
    auto& b = target.blockB;
    target.surfaces.clear();
    for (std::size_t row = 0; row < typeOpts[kSurfaceList].size(); ++row) {
        if (Checked(typeOpts[kSurfaceList][row])) target.surfaces.push_back(std::int32_t(row + 1));
    }
    a[kASurfacePercent] = std::uint8_t(surfacesSlider->value());
    LePut16(b.data(), kBMappingPercent, mappingSlider->value());
    const std::size_t rows = std::min(target.mapRecords.size(), mapOpts.size());
    for (std::size_t row = 0; row < rows; ++row) {
        target.mapRecords[row].enabled = Flag(mapOpts[row]);
        target.mapRecords[row].frequency = std::int16_t(mapSliders[row]->value());
    }
    LePut16(b.data(), kBColorPercent, colorsSlider->value());
    // "Use current Animate Colors Options" only shows the byte's other state;
    // the byte is what "Randomly choose from below:" says, so a file opened
    // and saved without an edit keeps it.
    b[kBRandomColorMethod] = Flag(randomColorMethod);
    for (int index = 0; index < 5; ++index)
        b[kBColorMethods + index] = Flag(colorizeMethods[index]);
    b[kBSwitchColors] = Flag(switchColors);
    b[kBForwardReverse] = Flag(forwardReverse);
}

void TAutoCfg::StoreGroupBoxes(TCfgRec& target) {
    auto& a = target.blockA;
    if (scriptSelection->GetKey() >= 0) a[kAScriptSelection] = std::uint8_t(scriptSelection->GetKey());
    LePut32(a.data(), kAImageMinutes, EditValue(imageMinutes, 0, std::numeric_limits<int>::max(), 0));
    LePut16(a.data(), kARenderSeconds, EditValue(renderSeconds, 0, kShortMax, 0));
    a[kABackgroundRevert] = Flag(backgroundRevert);
    static constexpr std::uint8_t kSources[3] = {'D', 'G', 'F'};
    static constexpr std::uint8_t kSequences[3] = {'R', 'S', 'X'};
    a[kAImageSource] = kSources[std::clamp(imageSource->GetKey(), 0, 2)];
    a[kAImageSequence] = kSequences[std::clamp(imageSequence->GetKey(), 0, 2)];

    target.gallery = gallery;
    target.galleryCount = static_cast<std::int32_t>(gallery.size());

    const std::uint8_t subfolders = imageSubfolders->isChecked() ? 'Y' : ' ';
    if (pictureFolder != target.pictureFolder || subfolders != a[kASubfolders]) {
        target.pictureFolder = pictureFolder;
        a[kASubfolders] = subfolders;
        target.folderFiles.clear();
        target.folderFileCount = 0;
    }

    a[kAPlayAudio] = Flag(playAudio);
    a[kAAudioLoop] = Flag(audioLoop);
    a[kAShowPlayer] = Flag(showPlayer);
    a[kAAudioRandom] = Flag(audioRandom);
    a[kAAudioSource] = audioSource->GetKey() == 1 ? 'C' : 'P';
    target.audioFolder = audioFolder;
    a[kAAudioSubfolders] = Flag(audioSubfolders);
}

void TAutoCfg::StoreEnabledFlags(TCfgRec& target, const std::vector<std::int16_t>& codes) {
    const TEffCatalogue& catalogue = engine->catalogue;
    target.enabledCount = 0;
    for (int entry = 0; entry < kMainTableSize; ++entry) {
        const bool typeEntry = entry < catalogue.mainCount && RowOfClass(catalogue.mainGroups[entry] / 10);
        const bool on =
            typeEntry && std::find(codes.begin(), codes.end(), catalogue.mainCodes[entry]) != codes.end();
        target.enabled[entry] = on ? 1 : 0;
        if (on) ++target.enabledCount;
    }
}
