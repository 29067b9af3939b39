#pragma once
// The Qt file dialog in its widget form, so the image library's dialogs can
// put their own panels into it and hear what the dialog does. It reports its
// first showing (the moment the dialog is laid out and visible) and lets its
// holder answer the accept button before the dialog's own file checks run.
// The file it opens with selected is shown whole in the list, whatever size
// the dialog takes on the screen and however late its folder loads, until
// the user moves the list.
#include <QFileDialog>

#include <functional>
#include <vector>

class QAbstractItemView;
class QLineEdit;
class QListView;
class QPushButton;

namespace BrvImgUt {

class HookedFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    explicit HookedFileDialog(QWidget* parent);

    // Puts a panel below the dialog's own controls: centred at its own size,
    // or stretched across the dialog's whole width.
    void AddPanel(QWidget* panel, bool fullWidth = false);
    // The file name field ("fileNameEdit" of the widget dialog).
    QLineEdit* FileNameEdit() const;
    // Hides the file type label and list.
    void HideFileTypes();
    // The dialog's list of files and folders ("listView").
    QListView* FileList() const;
    // The button that accepts ("Open", "Save" or what its label was set to).
    QPushButton* AcceptButton() const;
    // Keeps the accept button usable whatever the file name field holds, for
    // a holder whose onAccept judges the typed name itself (the dialog's own
    // check would grey the button out for a name it cannot find).
    void KeepAcceptEnabled();

    // Ends the dialog with the result, past the dialog's own checks.
    void End(int result) { done(result); }

    std::function<void()> onFirstShow;
    // Answers true when it has ended the dialog itself.
    std::function<bool()> onAccept;

  signals:
    // Any change of the items selected in the list, by click, key or the
    // name typed into the file name field.
    void selectionChanged();

  public slots:
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The dialog's two views of the folder: the list and the details.
    std::vector<QAbstractItemView*> FolderViews() const;
    // Follows what moves the selected file in the views (their size, the
    // folder's rows coming in and being sorted) and what the user does there.
    void WatchFolderViews();
    // The user took the list in hand (its rows, its scroll bars or the keys):
    // it stays where they put it.
    void UserMovedViews();
    // Scrolls the views to the selected file once the events under way are
    // through, unless the user has moved them.
    void ShowSelectionSoon();
    void ShowSelection();

    bool shown_ = false;
    bool userMovedViews_ = false;
    bool selectionShowPending_ = false;
};

} // namespace BrvImgUt
