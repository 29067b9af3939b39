#include "imagelib/TSelDirDlg.h"

#include "imagelib/MiddleElidedLabel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

namespace BrvImgUt {

namespace {

constexpr char kControlIdProperty[] = "qssControlId";
// A file name that never exists, so the list shows folders alone.
constexpr char kFolderFilter[] = "Folders (viviviviviv.zkzkzkz)";
constexpr COLORREF kLabelColor = RGB(0x99, 0x99, 0x99);

void SetId(QWidget* control, int controlId) {
    control->setProperty(kControlIdProperty, controlId);
}

void Paint(QWidget* control, COLORREF color) {
    QPalette palette = control->palette();
    const QColor qcolor(GetRValue(color), GetGValue(color), GetBValue(color));
    palette.setColor(QPalette::Window, qcolor);
    palette.setColor(QPalette::Button, qcolor);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

// Keeps the dialog inside the available area of its screen: narrowed or
// lowered to fit it, then moved onto it.
void KeepOnScreen(QWidget* dialog, const QScreen* screen) {
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize border = dialog->frameGeometry().size() - dialog->size();
    const QSize fitted = dialog->size().boundedTo(area.size() - border);
    if (fitted != dialog->size()) dialog->resize(fitted.expandedTo(dialog->minimumSize()));
    QRect frame = dialog->frameGeometry();
    frame.moveLeft(
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    frame.moveTop(
        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    dialog->move(frame.topLeft());
}

} // namespace

TSelDirDlg::TSelDirDlg(QWidget* ownerWindow, TImgIO* library) : lib(library), owner(ownerWindow) {}

TSelDirDlg::~TSelDirDlg() = default;

QWidget* TSelDirDlg::Control(int controlId) const {
    if (!panel) return nullptr;
    if (panel->property(kControlIdProperty).toInt() == controlId) return panel;
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        const QVariant id = child->property(kControlIdProperty);
        if (id.isValid() && id.toInt() == controlId) return child;
    }
    return nullptr;
}

QWidget* TSelDirDlg::MakePanel() {
    // The panel spans the dialog's width; the button takes the room its
    // caption needs, and the folder shows whole where the screen has room
    // for it, else with its middle left out.
    auto* box = new QWidget;
    SetId(box, kBackground);
    auto* grid = new QGridLayout(box);
    auto* caption = new QLabel(QStringLiteral("Selected Directory"));
    caption->setAlignment(Qt::AlignCenter);
    SetId(caption, kCaption);
    auto* folderText = new MiddleElidedLabel;
    folderText->setAlignment(Qt::AlignCenter);
    SetId(folderText, kFolderText);
    auto* include = new QCheckBox(QStringLiteral("Include Sub-Directories"));
    SetId(include, kIncludeSubfolders);
    auto* clear = new QPushButton(QStringLiteral("Clear Selected Directory"));
    clear->setAutoDefault(false);
    SetId(clear, kClearButton);
    grid->addWidget(caption, 0, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(folderText, 1, 0, 1, 2);
    grid->addWidget(include, 2, 0, Qt::AlignLeft);
    grid->addWidget(clear, 2, 1, Qt::AlignRight);
    QObject::connect(include, &QCheckBox::clicked, box, [this] { OnCommand(kIncludeSubfolders); });
    QObject::connect(clear, &QPushButton::clicked, box, [this] { OnCommand(kClearButton); });
    return box;
}

bool TSelDirDlg::Run(std::string& chosenFolder, const std::string& title, bool offer, bool* include) {
    folder = chosenFolder;
    offerSubfolders = offer;
    includeSubfolders = include;
    cleared = false;

    fileDialog = std::make_unique<HookedFileDialog>(owner);
    HookedFileDialog& dialog = *fileDialog;
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The folder mode keeps "Select" usable with nothing selected; the list
    // shows folders alone either way.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setNameFilter(QString::fromLatin1(kFolderFilter));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Folder Name:"));
    dialog.HideFileTypes();
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    panel = MakePanel();
    dialog.AddPanel(panel, true);
    dialog.KeepAcceptEnabled();

    // The dialog opening at its start folder is its first folder change: the
    // panel shows the folder "Select" takes from the start, also when the
    // chooser was given none and the dialog opens where it was last.
    dialog.onFirstShow = [this] {
        OnInitDone();
        OnSelChange();
    };
    // "Select" (or Enter) takes the folder typed into "Folder Name:", else
    // what the dialog shows, without the dialog's own checks; a typed folder
    // that does not exist is reported and the dialog stays open.
    dialog.onAccept = [this] {
        if (!TakeTypedFolder()) return true;
        fileDialog->End(QDialog::Accepted);
        return true;
    };
    QObject::connect(&dialog, &HookedFileDialog::selectionChanged, &dialog, [this] {
        FollowClearedSelection();
        OnSelChange();
    });
    // The dialog copies a selected item's name into "Folder Name:"; such a
    // name was not typed. A name the user edits stays the user's: the edit
    // is told before the dialog answers the new text by selecting the items
    // it names, and a selection dropped or made then neither empties the
    // field nor writes the selected names into it.
    nameFromSelection = false;
    answeringEdit = false;
    if (QLineEdit* name = dialog.FileNameEdit()) {
        QObject::connect(name, &QLineEdit::textEdited, &dialog,
                         [this, name](const QString& text) { TakeEditedName(*name, text); });
        QObject::connect(name, &QLineEdit::textChanged, &dialog,
                         [this, name](const QString& text) { FollowNameChange(*name, text); });
    }
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [this](const QString&) { OnSelChange(); });

    if (dialog.exec() != QDialog::Accepted) return false;
    chosenFolder = cleared ? std::string() : folder;
    return true;
}

void TSelDirDlg::OnInitDone() {
    if (owner) {
        QRect frame = fileDialog->frameGeometry();
        frame.moveCenter(owner->mapToGlobal(owner->rect().center()));
        fileDialog->move(frame.topLeft());
    }
    KeepOnScreen(fileDialog.get(), owner ? owner->screen() : fileDialog->screen());
    Paint(panel, background);
    for (QWidget* child : panel->findChildren<QWidget*>())
        OnCtlColor(child, child->property(kControlIdProperty).toInt());
    ShowFolder();
    auto* include = qobject_cast<QCheckBox*>(Control(kIncludeSubfolders));
    if (!offerSubfolders) {
        include->hide();
    } else {
        include->setChecked(includeSubfolders && *includeSubfolders);
    }
    panel->update();
}

void TSelDirDlg::OnCtlColor(QWidget* control, int controlId) {
    if (controlId == kIncludeSubfolders) Paint(control, background);
    if (controlId == kCaption || controlId == kBackground) Paint(control, kLabelColor);
}

std::string TSelDirDlg::SelectedItemText() const {
    const QListView* list = fileDialog->FileList();
    if (!list || !list->selectionModel()) return {};
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return {};
    return rows.first().data(Qt::DisplayRole).toString().toStdString();
}

void TSelDirDlg::OnSelChange() {
    if (cleared || !fileDialog) return;
    const std::string current = fileDialog->directory().absolutePath().toStdString();
    std::string candidate = current;
    const std::string item = SelectedItemText();
    if (!item.empty()) {
        if (!TImgIO::DirExists(current)) {
            ShowFolder();
            return;
        }
        candidate = current;
        if (candidate.empty() || candidate.back() != '/') candidate += '/';
        candidate += item;
    }
    if (TImgIO::DirExists(candidate)) folder = candidate;
    ShowFolder();
}

void TSelDirDlg::TakeEditedName(const QLineEdit& name, const QString& text) {
    answeringEdit = true;
    editedName = text;
    editedCursor = name.cursorPosition();
    nameFromSelection = false;
}

void TSelDirDlg::FollowNameChange(QLineEdit& name, const QString& text) {
    if (!answeringEdit) {
        nameFromSelection = !text.isEmpty() && text.toStdString() == SelectedItemText();
        return;
    }
    // The edit itself is told last, after the dialog has answered it.
    if (text == editedName) {
        answeringEdit = false;
        return;
    }
    // The dialog writes the names it selected into the field whenever it
    // believes the field has lost the keyboard, which a desktop can make it
    // believe while a fast typist's keys still arrive (its completion list
    // coming and going moves the keyboard): the user's text stays.
    const QSignalBlocker quiet(&name);
    name.setText(editedName);
    name.setCursorPosition(editedCursor);
}

// The dialog leaves a selected item's name in "Folder Name:" when the
// selection is cleared, though "Select" then takes the folder being browsed;
// the field is emptied, as "Clear Selected Directory" empties it. A name the
// user typed stays.
void TSelDirDlg::FollowClearedSelection() {
    QLineEdit* name = fileDialog ? fileDialog->FileNameEdit() : nullptr;
    if (!name || !nameFromSelection || !SelectedItemText().empty()) return;
    {
        // Told of an empty name, the dialog would select the folder being
        // browsed itself in its selection.
        const QSignalBlocker quiet(name);
        name->clear();
    }
    nameFromSelection = false;
    if (QPushButton* select = fileDialog->AcceptButton()) select->setEnabled(true);
}

bool TSelDirDlg::TakeTypedFolder() {
    const QLineEdit* name = fileDialog->FileNameEdit();
    const QString typed = name ? name->text().trimmed() : QString();
    if (typed.isEmpty() || nameFromSelection) {
        OnSelChange();
        return true;
    }
    // A name alone is a folder inside the one being browsed.
    const QString path = QDir::cleanPath(QDir(fileDialog->directory()).absoluteFilePath(typed));
    if (!TImgIO::DirExists(path.toStdString())) {
        QMessageBox box(QMessageBox::NoIcon, fileDialog->windowTitle(),
                        QStringLiteral("Directory not found:\n%1").arg(path), QMessageBox::Ok,
                        fileDialog.get());
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    folder = path.toStdString();
    ShowFolder();
    return true;
}

void TSelDirDlg::OnCommand(int controlId) {
    if (controlId == kIncludeSubfolders && offerSubfolders) {
        if (includeSubfolders)
            *includeSubfolders = qobject_cast<QCheckBox*>(Control(kIncludeSubfolders))->isChecked();
        return;
    }
    if (controlId == kClearButton) {
        folder.clear();
        cleared = true;
        ShowFolder();
        if (QLineEdit* name = fileDialog->FileNameEdit()) name->clear();
        fileDialog->End(QDialog::Accepted);
    }
}

void TSelDirDlg::ShowFolder() {
    if (auto* text = qobject_cast<MiddleElidedLabel*>(Control(kFolderText)))
        text->SetFullText(QString::fromStdString(folder));
}

} // namespace BrvImgUt
