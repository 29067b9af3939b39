// Every caption of every window and dialog fits the rectangle it is drawn
// in, at every interface size: the twelve pages of the configuration
// window, the about box, the three option dialogs, the audio panel and the
// panels the image library adds to its choosers.
#include "CaptionFit.h"
#include "DialogTestEnv.h"
#include "config/TAboutQuo.h"
#include "config/TAddFromDir.h"
#include "config/TAniColOpts.h"
#include "config/TAutoCfg.h"
#include "config/TRoomOptions.h"
#include "controls/BvSlider.h"
#include "imagelib/DialogDriver.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TOpImgDlg.h"
#include "imagelib/TSelDirDlg.h"
#include "imagelib/TSvImgDlg.h"
#include "platform/UiStyle.h"
#include "player/TAudPlay.h"

#include <QApplication>
#include <QFileDialog>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using BrvImgUt::TOpImgDlg;
using BrvImgUt::TSelDirDlg;
using BrvImgUt::TSvImgDlg;

// The widest value each slider's label can show.
void SlidersToTheirMaximum(QWidget* window) {
    for (BvSlider* slider : window->findChildren<BvSlider*>())
        slider->setValue(slider->maximum());
}

// The first caption that does not fit in a shown window, or an empty text.
std::string FirstUnfitInShown(QWidget* window) {
    SlidersToTheirMaximum(window);
    window->show();
    QApplication::processEvents();
    return CaptionFit::FirstUnfit(window).value_or("");
}

// The first caption that does not fit on the panel the chooser adds, looked
// at while the chooser is open at the size it asks for (the test screen is
// smaller than the screens the larger interface sizes are chosen for).
template <class Chooser> std::string FirstUnfitOnPanel(Chooser& chooser, const std::function<void()>& run) {
    std::string found = "the chooser did not open";
    DialogDriver::WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        QApplication::processEvents();
        dialog->resize(dialog->size().expandedTo(dialog->sizeHint()));
        QApplication::processEvents();
        found = CaptionFit::FirstUnfit(chooser.panel).value_or("");
        dialog->reject();
    });
    run();
    return found;
}

// A dialog of the configuration program built on the engine alone.
template <class Dialog> std::string DialogOnEngine(TEngine* engine) {
    Dialog dialog(engine);
    return FirstUnfitInShown(&dialog);
}

std::string SaveDialog(TEngine* engine, bool withScript) {
    TSvImgDlg chooser(nullptr, engine->imgIO.get(), withScript);
    return FirstUnfitOnPanel(chooser, [&] {
        std::string path;
        chooser.Run(path, "Save Image", engine->userFolder, 'i', "jpg", "jpg");
    });
}

struct Window {
    const char* name;
    std::function<std::string(TEngine*)> firstUnfit;
};

std::string ConfigurationWindow(TEngine* engine) {
    TAutoCfg window(nullptr, engine);
    SlidersToTheirMaximum(&window);
    window.show();
    for (int page = 0; page < TAutoCfg::kPageCount; ++page) {
        window.SelectPage(page);
        QApplication::processEvents();
        if (auto problem = CaptionFit::FirstUnfit(&window)) return *problem;
    }
    return "";
}

const Window kWindows[] = {
    {"ConfigurationWindow", ConfigurationWindow},
    {"AboutBox", DialogOnEngine<TAboutQuo>},
    {"AddImagesFromDirectory",
     [](TEngine* engine) {
         std::vector<std::string> gallery;
         engine->pictureFolder.clear();
         TAddFromDir dialog(engine, &gallery);
         return FirstUnfitInShown(&dialog);
     }},
    {"AnimateColorsOptions", DialogOnEngine<TAniColOpts>},
    {"RoomOptions", DialogOnEngine<TRoomOptions>},
    {"AudioPanel",
     [](TEngine* engine) {
         TAudPlay panel(engine, nullptr);
         return FirstUnfitInShown(&panel);
     }},
    {"FolderChooser",
     [](TEngine* engine) {
         TSelDirDlg chooser(nullptr, engine->imgIO.get());
         return FirstUnfitOnPanel(chooser, [&] {
             std::string folder = engine->userFolder;
             bool include = true;
             chooser.Run(folder, "Image Directory", true, &include);
         });
     }},
    {"PictureOpenDialog",
     [](TEngine* engine) {
         TOpImgDlg chooser(nullptr, engine->imgIO.get());
         return FirstUnfitOnPanel(chooser, [&] {
             std::string path;
             chooser.Run(path, "Select Image File", engine->userFolder, 'i', false);
         });
     }},
    {"PictureSaveDialog", [](TEngine* engine) { return SaveDialog(engine, false); }},
    {"PictureSaveDialogWithScript", [](TEngine* engine) { return SaveDialog(engine, true); }},
};

void PrintTo(const Window& window, std::ostream* out) {
    *out << window.name;
}

constexpr char kSizeLetters[] = {'n', 'l', 'j', 'h', 'e', 'g', 'c', 's'};

class CaptionFitTest : public DialogTest, public testing::WithParamInterface<std::tuple<char, Window>> {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The engine has applied the stored style; the size letter is
        // chosen after that, before the window lays itself out.
        ApplyUiStyle('W', std::get<0>(GetParam()), false);
    }
    void TearDown() override {
        ApplyUiStyle('W', 'n', false);
        DialogTest::TearDown();
    }
};

TEST_P(CaptionFitTest, EveryCaptionFitsItsRectangle) {
    const std::string problem = std::get<1>(GetParam()).firstUnfit(engine.get());
    EXPECT_EQ(problem, "") << "size '" << std::get<0>(GetParam()) << "': " << problem;
}

INSTANTIATE_TEST_SUITE_P(AtEverySize, CaptionFitTest,
                         testing::Combine(testing::ValuesIn(kSizeLetters), testing::ValuesIn(kWindows)),
                         [](const testing::TestParamInfo<std::tuple<char, Window>>& info) {
                             return std::string(1, std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
