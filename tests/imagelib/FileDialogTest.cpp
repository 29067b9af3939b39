// The plain open and save dialogs and the folder chooser, driven as a user
// would: the real widget dialogs, opened modally, acted on once shown.
#include "DialogDriver.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TOpFileDlg.h"
#include "imagelib/TSelDirDlg.h"
#include "imagelib/TSvFileDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <ostream>

using namespace BrvImgUt;
using DialogDriver::WaitFor;
using DialogDriver::WhenShown;

namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Names the list shows for the folder it is in, once the folder has loaded.
QStringList ListedNames(QFileDialog* dialog, int expected) {
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    WaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= expected; });
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
        names << list->model()->index(row, 0, list->rootIndex()).data().toString();
    return names;
}

// Selects the named entry of the list as a click on it would.
void ClickInList(QFileDialog* dialog, const QString& name) {
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                                                       Qt::DisplayRole, name, 1, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    list->selectionModel()->setCurrentIndex(found.first(),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QAbstractButton* AcceptButton(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return button;
    }
    return nullptr;
}

// Presses the dialog's OK button; a disabled one fails the test and cancels,
// so the test never waits on a dialog that cannot end.
void Press(QFileDialog* dialog) {
    QAbstractButton* button = AcceptButton(dialog);
    if (button && button->isEnabled()) {
        button->click();
        return;
    }
    ADD_FAILURE() << "the dialog's OK button cannot be pressed";
    dialog->reject();
}

class FileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
    }
    std::string At(const QString& name) const { return (root + QLatin1Char('/') + name).toStdString(); }

    QTemporaryDir dir;
    QString root;
    TImgIO lib;
};

TEST_F(FileDialogTest, OpenTakesTheSelectedFileAndShowsOnlyTheFilter) {
    Touch(root + "/a.qfg");
    Touch(root + "/b.qfg");
    Touch(root + "/notes.txt");
    TOpFileDlg dlg(nullptr, &lib);
    QStringList listed;
    QString title;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        listed = ListedNames(d, 2);
        ClickInList(d, QStringLiteral("b.qfg"));
        Press(d);
    });
    std::string path;
    ASSERT_TRUE(dlg.Run(path, "Load Configuration File", root.toStdString(),
                        "Quorella Configuration Files [.qfg]", "*.qfg", false));
    EXPECT_EQ(path, At("b.qfg"));
    EXPECT_EQ(title, QStringLiteral("Load Configuration File"));
    EXPECT_TRUE(listed.contains("a.qfg"));
    EXPECT_FALSE(listed.contains("notes.txt"));
    EXPECT_TRUE(dlg.chosenFiles.empty());
}

TEST_F(FileDialogTest, CancelLeavesThePathAsItWas) {
    TOpFileDlg open(nullptr, &lib);
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    std::string path = "kept.qfg";
    EXPECT_FALSE(open.Run(path, "t", root.toStdString(), "Files", "*.qfg", false));
    EXPECT_EQ(path, "kept.qfg");

    TSvFileDlg save(nullptr, &lib);
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(save.Run(path, "t", root.toStdString(), "Files", "*.qfg", "qfg"));
    EXPECT_EQ(path, "kept.qfg");
}

// Several files give every full path, the last one in path; a single file
// chosen with multi-select leaves the list empty.
TEST_F(FileDialogTest, MultiSelectGivesFullPaths) {
    Touch(root + "/one.qsc");
    Touch(root + "/two.qsc");
    {
        TOpFileDlg dlg(nullptr, &lib);
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            ListedNames(d, 2);
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("\"one.qsc\" \"two.qsc\"");
            Press(d);
        });
        std::string path;
        ASSERT_TRUE(dlg.Run(path, "Select Scripts", root.toStdString(), "Quorella Script Files [.qsc]",
                            "*.qsc", true));
        EXPECT_EQ(dlg.chosenFiles, (std::vector<std::string>{At("one.qsc"), At("two.qsc")}));
        EXPECT_EQ(path, At("two.qsc"));
    }
    {
        TOpFileDlg dlg(nullptr, &lib);
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            ListedNames(d, 2);
            ClickInList(d, QStringLiteral("one.qsc"));
            Press(d);
        });
        std::string path;
        ASSERT_TRUE(dlg.Run(path, "Select Scripts", root.toStdString(), "Scripts", "*.qsc", true));
        EXPECT_TRUE(dlg.chosenFiles.empty());
        EXPECT_EQ(path, At("one.qsc"));
    }
}

