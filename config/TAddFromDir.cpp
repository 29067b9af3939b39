/*
 * Lets the user gather picture files from one folder after another and append them to the gallery.
 * Choosing a folder fills folderFiles and its list; adding puts full paths into chosen and its
 * list; only confirming writes to the caller's gallery. Row i of each list stands for entry i of
 * its vector, so the two must change together. Selecting a row queues a preview: a zero-delay
 * timer hands the path to that side's reader, whose callback puts the picture in the box.
 */
#include "config/TAddFromDir.h"

#include "config/CfgControls.h"
#include "config/DialogCancel.h"
#include "config/DialogPlacing.h"
#include "controls/BrvPix.h"
#include "controls/BvFrame.h"
#include "controls/CompactPathToWidth.h"
#include "controls/PromptOK.h"
#include "controls/UiLook.h"
#include "engine/TEngine.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TSelDirDlg.h"
#include "platform/UiStyle.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using DialogPlacing::PlaceButton;
using DialogPlacing::PlaceText;
using DialogPlacing::Scaled;

namespace {

// The window's size in unscaled design units, like the rectangles below; ApplyInterfaceSize
// multiplies it by the same scales the panels follow.
constexpr int kWidth = 652;
constexpr int kHeight = 348;
const QColor kHintInk(185, 163, 127);
const QColor kAddInk(51, 136, 170);
const QColor kRemoveInk(204, 102, 102);

void PlacePanel(BvPanel& panel, QWidget* parent, int x, int y, int cx, int cy) {
    panel.setParent(parent);
    panel.SetDesignRect(x, y, cx, cy);
}

void PlaceArrow(BvButton& button, QWidget* parent, int x, int y, const char* picture) {
    PlaceButton(button, parent, x, y, 16, 24, QString(), QColor(192, 192, 192));
    button.SetPicture(picture, 'W');
}

// A preview panel below the lists: its show switch above its picture box.
void PlacePreview(BvPanel& panel, BvOpt& showCheck, AFDImgBox& box, QWidget* parent, int x) {
    PlacePanel(panel, parent, x, 173, 152, 135);
    showCheck.setParent(&panel);
    showCheck.SetDesignRect(4, 2, 146, 17);
    showCheck.setText("Display Selected Image =>");
    showCheck.setChecked(true);
    box.setParent(&panel);
    box.SetDesignRect(3, 22, 146, 110);
}

void PlaceList(BvArray& list, QWidget* parent) {
    list.setParent(parent);
    list.SetDesignRect(0, 18, 152, 282);
    list.SetColumnWidths({1});
    list.SetMultiSelect(true);
    list.SetFrameKind(kBvThinSunken);
}

// /a/b.jpg gives b.jpg, and a path without a separator comes back whole.
std::string FileName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Drops the last separator, unlike CfgControls::GetFileDirectory, except at the root, where
// nothing else would be left: /a/b.jpg gives /a, /b.jpg gives / and b.jpg an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    return path.substr(0, cut == 0 ? 1 : cut);
}

} // namespace

// Both readers are built from imgIO, so it must be declared before them: members are initialised
// in the order of declaration, not in the order written here. Without an engine imgIO is null and
// LoadPreview reads nothing.
TAddFromDir::TAddFromDir(TEngine* owner, std::vector<std::string>* galleryList, QWidget* parent)
    : QDialog(parent), engine(owner), gallery(galleryList), imgIO(owner ? owner->imgIO.get() : nullptr),
      leftBox(owner), rightBox(owner), leftReader(imgIO), rightReader(imgIO) {
    setWindowTitle("Add Images From Directory");
    setWindowIcon(QIcon(QPixmap::fromImage(BrvPix::Get(BrvPix::QuoIcon32))));
    setFixedSize(kWidth, kHeight);
    BuildLayout();
    if (UiSizeLetter != 'n') ApplyInterfaceSize();
    if (UiColorScheme == 'S') ApplySchemeS();
    // Taken after any rescale, so previews are read for the final box size. The left box speaks
    // for both, as PlacePreview gives them the same design size.
    previewSize = leftBox.size();

    // A first gallery picture whose path has no folder part leaves folder empty; the engine's
    // folder is not tried then, and no listing is made until the user chooses a directory.
    if (gallery && !gallery->empty())
        folder = FolderOf(gallery->front());
    else if (engine)
        folder = engine->pictureFolder;
    ShowFolder(4);
    if (!folder.empty()) ListDirectoryImages();
    // Bound after the first listing, so whatever the list signals while it is being filled starts
    // no preview.
    BindHandlers();
}

// A panel deletes the children it still has when it is destroyed, and the controls on these panels
// are members of the dialog. Each control must therefore be declared after its panel, so that it
// goes first.
TAddFromDir::~TAddFromDir() = default;

