// The configuration window's gallery, script, help, about and dialog
// commands: removing rows keeps list and paths together, the preview loads a
// picture once, and each button opens its window (closed here from a timer,
// as a user would).
#include "config/TAutoCfg.h"

#include "DialogTestEnv.h"
#include "config/ACImgBox.h"
#include "config/TAboutQuo.h"
#include "config/TAniColOpts.h"
#include "config/TColorsPage.h"
#include "config/TImageSelectionBox.h"
#include "config/TRoomOptions.h"
#include "config/TRoomsPage.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/THelpWindow.h"
#include "imagelib/DialogDriver.h"
#include "imagelib/FifoPicture.h"
#include "imagelib/HeldReads.h"
#include "imagelib/ImgTestSupport.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string kPictures = QSS_TEST_DATA "/../../resources/images-default/";

class AutoCfgCommandsTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ApplyUiStyle('W', 'n', false);
        window = std::make_unique<TAutoCfg>(nullptr, engine.get());
    }
    void TearDown() override {
        window.reset();
        DialogTest::TearDown();
    }
    // Closes the first visible top-level window of type T once it is open;
    // true when it did. The wait ends when the command returns.
    template <class T> bool OpensAndCloses(int result, const std::function<void()>& command) {
        bool closed = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                    poll.stop();
                    closed = true;
                    dialog->done(result);
                    return;
                }
        });
        poll.start();
        command();
        poll.stop();
        return closed;
    }

    std::unique_ptr<TAutoCfg> window;
};

