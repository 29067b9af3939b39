/*
 * Builds the preview panel, hands it to the base's file dialog and keeps it in step with the
 * selection. A change of selection, folder or file type blanks the panel and asks the loader for
 * the picture; the answer comes back later through the event loop and is drawn then. The panel's
 * widgets are looked up by number, so the methods that draw need the panel that Run has made. Run
 * drops the last read once the dialog has closed.
 */
#include "imagelib/TOpImgDlg.h"

#include "imagelib/DrawInRect.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <memory>
#include <string>

namespace BrvImgUt {

namespace {

// The preview area and panel in pixels (122 x 86 and 222 x 92 dialog units).
constexpr int kPreviewAreaWidth = 183;
constexpr int kPreviewAreaHeight = 140;
constexpr int kPanelWidth = 333;
constexpr int kPanelHeight = 150;

// Both separators count, so "a/b\c.png" gives "c.png". A path without one comes back whole, and
// one ending in a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The picture's pixels as an image to show (rows top-down, RGB).
QImage ToImage(const TDibImg& pic) {
    QImage image(pic.width, pic.height, QImage::Format_RGB888);
    for (int y = 0; y < pic.height; ++y) {
        const std::uint8_t* source = pic.PixelAt(0, y);
        // The row is fetched anew each time because QImage pads rows to four bytes: 183 pixels
        // take 549 bytes but the next row starts at 552.
        std::uint8_t* target = image.scanLine(y);
        for (int x = 0; x < pic.width; ++x) {
            // The source holds blue, green, red and Format_RGB888 wants red first, so the outer
            // two bytes change places.
            target[3 * x] = source[3 * x + 2];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x];
        }
    }
    return image;
}

QPixmap BlackArea(int width, int height) {
    // A pixmap with a zero side is null and cannot be filled, hence at least one pixel each way.
    QPixmap pixmap(std::max(width, 1), std::max(height, 1));
    pixmap.fill(Qt::black);
    return pixmap;
}

} // namespace

TOpImgDlg::TOpImgDlg(QWidget* ownerWindow, TImgIO* library)
    : TOpSvDlg(kPictureOpen, ownerWindow, library), previewLoader(library) {
    showPreview = lib->ShowPreview();
    background = kPanelColor;
    // The loader copies this flag into the library object it makes for each read, so it must be
    // set before the first preview is asked for.
    lib->previewMode = true;
}

TOpImgDlg::~TOpImgDlg() {
    lib->previewMode = false;
    // showPreview started as the library's own value, so settings are written only when the two
    // differ at the end.
    if (showPreview != lib->ShowPreview()) {
        lib->SetShowPreview(showPreview);
        lib->settingsChanged = true;
        lib->SaveSettings();
    }
}

// The box is returned without a parent; MakeDialog passes it to the file dialog, which owns it
// from then on.
QWidget* TOpImgDlg::MakePanel() {
    // The panel keeps at least its design size and grows with the font so
    // that "Show Preview" shows whole; the name and size of the previewed
    // file take the room there is and never widen it.
    auto* box = new QWidget;
    SetControlId(box, kBackground);
    box->setMinimumSize(kPanelWidth, kPanelHeight);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    auto* preview = new QLabel;
    preview->setFixedSize(kPreviewAreaWidth, kPreviewAreaHeight);
    preview->setPixmap(BlackArea(kPreviewAreaWidth, kPreviewAreaHeight));
    SetControlId(preview, kPreviewArea);
    auto* name = new QLabel;
    name->setAlignment(Qt::AlignCenter);
    // A file name may contain markup characters; as plain text they show as they are.
    name->setTextFormat(Qt::PlainText);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetControlId(name, kNameText);
    auto* size = new QLabel;
    size->setAlignment(Qt::AlignCenter);
    size->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetControlId(size, kSizeText);
    auto* show = new QCheckBox(QStringLiteral("Show Preview"));
    SetControlId(show, kShowPreviewBox);
    grid->addWidget(preview, 0, 0, 4, 1);
    grid->addWidget(name, 0, 1);
    grid->addWidget(size, 1, 1);
    // The empty third row takes the spare height, which keeps the texts at the top and the check
    // box at the bottom beside the preview.
    grid->setRowStretch(2, 1);
    grid->addWidget(show, 3, 1, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    // clicked comes from the user alone, so the setChecked in OnInitDone does not run OnCommand.
    QObject::connect(show, &QCheckBox::clicked, box, [this] { OnCommand(kShowPreviewBox); });
    return box;
}

bool TOpImgDlg::Run(std::string& path, const std::string& title, const std::string& folder, char kind,
                    bool multi) {
    multiSelect = multi;
    filterKind = kind;
    chosenFiles.clear();
    HookedFileDialog& dialog = MakeDialog(MakePanel());
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(PictureFilter(kind));
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!path.empty()) dialog.selectFile(QString::fromStdString(path));
    // Blocks until the dialog closes, while selection changes and preview answers are handled in
    // its event loop. chosenFiles stays empty when a single file is taken.
    const bool chosen = RunOpen(path, &chosenFiles);
    // The dialog has closed: a read still under way is left to end alone.
    previewLoader.Drop();
    return chosen;
}

