#include "imagelib/TOpFileDlg.h"

namespace BrvImgUt {

TOpFileDlg::TOpFileDlg(QWidget* ownerWindow, TImgIO* library) : TOpSvDlg(kFileOpen, ownerWindow, library) {}

bool TOpFileDlg::Run(std::string& path, const std::string& title, const std::string& folder,
                     const std::string& filterName, const std::string& patterns, bool multi) {
    multiSelect = multi;
    chosenFiles.clear();
    HookedFileDialog& dialog = MakeDialog(nullptr);
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name is taken as it stands, as with the open dialog's
    // no-validate flag; several files must exist to be listed.
    dialog.setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(FilterText(filterName, patterns));
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!path.empty()) dialog.selectFile(QString::fromStdString(path));
    return RunOpen(path, &chosenFiles);
}

void TOpFileDlg::OnInitDone() {
    CentreOverOwner();
}

} // namespace BrvImgUt
