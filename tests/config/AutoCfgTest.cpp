// The configuration window driven as a user drives it: pages, controls,
// Save, Save As, Load, New and every check before a save.
#include "config/ACImgBox.h"
#include "config/CfgControls.h"
#include "config/TAudioOptionsBox.h"
#include "config/TAutoCfg.h"
#include "config/TColorsPage.h"
#include "config/TConfigFileBox.h"
#include "config/TDisplayOptionsBox.h"
#include "config/TEffectTypePage.h"
#include "config/TImageSelectionBox.h"
#include "config/TMapsPage.h"
#include "config/TMasksPage.h"
#include "config/TMirrorsPage.h"
#include "config/TRoomsPage.h"
#include "config/TScriptsPage.h"
#include "config/TSurfacesPage.h"
#include "config/TTimingBox.h"
#include "config/TWanderingPage.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/PromptOK.h"
#include "data/TCfgFile.h"
#include "data/TCfgRec.h"
#include "engine/EngineTestEnv.h"
#include "engine/TEngine.h"
#include "imagelib/DialogDriver.h"
#include "platform/LeBytes.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace {

// Reads the whole file unconverted, so two files can be compared byte by byte. A file that cannot
// be opened gives an empty vector, just like an empty file.
std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete on return. Existing contents are replaced.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own folders, prompt list and open window. The members are destroyed in
// reverse order and TearDown drops the window first, so the folders outlast the window that reads
// and writes in them.
class AutoCfgTest : public testing::Test {
  protected:
    void SetUp() override {
        // The sizes expected below belong to size letter 'n'. Parameterised tests switch to other
        // letters, so the style is set here and put back in TearDown.
        ApplyUiStyle('W', 'n', false);
        // Prompts go into a list instead of waiting for a user, so tests can count them and
        // compare their texts. The lambda holds this fixture's pointer and has to be removed
        // before the fixture goes.
        SetPromptReceiver([this](const QString& text) { messages.push_back(text); });
        // With two null arguments the window makes its own engine and record, as its ownsEngine
        // and ownsRecord flags show.
        window = std::make_unique<TAutoCfg>(nullptr, nullptr);
        window->show();
    }
    void TearDown() override {
        // The window goes while the receiver is still set, so a prompt raised during its
        // destruction would still land in messages. Only then is the receiver removed.
        window.reset();
        SetPromptReceiver({});
        ApplyUiStyle('W', 'n', false);
    }

    std::string Path(const QString& name) const { return folders.Path(name).toStdString(); }

    // A state every check passes: defaults of a new configuration, the
    // desktop as the picture source, no audio.
    void MakeValid() {
        // This record is a local that only fills the controls. Tests that look at window->record
        // see the window's own record, not this one.
        TCfgRec fresh(window->engine);
        fresh.SetNewDefaults();
        // Carries the window's current path over, so the record being loaded names the same file
        // as the window.
        fresh.configPath = window->configPath;
        window->LoadControls(&fresh, true);
        // Key 0 is the desktop, stored in the record as 'D'. The validation cases use key 1 for
        // the gallery and key 2 for a directory, each of which needs further input.
        window->ImageSelection().Source()->SetKey(0);
        window->AudioOptions().PlayAudio()->setChecked(false);
        // Prompts raised so far are dropped, so a test that expects exactly one message counts
        // only those its own actions cause.
        messages.clear();
    }

    // Runs `act` on the file dialog the next command opens, then runs the
    // command; the dialog is answered from inside its own modal loop.
    void WithFileDialog(const std::function<void(QFileDialog&)>& act, const std::function<void()>& command) {
        // Set by the timer callback and read after the command returns. It tells a command that
        // opened no file dialog from one whose dialog was handled.
        bool answered = false;
        QTimer poll;
        poll.setInterval(10);
        // The command blocks inside the dialog's modal loop, so code written after it could not
        // answer the dialog. Timer events are still delivered there, and the callback looks every
        // 10 ms for an active modal file dialog, passing over other kinds of window.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stopped before act runs, because act may process events itself, as Choose does
                // while it waits for the listing. A timer still running could then call act a
                // second time on the same dialog.
                poll.stop();
                answered = true;
                act(*dialog);
            }
        });
        poll.start();
        // Returns once the dialog has closed, so the locals the callback captured by reference are
        // still alive whenever it fires.
        command();
        EXPECT_TRUE(answered) << "no file dialog opened";
    }
    // Chooses path through the dialog's own interface, as a user would, once
    // the dialog has listed the configuration files of its folder (so a
    // listing that comes late cannot select another file under the
    // choice): the file's row is clicked when it exists, else its name is
    // typed; then the dialog's accept button is pressed.
    static std::function<void(QFileDialog&)> Choose(const std::string& path) {
        // The path is captured by value because the returned function runs later, inside the
        // dialog's loop, when the caller's temporary string may be gone.
        return [path](QFileDialog& dialog) {
            const QFileInfo file(QString::fromStdString(path));
            // Qt's own widget dialog gives its parts these object names. A native platform dialog
            // would have no such children, and the check below would fail.
            auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(list && name);
            // A path whose parent is a regular file, as Unwritable makes, skips this step: there
            // is no folder to enter or list. The dialog stays where it is and the full path is
            // typed instead.
            if (QFileInfo(file.absolutePath()).isDir()) {
                dialog.setDirectory(file.absolutePath());
                // Counted straight from disk, this is the number of rows to wait for. With two
                // .qfg files in the folder, the wait ends when the list shows two files, whatever
                // subfolders it shows beside them.
                const int files = QDir(file.absolutePath()).entryList({"*.qfg"}, QDir::Files).size();
                const bool listed = DialogDriver::WaitFor([&] { return ListedFiles(*list) == files; });
                EXPECT_TRUE(listed) << "the dialog did not list " << file.absolutePath().toStdString();
            }
            // Looks only at the direct children of the folder on show, stops at the first hit and
            // wants the exact file name, so "other.qfg" cannot match a longer name.
            const QModelIndexList rows =
                list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                     file.fileName(), 1, Qt::MatchExactly);
            // Both conditions matter: a new name for Save As does not exist yet, and an existing
            // file may have no row in the list. Either way the name is typed.
            if (file.exists() && !rows.isEmpty()) {
                // ClearAndSelect replaces an earlier selection, so the dialog ends up with this
                // one file and not with two.
                list->selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
            } else {
                // A row left selected could compete with the typed name, so the selection is
                // cleared before the text is set.
                list->clearSelection();
                name->setText(QString::fromStdString(path));
            }
            // Checked before the button is pressed, so a wrong choice is reported here and not as
            // a puzzling failure in the code that loads or saves.
            EXPECT_EQ(dialog.selectedFiles().value(0).toStdString(), path);
            // The click closes the dialog, but the object is still there because the command that
            // opened it has not returned yet. That is why its result can be read next.
            AcceptButton(dialog)->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the dialog did not take " << path;
        };
    }
    // Files (not folders) the dialog's list shows for the folder it is in.
    static int ListedFiles(const QListView& list) {
        // The count starts from the folder on show, not from the model's top, whose rows would be
        // the file system's roots.
        const QModelIndex root = list.rootIndex();
        int count = 0;
        // Rows with children are folders and are passed over first. The path of each remaining row
        // is then looked up on disk, so only regular files are counted.
        for (int row = 0; row < list.model()->rowCount(root); ++row)
            if (!list.model()->hasChildren(list.model()->index(row, 0, root)) &&
                QFileInfo(list.model()->index(row, 0, root).data(QFileSystemModel::FilePathRole).toString())
                    .isFile())
                ++count;
        return count;
    }
    static QAbstractButton* AcceptButton(QFileDialog& dialog) {
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        // The button is found by its role and not by its label, because the label differs between
        // opening and saving and with the language.
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return button;
        return nullptr;
    }

    // Constructed before SetUp runs, so the folders are in place when the window and its engine
    // look for their files.
    ScopedXdgFolders folders;
    // Holds the prompt texts in the order they were shown, so front() is the first problem
    // reported.
    std::vector<QString> messages;
    std::unique_ptr<TAutoCfg> window;
};

