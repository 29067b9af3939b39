/*
 * Keeps the gallery paths and the picture folder beside the controls that show them, because the
 * shown text is shortened. Load passes both through SetGallery and SetPictureFolder, and Store
 * writes the kept values, not the shown text. A change to the gallery ends in ShowImageCount,
 * which turns the preview back to the count. Source and sequence are drop keys on screen and
 * letters in the record.
 */
#include "config/TImageSelectionBox.h"

#include "config/ACImgBox.h"
#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvFrame.h"
#include "controls/BvOpt.h"
#include "controls/BvText.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"

#include <QSignalBlocker>
#include <algorithm>

using namespace CfgControls;

namespace {
// The record's bytes for the entries of "Image Source" and "Image Sequence".
constexpr std::uint8_t kSources[3] = {'D', 'G', 'F'};
// Indexed by the drop's key. Load spells out the reverse mapping, so a change here needs the same
// change there.
constexpr std::uint8_t kSequences[3] = {'R', 'S', 'X'};
} // namespace

// The engine may be null; the preview reader then starts with a null image library.
TImageSelectionBox::TImageSelectionBox(QWidget* parent, TEngine* engine)
    : BvTitleBox(parent), previewReader(engine ? engine->imgIO.get() : nullptr) {
    GroupBoxLook(this, " Image Selection ", QColor(102, 187, 170), 381, 8, 454, 224);
    Label(this, "Image Source", 8, 26, 72, 15);
    source = Drop(this, {"Desktop", "Image Gallery", "Image Directory"}, 85, 23, 106, 21);
    Label(this, "Image Sequence", 202, 26, 85, 15);
    sequence =
        Drop(this, {"Random", "Sequential (begin current)", "Sequential (begin random)"}, 292, 23, 150, 21);
    HeadingLook(Label(this, "Image Gallery", 8, 54, 78, 16));
    galleryList = List(this, 8, 70, 300, 101);
    galleryList->SetMultiSelect(true);
    galleryList->SetFrameKind(kBvThinSunken);
    addButton = Button(this, "Add", QColor(85, 153, 136), 313, 52, 33, 18);
    dirAddButton = Button(this, "Dir Add", kSelectAllInk, 348, 52, 45, 18);
    removeButton = Button(this, "Remove", kSelectNoneInk, 395, 52, 49, 18);
    preview = new ACImgBox(this);
    preview->SetDesignRect(311, 70, 135, 101);
    preview->engine = engine;
    HeadingLook(Label(this, "Image Directory", 8, 180, 84, 16));
    folderLabel = Label(this, QString(), 8, 196, 300, 18);
    PathLook(folderLabel);
    folderButton = Button(this, "Select", QColor(202, 202, 111), 311, 196, 46, 18);
    subfolders = Check(this, "Inc Sub Dirs", 368, 198, 84, 17);
}

void TImageSelectionBox::Load(const TCfgRec& record) {
    const auto& a = record.blockA;
    const std::uint8_t sourceByte = a[kAImageSource];
    // Any byte other than 'F' or 'G' selects entry 0, so an unknown letter shows as Desktop and is
    // stored as 'D'.
    source->SetKey(sourceByte == 'F' ? 2 : sourceByte == 'G' ? 1 : 0);
    const std::uint8_t sequenceByte = a[kAImageSequence];
    sequence->SetKey(sequenceByte == 'X' ? 2 : sequenceByte == 'S' ? 1 : 0);
    SetGallery(record.gallery);
    SetPictureFolder(record.pictureFolder);
    subfolders->setChecked(a[kASubfolders] == 'Y');
}

void TImageSelectionBox::Store(TCfgRec& target) const {
    auto& a = target.blockA;
    // Clamping keeps the index inside the table: a key of -1 gives 'D' and a key of 5 gives 'F'.
    a[kAImageSource] = kSources[std::clamp(source->GetKey(), 0, 2)];
    a[kAImageSequence] = kSequences[std::clamp(sequence->GetKey(), 0, 2)];
    target.gallery = gallery;
    target.galleryCount = static_cast<std::int32_t>(gallery.size());
    const std::uint8_t subfolderByte = subfolders->isChecked() ? 'Y' : ' ';
    // The comparison is with the target as it stands, so it must come before the two assignments.
    // Storing the same folder and switch again keeps the cached file list.
    if (pictureFolder != target.pictureFolder || subfolderByte != a[kASubfolders]) {
        target.pictureFolder = pictureFolder;
        a[kASubfolders] = subfolderByte;
        target.folderFiles.clear();
        target.folderFileCount = 0;
    }
}

const char* TImageSelectionBox::Problem() const {
    // Only the chosen source is checked, so an empty gallery is no problem while the source is the
    // desktop or a folder.
    if (source->GetKey() == 2 && pictureFolder.empty()) return "Please specify an Image Directory!";
    if (source->GetKey() == 1 && gallery.empty()) return "Please add at least 1 image to the Image Gallery!";
    return nullptr;
}

void TImageSelectionBox::SetGallery(std::vector<std::string> paths) {
    gallery = std::move(paths);
    // Plain string order puts capitals first: "Zoo.jpg" comes before "apple.jpg". Equal paths are
    // all kept.
    std::sort(gallery.begin(), gallery.end());
    // Filling the list is no choice of a row to preview.
    const QSignalBlocker quiet(galleryList);
    ShowPaths(galleryList, gallery);
    galleryList->clearSelection();
    ShowImageCount();
}

bool TImageSelectionBox::RemoveSelected() {
    // The list and the paths go in together because row n must go on standing for path n.
    if (!RemoveSelectedRows(*galleryList, gallery)) return false;
    ShowImageCount();
    return true;
}

void TImageSelectionBox::SetPictureFolder(const std::string& folder) {
    pictureFolder = folder;
    folderLabel->setText(Shortened(folder, folderLabel));
}

void TImageSelectionBox::ShowImageCount() {
    // The count and the flag are set before the repaint is asked for, so the next drawing finds
    // both.
    preview->imageCount = static_cast<int>(gallery.size());
    preview->showPicture = false;
    preview->update();
}

void TImageSelectionBox::Rescale(bool placeSelf) {
    BvTitleBox::Rescale(placeSelf);
    preview->Rescale(true);
}

void TImageSelectionBox::ApplySystemColors(const QColor& newPaper) {
    BvTitleBox::ApplySystemColors(newPaper);
    preview->ApplySystemColors(newPaper);
}