void TAddFromDir::BuildLayout() {
    PlacePanel(folderPanel, this, 10, 36, 152, 63);
    PlaceButton(selectButton, &folderPanel, 6, 2, 140, 22, "Select Image Directory", QColor(85, 153, 136));
    QFont bold = UiFont;
    bold.setBold(true);
    selectButton.setFont(bold);
    PlaceText(folderLabel, &folderPanel, 35, 30, 82, 14, "Image Directory");
    PlaceText(pathLabel, &folderPanel, 0, 46, 152, 17, QString(), Qt::black);
    pathLabel.SetPaper(UiGrey, true);
    pathLabel.SetFrameKind(kBvThinSunken);

    PlacePanel(hintPanel, this, 10, 111, 152, 50);
    hintPanel.paper = hintPanel.normalPaper = QColor(0, 0, 28);
    hintPanel.SetFrameKind(kBvThinSunken);
    PlaceText(ctrlHint, &hintPanel, 1, 7, 150, 14, "CTRL-click to select multiple", kHintInk);
    PlaceText(shiftHint, &hintPanel, 1, 27, 150, 14, "Shift-click to select range", kHintInk);

    PlacePreview(leftPreviewPanel, leftShowCheck, leftBox, this, 10);
    BuildLists();
    BuildButtons();
}

void TAddFromDir::BuildLists() {
    PlacePanel(folderListPanel, this, 170, 8, 152, 300);
    PlaceText(folderListLabel, &folderListPanel, 30, 2, 91, 14, "Select Image Files");
    PlaceList(folderList, &folderListPanel);

    PlacePreview(rightPreviewPanel, rightShowCheck, rightBox, this, 330);

    PlacePanel(chosenListPanel, this, 490, 8, 152, 300);
    PlaceText(chosenListLabel, &chosenListPanel, 2, 2, 147, 14, "Add to Image Gallery");
    PlaceList(chosenList, &chosenListPanel);
}

void TAddFromDir::BuildButtons() {
    PlacePanel(addPanel, this, 342, 36, 128, 58);
    PlaceArrow(addArrow, &addPanel, 4, 0, "ArrRtGr");
    PlaceButton(addSelectedButton, &addPanel, 24, 0, 104, 24, "Add Selected", kAddInk);
    PlaceArrow(addAllArrow, &addPanel, 4, 34, "rightRnBGY");
    PlaceButton(addAllButton, &addPanel, 24, 34, 104, 24, "Add All", kAddInk);

    PlacePanel(removePanel, this, 342, 104, 128, 58);
    PlaceButton(removeSelectedButton, &removePanel, 0, 0, 104, 24, "Remove Selected", kRemoveInk);
    PlaceArrow(removeArrow, &removePanel, 108, 0, "ArrLfGr");
    PlaceButton(removeAllButton, &removePanel, 0, 34, 104, 24, "Remove All", kRemoveInk);
    PlaceArrow(removeAllArrow, &removePanel, 108, 34, "leftRnBGY");

    PlacePanel(buttonPanel, this, 173, 317, 306, 22);
    PlaceButton(addButton, &buttonPanel, 0, 0, 66, 22, "Add", QColor(102, 136, 221));
    PlaceButton(cancelButton, &buttonPanel, 120, 0, 66, 22, "Cancel", QColor(221, 102, 102));
    PlaceButton(helpButton, &buttonPanel, 240, 0, 66, 22, "Help", QColor(102, 221, 136));
    // As the default button, Add answers Enter unless another push button has the focus.
    addButton.setDefault(true);
}

void TAddFromDir::ApplyInterfaceSize() {
    setFixedSize(Scaled(kWidth, UiScaleX), Scaled(kHeight, UiScaleY));
    for (BvPanel* panel : std::initializer_list<BvPanel*>{
             &folderPanel, &hintPanel, &leftPreviewPanel, &folderListPanel, &addPanel, &removePanel,
             &rightPreviewPanel, &chosenListPanel, &buttonPanel, &leftBox, &rightBox})
        panel->Rescale(true);
    addArrow.SetPicture("ArrRtGr", 'W');
    addAllArrow.SetPicture("rightRnBGY", 'W');
    removeArrow.SetPicture("ArrLfGr", 'W');
    removeAllArrow.SetPicture("leftRnBGY", 'W');
}

void TAddFromDir::ApplySchemeS() {
    background = UiSystemPaper;
    for (BvPanel* panel : std::initializer_list<BvPanel*>{
             &folderPanel, &hintPanel, &leftPreviewPanel, &folderListPanel, &addPanel, &removePanel,
             &rightPreviewPanel, &chosenListPanel, &buttonPanel, &leftBox, &rightBox})
        panel->ApplySystemColors(UiSystemFace);
}