// --- window and pages ----------------------------------------------------------

TEST_F(AutoCfgTest, OpensAtTheDesignSizeOnTheFirstPage) {
    EXPECT_EQ(window->size(), QSize(844, 398));
    EXPECT_EQ(window->windowTitle(), "Quorella Configuration");
    EXPECT_TRUE(window->ownsEngine);
    EXPECT_TRUE(window->ownsRecord);
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_TRUE(window->Page(0)->isVisible());
    EXPECT_TRUE(window->Tab(0)->IsSelected());
    // These rectangles hold for size letter 'n' only. RescaledWindowKeepsPagesFillingThePageArea
    // checks the same block at letter 'h'.
    EXPECT_EQ(window->LeftBlock()->geometry(), QRect(8, 8, 364, 198));
    EXPECT_EQ(window->ImageSelection().geometry(), QRect(381, 8, 454, 224));
    // No file yet: the window will save to the per-user "Quorella.qfg".
    EXPECT_EQ(window->configPath, window->engine->userFolder + "Quorella.qfg");
    EXPECT_EQ(window->ConfigFile().PathLabel()->text().isEmpty(), false);
}

TEST_F(AutoCfgTest, TabsSwitchPagesAndTheirMarks) {
    for (int index = 0; index < TAutoCfg::kPageCount; ++index) {
        QTest::mouseClick(window->Tab(index), Qt::LeftButton);
        EXPECT_EQ(window->CurrentPage(), index);
        // All pages are checked after each click, not just the chosen one, so a page left visible
        // or a tab left marked behind the new one is caught.
        for (int other = 0; other < TAutoCfg::kPageCount; ++other) {
            EXPECT_EQ(window->Page(other)->isVisible(), other == index) << index << " " << other;
            EXPECT_EQ(window->Tab(other)->IsSelected(), other == index);
        }
    }
    // Two numbers outside the range, one past the end and one below zero, come before a valid one.
    // The valid call has to work as if they had not been made.
    window->SelectPage(TAutoCfg::kPageCount);
    window->SelectPage(-1);
    window->SelectPage(11);
    EXPECT_EQ(window->CurrentPage(), 11);
    EXPECT_TRUE(window->Page(11)->isVisible());
}

TEST_F(AutoCfgTest, SelectNoneClearsOnlyItsOwnList) {
    MakeValid();
    auto& kaleidos = window->TypePage(TEffectsControlPage::kKaleidoscopes).Rows();
    auto& mirrors = window->TypePage(TEffectsControlPage::kMirrors).Rows();
    // The loops below would pass without checking anything on empty lists, so both lists must have
    // rows first.
    ASSERT_FALSE(kaleidos.empty());
    ASSERT_FALSE(mirrors.empty());
    // The buttons to be clicked are on this page, which has to be on show to receive the mouse as
    // it would from a user.
    window->SelectPage(1);
    QTest::mouseClick(window->TypePage(TEffectsControlPage::kKaleidoscopes).SelectNoneButton(),
                      Qt::LeftButton);
    for (QCheckBox* box : kaleidos)
        EXPECT_FALSE(box->isChecked());
    for (QCheckBox* box : mirrors)
        EXPECT_TRUE(box->isChecked());
    // Clearing the types leaves the family itself switched on. That is the state the
    // "NoKaleidoscopeType" validation case reports, so the button must not hide it by turning the
    // family off.
    EXPECT_TRUE(window->EffectsControl().FamilyOpt(TEffectsControlPage::kKaleidoscopes)->isChecked());
    QTest::mouseClick(window->TypePage(TEffectsControlPage::kKaleidoscopes).SelectAllButton(),
                      Qt::LeftButton);
    for (QCheckBox* box : kaleidos)
        EXPECT_TRUE(box->isChecked());
}

TEST_F(AutoCfgTest, EveryCatalogueMapHasItsRowAndEachSliderItsOwnLabel) {
    const auto& maps = window->engine->catalogue.mapNames;
    // The page builds its rows from the engine's catalogue, so the expected count is taken from
    // there and not written as a number.
    ASSERT_EQ(window->Maps().RowCount(), maps.size());
    ASSERT_GE(maps.size(), 2u);
    // Both sliders start from the same known value and then only the second moves. If the rows
    // shared one label, or the handler kept the wrong row, row 0 would not still read "1".
    window->Maps().RowSlider(0)->setValue(1);
    window->Maps().RowSlider(1)->setValue(1);
    window->Maps().RowSlider(1)->setValue(7);
    EXPECT_EQ(window->Maps().RowValue(1)->text(), "7");
    EXPECT_EQ(window->Maps().RowValue(0)->text(), "1");
    window->Masks().Percent()->setValue(42);
    EXPECT_EQ(window->Masks().PercentValue()->text(), "42");
}

