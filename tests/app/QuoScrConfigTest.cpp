// The C key of the running show opens the configuration window on the
// show's own record and engine; the show waits while it is open and goes on
// with what was saved.
#include "AppTestEnv.h"
#include "app/TQuoScr.h"
#include "config/TAudioOptionsBox.h"
#include "config/TAutoCfg.h"
#include "config/TImageSelectionBox.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/PromptOK.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "platform/Random.h"
#include "support/GlDriverPin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Drives a live saver window through its C key and compares the show's state before, during and
// after the configuration window. SetUp builds the saver over a temporary picture folder and waits
// until it is armed. Each test then sets the show's timer going or stopped and hands PressCWith
// the steps to take in the configuration window. Prompt texts gather in messages, so a test can
// tell a quiet save from a refused one.
class QuoScrConfig : public testing::Test {
  protected:
    void SetUp() override {
        // The show may turn rooms on, which loads the GL driver.
        testsupport::KeepGlDriverLoaded();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        env_.SetFolders(dir_.path());
        SeedRandom(7);
        // The receiver captures the fixture, so TearDown has to clear it before the fixture is
        // gone.
        SetPromptReceiver([this](const QString& text) { messages.push_back(text); });
        window = std::make_unique<TQuoScr>(SaverMode::kSaver, 0);
        ASSERT_TRUE(apptest::ShowUntilArmed(*window));
    }
    void TearDown() override {
        // Destroyed first, while the prompt receiver and the test's folders are still in place.
        window.reset();
        SetPromptReceiver({});
        env_.Restore();
    }

    // Presses C; `act` runs on the configuration window inside its modal
    // loop and must end it.
    void PressCWith(const std::function<void(TAutoCfg&)>& act) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        // The lambda holds references to this function's locals; that holds up because sendEvent
        // below returns only after the modal loop has ended.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* config = qobject_cast<TAutoCfg*>(QApplication::activeModalWidget())) {
                // Stopped before act runs: act may process events itself, and another tick would
                // then run it a second time.
                poll.stop();
                seen = true;
                act(*config);
            }
        });
        poll.start();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
        QApplication::sendEvent(window.get(), &event);
        EXPECT_TRUE(seen) << "C opened no configuration window";
    }

    QTemporaryDir dir_;
    apptest::SavedEnvironment env_;
    std::vector<QString> messages;
    std::unique_ptr<TQuoScr> window;
};

TEST_F(QuoScrConfig, CPausesTheShowAndSaveHandsTheNewSettingsToIt) {
    // Started explicitly, so that the inactive timer seen inside the window can only come from the
    // pause.
    window->StartTimer();
    TCfgRec* shown = window->Config();
    TEngine* engine = window->Engine();
    PressCWith([&](TAutoCfg& config) {
        EXPECT_EQ(config.record, shown);
        EXPECT_EQ(config.engine, engine);
        EXPECT_FALSE(config.ownsRecord);
        EXPECT_FALSE(engine->timerActive) << "the show waits while the window is open";
        config.EffectsControl().EffectsSlider()->setValue(8);
        config.ImageSelection().Source()->SetKey(0);
        config.AudioOptions().PlayAudio()->setChecked(false);
        config.SaveAndClose();
        // A refused save leaves the window open and its modal loop running, which would hang the
        // test; the failure is noted and the window cancelled instead.
        if (config.isVisible()) {
            ADD_FAILURE() << "Save kept the window open: "
                          << (messages.empty() ? std::string("no message") : messages.front().toStdString());
            DialogCancel(&config);
        }
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(engine->timerActive) << "the show goes on";
    EXPECT_EQ(window->Config(), shown);
    EXPECT_EQ(shown->blockA[kAEffectsWeight], 8);
    // Key 0, chosen in the source box above, is stored in the record as the letter 'D'.
    EXPECT_EQ(shown->blockA[kAImageSource], 'D');
    // The next ticks draw from the saved record.
    window->Tick();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(QuoScrConfig, CancelLeavesTheShowAsItWas) {
    // Stopped before C is pressed, to show that closing the window restores the earlier state
    // rather than always starting the timer.
    window->StopTimer(false);
    TCfgRec* shown = window->Config();
    // Taken before the key, since the window works on this same record; the slider's 8 must not
    // reach it.
    const auto blockA = shown->blockA;
    PressCWith([](TAutoCfg& config) {
        config.EffectsControl().EffectsSlider()->setValue(8);
        QTest::mouseClick(config.CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(window->Engine()->timerActive) << "a paused show stays paused";
    EXPECT_EQ(shown->blockA, blockA);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
