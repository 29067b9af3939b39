#pragma once
// The folder chooser: a file dialog that lists only folders, whose OK
// button reads "Select" and takes the folder shown (or the sub-folder
// selected in its list) at once. A panel below shows the folder that would
// be chosen and offers "Include Sub-Directories" and "Clear Selected
// Directory"; the latter ends the dialog with an empty folder.
#include "imagelib/HookedFileDialog.h"
#include "imagelib/TImgIO.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <string>

class QLineEdit;
class QWidget;

namespace BrvImgUt {

class TSelDirDlg {
  public:
    // Control numbers of the panel.
    enum ControlId : int {
        kBackground = 88,
        kCaption = 60,
        kFolderText = 66,
        kIncludeSubfolders = 55,
        kClearButton = 77,
    };

    TSelDirDlg(QWidget* owner, TImgIO* lib);
    ~TSelDirDlg();
    TSelDirDlg(const TSelDirDlg&) = delete;
    TSelDirDlg& operator=(const TSelDirDlg&) = delete;

    // Starts at folder. True when confirmed, with the chosen folder in
    // folder, or an empty one after "Clear Selected Directory". With
    // offerSubfolders the check box starts from *includeSubfolders and writes
    // every click back to it; without, it is hidden and the flag untouched.
    bool Run(std::string& folder, const std::string& title, bool offerSubfolders, bool* includeSubfolders);

    void OnInitDone();
    void OnCtlColor(QWidget* control, int controlId);
    void OnSelChange();
    void OnCommand(int controlId);

    QWidget* Control(int controlId) const;
    HookedFileDialog* FileDialog() const { return fileDialog.get(); }

    TImgIO* lib; // not owned
    QWidget* owner;
    std::unique_ptr<HookedFileDialog> fileDialog;
    QWidget* panel = nullptr; // owned by the file dialog
    std::string folder;
    COLORREF background = RGB(0x88, 0x88, 0x88);
    bool offerSubfolders = false;
    bool cleared = false;
    bool* includeSubfolders = nullptr; // the caller's flag
    // "Folder Name:" holds the name a selection put there, not a typed one.
    bool nameFromSelection = false;
    // The user's edit of "Folder Name:" whose new text the dialog is still
    // answering, with the text and cursor position it left.
    bool answeringEdit = false;
    QString editedName;
    int editedCursor = 0;

  private:
    QWidget* MakePanel();
    void ShowFolder();
    // What "Select" takes: a folder typed into "Folder Name:" (false, after
    // a message, when it does not exist), else the folder OnSelChange
    // follows (the selected sub-folder, or without one the folder browsed).
    bool TakeTypedFolder();
    // Empties "Folder Name:" when the selection whose name it holds is gone.
    void FollowClearedSelection();
    // A user's edit of "Folder Name:", before the dialog answers it.
    void TakeEditedName(const QLineEdit& name, const QString& text);
    // Any change of "Folder Name:": the user's, one the dialog makes while
    // it answers the user's (undone), or the dialog's own.
    void FollowNameChange(QLineEdit& name, const QString& text);
    // The text of the item selected in the dialog's list; empty without one.
    std::string SelectedItemText() const;
};

} // namespace BrvImgUt