TEST_F(AutoCfgTest, PreviewBoxCountsTheGallery) {
    window->ImageSelection().SetGallery({});
    EXPECT_EQ(window->ImageSelection().Preview()->imageCount, 0);
    // Passed in the wrong order on purpose: "/b/two.jpg" comes first here, so "/a/one.jpg" at the
    // front afterwards proves the sorting.
    window->ImageSelection().SetGallery({"/b/two.jpg", "/a/one.jpg"});
    EXPECT_EQ(window->ImageSelection().Preview()->imageCount, 2);
    EXPECT_EQ(window->ImageSelection().Gallery().front(), "/a/one.jpg") << "the gallery is kept sorted";
}

TEST_F(AutoCfgTest, RescaledWindowKeepsPagesFillingThePageArea) {
    // The fixture's window was laid out for letter 'n', so it is dropped and a new one is built
    // under the other letter.
    window.reset();
    // The engine applies the user's style when it starts; the size letter
    // is chosen after that, before the window lays itself out.
    TEngine engine(nullptr, "QuorelSS");
    ApplyUiStyle('W', 'h', false);
    window = std::make_unique<TAutoCfg>(nullptr, &engine);
    // Width and height grow by different factors, about 1.636 (1381 / 844) and 1.688 (672 / 398).
    // The left block follows them: its width goes from 364 to 596 and its height from 198 to 334.
    EXPECT_EQ(window->size(), QSize(1381, 672));
    EXPECT_EQ(window->LeftBlock()->geometry(), QRect(13, 14, 596, 334));
    // Pages that are not on show are measured too, so a page that would be resized only when
    // opened is also caught.
    for (int page = 0; page < TAutoCfg::kPageCount; ++page)
        EXPECT_EQ(window->Page(page)->geometry(), window->PageArea()->rect());
}

// Once the gallery holds enough pictures to scroll, every row is shortened to
// the width the scroll bar leaves, and its file name shows whole, at every
// interface size.
class AutoCfgGalleryRows : public AutoCfgTest, public testing::WithParamInterface<char> {};

// Measures the text with the list's own font and compares it with the part of the cell that can be
// seen. It looks at the text the row holds, so it depends on the gallery shortening that text
// itself and not leaving it to the painter.
TEST_P(AutoCfgGalleryRows, KeepTheFileNameWholeBesideTheScrollBar) {
    window.reset();
    TEngine engine(nullptr, "QuorelSS");
    ApplyUiStyle('W', GetParam(), false);
    window = std::make_unique<TAutoCfg>(nullptr, &engine);
    window->show();
    std::vector<std::string> paths;
    // The numbers 10 to 21 all have two digits, so the paths are already in sorted order. Row n of
    // the sorted gallery is therefore paths[n], which the loop below relies on.
    for (int picture = 10; picture < 22; ++picture)
        paths.push_back("/home/someone/.local/share/QuorelSS/Images/Kaleido-Beads-" +
                        std::to_string(picture) + ".jpg");
    window->ImageSelection().SetGallery(paths);
    BvArray* list = window->ImageSelection().GalleryList();
    // The scroll bar appears only once the list has been laid out, so events are processed until
    // it does. Measuring earlier would use the wider viewport without the bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->isVisible(); }))
        << "twelve rows did not make the gallery scroll";
    const QFontMetrics metrics(list->font());
    // The style's room around a cell's text.
    const int textMargin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int row = 0; row < list->rowCount(); ++row) {
        const QString shown = list->item(row, 0)->text();
        // Takes what follows the last slash, for example "Kaleido-Beads-10.jpg" for row 0.
        const QString name = QString::fromStdString(paths[std::size_t(row)]).section('/', -1);
        // The slash is part of the check, so the name must be complete from its first letter.
        // Shortening may only take from the folders before it.
        EXPECT_TRUE(shown.endsWith("/" + name)) << GetParam() << ": " << shown.toStdString();
        // The cell as far as the viewport shows it across.
        const QRect cell = list->visualItemRect(list->item(row, 0));
        // right() is the last pixel inside the cell, hence the - 1 and + 1. A cell from 0 to 299
        // in a viewport 280 wide gives min(299, 279) - 0 + 1 = 280 pixels of room.
        const int room = std::min(cell.right(), list->viewport()->width() - 1) - cell.left() + 1;
        EXPECT_LE(metrics.horizontalAdvance(shown) + textMargin, room)
            << GetParam() << ": row " << row << " is wider than the room the scroll bar leaves";
    }
}