TEST_F(FileDialogTest, NamesKeepTheirNonAsciiLetters) {
    const QString name = QString::fromUtf8("Bühne-ørsted-日本.qfg");
    Touch(root + "/" + name);
    TOpFileDlg dlg(nullptr, &lib);
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        ListedNames(d, 1);
        ClickInList(d, name);
        Press(d);
    });
    std::string path;
    ASSERT_TRUE(dlg.Run(path, "t", root.toStdString(), "Files", "*.qfg", false));
    EXPECT_EQ(path, At(name));
    EXPECT_TRUE(TImgIO::FileFound(path));
}

TEST_F(FileDialogTest, SaveAddsTheDefaultExtension) {
    TSvFileDlg dlg(nullptr, &lib);
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("evening");
        Press(d);
    });
    std::string path;
    ASSERT_TRUE(dlg.Run(path, "Save Configuration File", root.toStdString(),
                        "Quorella Configuration File [.qfg]", "*.qfg", "qfg"));
    EXPECT_EQ(path, At("evening.qfg"));
}

TEST_F(FileDialogTest, OpensCentredOverItsOwner) {
    QWidget owner;
    owner.setGeometry(300, 200, 900, 700);
    owner.show();
    TOpFileDlg dlg(&owner, &lib);
    QPoint dialogCentre;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        dialogCentre = d->frameGeometry().center();
        d->reject();
    });
    std::string path;
    dlg.Run(path, "t", root.toStdString(), "Files", "*.qfg", false);
    const QPoint ownerCentre = owner.frameGeometry().center();
    EXPECT_LE((dialogCentre - ownerCentre).manhattanLength(), 4);
}

// The view of the folder the dialog shows (the list or the details).
QAbstractItemView* ShownView(QFileDialog* dialog) {
    for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
        const QString name = view->objectName();
        if ((name == QLatin1String("listView") || name == QLatin1String("treeView")) && view->isVisible())
            return view;
    }
    return nullptr;
}

// The rows of the folder, all come in and sorted by name (the dialog sorts
// them a while after they come).
bool AllInOrder(QAbstractItemView* view, int expected) {
    const QAbstractItemModel* rows = view->model();
    if (rows->rowCount(view->rootIndex()) != expected) return false;
    QString before;
    for (int row = 0; row < expected; ++row) {
        const QString name = rows->index(row, 0, view->rootIndex()).data().toString();
        if (QString::compare(before, name, Qt::CaseInsensitive) > 0) return false;
        before = name;
    }
    return true;
}

// The row of `name` in the dialog's view once all `expected` rows of its
// folder are in; an invalid index (the test failed, the dialog rejected)
// when they do not come within `waitMs` or the name is not among them.
QModelIndex RowOnceLoaded(QFileDialog* dialog, QAbstractItemView* view, int expected, int waitMs,
                          const QString& name) {
    if (!view || !WaitFor([&] { return AllInOrder(view, expected); }, waitMs)) {
        ADD_FAILURE() << "no view of the whole folder";
        dialog->reject();
        return {};
    }
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0, view->rootIndex()),
                                                       Qt::DisplayRole, name, 1, Qt::MatchExactly);
    if (found.isEmpty()) {
        ADD_FAILURE() << "the list does not show " << name.toStdString();
        dialog->reject();
        return {};
    }
    return found.first();
}

bool ShownWhole(QAbstractItemView* view, const QModelIndex& row) {
    const QRect rect = view->visualRect(row);
    return rect.isValid() && view->viewport()->rect().contains(rect);
}