void TOpImgDlg::OnInitDone() {
    CentreOverOwner();
    ColorPanel();
    qobject_cast<QCheckBox*>(Control(kShowPreviewBox))->setChecked(showPreview);
    QWidget* preview = Control(kPreviewArea);
    // The real size of the area replaces the defaults before OnSelChange, because both the black
    // area and the size asked of the loader come from these fields.
    previewWidth = preview->width();
    previewHeight = preview->height();
    panel->update();
    OnSelChange(kNoCode);
}

bool TOpImgDlg::OnCtlColor(QWidget* control) {
    switch (ControlIdOf(control)) {
    case kSizeText:
    case kNameText:
    case kBackground:
    case kShowPreviewBox:
        PaintBackground(control, kLabelColor);
        return true;
    // The preview area is left out, so its label keeps its own palette.
    default:
        return false;
    }
}

void TOpImgDlg::OnSelChange(int code) {
    if (code != kNoCode) {
        // With several files selected the first is previewed, although Run returns the last as the
        // path.
        const QStringList files = fileDialog->selectedFiles();
        selection = files.isEmpty() ? std::string() : files.first().toStdString();
    }
    // Black until the picture is read, as for one that cannot be read.
    ClearPreview();
    // Load drops the earlier read by itself. When nothing new is loaded the earlier read must be
    // dropped here, or its picture would later be drawn over the black area.
    if (!StartPreview()) previewLoader.Drop();
}

void TOpImgDlg::ClearPreview() {
    qobject_cast<QLabel*>(Control(kPreviewArea))->setPixmap(BlackArea(previewWidth, previewHeight));
    qobject_cast<QLabel*>(Control(kNameText))->clear();
    qobject_cast<QLabel*>(Control(kSizeText))->clear();
    panel->update();
}

bool TOpImgDlg::StartPreview() {
    if (!showPreview || selection.empty() || !TImgIO::FileFound(selection)) return false;
    // A folder is found too, but holds no picture.
    if (TImgIO::DirExists(selection)) return false;
    // The path is captured by value so that the name shown belongs to the picture that was read. A
    // null picture leaves the area black and the texts empty.
    previewLoader.Load(selection, previewWidth, previewHeight,
                       [this, path = selection](std::unique_ptr<TDibImg> picture) {
                           if (picture) DrawPreview(*picture, path);
                       });
    return true;
}

void TOpImgDlg::DrawPreview(const TDibImg& picture, const std::string& path) {
    TDibImg canvas;
    // On failure the panel stays as ClearPreview left it.
    if (!canvas.Create(previewWidth, previewHeight, 0, 0)) return;
    canvas.SetBrush(RGB(0, 0, 0));
    TRect area{0, 0, previewWidth, previewHeight};
    DrawInRect::DrawImage(canvas, &picture, area, true, DrawInRect::kFit, false, false, DrawInRect::kNoFlip);
    qobject_cast<QLabel*>(Control(kPreviewArea))->setPixmap(QPixmap::fromImage(ToImage(canvas)));
    qobject_cast<QLabel*>(Control(kNameText))->setText(QString::fromStdString(FileNameOf(path)));
    // The picture was reduced while it was read, so its stored size is shown: one of 4000 x 3000
    // fitted into 183 x 140 still reads "4000 x 3000".
    qobject_cast<QLabel*>(Control(kSizeText))
        ->setText(QString::fromStdString(std::to_string(picture.origWidth) + " x " +
                                         std::to_string(picture.origHeight)));
    panel->update();
}

void TOpImgDlg::OnCommand(int controlId) {
    if (controlId == kShowPreviewBox)
        showPreview = qobject_cast<QCheckBox*>(Control(kShowPreviewBox))->isChecked();
}

} // namespace BrvImgUt
