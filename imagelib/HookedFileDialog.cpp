#include "imagelib/HookedFileDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace BrvImgUt {

HookedFileDialog::HookedFileDialog(QWidget* parent) : QFileDialog(parent) {
    // The panels are widgets inside the dialog, which the desktop's own
    // dialogs cannot hold.
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (QListView* list = FileList(); list && list->selectionModel()) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &HookedFileDialog::selectionChanged);
    }
    WatchFolderViews();
}

std::vector<QAbstractItemView*> HookedFileDialog::FolderViews() const {
    std::vector<QAbstractItemView*> views;
    if (QListView* list = FileList()) views.push_back(list);
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) views.push_back(details);
    return views;
}

void HookedFileDialog::WatchFolderViews() {
    for (QAbstractItemView* view : FolderViews()) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        // The scroll bars are widgets of their own beside the viewport: a
        // click in the groove, a drag of the thumb, an arrow or the wheel
        // over them moves the list as much as the user's hand on the rows.
        // Each reports the user's moves (and only those) as an action.
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
            connect(bar, &QAbstractSlider::actionTriggered, this, &HookedFileDialog::UserMovedViews);
            connect(bar, &QAbstractSlider::sliderPressed, this, &HookedFileDialog::UserMovedViews);
        }
        if (QAbstractItemModel* rows = view->model()) {
            // The folder loads after the dialog shows, and sorts its rows
            // once they are in: each moves the selected file.
            connect(rows, &QAbstractItemModel::rowsInserted, this, &HookedFileDialog::ShowSelectionSoon);
            connect(rows, &QAbstractItemModel::layoutChanged, this, &HookedFileDialog::ShowSelectionSoon);
            connect(rows, &QAbstractItemModel::modelReset, this, &HookedFileDialog::ShowSelectionSoon);
        }
    }
}

bool HookedFileDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        UserMovedViews();
        break;
    case QEvent::Resize:
        // The list's final size comes with the dialog's, which the window
        // manager may still change after the first showing.
        ShowSelectionSoon();
        break;
    default:
        break;
    }
    return QFileDialog::eventFilter(watched, event);
}

void HookedFileDialog::UserMovedViews() {
    // From here on the user places the list.
    userMovedViews_ = true;
}

void HookedFileDialog::ShowSelectionSoon() {
    if (userMovedViews_ || selectionShowPending_) return;
    selectionShowPending_ = true;
    // After the dialog's own handling of the same change (its layout, its
    // selection of the typed name among new rows).
    QTimer::singleShot(0, this, [this] {
        selectionShowPending_ = false;
        if (!userMovedViews_) ShowSelection();
    });
}

void HookedFileDialog::ShowSelection() {
    for (QAbstractItemView* view : FolderViews()) {
        QItemSelectionModel* selection = view->selectionModel();
        if (!view->isVisible() || !selection) continue;
        QModelIndex shown = view->currentIndex();
        if (!shown.isValid() || !selection->isRowSelected(shown.row(), shown.parent())) {
            const QModelIndexList rows = selection->selectedRows();
            if (rows.isEmpty()) continue;
            shown = rows.first();
        }
        view->scrollTo(shown, QAbstractItemView::EnsureVisible);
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
    ShowSelectionSoon();
    if (onFirstShow) onFirstShow();
}

} // namespace BrvImgUt
