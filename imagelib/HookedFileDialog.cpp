#include "imagelib/HookedFileDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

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

void HookedFileDialog::AddPanel(QWidget* panel, bool fullWidth) {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) return;
    grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount(),
                    fullWidth ? Qt::Alignment() : Qt::AlignHCenter);
}

QPushButton* HookedFileDialog::AcceptButton() const {
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box) return nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

void HookedFileDialog::KeepAcceptEnabled() {
    // Connected after the dialog's own handler of the field, so it has the
    // last word on every change of the text.
    if (QLineEdit* name = FileNameEdit()) {
        connect(name, &QLineEdit::textChanged, this, [this] {
            if (QPushButton* button = AcceptButton()) button->setEnabled(true);
        });
    }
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
