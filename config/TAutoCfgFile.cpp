// The configuration file commands: Load, New, Save, Save As and the checks
// that run before anything is saved.
#include "config/TAutoCfg.h"
#include "controls/BvArray.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "controls/PromptOK.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TOpFileDlg.h"
#include "imagelib/TSvFileDlg.h"

#include <QCheckBox>
#include <algorithm>
#include <memory>

namespace {

const QString kNotSaved = QStringLiteral("File not saved! (either canceled or an error occurred)");

// The folder part of a path, up to and including its last separator.
std::string GetFileDirectory(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool AnyChecked(const std::vector<QCheckBox*>& list) {
    return std::any_of(list.begin(), list.end(), [](const QCheckBox* box) { return box->isChecked(); });
}

// The parts of a record that no control shows, so a record written from the
// controls keeps them: the option bytes without a control, the map records'
// codes and spare bytes, the picture folder with its cached file list.
void CopyHiddenParts(const TCfgRec& from, TCfgRec& to) {
    to.blockA = from.blockA;
    to.blockB = from.blockB;
    to.marker = from.marker;
    to.mapRecords = from.mapRecords;
    to.pictureFolder = from.pictureFolder;
    to.folderFiles = from.folderFiles;
    to.folderFileCount = from.folderFileCount;
}

} // namespace

// --- validation -----------------------------------------------------------------

bool TAutoCfg::ValidateSettings() {
    const auto fail = [this](const char* message) {
        PromptOK(this, QString::fromLatin1(message));
        return false;
    };
    if (!randomEffects->isChecked()) {
        if (!scriptedSequences->isChecked())
            return fail("Please check Random Effects and/or Scripted Sequences (Effects Control)!");
        if (scripts.empty()) return fail("Please specify at least one Script File (Scripts)!");
    } else {
        if (std::none_of(familyOpts.begin(), familyOpts.end(),
                         [](const BvOpt* opt) { return opt->isChecked(); }))
            return fail("Please check at least one of Kaleidoscopes, Mirrors, 3D Mirrors or Funnels (Effects "
                        "Control)!");
        if (rendersPerGroup->GetValue().value_or(0) < 1)
            return fail("Invalid Random Renders Per Group (Effects Control)!");
        struct FamilyCheck {
            Family family;
            TypeList list;
            const char* message;
        };
        static constexpr FamilyCheck kChecks[] = {
            {kKaleidoscopes, kKaleidoList, "Please check at least one Kaleidoscope type (Kaleidoscopes)!"},
            {kMirrors, kMirrorList, "Please check at least one Mirror Pattern type (Mirrors)!"},
            {kFunnels, kFunnelList, "Please check at least one Funnel type (Funnels)!"},
            {k3DMirrors, k3DMirrorList, "Please check at least one 3D Mirror type (3D Mirrors)!"},
        };
        for (const FamilyCheck& check : kChecks) {
            if (familyOpts[check.family]->isChecked() && !AnyChecked(typeOpts[check.list]))
                return fail(check.message);
        }
    }
    if (imageSource->GetKey() == 2 && pictureFolder.empty())
        return fail("Please specify an Image Directory!");
    if (imageSource->GetKey() == 1 && gallery.empty())
        return fail("Please add at least 1 image to the Image Gallery!");
    if (playAudio->isChecked() && audioSource->GetKey() != 1 && audioFolder.empty())
        return fail("Please specify an Audio Directory!");
    return true;
}

// --- Save and Save As -------------------------------------------------------------

bool TAutoCfg::WriteRecordTo(TCfgRec& target, std::string& path) {
    if (target.WriteConfigFile(path)) return true;
    PromptOK(this, kNotSaved);
    return false;
}

void TAutoCfg::SaveAndClose() {
    if (!ValidateSettings()) return;
    StoreControls(record);
    std::string path = configPath;
    // A file that could not be written keeps the window open with the edits,
    // so nothing the user changed is lost without a word.
    if (!WriteRecordTo(*record, path)) return;
    configPath = record->configPath;
    ShowConfigPath();
    if (record->configPath != engine->cfgFilePath) engine->SaveQfgPath(record->configPath);
    done(kDialogSave);
}

void TAutoCfg::SaveConfigFileAs() {
    if (!ValidateSettings()) return;
    std::string fileName = configPath;
    if (!RunSaveFileDialog(fileName, QStringLiteral("Save Configuration File"), GetFileDirectory(configPath),
                           QStringLiteral("Quorella Configuration File [.qfg]"), QStringLiteral("*.qfg"),
                           QStringLiteral("qfg"))) {
        PromptOK(this, kNotSaved);
        return;
    }
    // The new file starts from the window's own record, so what no control
    // shows is kept rather than reset to the defaults.
    auto temporary = std::make_unique<TCfgRec>(engine);
    CopyHiddenParts(*record, *temporary);
    StoreControls(temporary.get());
    if (!WriteRecordTo(*temporary, fileName)) return;
    configPath = fileName;
    ShowConfigPath();
}

// --- Load and New ------------------------------------------------------------------

void TAutoCfg::LoadConfigFile() {
    std::string fileName = configPath;
    if (!RunOpenFileDialog(fileName, QStringLiteral("Load Configuration File"), GetFileDirectory(configPath),
                           QStringLiteral("Quorella Configuration Files [.qfg]"), QStringLiteral("*.qfg")))
        return;
    auto temporary = std::make_unique<TCfgRec>(engine);
    if (!temporary->ReadConfigFile(fileName)) return;
    configPath = fileName;
    LoadControls(temporary.get());
}

void TAutoCfg::NewConfigFile() {
    auto temporary = std::make_unique<TCfgRec>(engine);
    temporary->SetNewDefaults();
    temporary->configPath = GetFileDirectory(configPath) + "NewQuoCfg.qfg";
    LoadControls(temporary.get(), true);
}

// --- the file dialogs ------------------------------------------------------------------

bool TAutoCfg::RunOpenFileDialog(std::string& fileName, const QString& title, const std::string& folder,
                                 const QString& description, const QString& pattern) {
    auto dialog = std::make_unique<BrvImgUt::TOpFileDlg>(this, engine->imgIO.get());
    return dialog->Run(fileName, title.toStdString(), folder, description.toStdString(),
                       pattern.toStdString(), false);
}

bool TAutoCfg::RunSaveFileDialog(std::string& fileName, const QString& title, const std::string& folder,
                                 const QString& description, const QString& pattern,
                                 const QString& extension) {
    auto dialog = std::make_unique<BrvImgUt::TSvFileDlg>(this, engine->imgIO.get());
    return dialog->Run(fileName, title.toStdString(), folder, description.toStdString(),
                       pattern.toStdString(), extension.toStdString());
}
