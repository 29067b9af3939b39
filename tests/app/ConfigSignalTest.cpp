// The system ending the configuration program (a logout's SIGTERM or
// SIGHUP, an interrupt) closes its window as Cancel does, also while a
// modal dialog is open over it: the window's loop ends with Cancel's result
// and, once the window goes, its engine writes what Room Options and
// Animate Colors saved.
#include "app/TCloseSignals.h"
#include "app/TSignalClose.h"
#include "config/DialogCancel.h"
#include "config/TAboutQuo.h"
#include "config/TAniColOpts.h"
#include "config/TAudioOptionsBox.h"
#include "config/TAutoCfg.h"
#include "config/TImageSelectionBox.h"
#include "config/TRoomOptions.h"
#include "engine/AnClOptsLayout.h"
#include "engine/EngineTestEnv.h"
#include "engine/RoomOptsLayout.h"
#include "engine/TEngine.h"
#include "engine/TEngineState.h"
#include "platform/LeBytes.h"
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs action on the modal widget that match picks, as soon as it is the
// active one; asked again from the event loop until then.
void WhenModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& action) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, match, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !match(modal)) return;
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start();
}

struct OpenDialog {
    const char* name;
    void (*open)(TAutoCfg&);
    bool (*is)(QWidget*);
};

const OpenDialog kDialogs[] = {
    {"About", [](TAutoCfg& w) { w.ShowAbout(); },
     [](QWidget* m) { return qobject_cast<TAboutQuo*>(m) != nullptr; }},
    // Cancelled by the close, the save dialog is followed by the message
    // that nothing was saved: that box must not hold the close either.
    {"SaveAs",
     [](TAutoCfg& w) {
         // A gallery of one picture and an audio folder let the save
         // dialog open.
         w.ImageSelection().SetGallery({"/pictures/one.jpg"});
         w.AudioOptions().SetAudioFolder("/music");
         w.SaveConfigFileAs();
     },
     [](QWidget* m) { return m->inherits("QFileDialog"); }},
    // Save As with no picture to show: the message saying so is open.
    {"Message", [](TAutoCfg& w) { w.SaveConfigFileAs(); },
     [](QWidget* m) { return m->inherits("QMessageBox"); }},
    // Edits in a dialog open at the close are not saved: it is cancelled.
    {"RoomOptions", [](TAutoCfg& w) { w.OpenRoomOptions(); },
     [](QWidget* m) { return qobject_cast<TRoomOptions*>(m) != nullptr; }},
};

class ConfigWindowSignal : public ::testing::TestWithParam<std::tuple<int, int>> {
  protected:
    // Ending every loop leaves the application's "quit now" mark set, which
    // would end the next dialogs at once: one turn of the application's own
    // loop clears it. Before the case too: an earlier suite's preview that
    // ended after its own loop (its host gone) leaves the same mark.
    static void ClearTheQuitMark() {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    void SetUp() override { ClearTheQuitMark(); }
    void TearDown() override { ClearTheQuitMark(); }

    ScopedXdgFolders folders;
};

TEST_P(ConfigWindowSignal, ClosesAsCancelDoesAndTheEngineSaves) {
    const OpenDialog& dialog = kDialogs[std::get<0>(GetParam())];
    const int signal = std::get<1>(GetParam());
    constexpr int kMotion = 9;

    TCloseSignals requests;
    ASSERT_TRUE(requests.Installed());
    auto window = std::make_unique<TAutoCfg>(nullptr, nullptr);
    const TSignalClose closeOnRequest(requests, window.get());
    ASSERT_NE(LeGet16(window->engine->optBlock->roomOpts.data(), RoomOptsLayout::kMotionSpeed), kMotion);

    bool raised = false;
    int method = -1;
    QTimer::singleShot(0, window.get(), [&] {
        // Room Options saved first: its block is written only at the close.
        WhenModal([](QWidget* m) { return qobject_cast<TRoomOptions*>(m) != nullptr; },
                  [](QWidget* m) {
                      auto* options = static_cast<TRoomOptions*>(m);
                      options->motionSlider.setValue(kMotion);
                      options->saveButton.click();
                  });
        window->OpenRoomOptions();
        // Animate Colors saved as the defaults: the same.
        WhenModal([](QWidget* m) { return qobject_cast<TAniColOpts*>(m) != nullptr; },
                  [&method](QWidget* m) {
                      auto* colors = static_cast<TAniColOpts*>(m);
                      method = (colors->methodDrop.currentIndex() + 1) % colors->methodDrop.count();
                      colors->methodDrop.setCurrentIndex(method);
                      colors->defaultsCheck.setChecked(true);
                      colors->saveButton.click();
                  });
        window->OpenAnimateColorsOptions();
        WhenModal(dialog.is, [&](QWidget* m) {
            if (auto* options = qobject_cast<TRoomOptions*>(m)) options->motionSlider.setValue(2);
            raised = true;
            std::raise(signal);
        });
        dialog.open(*window);
    });
    // Only for a close that never comes: the test then fails rather than hangs.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    std::string openAtGiveUp;
    QObject::connect(&giveUp, &QTimer::timeout, [&openAtGiveUp] {
        if (QWidget* modal = QApplication::activeModalWidget())
            openAtGiveUp = std::string(modal->metaObject()->className()) + " \"" +
                           modal->windowTitle().toStdString() + "\" " +
                           modal->property("text").toString().toStdString();
        QCoreApplication::exit(1);
    });
    giveUp.start(120000);

    const int result = window->exec();
    const bool gaveUp = !giveUp.isActive();
    giveUp.stop();
    ASSERT_FALSE(gaveUp) << "the window did not close; open: " << openAtGiveUp
                         << (raised ? " after" : " before") << " the signal";
    EXPECT_TRUE(raised);
    EXPECT_EQ(result, kDialogCancel);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->engine->changedFlags[kChangedRoomOpts], 1);
    EXPECT_EQ(window->engine->changedFlags[kChangedAnClOpts], 1);

    window.reset();
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "RoomOpts", stored));
    ASSERT_EQ(stored.size(), std::size_t(RoomOptsLayout::kSize));
    EXPECT_EQ(LeGet16(stored.data(), RoomOptsLayout::kMotionSpeed), kMotion);
    ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "AnClOpts", stored));
    ASSERT_EQ(stored.size(), std::size_t(AnClOptsLayout::kSize));
    EXPECT_EQ(int(stored[AnClOptsLayout::kMethod]), method);
}

INSTANTIATE_TEST_SUITE_P(DialogsAndSignals, ConfigWindowSignal,
                         ::testing::Combine(::testing::Range(0, int(std::size(kDialogs))),
                                            ::testing::Values(SIGTERM, SIGINT, SIGHUP)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             const int s = std::get<1>(info.param);
                             return std::string(kDialogs[std::get<0>(info.param)].name) +
                                    (s == SIGTERM  ? "Term"
                                     : s == SIGINT ? "Interrupt"
                                                   : "HangUp");
                         });

} // namespace
