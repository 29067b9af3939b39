// The configuration window's gallery, script, help, about and dialog
// commands: removing rows keeps list and paths together, the preview loads a
// picture once, and each button opens its window (closed here from a timer,
// as a user would).
#include "config/TAutoCfg.h"

#include "DialogTestEnv.h"
#include "config/ACImgBox.h"
#include "config/TAboutQuo.h"
#include "config/TAniColOpts.h"
#include "config/TRoomOptions.h"
#include "controls/BvArray.h"
#include "controls/THelpWindow.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QTextBrowser>
#include <QTimer>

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
    // Closes the first visible top-level window of type T once it is open.
    template <class T> void CloseWhenOpen(int result) {
        QTimer::singleShot(0, [result] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                    dialog->done(result);
                    return;
                }
        });
    }

    std::unique_ptr<TAutoCfg> window;
};

TEST_F(AutoCfgCommandsTest, RemoveTakesTheSelectedRowsOnly) {
    window->SetGallery({kPictures + "a.jpg", kPictures + "b.jpg", kPictures + "c.jpg", kPictures + "d.jpg",
                        kPictures + "e.jpg"});
    window->galleryList->clearSelection();
    for (int row : {1, 3})
        window->galleryList->selectionModel()->select(window->galleryList->model()->index(row, 0),
                                                      QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
    window->RemoveGalleryImages();
    EXPECT_EQ(window->gallery,
              std::vector<std::string>({kPictures + "a.jpg", kPictures + "c.jpg", kPictures + "e.jpg"}));
    EXPECT_EQ(window->galleryList->rowCount(), 3);
    EXPECT_EQ(window->previewBox->imageCount, 3);
    EXPECT_FALSE(window->previewBox->showPicture);
}

TEST_F(AutoCfgCommandsTest, ThePreviewLoadsAPictureOnce) {
    window->SetGallery({kPictures + "autumn-leaves.jpg", kPictures + "flower-petals.jpg"});
    window->galleryList->setCurrentCell(1, 0);
    window->PreviewGalleryImage();
    ASSERT_TRUE(window->previewBox->Picture());
    const BrvImgUt::TDibImg* first = window->previewBox->Picture();
    EXPECT_TRUE(window->previewBox->showPicture);
    window->PreviewGalleryImage();
    EXPECT_EQ(window->previewBox->Picture(), first) << "the same row is not loaded again";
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
    CloseWhenOpen<TAniColOpts>(2);
    window->OpenAnimateColorsOptions();
    CloseWhenOpen<TRoomOptions>(2);
    window->OpenRoomOptions();
    CloseWhenOpen<TAboutQuo>(0);
    window->ShowAbout();
    EXPECT_EQ(engine->changedFlags[kChangedRoomOpts], 0);
}

} // namespace