// The Load dialog opens on the current configuration among many others: its
// row is shown whole once the folder has loaded, still when the window
// manager gives the dialog another size, and the user's click on it leaves
// the list where it is.
TEST_F(FileDialogTest, TheFileItOpensWithIsShownWhole) {
    // "Quorella.qfg" sorts after the "cfg" files and before the "zz" ones.
    for (int i = 0; i < 60; ++i)
        Touch(root + QStringLiteral("/cfg%1.qfg").arg(i, 2, 10, QLatin1Char('0')));
    for (const char* name : {"Quorella.qfg", "zz1.qfg", "zz2.qfg", "zz3.qfg"})
        Touch(root + "/" + name);
    const QString current = QStringLiteral("Quorella.qfg");
    bool atFirst = false, afterResize = false, afterClick = false, listStayed = false;
    TOpFileDlg dlg(nullptr, &lib);
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        QAbstractItemView* view = ShownView(d);
        const QModelIndex row = RowOnceLoaded(d, view, 64, 30000, current);
        if (!row.isValid()) return;
        const auto selectedAndWhole = [&] {
            return view->selectionModel()->isRowSelected(row.row(), row.parent()) && ShownWhole(view, row);
        };
        atFirst = WaitFor(selectedAndWhole, 10000);
        // A window manager fitting the dialog to the screen.
        d->resize(d->width(), d->height() - 120);
        afterResize = WaitFor(selectedAndWhole, 10000);
        const int across = view->horizontalScrollBar()->value(), down = view->verticalScrollBar()->value();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        WaitFor([&] { return view->currentIndex() == row; }, 10000);
        afterClick = selectedAndWhole();
        listStayed =
            view->horizontalScrollBar()->value() == across && view->verticalScrollBar()->value() == down;
        d->reject();
    });
    std::string path = At(current);
    dlg.Run(path, "Load Configuration File", root.toStdString(), "Quorella Configuration Files [.qfg]",
            "*.qfg", false);
    EXPECT_TRUE(atFirst) << "the row of the file is not shown whole when the dialog opens";
    EXPECT_TRUE(afterResize) << "the row of the file is not shown whole after the dialog took another size";
    EXPECT_TRUE(afterClick) << "the row of the file is not shown whole after a click on it";
    EXPECT_TRUE(listStayed) << "the list moved at the click";
}

// The scroll bar the list moves along: across in the list, down in the
// details.
QScrollBar* ListBar(QAbstractItemView* view) {
    QScrollBar* across = view->horizontalScrollBar();
    return across->isVisible() && across->maximum() > 0 ? across : view->verticalScrollBar();
}

// Where a part of the scroll bar is drawn (the thumb, the groove before
// it, an arrow), in the bar's own coordinates.
QRect BarPart(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// One move of the list toward its start as a user makes it on the scroll
// bar alone.
struct BarGesture {
    const char* name;
    void (*move)(QScrollBar* bar);
};

void PrintTo(const BarGesture& gesture, std::ostream* out) {
    *out << gesture.name;
}

void ClickTheGroove(QScrollBar* bar) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, BarPart(bar, QStyle::SC_ScrollBarSubPage).center());
}

void DragTheThumb(QScrollBar* bar) {
    const QPoint from = BarPart(bar, QStyle::SC_ScrollBarSlider).center();
    const QPoint to = bar->orientation() == Qt::Horizontal ? QPoint(from.x() / 2, from.y())
                                                           : QPoint(from.x(), from.y() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, (from + to) / 2);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

void ClickTheArrow(QScrollBar* bar) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, BarPart(bar, QStyle::SC_ScrollBarSubLine).center());
}

void TurnTheWheelOverIt(QScrollBar* bar) {
    const QPointF at = QRectF(bar->rect()).center();
    QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
}

class ListMovedOnItsScrollBar : public FileDialogTest, public testing::WithParamInterface<BarGesture> {};