TEST_F(AutoCfgCommandsTest, RemoveTakesTheSelectedRowsOnly) {
    window->ImageSelection().SetGallery({kPictures + "a.jpg", kPictures + "b.jpg", kPictures + "c.jpg",
                                         kPictures + "d.jpg", kPictures + "e.jpg"});
    window->ImageSelection().GalleryList()->clearSelection();
    for (int row : {1, 3})
        window->ImageSelection().GalleryList()->selectionModel()->select(
            window->ImageSelection().GalleryList()->model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->RemoveGalleryImages();
    EXPECT_EQ(window->ImageSelection().Gallery(),
              std::vector<std::string>({kPictures + "a.jpg", kPictures + "c.jpg", kPictures + "e.jpg"}));
    EXPECT_EQ(window->ImageSelection().GalleryList()->rowCount(), 3);
    EXPECT_EQ(window->ImageSelection().Preview()->imageCount, 3);
    EXPECT_FALSE(window->ImageSelection().Preview()->showPicture);
}

// Selected rows go in runs of neighbours; whatever the runs, the rows left
// show the paths left, in order.
struct RemovalCase {
    const char* name;
    std::vector<int> selected;
    std::vector<int> left;
};

void PrintTo(const RemovalCase& removal, std::ostream* out) {
    *out << removal.name;
}

class GalleryRemoval : public AutoCfgCommandsTest, public testing::WithParamInterface<RemovalCase> {};

TEST_P(GalleryRemoval, KeepsRowsAndPathsTogether) {
    std::vector<std::string> paths;
    for (char name = 'a'; name <= 'g'; ++name)
        paths.push_back(kPictures + name + ".jpg");
    window->ImageSelection().SetGallery(paths);
    BvArray* list = window->ImageSelection().GalleryList();
    for (int row : GetParam().selected)
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->RemoveGalleryImages();
    std::vector<std::string> left;
    for (int row : GetParam().left)
        left.push_back(paths[std::size_t(row)]);
    EXPECT_EQ(window->ImageSelection().Gallery(), left);
    ASSERT_EQ(list->rowCount(), int(left.size()));
    for (int row = 0; row < list->rowCount(); ++row)
        EXPECT_EQ(list->RowPath(row).toStdString(), left[std::size_t(row)]) << "row " << row;
    EXPECT_EQ(window->ImageSelection().Preview()->imageCount, int(left.size()));
}

INSTANTIATE_TEST_SUITE_P(Selections, GalleryRemoval,
                         testing::Values(RemovalCase{"OneRun", {2, 3, 4}, {0, 1, 5, 6}},
                                         RemovalCase{"Scattered", {0, 2, 6}, {1, 3, 4, 5}},
                                         RemovalCase{"RunsAtBothEnds", {0, 1, 5, 6}, {2, 3, 4}},
                                         RemovalCase{"RunsAndSingles", {0, 2, 3, 5}, {1, 4, 6}},
                                         RemovalCase{"Everything", {0, 1, 2, 3, 4, 5, 6}, {}}),
                         [](const testing::TestParamInfo<RemovalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AutoCfgCommandsTest, ThePreviewLoadsAPictureOnce) {
    window->ImageSelection().SetGallery({kPictures + "autumn-leaves.jpg", kPictures + "flower-petals.jpg"});
    window->ImageSelection().GalleryList()->setCurrentCell(1, 0);
    window->PreviewGalleryImage();
    QTRY_VERIFY_WITH_TIMEOUT(!window->ImageSelection().PreviewReader().Pending(), 20000);
    ASSERT_TRUE(window->ImageSelection().Preview()->Picture());
    const BrvImgUt::TDibImg* first = window->ImageSelection().Preview()->Picture();
    EXPECT_TRUE(window->ImageSelection().Preview()->showPicture);
    window->PreviewGalleryImage();
    EXPECT_FALSE(window->ImageSelection().PreviewReader().Pending());
    EXPECT_EQ(window->ImageSelection().Preview()->Picture(), first) << "the same row is not loaded again";
}

// A gallery row that names a pipe shows no picture: the read ends at once
// without one, and the pipe is never waited for. (A file that is slow to
// come is GalleryHeldPreview's.)
TEST_F(AutoCfgCommandsTest, ThePreviewOfAPipeShowsNoPicture) {
    const QTemporaryDir folder;
    const std::string late = folder.filePath("late.jpg").toStdString();
    FifoPicture pipe(late, ImgTest::ReadFile(kPictures + "autumn-leaves.jpg"));
    ASSERT_TRUE(pipe.Made());
    window->ImageSelection().SetGallery({late});
    window->ImageSelection().GalleryList()->setCurrentCell(0, 0);
    window->PreviewGalleryImage();
    QTRY_VERIFY_WITH_TIMEOUT(!window->ImageSelection().PreviewReader().Pending(), 20000);
    EXPECT_FALSE(pipe.Delivered()) << "the read waited for the pipe";
    EXPECT_FALSE(window->ImageSelection().Preview()->Picture());
}

// Reads held: the preview asks for pictures of its box's size, the latest
// row's picture shows whichever read ends first, and a row whose file is
// gone drops the read under way.
class GalleryHeldPreview : public AutoCfgCommandsTest {
  protected:
    void SetUp() override {
        AutoCfgCommandsTest::SetUp();
        window->ImageSelection().PreviewReader().reader = held.Reader();
        held.Give(kPictures + "autumn-leaves.jpg", 300, 200, RGB(200, 0, 0));
        held.Give(kPictures + "flower-petals.jpg", 500, 100, RGB(0, 200, 0));
        window->ImageSelection().SetGallery(
            {kPictures + "autumn-leaves.jpg", kPictures + "flower-petals.jpg", kPictures + "gone.jpg"});
    }
    void PreviewRow(int row) {
        window->ImageSelection().GalleryList()->setCurrentCell(row, 0);
        window->PreviewGalleryImage();
    }
    ACImgBox* Box() const { return window->ImageSelection().Preview(); }

    HeldReads held;
};

TEST_F(GalleryHeldPreview, TheLatestRowsPictureShowsWhicheverReadEndsFirst) {
    PreviewRow(0);
    PreviewRow(1);
    ASSERT_TRUE(DialogDriver::WaitFor([&] { return held.Asks().size() == 2u; }));
    EXPECT_FALSE(Box()->Picture());
    held.Release(kPictures + "flower-petals.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(Box()->Picture() != nullptr, 20000);
    EXPECT_EQ(Box()->Picture()->width, 500);
    held.Release(kPictures + "autumn-leaves.jpg");
    QTRY_COMPARE_WITH_TIMEOUT(window->ImageSelection().PreviewReader().ReadsUnderWay(), 0, 20000);
    EXPECT_EQ(Box()->Picture()->width, 500);
    for (const HeldReads::Ask& ask : held.Asks())
        EXPECT_EQ(QSize(ask.maxWidth, ask.maxHeight), Box()->size());
}

// While a row's picture is read the box shows the picture it showed, or
// black: never the gallery's count, which would flash between two pictures.
// A picture it holds behind the count (after a click) is another row's.
struct HeldShowCase {
    const char* name;
    bool firstShown; // row 0's picture was read and shown first
    bool clicked;    // then a click returned the box to the count
    bool keepsOld;   // else black
};

std::ostream& operator<<(std::ostream& out, const HeldShowCase& c) {
    return out << c.name;
}

class GalleryHeldShow : public GalleryHeldPreview, public testing::WithParamInterface<HeldShowCase> {
  protected:
    static bool AllBlack(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::black)) return false;
        return true;
    }
    QImage Shown() const { return Box()->grab().toImage(); }
};

TEST_P(GalleryHeldShow, TheBoxNeverShowsTheCountWhileARowIsRead) {
    const HeldShowCase& c = GetParam();
    if (c.firstShown) {
        PreviewRow(0);
        held.Release(kPictures + "autumn-leaves.jpg");
        QTRY_VERIFY_WITH_TIMEOUT(Box()->Picture() != nullptr, 20000);
    }
    if (c.clicked) QTest::mouseClick(Box(), Qt::LeftButton);
    const QImage before = Shown();
    PreviewRow(1);
    const QImage during = Shown();
    if (c.keepsOld)
        EXPECT_EQ(during, before);
    else
        EXPECT_TRUE(AllBlack(during));
    held.Release(kPictures + "flower-petals.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(Box()->Picture() && Box()->Picture()->width == 500, 20000);
    EXPECT_EQ(Shown().pixelColor(Box()->rect().center()), QColor(0, 200, 0));
}

INSTANTIATE_TEST_SUITE_P(Before, GalleryHeldShow,
                         testing::Values(HeldShowCase{"Nothing", false, false, false},
                                         HeldShowCase{"APicture", true, false, true},
                                         HeldShowCase{"TheCountAfterAClick", true, true, false}),
                         [](const testing::TestParamInfo<HeldShowCase>& info) {
                             return std::string(info.param.name);
                         });

// A read that fails ends the wait: the box holds no picture and shows the
// count, as for a file that cannot be read.
TEST_F(GalleryHeldPreview, AFailedReadEndsInTheCount) {
    window->ImageSelection().SetGallery({kPictures + "glass-beads.jpg"});
    PreviewRow(0);
    ASSERT_TRUE(DialogDriver::WaitFor([&] { return held.Asks().size() == 1u; }));
    EXPECT_EQ(Box()->grab().toImage().pixelColor(0, 0), QColor(Qt::black));
    held.ReleaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(!Box()->reading, 20000);
    EXPECT_FALSE(Box()->Picture());
    EXPECT_EQ(Box()->grab().toImage().pixelColor(0, 0), QColor(0, 0, 28));
}

TEST_F(GalleryHeldPreview, ARowWhoseFileIsGoneDropsTheReadUnderWay) {
    PreviewRow(0);
    ASSERT_TRUE(DialogDriver::WaitFor([&] { return held.Asks().size() == 1u; }));
    PreviewRow(2);
    EXPECT_FALSE(window->ImageSelection().PreviewReader().Pending());
    held.ReleaseAll();
    QTRY_COMPARE_WITH_TIMEOUT(window->ImageSelection().PreviewReader().ReadsUnderWay(), 0, 20000);
    EXPECT_FALSE(Box()->Picture());
    EXPECT_TRUE(Box()->showPicture);
}

TEST_F(AutoCfgCommandsTest, HelpShowsTheWindowsPageInOneHelpWindow) {
    window->ShowHelp();
    auto* help = dynamic_cast<THelpWindow*>(engine->helpView.get());
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    window->ShowHelp();
    EXPECT_EQ(dynamic_cast<THelpWindow*>(engine->helpView.get()), help);
}

TEST_F(AutoCfgCommandsTest, TheDialogButtonsOpenTheirDialogs) {
    EXPECT_TRUE(OpensAndCloses<TAniColOpts>(2, [&] { window->Colors().AnimateColorsButton()->click(); }))
        << "Animate Colors Options did not open";
    EXPECT_TRUE(OpensAndCloses<TRoomOptions>(2, [&] { window->Rooms().RoomOptionsButton()->click(); }))
        << "Room Options did not open";
    EXPECT_TRUE(OpensAndCloses<TAboutQuo>(0, [&] { window->AboutButton()->click(); }))
        << "About did not open";
    EXPECT_EQ(engine->changedFlags[kChangedRoomOpts], 0);
}

// A click delivered as the window system delivers it (a blocked window drops
// it) moves the help page's text cursor.
bool HelpTakesAClick(THelpWindow& help) {
    QTextBrowser* browser = help.Browser();
    QTextCursor start(browser->document());
    browser->setTextCursor(start);
    QTextCursor later(browser->document());
    later.setPosition(std::min(6, browser->document()->characterCount() - 1));
    const QPoint spot = browser->viewport()->mapTo(&help, browser->cursorRect(later).center());
    QTest::mouseClick(help.windowHandle(), Qt::LeftButton, {}, spot);
    return browser->textCursor().position() > 0;
}

// Help asked for from Room Options over the modal configuration window is
// usable beside the dialog, and beside the window once the dialog is gone;
// one help window throughout.
TEST_F(AutoCfgCommandsTest, HelpStaysUsableBesideTheModalWindowThatAskedForIt) {
    bool besideDialog = false, besideWindow = false, oneWindow = false;
    QTimer::singleShot(0, window.get(), [&] {
        DialogDriver::WhenShown<TRoomOptions>([&](TRoomOptions* dialog) {
            dialog->helpButton.click();
            auto* help = dynamic_cast<THelpWindow*>(engine->helpView.get());
            if (help && DialogDriver::WaitFor([&] { return help->isVisible(); }))
                besideDialog = HelpTakesAClick(*help);
            DialogCancel(dialog);
        });
        window->Rooms().RoomOptionsButton()->click();
        auto* help = dynamic_cast<THelpWindow*>(engine->helpView.get());
        if (help) besideWindow = HelpTakesAClick(*help);
        window->HelpButton()->click();
        const QWidgetList windows = QApplication::topLevelWidgets();
        oneWindow = dynamic_cast<THelpWindow*>(engine->helpView.get()) == help &&
                    std::count_if(windows.begin(), windows.end(), [](QWidget* w) {
                        return qobject_cast<THelpWindow*>(w) && w->isVisible();
                    }) == 1;
        DialogCancel(window.get());
    });
    window->exec();
    EXPECT_TRUE(besideDialog) << "help took no input beside Room Options";
    EXPECT_TRUE(besideWindow) << "help took no input beside the configuration window";
    EXPECT_TRUE(oneWindow);
}

} // namespace
