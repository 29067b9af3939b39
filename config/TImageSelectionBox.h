#pragma once
// Box " Image Selection ": where the pictures come from (desktop, gallery or
// a folder) and in which order, the gallery with its preview box, and the
// picture folder with its subfolder switch. The gallery stays sorted.
#include "config/TCfgPart.h"
#include "controls/BvTitleBox.h"
#include "imagelib/TPreviewLoader.h"

#include <string>
#include <vector>

class ACImgBox;
class BvArray;
class BvButton;
class BvDrop;
class BvOpt;
class BvText;
class TEngine;

class TImageSelectionBox : public BvTitleBox, public TCfgPart {
  public:
    // The preview box draws through the engine's image library.
    TImageSelectionBox(QWidget* parent, TEngine* engine);

    void Load(const TCfgRec& source) override;
    // The record's cached file list of its picture folder goes only when the
    // folder or its subfolder switch changed.
    void Store(TCfgRec& target) const override;
    // The first of the box's checks that fails, as its message, or null.
    const char* Problem() const;

    // The gallery's paths, sorted, a shortened row each; the preview box
    // shows their number.
    void SetGallery(std::vector<std::string> paths);
    const std::vector<std::string>& Gallery() const { return gallery; }
    // Removes the selected rows and their paths and shows the number left;
    // false when no row was selected.
    bool RemoveSelected();
    void SetPictureFolder(const std::string& folder);
    const std::string& PictureFolder() const { return pictureFolder; }

    void Rescale(bool placeSelf) override;
    void ApplySystemColors(const QColor& newPaper) override;

    BvDrop* Source() const { return source; }
    BvArray* GalleryList() const { return galleryList; }
    ACImgBox* Preview() const { return preview; }
    BvOpt* Subfolders() const { return subfolders; }
    BvButton* AddButton() const { return addButton; }
    BvButton* DirAddButton() const { return dirAddButton; }
    BvButton* RemoveButton() const { return removeButton; }
    BvButton* FolderButton() const { return folderButton; }
    // Reads the pictures the preview box shows, off the window's thread.
    BrvImgUt::TPreviewLoader& PreviewReader() { return previewReader; }

  private:
    // The preview box goes back from a picture to the gallery's count.
    void ShowImageCount();

    BvDrop* source;
    BvDrop* sequence;
    BvArray* galleryList;
    BvButton* addButton;
    BvButton* dirAddButton;
    BvButton* removeButton;
    ACImgBox* preview;
    BvText* folderLabel;
    BvButton* folderButton;
    BvOpt* subfolders;
    std::vector<std::string> gallery;
    std::string pictureFolder;
    BrvImgUt::TPreviewLoader previewReader;
};
