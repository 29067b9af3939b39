/*
 * Runs the image library's folder and file dialogs on local copies and writes the caller's
 * arguments only after a confirmed run, so a cancelled dialog leaves them untouched.
 */
#include "player/TAudDialogs.h"

#include "imagelib/TOpFileDlg.h"
#include "imagelib/TSelDirDlg.h"
#include "player/TAudTime.h"

#include <QFileInfo>

bool TAudDialogs::ChooseFolder(QWidget* owner, BrvImgUt::TImgIO* lib, QString& folder, bool& subfolders) {
    std::string chosen = folder.toStdString();
    bool include = subfolders;
    BrvImgUt::TSelDirDlg dialog(owner, lib);
    if (!dialog.Run(chosen, "Audio Play Directory", true, &include)) return false;
    folder = QString::fromStdString(chosen);
    subfolders = include;
    return true;
}

bool TAudDialogs::ChooseFile(QWidget* owner, BrvImgUt::TImgIO* lib, QString& file,
                             const QString& startFolder) {
    // An empty path, or one that is no existing file, opens startFolder with no name preset; an
    // existing "/m/a.ogg" presets "a.ogg" in "/m".
    const bool named = QFileInfo(file).isFile();
    std::string chosen = named ? QFileInfo(file).fileName().toStdString() : std::string();
    const std::string folder = (named ? QFileInfo(file).absolutePath() : startFolder).toStdString();
    BrvImgUt::TOpFileDlg dialog(owner, lib);
    if (!dialog.Run(chosen, "Select Audio File", folder, "Audio Files", TAudTime::kAudioPattern, false))
        return false;
    file = QString::fromStdString(chosen);
    return true;
}
