#pragma once
// The Qt file dialog in its widget form, so the image library's dialogs can
// put their own panels into it and hear what the dialog does. It reports its
// first showing (the moment the dialog is laid out and visible) and lets its
// holder answer the accept button before the dialog's own file checks run.
#include <QFileDialog>

#include <functional>

class QLineEdit;
class QListView;

namespace BrvImgUt {

class HookedFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    explicit HookedFileDialog(QWidget* parent);

    // Puts a panel below the dialog's own controls, across its whole width.
    void AddPanel(QWidget* panel);
    // The file name field ("fileNameEdit" of the widget dialog).
    QLineEdit* FileNameEdit() const;
    // Hides the file type label and list.
    void HideFileTypes();
    // The dialog's list of files and folders ("listView").
    QListView* FileList() const;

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

  private:
    bool shown_ = false;
};

} // namespace BrvImgUt