// The user moves the list with its scroll bar away from the file the dialog
// opened with: neither the dialog taking another size nor a file coming
// into the folder brings that file back into view.
TEST_P(ListMovedOnItsScrollBar, StaysWhereTheUserPutIt) {
    // "Quorella.qfg" sorts among the last of 2,000 files, so the list
    // first scrolls to it.
    for (int i = 0; i < 1980; ++i)
        Touch(root + QStringLiteral("/f%1.qfg").arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 0; i < 19; ++i)
        Touch(root + QStringLiteral("/r%1.qfg").arg(i, 2, 10, QLatin1Char('0')));
    Touch(root + "/Quorella.qfg");
    const QString current = QStringLiteral("Quorella.qfg");
    bool shownFirst = false, movedAway = false, stayedAfterResize = false, stayedAfterNewFile = false;
    int placed = -1, afterResize = -1, afterNewFile = -1;
    TOpFileDlg dlg(nullptr, &lib);
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        QAbstractItemView* view = ShownView(d);
        const QPersistentModelIndex row = RowOnceLoaded(d, view, 2000, 60000, current);
        if (!row.isValid()) return;
        shownFirst = WaitFor([&] { return ShownWhole(view, row); }, 10000);
        QScrollBar* bar = ListBar(view);
        for (int attempt = 0; attempt < 200 && view->visualRect(row).intersects(view->viewport()->rect());
             ++attempt)
            GetParam().move(bar);
        movedAway = !view->visualRect(row).intersects(view->viewport()->rect());
        placed = bar->value();
        // Whatever the list would do at the change is through once a call
        // queued after it has run.
        const auto settle = [] {
            bool through = false;
            QTimer::singleShot(0, [&] { through = true; });
            WaitFor([&] { return through; });
        };
        // A window manager fitting the dialog to the screen.
        const QSize viewportBefore = view->viewport()->size();
        d->resize(d->width() + 60, d->height() - 120);
        WaitFor([&] { return view->viewport()->size() != viewportBefore; }, 10000);
        settle();
        afterResize = bar->value();
        stayedAfterResize =
            afterResize == placed && !view->visualRect(row).intersects(view->viewport()->rect());
        // A file saved into the folder meanwhile: it comes in last and is
        // then sorted among the others.
        Touch(root + "/f0990a.qfg");
        WaitFor([&] { return AllInOrder(view, 2001); }, 60000);
        settle();
        afterNewFile = bar->value();
        stayedAfterNewFile =
            afterNewFile == placed && !view->visualRect(row).intersects(view->viewport()->rect());
        d->reject();
    });
    std::string path = At(current);
    dlg.Run(path, "Load Configuration File", root.toStdString(), "Quorella Configuration Files [.qfg]",
            "*.qfg", false);
    EXPECT_TRUE(shownFirst) << "the row of the file is not shown whole when the dialog opens";
    ASSERT_TRUE(movedAway) << "the scroll bar did not move the file out of view";
    EXPECT_TRUE(stayedAfterResize) << "the list went from " << placed << " to " << afterResize
                                   << " when the dialog took another size";
    EXPECT_TRUE(stayedAfterNewFile) << "the list went from " << placed << " to " << afterNewFile
                                    << " when a file came into the folder";
}

INSTANTIATE_TEST_SUITE_P(Gestures, ListMovedOnItsScrollBar,
                         testing::Values(BarGesture{"GrooveClicked", ClickTheGroove},
                                         BarGesture{"ThumbDragged", DragTheThumb},
                                         BarGesture{"ArrowClicked", ClickTheArrow},
                                         BarGesture{"WheelTurnedOverIt", TurnTheWheelOverIt}),
                         [](const testing::TestParamInfo<BarGesture>& info) { return info.param.name; });

// ---- Folder chooser ----------------------------------------------------------

class FolderChooserTest : public FileDialogTest {
  protected:
    void SetUp() override {
        FileDialogTest::SetUp();
        ASSERT_TRUE(QDir(root).mkpath("sub"));
        ASSERT_TRUE(QDir(root).mkpath("other"));
        Touch(root + "/photo.jpg");
    }
    // Runs the chooser from root; act is given the dialog and the chooser.
    bool Choose(std::string& folder, const std::function<void(QFileDialog*, TSelDirDlg&)>& act,
                bool offer = false, bool* include = nullptr) {
        TSelDirDlg chooser(nullptr, &lib);
        WhenShown<QFileDialog>([&](QFileDialog* d) { act(d, chooser); });
        return chooser.Run(folder, "Image Directory", offer, include);
    }
};