void TAddFromDir::BindHandlers() {
    connect(&selectButton, &QPushButton::clicked, this, &TAddFromDir::ChooseDirectory);
    for (BvButton* button : {&addSelectedButton, &addArrow})
        connect(button, &QPushButton::clicked, this, [this] { AddFiles(false); });
    for (BvButton* button : {&addAllButton, &addAllArrow})
        connect(button, &QPushButton::clicked, this, [this] { AddFiles(true); });
    for (BvButton* button : {&removeSelectedButton, &removeArrow})
        connect(button, &QPushButton::clicked, this, [this] { RemoveFiles(false); });
    for (BvButton* button : {&removeAllButton, &removeAllArrow})
        connect(button, &QPushButton::clicked, this, [this] { RemoveFiles(true); });
    connect(&addButton, &QPushButton::clicked, this, &TAddFromDir::AddToGallery);
    connect(&cancelButton, &QPushButton::clicked, this, [this] { DialogCancel(this); });
    connect(&helpButton, &QPushButton::clicked, this, &TAddFromDir::ShowHelp);
    connect(&folderList, &QTableWidget::currentCellChanged, this, &TAddFromDir::PreviewDirectoryImage);
    connect(&chosenList, &QTableWidget::currentCellChanged, this, &TAddFromDir::PreviewChosenImage);
    connect(&leftShowCheck, &QAbstractButton::toggled, this, [this] { SyncPreviewShow(false); });
    connect(&rightShowCheck, &QAbstractButton::toggled, this, [this] { SyncPreviewShow(true); });
    // Single shot with no delay: selection changes that arrive before the event loop gets to the
    // timer restart it and overwrite the pending path, so only the last one is read.
    leftLoader.setSingleShot(true);
    rightLoader.setSingleShot(true);
    connect(&leftLoader, &QTimer::timeout, this, [this] { LoadPreview(leftBox, leftPending, leftReader); });
    connect(&rightLoader, &QTimer::timeout, this,
            [this] { LoadPreview(rightBox, rightPending, rightReader); });
}

// widthLess is the number of pixels kept free in the label. The label's width is read here, so the
// call belongs after any rescale.
void TAddFromDir::ShowFolder(int widthLess) {
    pathLabel.setText(
        CompactPathToWidth(QString::fromStdString(folder), pathLabel.width() - widthLess, UiFont));
}

void TAddFromDir::ChooseDirectory() {
    // The chooser works on a copy, so folder changes only when a choice was made. The chosen list
    // is left alone, which lets pictures from several folders be gathered.
    std::string chosenFolder = folder;
    if (!RunFolderChooser(chosenFolder)) return;
    folder = chosenFolder;
    ListDirectoryImages();
    activateWindow();
}

void TAddFromDir::ListDirectoryImages() {
    // The list is cleared before the preview state, because a row change it signals may still
    // queue a file of the old folder. With leftPending emptied afterwards, a timer already started
    // finds no path and reads nothing.
    folderList.Clear();
    folderFiles.clear();
    leftPending.clear();
    leftReader.Drop();
    leftBox.picture.reset();
    // If the last path stayed, selecting the same file after listing the folder again would count
    // as no change and leave the box empty.
    lastFolderPreview.clear();
    leftBox.repaint();
    ShowFolder(0);
    std::int32_t count = 0;
    // Without an engine nothing is collected, and the user gets the same message as for a folder
    // without pictures.
    if (engine) engine->CollectImageFiles(&folderFiles, count, folder, 'N');
    if (folderFiles.empty()) {
        PromptOK(this, "No Image Files where found in that Directory!");
        return;
    }
    // Sorted before the rows are made and left in that order, since a row number is used directly
    // as an index here. The comparison goes by bytes, so Z.jpg comes before a.jpg.
    std::sort(folderFiles.begin(), folderFiles.end());
    QStringList names;
    names.reserve(static_cast<qsizetype>(folderFiles.size()));
    for (const std::string& file : folderFiles)
        names.append(QString::fromStdString(FileName(file)));
    folderList.AddTextRows(names);
    // AddFiles and PreviewDirectoryImage join folder and file name without a separator of their
    // own, so folder has to end in one.
    if (folder.back() != '/') folder += '/';
}

