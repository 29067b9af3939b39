// The gallery, folder, script, help and about commands and the two option
// dialogs of the pages. Each button calls one of these; they edit the
// window's lists and folders, which reach the record only on "Save".
#include "config/ACImgBox.h"
#include "config/CfgControls.h"
#include "config/TAboutQuo.h"
#include "config/TAddFromDir.h"
#include "config/TAniColOpts.h"
#include "config/TAudioOptionsBox.h"
#include "config/TAutoCfg.h"
#include "config/TImageSelectionBox.h"
#include "config/TRoomOptions.h"
#include "config/TScriptsPage.h"
#include "controls/BvArray.h"
#include "engine/TAppSettings.h"
#include "engine/TEngine.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TOpFileDlg.h"
#include "imagelib/TOpImgDlg.h"
#include "imagelib/TSelDirDlg.h"

#include <algorithm>
#include <memory>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using BrvImgUt::TOpFileDlg;
using BrvImgUt::TOpImgDlg;
using BrvImgUt::TSelDirDlg;

namespace {

// Cuts at the last slash or backslash and leaves the separator off: "C:\pics\a.png" gives
// "C:\pics". A cut at position 0 keeps one character, so "/a.png" gives "/" rather than an empty
// folder. A bare file name gives an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    return path.substr(0, cut == 0 ? 1 : cut);
}

// The comparison is exact, so the same file spelled with other letter case or other slashes counts
// as a different path.
bool Contains(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

// Appends what a picture or file dialog returned, skipping paths already
// listed; the dialog's folder becomes that of the first chosen path (or of
// the single one) whether or not it was added.
void TakeChosen(std::vector<std::string>& list, std::string& dialogFolder, const std::string& single,
                const std::vector<std::string>& several) {
    if (several.empty()) {
        if (Contains(list, single)) return;
        list.push_back(single);
        dialogFolder = FolderOf(single);
        return;
    }
    CfgControls::AppendMissing(list, several);
    // The branch above returned for an empty list, so front() has an element to refer to here.
    dialogFolder = FolderOf(several.front());
}

} // namespace

// Works on a copy of the gallery and hands the whole list back at the end, so a cancelled dialog
// changes neither the list nor the remembered folder.
void TAutoCfg::AddGalleryImage() {
    auto dialog = std::make_unique<TOpImgDlg>(this, engine->imgIO.get());
    std::string file;
    if (!dialog->Run(file, "Select Image File", pictureDialogFolder, 'i', true)) return;
    std::vector<std::string> paths = imageSelection->Gallery();
    // The dialog's own list is used only from two files on. A single choice is taken from file,
    // with an empty list passed so that TakeChosen follows its single-path branch.
    if (dialog->chosenFiles.size() > 1)
        TakeChosen(paths, pictureDialogFolder, file, dialog->chosenFiles);
    else
        TakeChosen(paths, pictureDialogFolder, file, {});
    imageSelection->SetGallery(std::move(paths));
    activateWindow();
}

void TAutoCfg::AddImagesFromDirectory() {
    std::vector<std::string> paths = imageSelection->Gallery();
    // The dialog receives the address of the local list and edits it in place, so paths has to
    // outlive the dialog. The edits reach the gallery only when exec returns 1, the accepted
    // result; otherwise the copy is dropped.
    auto dialog = std::make_unique<TAddFromDir>(engine, &paths, this);
    // Set before exec because Qt hides a visible widget when its window flags change.
    dialog->setWindowFlag(Qt::Tool, true);
    if (dialog->exec() == 1) imageSelection->SetGallery(std::move(paths));
    dialog.reset();
    activateWindow();
}

void TAutoCfg::RemoveGalleryImages() {
    imageSelection->RemoveSelected();
}