TEST_F(FolderChooserTest, SelectTakesTheFolderBeingBrowsed) {
    std::string folder = root.toStdString();
    QString okText, nameLabel, shown;
    QStringList listed;
    bool typesHidden = false;
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg& chooser) {
        listed = ListedNames(d, 2);
        okText = AcceptButton(d)->text();
        nameLabel = d->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
        typesHidden = !d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->isVisible();
        shown = qobject_cast<QLabel*>(chooser.Control(TSelDirDlg::kFolderText))->text();
        Press(d);
    }));
    EXPECT_EQ(folder, root.toStdString());
    EXPECT_EQ(okText, QStringLiteral("Select"));
    EXPECT_EQ(nameLabel, QStringLiteral("Folder Name:"));
    EXPECT_TRUE(typesHidden);
    EXPECT_EQ(shown, root);
    EXPECT_TRUE(listed.contains("sub"));
    EXPECT_FALSE(listed.contains("photo.jpg"));
}

TEST_F(FolderChooserTest, SelectTakesTheSelectedSubFolder) {
    std::string folder = root.toStdString();
    QString shown;
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg& chooser) {
        ListedNames(d, 2);
        ClickInList(d, QStringLiteral("sub"));
        shown = qobject_cast<QLabel*>(chooser.Control(TSelDirDlg::kFolderText))->text();
        Press(d);
    }));
    EXPECT_EQ(folder, At("sub"));
    EXPECT_EQ(shown, root + "/sub");
}

TEST_F(FolderChooserTest, ClearEndsWithAnEmptyFolder) {
    std::string folder = root.toStdString();
    ASSERT_TRUE(Choose(folder, [&](QFileDialog*, TSelDirDlg& chooser) {
        qobject_cast<QAbstractButton*>(chooser.Control(TSelDirDlg::kClearButton))->click();
    }));
    EXPECT_EQ(folder, "");
}

TEST_F(FolderChooserTest, CancelLeavesTheFolder) {
    std::string folder = At("sub");
    EXPECT_FALSE(Choose(folder, [&](QFileDialog* d, TSelDirDlg&) { d->reject(); }));
    EXPECT_EQ(folder, At("sub"));
}

TEST_F(FolderChooserTest, SubFolderChoiceFollowsTheCallersFlag) {
    std::string folder = root.toStdString();
    bool include = true;
    bool startedChecked = false;
    ASSERT_TRUE(Choose(
        folder,
        [&](QFileDialog* d, TSelDirDlg& chooser) {
            auto* box = qobject_cast<QCheckBox*>(chooser.Control(TSelDirDlg::kIncludeSubfolders));
            startedChecked = box->isVisible() && box->isChecked();
            box->click();
            Press(d);
        },
        true, &include));
    EXPECT_TRUE(startedChecked);
    EXPECT_FALSE(include);

    bool untouched = true;
    bool hidden = false;
    ASSERT_TRUE(Choose(
        folder,
        [&](QFileDialog* d, TSelDirDlg& chooser) {
            hidden = !chooser.Control(TSelDirDlg::kIncludeSubfolders)->isVisible();
            Press(d);
        },
        false, &untouched));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(untouched);
}

// A sub-folder clicked and then Ctrl+clicked, as a user clears a selection:
// "Folder Name:" no longer shows its name, "Selected Directory" shows the
// folder being browsed, and "Select" takes that folder.
TEST_F(FolderChooserTest, ClearedSelectionTakesTheFolderBeingBrowsed) {
    std::string folder = root.toStdString();
    QString nameAfterClick, nameAfterClear, shown;
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg& chooser) {
        ListedNames(d, 2);
        auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QModelIndexList sub =
            list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                 QStringLiteral("sub"), 1, Qt::MatchExactly);
        if (sub.isEmpty()) {
            ADD_FAILURE() << "the list does not show sub";
            d->reject();
            return;
        }
        // Clicked once the list has laid the row out where a user sees it.
        WaitFor([&] {
            const QRect row = list->visualRect(sub.first());
            return row.isValid() && list->viewport()->rect().contains(row.center());
        });
        // Through the window, as the window system delivers a click: the
        // list takes the focus from "Folder Name:" first.
        const QPoint spot = list->viewport()->mapTo(d, list->visualRect(sub.first()).center());
        QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {}, spot);
        WaitFor([&] { return name->text() == QStringLiteral("sub"); });
        nameAfterClick = name->text();
        QTest::mouseClick(d->windowHandle(), Qt::LeftButton, Qt::ControlModifier, spot);
        WaitFor([&] { return !list->selectionModel()->hasSelection(); });
        nameAfterClear = name->text();
        shown = qobject_cast<QLabel*>(chooser.Control(TSelDirDlg::kFolderText))->text();
        Press(d);
    }));
    EXPECT_EQ(nameAfterClick, QStringLiteral("sub")) << "the click did not fill the name as a user's does";
    EXPECT_EQ(nameAfterClear, QString()) << "the name stayed after the selection was cleared";
    EXPECT_EQ(shown, root);
    EXPECT_EQ(folder, root.toStdString());
}