void TAddFromDir::AddFiles(bool all) {
    // The binary search below needs these row numbers in ascending order.
    const std::vector<int> selected = folderList.SelectedRows();
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < folderFiles.size(); ++i) {
        if (all ||
            (int(i) < folderList.rowCount() && std::binary_search(selected.begin(), selected.end(), int(i))))
            taken.push_back(folder + folderFiles[i]);
    }
    // AppendMissing adds only at the end, so the entries from this index on are the new ones, and
    // rows are made for those alone. With 3 paths held and 4 taken, one of them known already,
    // entries 3 to 5 get rows. Whole paths are compared, so files of the same name from two
    // folders are both kept.
    const std::size_t before = chosen.size();
    CfgControls::AppendMissing(chosen, taken);
    QStringList names;
    for (std::size_t i = before; i < chosen.size(); ++i)
        names.append(QString::fromStdString(FileName(chosen[i])));
    chosenList.AddTextRows(names);
}

void TAddFromDir::RemoveFiles(bool all) {
    if (!all) {
        CfgControls::RemoveSelectedRows(chosenList, chosen);
        return;
    }
    // The vector goes before the list, so a row change signalled by the clearing finds no path and
    // only repaints the box.
    chosen.clear();
    chosenList.Clear();
}

void TAddFromDir::AddToGallery() {
    if (chosenList.rowCount() == 0) {
        PromptOK(this, "No Images were selected to add!");
        return;
    }
    // Paths the gallery already holds are passed over, and the others go to its end in the order
    // they were chosen.
    if (gallery) CfgControls::AppendMissing(*gallery, chosen);
    // The value equals kDialogSave, while DialogCancel ends with 2, so the caller can tell whether
    // the gallery was to change.
    done(1);
}

void TAddFromDir::ShowHelp() {
    if (engine) engine->ShowHelpTopic("Aef650.htm");
}

// The box, both strings and the timer must belong to the same side. last is set when the picture
// is asked for, not when it arrives, so a file that fails to read is not tried again until another
// path has taken its place.
void TAddFromDir::Preview(AFDImgBox& box, const std::string& path, std::string& last, std::string& pending,
                          QTimer& loader) {
    if (path != last) {
        last = path;
        pending = path;
        loader.start(0);
    }
    box.repaint();
}

void TAddFromDir::PreviewDirectoryImage() {
    // With no current cell the row is -1; the box then only repaints what it holds.
    const int row = folderList.currentRow();
    if (row < 0 || row >= int(folderFiles.size())) {
        leftBox.repaint();
        return;
    }
    Preview(leftBox, folder + folderFiles[std::size_t(row)], lastFolderPreview, leftPending, leftLoader);
}

void TAddFromDir::PreviewChosenImage() {
    const int row = chosenList.currentRow();
    if (row < 0 || row >= int(chosen.size())) {
        rightBox.repaint();
        return;
    }
    // chosen holds full paths, so no folder is put in front, and pictures from folders listed
    // earlier can still be previewed.
    Preview(rightBox, chosen[std::size_t(row)], lastChosenPreview, rightPending, rightLoader);
}

void TAddFromDir::LoadPreview(AFDImgBox& box, std::string& pending, BrvImgUt::TPreviewLoader& reader) {
    if (pending.empty() || !imgIO) return;
    // The path is copied out and pending emptied before the read, so one request is served once
    // and a new selection can queue the next.
    const std::string path = pending;
    pending.clear();
    // A file that went away keeps the picture the box held.
    if (!TImgIO::FileFound(path)) {
        reader.Drop();
        box.repaint();
        return;
    }
    // Empty until the picture is read, as for one that cannot be read.
    box.picture.reset();
    box.repaint();
    // The callback holds the box by reference, not the local path, so it may run after this method
    // has returned, as long as the dialog still lives.
    reader.Load(path, previewSize.width(), previewSize.height(), [&box](std::unique_ptr<TDibImg> picture) {
        // A file that does not read whole (damaged, empty) shows no picture
        // rather than the part the reader managed.
        if (picture) picture->SetBrush(RGB(0, 0, 0));
        box.picture = std::move(picture);
        box.repaint();
    });
}

// The flag steers only the painting: pictures are read while it is clear too, so the box already
// holds the current one when it is set again.
void TAddFromDir::SyncPreviewShow(bool right) {
    if (right)
        rightBox.showFlag = rightShowCheck.isChecked();
    else
        leftBox.showFlag = leftShowCheck.isChecked();
}

// DialogCancel calls done first, which hides the dialog; the close after it then finds a hidden
// window, and QDialog does not call reject a second time.
void TAddFromDir::reject() {
    DialogCancel(this);
}

void TAddFromDir::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

// chosenFolder goes in as the current folder and carries the choice back out; the result tells
// whether to use it. The chooser lives for this one call.
bool TAddFromDir::RunFolderChooser(std::string& chosenFolder) {
    auto chooser = std::make_unique<BrvImgUt::TSelDirDlg>(this, imgIO);
    return chooser->Run(chosenFolder, "Image Directory", false, nullptr);
}