// One run per size letter. The letter becomes the suffix of the test name, so a failure names the
// size at once.
INSTANTIATE_TEST_SUITE_P(SizeLetters, AutoCfgGalleryRows,
                         testing::Values('n', 'l', 'j', 'h', 'e', 'g', 'c', 's'),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

// An unchecked row of a type list shows a box of its own, edged all round,
// with the row's paper between it and the list's frame and the rows beside
// it, at every interface size (boxes as high as a row used to run together
// into one column).
class AutoCfgTypeRows : public AutoCfgTest, public testing::WithParamInterface<char> {};

// Works on the painted pixels, since boxes that run together show up in the picture and not in the
// widgets' states.
TEST_P(AutoCfgTypeRows, UncheckedRowsShowABoxEach) {
    window.reset();
    TEngine engine(nullptr, "QuorelSS");
    ApplyUiStyle('W', GetParam(), false);
    window = std::make_unique<TAutoCfg>(nullptr, &engine);
    window->show();
    window->SelectPage(1);
    TEffectTypePage& page = window->TypePage(TEffectsControlPage::kKaleidoscopes);
    QTest::mouseClick(page.SelectNoneButton(), Qt::LeftButton);
    // Three rows cover the first one, next to the list's frame, and two that have a row above
    // them.
    ASSERT_GE(page.Rows().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        // The page hands out plain check boxes, while BoxRect belongs to BvOpt, so the cast must
        // succeed before the box can be measured.
        auto* row = qobject_cast<BvOpt*>(page.Rows()[index]);
        ASSERT_TRUE(row && row->parentWidget());
        ASSERT_FALSE(row->isChecked());
        QWidget* rows = row->parentWidget();
        // The parent is grabbed and not the single row, so the pixels just above and below a box
        // include what neighbouring rows paint there.
        const QImage shown = rows->grab().toImage();
        // BoxRect is relative to the row. Adding the row's position turns it into the coordinates
        // of the grabbed picture.
        const QRect box = row->BoxRect().translated(row->pos());
        const QPoint middle = box.center();
        // The paper colour is sampled one pixel left of the box and the other pixels are judged
        // against it, so no fixed theme colour is assumed.
        const QColor paper = shown.pixelColor(box.left() - 1, middle.y());
        // Adds up the differences of the three channels and allows less than 24. Against white,
        // 248 in each channel differs by 21 and counts as paper, while 247 differs by 24 and does
        // not.
        const auto near = [&](const QPoint& at) {
            const QColor colour = shown.pixelColor(at);
            return std::abs(colour.red() - paper.red()) + std::abs(colour.green() - paper.green()) +
                       std::abs(colour.blue() - paper.blue()) <
                   24;
        };
        // An edge must be more than 40 steps darker than the paper. On white paper, at 255, a
        // lightness of 214 passes and 215 does not.
        const auto edged = [&](const QPoint& at) {
            return shown.pixelColor(at).lightness() + 40 < paper.lightness();
        };
        const std::string where = std::string(1, GetParam()) + ": row " + std::to_string(index);
        EXPECT_GE(box.left(), 1) << where << " box touches the list's frame";
        // The middle of each of the four sides is tested. right() and bottom() are the last pixels
        // inside the box, so the edge is expected there and not one pixel further out.
        EXPECT_TRUE(edged({box.left(), middle.y()}) && edged({box.right(), middle.y()})) << where;
        EXPECT_TRUE(edged({middle.x(), box.top()}) && edged({middle.x(), box.bottom()})) << where;
        // One pixel beyond the top and bottom edges must be paper again. Boxes as high as their
        // rows would show the next box's edge here.
        EXPECT_TRUE(near({middle.x(), box.top() - 1}) && near({middle.x(), box.bottom() + 1}))
            << where << " box runs into the rows beside it";
        // The centre would be dark or coloured if a tick or a fill were painted, so it has to
        // match the paper.
        EXPECT_TRUE(near(middle)) << where << " an unchecked box is empty";
    }
}

INSTANTIATE_TEST_SUITE_P(SizeLetters, AutoCfgTypeRows,
                         testing::Values('n', 'l', 'j', 'h', 'e', 'g', 'c', 's'),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

// --- controls and the record ------------------------------------------------------

// Records that the controls must give back byte for byte: the defaults of
// a new configuration, and one with the random colour method off (the
// "Use current Animate Colors Options" switch then shows on).
struct UnchangedCase {
    // Becomes the suffix of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    // Runs after the common setup of the record, so a case can override what the test has put
    // there.
    std::function<void(TCfgRec&)> arrange;
};

class AutoCfgUnchanged : public AutoCfgTest, public testing::WithParamInterface<UnchangedCase> {};

TEST_P(AutoCfgUnchanged, FillingAndStoringKeepsEveryOptionByte) {
    TCfgRec source(window->engine);
    source.SetNewDefaults();
    // This byte, the one above and the one below start at 0 although storing is expected to write
    // 1 in them. Starting at 1 would not show whether anything was written.
    source.blockA[kAAlwaysOne] = 0;
    source.blockA[9] = 0;
    source.blockA[kAByte24] = 0;
    source.blockA[kAByte13] = 0x5A; // shown by no control
    // Like the byte above, a value that is not zero in a place the controls must leave alone. A
    // store that rebuilt the block from scratch would lose it.
    source.blockB[40] = 0x77;
    GetParam().arrange(source);
    // Copies taken after the case has made its changes and before the round trip, since the same
    // record is both loaded from and stored into.
    const auto a = source.blockA;
    const auto b = source.blockB;
    window->LoadControls(&source, true);
    window->StoreControls(&source);
    for (int i = 0; i < kCfgBlockSize; ++i) {
        // The three bytes that storing sets to 1 whatever was loaded. The others must equal the
        // copy.
        if (i == kAAlwaysOne || i == 9 || i == kAByte24)
            EXPECT_EQ(source.blockA[i], 1) << "block A byte " << i;
        else
            EXPECT_EQ(source.blockA[i], a[i]) << "block A byte " << i;
        EXPECT_EQ(source.blockB[i], b[i]) << "block B byte " << i;
    }
}

// Has to stand above the instantiation that reads it: globals in one source file are initialised
// from top to bottom, and these entries hold function objects built at that time.
const UnchangedCase kUnchangedCases[] = {
    {"Defaults", [](TCfgRec&) {}},
    {"RandomColorMethodOff", [](TCfgRec& r) { r.blockB[kBRandomColorMethod] = 0; }},
};

INSTANTIATE_TEST_SUITE_P(Records, AutoCfgUnchanged, testing::ValuesIn(kUnchangedCases),
                         [](const testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

// A configuration with the random colour method off, opened and saved
// without an edit, comes back from its file with the method still off.
TEST_F(AutoCfgTest, SavingAnUneditedFileKeepsTheColorMethodOff) {
    TCfgRec source(window->engine);
    source.SetNewDefaults();
    // The desktop source needs neither gallery nor folder, so the check before the save cannot
    // stop at the pictures.
    source.blockA[kAImageSource] = 'D';
    source.blockB[kBRandomColorMethod] = 0;
    std::string path = Path("colors-off.qfg");
    ASSERT_TRUE(source.WriteConfigFile(path));
    // Records the path as the current configuration. A window built without arguments then opens
    // this file, which the path comparison below confirms.
    window->engine->SaveQfgPath(path);
    window = std::make_unique<TAutoCfg>(nullptr, nullptr);
    ASSERT_EQ(window->configPath, path);
    EXPECT_FALSE(window->Colors().RandomMethod()->isChecked());
    EXPECT_TRUE(window->Colors().UseCurrentOptions()->isChecked());
    // Playing audio from a folder needs that folder to be named, and none is set here. Switching
    // audio off leaves the colour settings untouched.
    window->AudioOptions().PlayAudio()->setChecked(false);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    // A fresh record filled from disk, so the result comes from the file and not from what the
    // window still holds in memory.
    TCfgRec read(window->engine);
    ASSERT_TRUE(read.ReadConfigFile(path));
    EXPECT_EQ(read.blockB[kBRandomColorMethod], 0);
}

TEST_F(AutoCfgTest, RandomShiftChoiceKeepsTheTileOrImageByte) {
    TCfgRec source(window->engine);
    source.blockA[kAShiftType] = 1;
    source.blockA[kAShiftRandom] = 0;
    window->LoadControls(&source, true);
    // Key 2 is the random choice, which has a byte of its own. The type byte stays at 1, so the
    // earlier choice survives while random is on.
    window->Wandering().ShiftType()->SetKey(2);
    window->StoreControls(&source);
    EXPECT_EQ(source.blockA[kAShiftType], 1);
    EXPECT_EQ(source.blockA[kAShiftRandom], 1);
    window->LoadControls(&source, true);
    // With type 1 and random 1 both stored, loading shows the random choice: the random byte wins
    // over the type.
    EXPECT_EQ(window->Wandering().ShiftType()->GetKey(), 2);
}

// The byte follows "Randomly choose from below:" alone; the other switch
// is never stored.
TEST_F(AutoCfgTest, ColorMethodByteFollowsTheRandomSwitchOnly) {
    TCfgRec target(window->engine);
    struct Case {
        bool random, current;
        int stored;
    };
    // All four combinations are tried, and the stored value equals the first switch in each. A
    // failure prints the two switches as digits, such as "01" for random off and current on.
    for (const Case c :
         {Case{false, false, 0}, Case{true, true, 1}, Case{true, false, 1}, Case{false, true, 0}}) {
        window->Colors().RandomMethod()->setChecked(c.random);
        window->Colors().UseCurrentOptions()->setChecked(c.current);
        window->StoreControls(&target);
        EXPECT_EQ(target.blockB[kBRandomColorMethod], c.stored) << c.random << c.current;
    }
}

TEST_F(AutoCfgTest, FolderListIsDroppedOnlyWhenTheFolderOrItsSubfolderSwitchChanges) {
    TCfgRec target(window->engine);
    target.pictureFolder = "/pictures/";
    target.blockA[kASubfolders] = 'Y';
    // Stands for a listing made earlier. The file need not exist, because only keeping or dropping
    // the list is checked.
    target.folderFiles = {"a.jpg"};
    target.folderFileCount = 1;
    window->LoadControls(&target, true);
    // Stored with nothing changed, so the listing must survive. Dropping it here would force the
    // folder to be read again after each save.
    window->StoreControls(&target);
    EXPECT_EQ(target.folderFileCount, 1);
    // The switch goes from 'Y' to a space, so the old listing may hold files from subfolders that
    // no longer count. The list and its count must be emptied together.
    window->ImageSelection().Subfolders()->setChecked(false);
    window->StoreControls(&target);
    EXPECT_EQ(target.blockA[kASubfolders], ' ');
    EXPECT_EQ(target.folderFileCount, 0);
    EXPECT_TRUE(target.folderFiles.empty());
}

struct SecondsCase {
    const char* text;
    // The seconds expected in the record, or -1 for an empty edit. The two fields have different
    // replacements there, so one number could not serve for both.
    int stored;
};

class AutoCfgSeconds : public AutoCfgTest, public testing::WithParamInterface<SecondsCase> {};

// Both are 16-bit counts of seconds: a bigger number must not wrap and 0
// would never change the pattern or the room.
TEST_P(AutoCfgSeconds, WanderAndRoomSecondsStayInTheirShortRange) {
    TCfgRec target(window->engine);
    window->Wandering().Seconds()->setText(GetParam().text);
    window->Rooms().Seconds()->setText(GetParam().text);
    window->StoreControls(&target);
    // An empty edit gives 8 seconds for wandering and 30 for rooms. Numbers are brought into the
    // range 1 to 32767: 99999 becomes 32767, -5 becomes 1, and 45 stays.
    EXPECT_EQ(target.wanderInterval, GetParam().stored == -1 ? 8 : GetParam().stored);
    EXPECT_EQ(target.roomInterval, GetParam().stored == -1 ? 30 : GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Values, AutoCfgSeconds,
                         testing::Values(SecondsCase{"99999", 32767}, SecondsCase{"32768", 32767},
                                         SecondsCase{"0", 1}, SecondsCase{"-5", 1}, SecondsCase{"45", 45},
                                         SecondsCase{"", -1}));

// A value out of range is replaced, not always moved to the nearest limit: 101 percent becomes 22,
// not 100. The other edits give 1 for "-3" and 0 for both "" and "-1".
TEST_F(AutoCfgTest, NumberEditsStoreTheirReplacementValues) {
    TCfgRec target(window->engine);
    window->EffectsControl().RendersPerGroup()->setText("-3");
    window->EffectsControl().LibraryPercent()->setText("101");
    window->Timing().ImageMinutes()->setText("");
    window->Timing().RenderSeconds()->setText("-1");
    window->StoreControls(&target);
    EXPECT_EQ(LeGet16(target.blockA.data(), kARendersPerGroup), 1);
    EXPECT_EQ(LeGet16(target.blockB.data(), kBLibraryPercent), 22);
    // The minutes take four bytes in the block and the other numbers here two, so each must be
    // read with the matching width.
    EXPECT_EQ(LeGet32(target.blockA.data(), kAImageMinutes), 0);
    EXPECT_EQ(LeGet16(target.blockA.data(), kARenderSeconds), 0);
}

// --- every page changed, saved and read back ---------------------------------------

TEST_F(AutoCfgTest, SaveWritesWhatEveryPageShowsAndRecordsThePath) {
    MakeValid();
    const std::string script = Path("one.qsc");
    // Flips the box whatever its default is, so the edit is a real change even if the defaults are
    // altered later.
    auto toggle = [](QCheckBox* box) { box->setChecked(!box->isChecked()); };
    // Each page is shown once before the edits. The edits themselves go to the controls directly,
    // so most of them are made on pages no longer on show.
    for (int page = 0; page < TAutoCfg::kPageCount; ++page)
        QTest::mouseClick(window->Tab(page), Qt::LeftButton);

    window->EffectsControl().EffectsSlider()->setValue(6);
    window->EffectsControl().RendersPerGroup()->setText("9");
    window->EffectsControl().LibraryPercent()->setText("50");
    window->EffectsControl().FamilySlider(TEffectsControlPage::kMirrors)->setValue(3);
    window->EffectsControl().ScriptedSequences()->setChecked(true);
    toggle(window->TypePage(TEffectsControlPage::kKaleidoscopes).Rows()[0]);
    toggle(window->TypePage(TEffectsControlPage::kMirrors).Rows()[1]);
    toggle(window->Mirrors().Distortion(2));
    toggle(window->TypePage(TEffectsControlPage::k3DMirrors).Rows()[0]);
    toggle(window->TypePage(TEffectsControlPage::kFunnels).Rows()[0]);
    toggle(window->Wandering().Rows()[0]);
    window->Wandering().Seconds()->setText("12");
    window->Wandering().ShiftType()->SetKey(1);
    window->Wandering().Centering()->SetKey(1);
    toggle(window->Wandering().TileZooming());
    window->Masks().Percent()->setValue(40);
    window->Masks().Mode()->SetKey(1);
    toggle(window->Masks().Shape(4));
    window->Rooms().Percent()->setValue(55);
    window->Rooms().Selection()->SetKey(1);
    window->Rooms().Seconds()->setText("44");
    toggle(window->Rooms().Rows()[3]);
    window->Surfaces().Percent()->setValue(77);
    toggle(window->Surfaces().Rows()[0]);
    window->Maps().Percent()->setValue(12);
    toggle(window->Maps().RowOpt(0));
    window->Maps().RowSlider(0)->setValue(5);
    window->Colors().Percent()->setValue(66);
    toggle(window->Colors().Method(0));
    // The selection key and the script list are stored separately. One script is listed as well,
    // so the list can be compared after reading.
    window->Scripts().Selection()->SetKey(0);
    window->Scripts().SetScripts({script});
    window->Timing().ImageMinutes()->setText("5");
    window->Timing().RenderSeconds()->setText("20");
    toggle(window->DisplayOptions().BackgroundRevert());

    // Copied before the click, because saving can move the window to another path, as
    // SaveFallsBackToTheUserFolder shows.
    const std::string path = window->configPath;
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    EXPECT_EQ(window->result(), kDialogSave);
    // Save also makes the file the engine's current configuration, which is what lets the window
    // built at the end find it without being told the path.
    EXPECT_EQ(window->engine->cfgFilePath, path);

    TCfgRec read(window->engine);
    ASSERT_TRUE(read.ReadConfigFile(path));
    const auto& a = read.blockA;
    const auto& b = read.blockB;
    // Single bytes are compared directly, while two-byte and four-byte numbers are put together
    // from their little-endian bytes.
    EXPECT_EQ(a[kAEffectsWeight], 6);
    EXPECT_EQ(LeGet16(a.data(), kARendersPerGroup), 9);
    EXPECT_EQ(LeGet16(b.data(), kBLibraryPercent), 50);
    EXPECT_EQ(a[kAMirrorWeight], 3);
    EXPECT_EQ(a[kAScriptsOn], 1);
    EXPECT_EQ(read.wanderInterval, 12);
    EXPECT_EQ(a[kAShiftType], 1);
    EXPECT_EQ(a[kAShiftRandom], 0);
    EXPECT_EQ(a[kACentering], 1);
    EXPECT_EQ(LeGet16(b.data(), kBMaskPercent), 40);
    EXPECT_EQ(LeGet16(b.data(), kBMaskMode), 1);
    EXPECT_EQ(LeGet16(b.data(), kBRoomsPercent), 55);
    // The rooms choice is kept as a letter, so key 1 comes back as 'r'. The script selection
    // further down is kept as the plain key.
    EXPECT_EQ(a[kARoomSelection], 'r');
    EXPECT_EQ(read.roomInterval, 44);
    EXPECT_EQ(a[kASurfacePercent], 77);
    EXPECT_EQ(LeGet16(b.data(), kBMappingPercent), 12);
    EXPECT_EQ(read.mapRecords[0].frequency, 5);
    EXPECT_EQ(LeGet16(b.data(), kBColorPercent), 66);
    EXPECT_EQ(a[kAScriptSelection], 0);
    EXPECT_EQ(read.scripts, std::vector<std::string>{script});
    EXPECT_EQ(LeGet32(a.data(), kAImageMinutes), 5);
    EXPECT_EQ(LeGet16(a.data(), kARenderSeconds), 20);
    EXPECT_EQ(a[kAImageSource], 'D');

    // The file holds the window's record exactly.
    std::string again = Path("again.qfg");
    // The same record is written a second time to another path. Equal bytes mean that Save wrote
    // the window's record as it stands and that the contents do not depend on the file's name.
    ASSERT_TRUE(TCfgFile::Write(*window->record, again));
    EXPECT_EQ(FileBytes(path), FileBytes(again));

    // Reopened, the window shows what was saved.
    window = std::make_unique<TAutoCfg>(nullptr, nullptr);
    // The new window gets no path, so it must have found the file through the one recorded by
    // Save.
    EXPECT_EQ(window->configPath, path);
    EXPECT_EQ(window->EffectsControl().EffectsSlider()->value(), 6);
    EXPECT_EQ(window->Rooms().Selection()->GetKey(), 1);
    EXPECT_EQ(window->Scripts().Scripts(), std::vector<std::string>{script});
}

// --- validation ---------------------------------------------------------------------

struct ValidationCase {
    const char* name;
    // Applied on top of MakeValid, so a message can come only from what the case itself changes.
    std::function<void(TAutoCfg&)> arrange;
    const char* message; // null: passes
};

class AutoCfgValidation : public AutoCfgTest, public testing::WithParamInterface<ValidationCase> {};

TEST_P(AutoCfgValidation, ShowsTheFirstProblemOnly) {
    MakeValid();
    // Runs before ValidateSettings and works on the window's controls, since these are what the
    // checks read.
    GetParam().arrange(*window);
    const bool passed = window->ValidateSettings();
    if (!GetParam().message) {
        EXPECT_TRUE(passed);
        EXPECT_TRUE(messages.empty());
        // Leaves before the checks for a failing case, which would look for a message that a
        // passing case does not have.
        return;
    }
    EXPECT_FALSE(passed);
    // Stops the test unless there is exactly one message, so front() below is valid and a second
    // prompt is not overlooked.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().toStdString(), GetParam().message);
}

// Clears the types of a family but leaves its switch on the Effects Control page alone, so the
// family is chosen with nothing in it.
void NoRows(TAutoCfg& w, TAutoCfg::Family family) {
    CfgControls::SetAllOptions(w.TypePage(family).Rows(), false);
}

// Together the cases also fix the order of the checks: where one changes several things, the
// expected text is the problem that must be reported first.
const ValidationCase kValidationCases[] = {
    {"Valid", [](TAutoCfg&) {}, nullptr},
    {"NothingToShow",
     [](TAutoCfg& w) {
         // The family and the picture source are changed as well, yet the expected message is
         // still about the two main switches, so that check comes first.
         w.EffectsControl().RandomEffects()->setChecked(false);
         w.EffectsControl().ScriptedSequences()->setChecked(false);
         w.EffectsControl().FamilyOpt(TEffectsControlPage::kKaleidoscopes)->setChecked(false);
         w.ImageSelection().Source()->SetKey(2);
     },
     "Please check Random Effects and/or Scripted Sequences (Effects Control)!"},
    {"ScriptsWithoutFiles",
     [](TAutoCfg& w) {
         // With random effects off, scripts are all there is to show, so an empty script list is
         // an error. RandomEffectsIgnoreTheScriptList shows that the same empty list passes while
         // random effects are on.
         w.EffectsControl().RandomEffects()->setChecked(false);
         w.EffectsControl().ScriptedSequences()->setChecked(true);
     },
     "Please specify at least one Script File (Scripts)!"},
    {"ScriptsWithFiles",
     [](TAutoCfg& w) {
         w.EffectsControl().RandomEffects()->setChecked(false);
         w.EffectsControl().ScriptedSequences()->setChecked(true);
         // The path is made up, so passing here means the check wants an entry in the list and
         // does not open the file.
         w.Scripts().SetScripts({"/s/a.qsc"});
     },
     nullptr},
    {"RandomEffectsIgnoreTheScriptList",
     [](TAutoCfg& w) { w.EffectsControl().ScriptedSequences()->setChecked(true); }, nullptr},
    {"NoFamily",
     [](TAutoCfg& w) {
         for (int family = 0; family < TEffectsControlPage::kFamilyCount; ++family)
             w.EffectsControl().FamilyOpt(TAutoCfg::Family(family))->setChecked(false);
     },
     "Please check at least one of Kaleidoscopes, Mirrors, 3D Mirrors or Funnels (Effects Control)!"},
    {"RendersEmpty", [](TAutoCfg& w) { w.EffectsControl().RendersPerGroup()->setText(""); },
     "Invalid Random Renders Per Group (Effects Control)!"},
    {"RendersZero", [](TAutoCfg& w) { w.EffectsControl().RendersPerGroup()->setText("0"); },
     "Invalid Random Renders Per Group (Effects Control)!"},
    {"RendersOne", [](TAutoCfg& w) { w.EffectsControl().RendersPerGroup()->setText("1"); }, nullptr},
    {"NoKaleidoscopeType", [](TAutoCfg& w) { NoRows(w, TEffectsControlPage::kKaleidoscopes); },
     "Please check at least one Kaleidoscope type (Kaleidoscopes)!"},
    {"NoKaleidoscopeTypeButFamilyOff",
     [](TAutoCfg& w) {
         // An empty type list matters only while its family is switched on. The other families are
         // still on, so there is something to show.
         NoRows(w, TEffectsControlPage::kKaleidoscopes);
         w.EffectsControl().FamilyOpt(TEffectsControlPage::kKaleidoscopes)->setChecked(false);
     },
     nullptr},
    {"NoMirrorType", [](TAutoCfg& w) { NoRows(w, TEffectsControlPage::kMirrors); },
     "Please check at least one Mirror Pattern type (Mirrors)!"},
    {"FunnelsBefore3DMirrors",
     [](TAutoCfg& w) {
         // Both lists are empty and the funnels are reported, so their check runs before the one
         // for 3D mirrors, although the messages and pages suggest the opposite order.
         NoRows(w, TEffectsControlPage::kFunnels);
         NoRows(w, TEffectsControlPage::k3DMirrors);
     },
     "Please check at least one Funnel type (Funnels)!"},
    {"No3DMirrorType", [](TAutoCfg& w) { NoRows(w, TEffectsControlPage::k3DMirrors); },
     "Please check at least one 3D Mirror type (3D Mirrors)!"},
    {"DirectoryWithoutFolder",
     [](TAutoCfg& w) {
         w.ImageSelection().Source()->SetKey(2);
         w.ImageSelection().SetPictureFolder("");
         // A filled gallery must not make up for the missing folder: only the chosen source is
         // checked.
         w.ImageSelection().SetGallery({"/a.jpg"});
     },
     "Please specify an Image Directory!"},
    {"GalleryWithoutPictures",
     [](TAutoCfg& w) {
         w.ImageSelection().Source()->SetKey(1);
         w.ImageSelection().SetGallery({});
     },
     "Please add at least 1 image to the Image Gallery!"},
    {"DesktopNeedsNothing",
     [](TAutoCfg& w) {
         // MakeValid has already chosen the desktop, so an empty gallery and an empty folder are
         // both allowed.
         w.ImageSelection().SetGallery({});
         w.ImageSelection().SetPictureFolder("");
     },
     nullptr},
    {"AudioWithoutFolder",
     [](TAutoCfg& w) {
         w.AudioOptions().PlayAudio()->setChecked(true);
         // Key 0 plays from a folder and so needs one. Key 1, used in the next case, is the CD and
         // does not.
         w.AudioOptions().Source()->SetKey(0);
         w.AudioOptions().SetAudioFolder("");
     },
     "Please specify an Audio Directory!"},
    {"AudioCdNeedsNoFolder",
     [](TAutoCfg& w) {
         w.AudioOptions().PlayAudio()->setChecked(true);
         w.AudioOptions().Source()->SetKey(1);
         w.AudioOptions().SetAudioFolder("");
     },
     nullptr},
    {"NoAudioNeedsNoFolder",
     [](TAutoCfg& w) {
         w.AudioOptions().PlayAudio()->setChecked(false);
         w.AudioOptions().SetAudioFolder("");
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Checks, AutoCfgValidation, testing::ValuesIn(kValidationCases),
                         [](const testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

TEST_F(AutoCfgTest, FailedCheckKeepsTheWindowOpenAndTheRecordUnchanged) {
    MakeValid();
    // A copy, not a reference, so it keeps the bytes from before the failed save for the
    // comparison below.
    const auto before = window->record->blockA;
    window->EffectsControl().RendersPerGroup()->setText("0");
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    // The checks run before the controls are stored. If the order were reversed, the rejected "0"
    // would already be in the record.
    EXPECT_EQ(window->record->blockA, before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(window->configPath)));
}

// --- failed writes -------------------------------------------------------------------

// A path that no one can write, root included: its folder is a regular file.
std::string Unwritable(const ScopedXdgFolders& folders) {
    // Permission bits do not stop root, but a path below a regular file fails for any user.
    // Repeated calls rewrite the same file and return the same path, so a test can call this again
    // to build the expected text.
    const std::string blocker = folders.Path("blocker").toStdString();
    WriteText(blocker, "not a folder");
    return blocker + "/cfg.qfg";
}

TEST_F(AutoCfgTest, SaveThatWritesNothingSaysSoAndStaysOpen) {
    MakeValid();
    // Save tries the user folder when the chosen path fails, so that folder has to be impossible
    // too. This one also lies below the blocker file.
    window->engine->userFolder = Unwritable(folders) + "-user/";
    window->configPath = Unwritable(folders);
    const std::string enginePath = window->engine->cfgFilePath;
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    // The message names the path the user chose and not the fallback, followed by the system's
    // text for a parent that is no folder.
    EXPECT_EQ(messages.front(), "File not saved! (either canceled or an error occurred)\n" +
                                    QString::fromStdString(Unwritable(folders)) + ": Not a directory");
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->result(), kDialogSave);
    // A failed save must not be recorded, or the engine would point at a file that does not exist.
    EXPECT_EQ(window->engine->cfgFilePath, enginePath);
}

TEST_F(AutoCfgTest, SaveFallsBackToTheUserFolder) {
    MakeValid();
    // Only the chosen path is bad here; the user folder stays usable. The file keeps its name when
    // it moves there, so "blocker/cfg.qfg" becomes "cfg.qfg" in the user folder.
    window->configPath = Unwritable(folders);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->result(), kDialogSave);
    EXPECT_EQ(window->configPath, window->engine->userFolder + "cfg.qfg");
    // The engine must record where the file really went, not the path first asked for.
    EXPECT_EQ(window->engine->cfgFilePath, window->configPath);
}

TEST_F(AutoCfgTest, SaveAsToAnUnwritablePlaceSaysSoAndLosesNothing) {
    MakeValid();
    window->engine->userFolder = Unwritable(folders) + "-user/";
    const std::string before = window->configPath;
    // An edit not yet saved, which must still be on the slider after the failure.
    window->EffectsControl().EffectsSlider()->setValue(5);
    WithFileDialog(Choose(Unwritable(folders)), [&] { window->SaveConfigFileAs(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "File not saved! (either canceled or an error occurred)\n" +
                                    QString::fromStdString(Unwritable(folders)) + ": Not a directory");
    EXPECT_EQ(window->configPath, before);
    EXPECT_EQ(window->EffectsControl().EffectsSlider()->value(), 5);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AutoCfgTest, SaveAsCancelledSaysSoAndKeepsThePath) {
    MakeValid();
    const QString label = window->ConfigFile().PathLabel()->text();
    // Rejecting gives no path, so the message has only its first line, without the path and system
    // error that a failed write adds.
    WithFileDialog([](QFileDialog& dialog) { dialog.reject(); }, [&] { window->SaveConfigFileAs(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "File not saved! (either canceled or an error occurred)");
    EXPECT_EQ(window->ConfigFile().PathLabel()->text(), label);
}

TEST_F(AutoCfgTest, SaveAsKeepsWhatNoControlShowsAndLeavesTheRegistry) {
    MakeValid();
    // Written straight into the window's record because no control shows these bytes. They reach
    // the copy only if Save As starts from that record and stores the controls over it.
    window->record->blockA[kAByte13] = 0x5A;
    window->record->blockB[50] = 0x33;
    const std::string registryPath = window->engine->cfgFilePath;
    const std::string target = Path("copy.qfg");
    WithFileDialog(Choose(target), [&] { window->SaveConfigFileAs(); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->configPath, target);
    // Unlike Save, Save As leaves the engine's recorded path alone, although the window itself
    // moves on to the new file.
    EXPECT_EQ(window->engine->cfgFilePath, registryPath);
    TCfgRec read(window->engine);
    ASSERT_TRUE(read.ReadConfigFile(target));
    EXPECT_EQ(read.blockA[kAByte13], 0x5A);
    EXPECT_EQ(read.blockB[50], 0x33);
}

// --- Load and New ---------------------------------------------------------------------

TEST_F(AutoCfgTest, LoadShowsTheFileAndADamagedFileChangesNothing) {
    TCfgRec other(window->engine);
    other.SetNewDefaults();
    other.blockA[kAEffectsWeight] = 8;
    std::string path = Path("other.qfg");
    ASSERT_TRUE(other.WriteConfigFile(path));
    WithFileDialog(Choose(path), [&] { window->LoadConfigFile(); });
    EXPECT_EQ(window->configPath, path);
    EXPECT_EQ(window->EffectsControl().EffectsSlider()->value(), 8);

    const std::string damaged = Path("damaged.qfg");
    // Three bytes are far too short for a configuration, so reading must fail.
    WriteText(damaged, "QFG");
    // Differs from the 8 just loaded, so the check below tells an untouched control from one that
    // was filled again from the earlier file.
    window->EffectsControl().EffectsSlider()->setValue(2);
    WithFileDialog(Choose(damaged), [&] { window->LoadConfigFile(); });
    EXPECT_EQ(window->configPath, path);
    EXPECT_EQ(window->EffectsControl().EffectsSlider()->value(), 2);
    // A damaged file is refused without a prompt: the path and the controls simply stay as they
    // were.
    EXPECT_TRUE(messages.empty());
}

TEST_F(AutoCfgTest, NewNamesTheFileBesideTheCurrentOneAndSaveCreatesIt) {
    // The folder "sub" does not exist yet. New only works out a name beside the current file, so
    // it needs no folder and must create no file.
    window->configPath = Path("sub/current.qfg");
    window->NewConfigFile();
    const std::string expected = Path("sub/NewQuoCfg.qfg");
    EXPECT_EQ(window->configPath, expected);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(expected)));
    EXPECT_TRUE(window->ConfigFile().PathLabel()->text().endsWith("NewQuoCfg.qfg"));
    // New fills the window with defaults again, so the picture source and the audio switch are set
    // to values that need nothing more before the save.
    window->ImageSelection().Source()->SetKey(0);
    window->AudioOptions().PlayAudio()->setChecked(false);
    // Made only now, after checking that New wrote nothing. Without the folder the save could not
    // write to the expected path.
    QDir().mkpath(folders.Path("sub"));
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(expected)));
    EXPECT_EQ(window->engine->cfgFilePath, expected);
}

TEST_F(AutoCfgTest, CancelClosesWithoutWriting) {
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), kDialogCancel);
    EXPECT_FALSE(window->isVisible());
    // SetUp starts without a configuration file, so one found here would have been written by
    // Cancel.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(window->configPath)));
}

TEST_F(AutoCfgTest, WindowOnAGivenRecordAndEngineLeavesThemAlive) {
    // Taken from the fixture's window, which stays open throughout, so the engine outlives the
    // second window.
    TEngine* engine = window->engine;
    TCfgRec record(engine);
    record.blockA[kAEffectsWeight] = 7;
    {
        // The inner scope destroys this window before the last checks, which then use the record
        // and the engine it was lent.
        TAutoCfg borrowed(&record, engine);
        EXPECT_FALSE(borrowed.ownsEngine);
        EXPECT_FALSE(borrowed.ownsRecord);
        EXPECT_EQ(borrowed.EffectsControl().EffectsSlider()->value(), 7);
    }
    EXPECT_EQ(record.blockA[kAEffectsWeight], 7);
    // Reads through the engine after the borrowing window has gone. Had that window deleted it,
    // the fixture's own window would be left without an engine as well.
    EXPECT_EQ(engine->catalogue.mainCount > 0, true);
}

} // namespace
