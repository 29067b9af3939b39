#pragma once
// The shared base of the image library's open and save dialogs. Each dialog
// is a widget-form file dialog; the base binds one to the object and routes
// what the dialog does to four operations that the dialogs override:
// OnInitDone when it first shows, OnCtlColor for every control of the
// object's panel (to colour it), OnSelChange when the selection, the folder
// or the file type changes, and OnCommand when a control of the panel is
// used. An object serves one Run; the dialog stays with it until it is
// destroyed.
#include "imagelib/HookedFileDialog.h"
#include "imagelib/TImgIO.h"
#include "platform/WinTypes.h"

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace BrvImgUt {

class TOpSvDlg {
  public:
    enum Kind : int { kPictureOpen = 0, kPictureSave = 1, kFileOpen = 10, kFileSave = 11 };
    // Codes given to OnSelChange; kNoCode redraws for the selection as it is.
    enum SelChange : int { kNoCode = 0, kSelectionChanged = 1, kFolderChanged = 2, kTypeChanged = 3 };
    // The background of the panels and the colour of their labels.
    static constexpr COLORREF kPanelColor = RGB(0x88, 0x88, 0x88);
    static constexpr COLORREF kLabelColor = RGB(0x99, 0x99, 0x99);

    TOpSvDlg(int kind, QWidget* owner, TImgIO* lib);
    virtual ~TOpSvDlg();
    TOpSvDlg(const TOpSvDlg&) = delete;
    TOpSvDlg& operator=(const TOpSvDlg&) = delete;

    virtual void OnInitDone() {}
    // True when it has coloured the control.
    virtual bool OnCtlColor(QWidget* control) {
        (void)control;
        return false;
    }
    virtual void OnSelChange(int code) { (void)code; }
    virtual void OnCommand(int controlId) { (void)controlId; }

    // The control of the panel with that number, null when there is none.
    QWidget* Control(int controlId) const;
    // The file dialog of the running (or last) Run; null before it.
    HookedFileDialog* FileDialog() const { return fileDialog.get(); }

    int kind;
    TImgIO* lib; // not owned
    QWidget* owner;
    std::unique_ptr<HookedFileDialog> fileDialog;
    QWidget* panel = nullptr; // owned by the file dialog
    std::string selection;
    std::optional<COLORREF> background; // the panel's brush; none in the base

  protected:
    // A new file dialog over the owner, bound to this object. The panel,
    // when there is one, goes below the dialog's controls.
    HookedFileDialog& MakeDialog(QWidget* panelToAdd);
    // Marks a widget of the panel with its control number.
    static void SetControlId(QWidget* control, int controlId);
    // Positions the dialog's centre on the owner's (position only).
    void CentreOverOwner();
    // Gives the panel its brush and offers each of its controls to OnCtlColor.
    void ColorPanel();
    // Gives the control the background colour, as the colour hook answers.
    static void PaintBackground(QWidget* control, COLORREF color);

    // Filter text of the dialog: name with its patterns ("*.a;*.b"), the
    // patterns hidden from view.
    static QString FilterText(const std::string& name, const std::string& patterns);
    // The library's filter for a picture dialog: 'b' pictures and videos,
    // 'v' videos, anything else pictures.
    QString PictureFilter(char filterKind) const;
    // Runs the dialog; fills the path (and the chosen files when more than
    // one was chosen). False when cancelled.
    bool RunOpen(std::string& path, std::vector<std::string>* chosenFiles);
};

// The number that SetControlId gave a control, -1 without one.
int ControlIdOf(const QObject* control);

} // namespace BrvImgUt
