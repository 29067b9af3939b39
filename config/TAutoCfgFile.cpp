// The configuration file commands: Load, New, Save, Save As and the checks
// that run before anything is saved.
#include "config/CfgControls.h"
#include "config/TAudioOptionsBox.h"
#include "config/TAutoCfg.h"
#include "config/TConfigFileBox.h"
#include "config/TImageSelectionBox.h"
#include "config/TScriptsPage.h"
#include "controls/PromptOK.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TOpFileDlg.h"
#include "imagelib/TSvFileDlg.h"

#include <memory>

namespace {

const QString kNotSaved = QStringLiteral("File not saved! (either canceled or an error occurred)");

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

using CfgControls::GetFileDirectory;

// --- validation -----------------------------------------------------------------

bool TAutoCfg::ValidateSettings() {
    const char* problem = effectsControl->Problem(!scripts->Scripts().empty(), TypesChosen());
    if (!problem) problem = imageSelection->Problem();
    if (!problem) problem = audioOptions->Problem();
    if (!problem) return true;
    PromptOK(this, QString::fromLatin1(problem));
    return false;
}

// --- Save and Save As -------------------------------------------------------------

bool TAutoCfg::WriteRecordTo(TCfgRec& target, std::string& path) {
    std::string problem;
    if (target.WriteConfigFile(path, &problem)) return true;
    // The file and the system's reason follow, so a full disk or a folder
    // that cannot be written is told apart from a cancelled dialog.
    PromptOK(this, kNotSaved + QLatin1Char('\n') + QString::fromStdString(problem));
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
    configFile->ShowPath(configPath);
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
    configFile->ShowPath(configPath);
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
