/*
 * Creates the Qt file dialog, ties its signals to the virtual hooks and turns its result into
 * paths. A derived Run calls MakeDialog first, sets the dialog up and then calls RunOpen, during
 * which the hooks fire. Panel widgets carry their number as a dynamic property, which is how
 * Control finds them and ColorPanel picks the ones to colour.
 */
#include "imagelib/TOpSvDlg.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace BrvImgUt {

namespace {

constexpr char kControlIdProperty[] = "qssControlId";

QColor ToQColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

} // namespace

int ControlIdOf(const QObject* control) {
    if (!control) return -1;
    const QVariant id = control->property(kControlIdProperty);
    // The validity check keeps a missing number apart from a real 0, since toInt gives 0 for both.
    return id.isValid() ? id.toInt() : -1;
}

TOpSvDlg::TOpSvDlg(int dialogKind, QWidget* ownerWindow, TImgIO* library)
    : kind(dialogKind), lib(library), owner(ownerWindow) {}

TOpSvDlg::~TOpSvDlg() = default;

// Searches the panel itself, then its descendants at any depth. Before MakeDialog has set the
// panel the result is null.
QWidget* TOpSvDlg::Control(int controlId) const {
    if (!panel) return nullptr;
    if (ControlIdOf(panel) == controlId) return panel;
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        if (ControlIdOf(child) == controlId) return child;
    }
    return nullptr;
}

void TOpSvDlg::SetControlId(QWidget* control, int controlId) {
    control->setProperty(kControlIdProperty, controlId);
}

HookedFileDialog& TOpSvDlg::MakeDialog(QWidget* panelToAdd) {
    // A dialog left from an earlier call is destroyed here, and its panel with it, so pointers to
    // either must not be kept across calls.
    fileDialog = std::make_unique<HookedFileDialog>(owner);
    panel = panelToAdd;
    if (panel) fileDialog->AddPanel(panel);
    HookedFileDialog& dialog = *fileDialog;
    dialog.onFirstShow = [this] { OnInitDone(); };
    // The dialog is also the context object, so the connections end with it.
    QObject::connect(&dialog, &HookedFileDialog::selectionChanged, &dialog,
                     [this] { OnSelChange(kSelectionChanged); });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [this](const QString&) { OnSelChange(kFolderChanged); });
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [this](const QString&) { OnSelChange(kTypeChanged); });
    return dialog;
}

void TOpSvDlg::CentreOverOwner() {
    if (!owner || !fileDialog) return;
    const QPoint ownerCentre = owner->mapToGlobal(owner->rect().center());
    // The frame includes the title bar, and move places that same frame: one of 601 x 401 centred
    // on (500, 400) goes to (200, 200).
    QRect frame = fileDialog->frameGeometry();
    frame.moveCenter(ownerCentre);
    fileDialog->move(frame.topLeft());
}

void TOpSvDlg::PaintBackground(QWidget* control, COLORREF color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    palette.setColor(QPalette::Button, ToQColor(color));
    control->setPalette(palette);
    // Without this a child widget would not paint its palette's background.
    control->setAutoFillBackground(true);
}

void TOpSvDlg::ColorPanel() {
    if (!panel || !background) return;
    PaintBackground(panel, *background);
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        // Widgets without a number give -1 and are passed over.
        if (ControlIdOf(child) >= 0) OnCtlColor(child);
    }
}

// "Pictures" with "*.a;*.b" becomes "Pictures (*.a *.b)", the form in which Qt reads patterns.
QString TOpSvDlg::FilterText(const std::string& name, const std::string& patterns) {
    QString list = QString::fromStdString(patterns);
    list.replace(QLatin1Char(';'), QLatin1Char(' '));
    return QString::fromStdString(name) + QStringLiteral(" (") + list + QLatin1Char(')');
}

QString TOpSvDlg::PictureFilter(char filterKind) const {
    if (filterKind == 'b') return FilterText(lib->allFilterName, lib->allPatterns);
    if (filterKind == 'v') return FilterText(lib->videoFilterName, lib->videoPatterns);
    return FilterText(lib->imageFilterName, lib->imagePatterns);
}

bool TOpSvDlg::RunOpen(std::string& path, std::vector<std::string>* chosenFiles) {
    // path is written only after acceptance, which is what leaves it unchanged on cancel.
    if (fileDialog->exec() != QDialog::Accepted) return false;
    const QStringList files = fileDialog->selectedFiles();
    if (files.isEmpty()) return false;
    // Names are appended, so the caller empties the list first. Three files fill it with three
    // paths; a single file is returned through path alone.
    if (chosenFiles && files.size() > 1) {
        for (const QString& file : files)
            chosenFiles->push_back(file.toStdString());
    }
    // With several files the path ends as the last of them.
    path = files.last().toStdString();
    return true;
}

} // namespace BrvImgUt
