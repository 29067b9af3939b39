#include "imagelib/HookedFileDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

namespace BrvImgUt {

HookedFileDialog::HookedFileDialog(QWidget* parent) : QFileDialog(parent) {
    // The panels are widgets inside the dialog, which the desktop's own
    // dialogs cannot hold.
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (QListView* list = FileList(); list && list->selectionModel()) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &HookedFileDialog::selectionChanged);
    }
}

QListView* HookedFileDialog::FileList() const {
    return findChild<QListView*>(QStringLiteral("listView"));
}

void HookedFileDialog::AddPanel(QWidget* panel) {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) return;
    grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignHCenter);
}

QLineEdit* HookedFileDialog::FileNameEdit() const {
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void HookedFileDialog::HideFileTypes() {
    if (auto* label = findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) label->hide();
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) combo->hide();
}

void HookedFileDialog::accept() {
    if (onAccept && onAccept()) return;
    QFileDialog::accept();
}

void HookedFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (onFirstShow) onFirstShow();
}

} // namespace BrvImgUt