// Without a folder the chooser opens where the program's file dialogs were
// last, and shows from the start the folder that "Select" takes.
TEST_F(FolderChooserTest, EmptyFolderOpensWhereTheDialogsWereLast) {
    std::string visited = At("other");
    ASSERT_TRUE(Choose(visited, [&](QFileDialog* d, TSelDirDlg&) { Press(d); }));
    std::string folder;
    QString browsed, shown;
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg& chooser) {
        browsed = d->directory().absolutePath();
        shown = qobject_cast<QLabel*>(chooser.Control(TSelDirDlg::kFolderText))->text();
        Press(d);
    }));
    EXPECT_EQ(browsed, root + "/other");
    EXPECT_EQ(shown, root + "/other");
    EXPECT_EQ(folder, At("other"));
}

// A folder path wider than the screen leaves the dialog on the screen,
// "Select" and "Cancel" included; the panel shows the path with its middle
// left out, its start and its last folder readable.
TEST_F(FolderChooserTest, LongFolderLeavesTheDialogOnTheScreen) {
    QString deep;
    while (root.size() + deep.size() < 300)
        deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(deep.size(), 3, 10, QLatin1Char('0'));
    ASSERT_TRUE(QDir(root).mkpath(deep.mid(1)));
    const QString full = root + deep;
    std::string folder = full.toStdString();
    QRect frame, area;
    QString shown;
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg& chooser) {
        auto* text = qobject_cast<QLabel*>(chooser.Control(TSelDirDlg::kFolderText));
        WaitFor([&] { return text->toolTip() == full && text->isVisible(); });
        frame = d->frameGeometry();
        area = d->screen()->availableGeometry();
        shown = text->text();
        Press(d);
    }));
    EXPECT_EQ(folder, full.toStdString());
    EXPECT_TRUE(area.contains(frame))
        << "dialog at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
        << " on a screen of " << area.width() << "x" << area.height();
    EXPECT_LT(shown.size(), full.size());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(full.left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(full.right(8))) << shown.toStdString();
}

// The folder being browsed is deleted behind the dialog's back: "Select"
// still ends the dialog, with the last folder that existed.
TEST_F(FolderChooserTest, FolderRemovedWhileOpen) {
    std::string folder = At("sub");
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg&) {
        ASSERT_TRUE(QDir(root + "/sub").removeRecursively());
        Press(d);
    }));
    EXPECT_EQ(folder, At("sub"));
}

// Puts a folder into "Folder Name:" as a paste would (typed keys would
// open the field's completion list, which takes the first Enter).
void TypeName(QFileDialog* dialog, const QString& text) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setFocus();
    name->setText(text);
}

void PressEnter(QFileDialog* dialog) {
    QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
}

struct TypedCase {
    const char* name;
    bool absolute; // the full path typed, else the name inside the folder browsed
    bool enter;    // confirmed with Enter, else with "Select"
};

void PrintTo(const TypedCase& typed, std::ostream* out) {
    *out << typed.name;
}

class TypedFolder : public FolderChooserTest, public testing::WithParamInterface<TypedCase> {};

// The folder typed is the one chosen, not the folder being browsed.
TEST_P(TypedFolder, IsTheFolderChosen) {
    std::string folder = root.toStdString();
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg&) {
        ListedNames(d, 2);
        TypeName(d, GetParam().absolute ? root + "/other" : QStringLiteral("other"));
        if (GetParam().enter)
            PressEnter(d);
        else
            Press(d);
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog did not end";
            d->reject();
        }
    }));
    EXPECT_EQ(folder, At("other"));
}

