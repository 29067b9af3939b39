/*
 * Prepares the dialog from MakeDialog for saving under the caller's own filter and leaves the
 * exchange of the path to RunOpen.
 */
#include "imagelib/TSvFileDlg.h"

namespace BrvImgUt {

TSvFileDlg::TSvFileDlg(QWidget* ownerWindow, TImgIO* library) : TOpSvDlg(kFileSave, ownerWindow, library) {}

bool TSvFileDlg::Run(std::string& path, const std::string& title, const std::string& folder,
                     const std::string& filterName, const std::string& patterns,
                     const std::string& defaultExt) {
    HookedFileDialog& dialog = MakeDialog(nullptr);
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(FilterText(filterName, patterns));
    dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
    // The folder goes in before the name, because an absolute path moves the dialog to its own
    // folder. An empty folder or path is skipped.
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!path.empty()) dialog.selectFile(QString::fromStdString(path));
    return RunOpen(path, nullptr);
}

void TSvFileDlg::OnInitDone() {
    CentreOverOwner();
}

} // namespace BrvImgUt
