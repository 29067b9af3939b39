#pragma once
// The "Add Images From Directory" dialog: the picture files of one folder on
// the left, the pictures chosen so far (from any number of folders) on the
// right, a preview under each list, and "Add", which appends the chosen
// pictures that the gallery does not hold yet.
//
// A preview is decoded reduced to the box, after the events that are
// already waiting, so running the cursor down a long list never queues a
// decode per row, and off the dialog's thread, so a picture that takes long
// to read never holds the dialog; the box is empty until it is read. A
// damaged or empty file previews as an empty box.
#include "config/AFDImgBox.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvText.h"
#include "imagelib/TPreviewLoader.h"

#include <QDialog>
#include <QTimer>

#include <string>
#include <vector>

class TEngine;
namespace BrvImgUt {
class TImgIO;
}

class TAddFromDir : public QDialog {
    Q_OBJECT
  public:
    TAddFromDir(TEngine* engine, std::vector<std::string>* gallery, QWidget* parent = nullptr);
    ~TAddFromDir() override;

    void ChooseDirectory();
    void ListDirectoryImages();
    void AddFiles(bool all);
    void RemoveFiles(bool all);
    void AddToGallery();
    void ShowHelp();
    void PreviewDirectoryImage();
    void PreviewChosenImage();
    void SyncPreviewShow(bool right);
    // A preview waits to be decoded.
    bool PreviewsPending() const {
        return leftLoader.isActive() || rightLoader.isActive() || leftReader.Pending() ||
               rightReader.Pending();
    }

    TEngine* engine;
    std::vector<std::string>* gallery;
    BrvImgUt::TImgIO* imgIO;
    std::string folder;
    std::string lastFolderPreview;
    std::string lastChosenPreview;
    QColor background{36, 36, 36};
    QSize previewSize;
    std::vector<std::string> folderFiles;
    std::vector<std::string> chosen;

    BvPanel folderPanel;
    BvButton selectButton;
    BvText folderLabel, pathLabel;
    BvPanel hintPanel;
    BvText ctrlHint, shiftHint;
    BvPanel leftPreviewPanel;
    BvOpt leftShowCheck;
    AFDImgBox leftBox;
    BvPanel folderListPanel;
    BvText folderListLabel;
    BvArray folderList;
    BvPanel addPanel;
    BvButton addArrow, addSelectedButton, addAllArrow, addAllButton;
    BvPanel removePanel;
    BvButton removeSelectedButton, removeArrow, removeAllButton, removeAllArrow;
    BvPanel rightPreviewPanel;
    BvOpt rightShowCheck;
    AFDImgBox rightBox;
    BvPanel chosenListPanel;
    BvText chosenListLabel;
    BvArray chosenList;
    BvPanel buttonPanel;
    BvButton addButton, cancelButton, helpButton;
    // The reads of the two boxes' pictures (after the boxes: they go first).
    BrvImgUt::TPreviewLoader leftReader, rightReader;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Escape and the close box end as "Cancel" does.
    void reject() override;

  private:
    void BuildLayout();
    void BuildLists();
    void BuildButtons();
    void ApplyInterfaceSize();
    void ApplySchemeS();
    void BindHandlers();
    void ShowFolder(int widthLess);
    // The image library's folder chooser, its subfolder choice hidden; false
    // when cancelled.
    bool RunFolderChooser(std::string& chosenFolder);
    // Starts reading the waiting preview of one box.
    void LoadPreview(AFDImgBox& box, std::string& pending, BrvImgUt::TPreviewLoader& reader);
    void Preview(AFDImgBox& box, const std::string& path, std::string& last, std::string& pending,
                 QTimer& loader);

    std::string leftPending, rightPending;
    QTimer leftLoader, rightLoader;
};