// Shows the picture of the current row, reading it only when its path differs from the last one
// previewed. showPicture is switched off first and back on only for a valid row, so with no
// selection the box is repainted with it off.
void TAutoCfg::PreviewGalleryImage() {
    ACImgBox* previewBox = imageSelection->Preview();
    const std::vector<std::string>& gallery = imageSelection->Gallery();
    // The old state is kept because the flag is cleared on the next line, and the loading branch
    // below needs to know whether a picture was on view.
    const bool pictureShown = previewBox->showPicture;
    previewBox->showPicture = false;
    const int row = imageSelection->GalleryList()->currentRow();
    // currentRow() is -1 when the list has no current row, and the upper bound guards the index
    // into the gallery.
    if (row >= 0 && row < int(gallery.size())) {
        const std::string& path = gallery[std::size_t(row)];
        if (path != lastPreviewedPath) {
            // Remembered before the file is looked for, so a missing file is not tried again until
            // another row has been previewed.
            lastPreviewedPath = path;
            BrvImgUt::TPreviewLoader& reader = imageSelection->PreviewReader();
            if (TImgIO::FileFound(path)) {
                // The picture is read off the window's thread; until it
                // comes the box keeps the picture it shows, or goes black.
                // One it holds behind the count is another row's.
                if (!pictureShown) previewBox->SetPicture(nullptr);
                previewBox->reading = true;
                // The callback holds a plain pointer to the box, so the box must still exist when
                // the picture arrives. It also accepts a null picture, which skips the brush and
                // leaves the box without one.
                reader.Load(path, previewSize.width(), previewSize.height(),
                            [previewBox](std::unique_ptr<TDibImg> picture) {
                                if (picture) picture->SetBrush(RGB(0, 0, 0));
                                previewBox->SetPicture(std::move(picture));
                            });
            } else {
                // The picture on its way is another row's.
                reader.Drop();
                // No load was started for a missing file, so nothing would arrive to end the
                // reading state.
                previewBox->reading = false;
            }
        }
        previewBox->showPicture = true;
    }
    previewBox->repaint();
}

// The dialog starts from a copy of the current folder and overwrites it. Only a confirmed choice
// goes back to the box, which keeps it until the controls are stored.
void TAutoCfg::SelectImageDirectory() {
    std::string folder = imageSelection->PictureFolder();
    auto dialog = std::make_unique<TSelDirDlg>(this, engine->imgIO.get());
    if (dialog->Run(folder, "Image Directory", false, nullptr)) imageSelection->SetPictureFolder(folder);
    dialog.reset();
    activateWindow();
}

void TAutoCfg::SelectAudioDirectory() {
    std::string folder = audioOptions->AudioFolder();
    auto dialog = std::make_unique<TSelDirDlg>(this, engine->imgIO.get());
    if (dialog->Run(folder, "Audio Directory", false, nullptr)) audioOptions->SetAudioFolder(folder);
    dialog.reset();
    activateWindow();
}

// An empty script folder is first settled by search, and the result stays in the engine even if
// the dialog is then cancelled, so later calls skip the search while it is set.
void TAutoCfg::AddScripts() {
    if (engine->scriptFolder.empty()) {
        const std::string program = TAppSettings::ProgramFolder();
        // The first existing candidate wins: shared, then user, then program folder. "Scripts" is
        // appended with no separator, so each of these folders has to end in one.
        for (const std::string& candidate :
             {engine->sharedFolder + "Scripts", engine->userFolder + "Scripts", program + "Scripts"}) {
            if (TImgIO::DirExists(candidate)) {
                engine->scriptFolder = candidate;
                break;
            }
        }
        if (engine->scriptFolder.empty()) engine->scriptFolder = program;
    }
    auto dialog = std::make_unique<TOpFileDlg>(this, engine->imgIO.get());
    std::string file;
    if (!dialog->Run(file, "Select Scripts", engine->scriptFolder, "Quorella Script Files [.qsc]", "*.qsc",
                     true))
        return;
    std::vector<std::string> paths = scripts->Scripts();
    if (dialog->chosenFiles.size() > 1)
        TakeChosen(paths, engine->scriptFolder, file, dialog->chosenFiles);
    else {
        // A single script already listed is not added twice, yet the dialog's folder still moves
        // to where it lies.
        if (!Contains(paths, file)) paths.push_back(file);
        engine->scriptFolder = FolderOf(file);
    }
    scripts->SetScripts(std::move(paths));
}

void TAutoCfg::RemoveSelectedScripts() {
    scripts->RemoveSelected();
}

void TAutoCfg::ShowHelp() {
    engine->ShowHelpTopic("Aef600.htm");
}

void TAutoCfg::ShowAbout() {
    auto about = std::make_unique<TAboutQuo>(engine, this);
    about->setWindowModality(Qt::ApplicationModal);
    about->exec();
    about.reset();
    activateWindow();
}

// The result of exec is not looked at: accepting and cancelling lead to the same steps here, and
// this method reloads no control afterwards.
void TAutoCfg::OpenAnimateColorsOptions() {
    auto dialog = std::make_unique<TAniColOpts>(engine, this);
    dialog->setWindowFlag(Qt::Tool, true);
    dialog->exec();
    dialog.reset();
    activateWindow();
}

void TAutoCfg::OpenRoomOptions() {
    auto dialog = std::make_unique<TRoomOptions>(engine, this);
    dialog->setWindowFlag(Qt::Tool, true);
    dialog->exec();
    dialog.reset();
    activateWindow();
}