INSTANTIATE_TEST_SUITE_P(Ways, TypedFolder,
                         testing::Values(TypedCase{"NameWithSelect", false, false},
                                         TypedCase{"NameWithEnter", false, true},
                                         TypedCase{"PathWithSelect", true, false},
                                         TypedCase{"PathWithEnter", true, true}),
                         [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

// A typed folder that does not exist is reported; the dialog stays open
// on the folder it was browsing, and a cancel then leaves the folder.
TEST_P(TypedFolder, ThatDoesNotExistIsReportedAndTheDialogStaysOpen) {
    std::string folder = At("sub");
    QString message;
    bool stayedOpen = false;
    EXPECT_FALSE(Choose(folder, [&](QFileDialog* d, TSelDirDlg&) {
        TypeName(d, GetParam().absolute ? root + "/nowhere" : QStringLiteral("nowhere"));
        auto* poll = new QTimer(d);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll->stop();
            message = box->text();
            box->accept();
        });
        poll->start(5);
        if (GetParam().enter)
            PressEnter(d);
        else
            Press(d);
        stayedOpen = d->isVisible() && d->result() == 0;
        d->reject();
    }));
    // A name alone is looked for in the folder being browsed.
    const QString missing = GetParam().absolute ? root + "/nowhere" : root + "/sub/nowhere";
    EXPECT_EQ(message.toStdString(), ("Directory not found:\n" + missing).toStdString());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(folder, At("sub"));
}

// Keys typed one by one into "Folder Name:" all stay there, whatever the
// dialog selects for the text typed so far (a leading "/" names the root,
// which it selects, and the next key names nothing).
TEST_F(FolderChooserTest, EveryKeyTypedStaysInTheName) {
    std::string folder = At("sub");
    const QString typed = root + "/other";
    QString held;
    EXPECT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg&) {
        ListedNames(d, 0);
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        QTest::keyClicks(name, typed);
        held = name->text();
        // A name that lost characters names no folder: the message says so
        // and the dialog stays, to be cancelled.
        auto* poll = new QTimer(d);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll->stop();
                box->accept();
            }
        });
        poll->start(5);
        Press(d);
        if (d->isVisible()) d->reject();
    }));
    EXPECT_EQ(held.toStdString(), typed.toStdString());
    EXPECT_EQ(folder, At("other"));
}

// The panel spans the dialog; a long folder, as far as the screen lets it
// show, and the clear button's caption fit their controls whole.
TEST_F(FolderChooserTest, PanelShowsTheFolderAndItsButtonWhole) {
    const QString deep = QStringLiteral("a-folder-with-a-rather-long-name/and-another-one-below-it/"
                                        "and-a-third-to-make-the-path-long");
    ASSERT_TRUE(QDir(root).mkpath(deep));
    std::string folder = (root + "/" + deep).toStdString();
    int panelWidth = 0, dialogWidth = 0;
    int shownWidth = 0, neededWidth = 0, buttonWidth = 0, captionWidth = 0;
    ASSERT_TRUE(Choose(folder, [&](QFileDialog* d, TSelDirDlg& chooser) {
        auto* text = qobject_cast<QLabel*>(chooser.Control(TSelDirDlg::kFolderText));
        auto* clear = qobject_cast<QPushButton*>(chooser.Control(TSelDirDlg::kClearButton));
        // The whole folder rides in the tool tip; the text is shortened
        // when the screen is narrower than the folder.
        WaitFor([&] { return text->toolTip() == QString::fromStdString(folder) && text->isVisible(); });
        panelWidth = chooser.panel->width();
        dialogWidth = d->contentsRect().width();
        shownWidth = text->contentsRect().width();
        neededWidth = text->fontMetrics().horizontalAdvance(text->text());
        buttonWidth = clear->width();
        captionWidth = clear->fontMetrics().horizontalAdvance(clear->text());
        Press(d);
    }));
    EXPECT_GE(panelWidth, dialogWidth - 2 * 12) << "the panel spans the dialog";
    EXPECT_GE(shownWidth, neededWidth);
    EXPECT_GT(buttonWidth, captionWidth);
}

} // namespace
