// The saver window ends without waiting for work it cannot stop. While a
// picture's decode or the rooms' bring-up is held on the show's worker
// (deaf to the stop flag, as OpenJPEG's decode is), a closing input or the
// system's signal makes the exit-time saves at once and hands the end to the
// process (endProcess), the work still held. The first paint arms the
// window before the show's first picture is read. X ends the saver
// whenever it comes: at the first paint, during the first change and as
// the first picture appears.
#include "AppTestEnv.h"
#include "app/TCloseSignals.h"
#include "app/TQuoScr.h"
#include "app/TSignalClose.h"
#include "data/ScriptTestSupport.h"
#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "engine/QexOptsLayout.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TEngineState.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "platform/RegistryStore.h"
#include "platform/TWorkerPool.h"
#include "show/TEffCtl.h"
#include "support/EndAtOnce.h"
#include "support/GlDriverPin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Work held where it stands until the test lets it go (or a minute
// passes), whatever the stop flag says.
class HeldWork {
  public:
    void Hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
    }
    bool Held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_ && !released_;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// What the window leaves behind when it hands the end to the process.
struct EndSeen {
    bool ended = false;
    bool workHeld = false;
    bool libraryClosed = false;
    std::vector<std::uint8_t> qexOpts;
};

// A distinct value in a byte of QexOpts the defaults leave 0, so the block
// on disk shows whether the changed block was written.
constexpr std::size_t kMarkedByte = 20;
constexpr std::uint8_t kMark = 0x5A;

class QuoScrEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::KeepGlDriverLoaded();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        env_.SetFolders(dir_.path());
        SeedRandom(11);
        window = std::make_unique<TQuoScr>(SaverMode::kSaver, 0);
        window->endProcess = [this] {
            seen.ended = true;
            seen.workHeld = held.Held();
            seen.libraryClosed = !window->Library()->file;
            RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "QexOpts", seen.qexOpts);
            // The test goes on in the process: the work may return now.
            held.Release();
        };
    }
    void TearDown() override {
        held.Release();
        window.reset();
        env_.Restore();
    }

    // Every picture read is held until the test lets it go, and then fails.
    void HoldEveryRead() { HoldEveryReadOf(*window); }
    void HoldEveryReadOf(TQuoScr& target) {
        target.decodePicture = [this](std::unique_ptr<BrvImgUt::TDibImg>&, const std::string&) {
            held.Hold();
            return false;
        };
    }

    void PressRight() {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &right);
    }

    // A changed option block, for the exit-time saves to write.
    // Writes script, makes it the show's only one and plays it (the N key);
    // false when it does not play.
    bool PlayScript(const scrtest::ScriptFile& script) {
        const std::string path = dir_.path().toStdString() + "/show.qsc";
        libtest::WriteFile(path, script.Build());
        TCfgRec& cfg = *window->Config();
        cfg.scripts = {path};
        cfg.selectionTotal = 1;
        cfg.effectsWeight = 0;
        QKeyEvent next(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, "n");
        QApplication::sendEvent(window.get(), &next);
        return window->Engine()->scriptRunning;
    }
    void ChangeABlock() {
        TEngine& engine = *window->Engine();
        engine.optBlock->qexOpts[kMarkedByte] = kMark;
        engine.changedFlags[kChangedQexOpts] = 1;
    }

    // Runs `step` (which starts work that the test holds on the worker) and,
    // once the work is held, `whileHeld` from the window's events.
    void WhileHeld(const std::function<void()>& step, const std::function<void()>& whileHeld) {
        bool done = false;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (done || !held.Held()) return;
            done = true;
            whileHeld();
        });
        probe.start();
        step();
        probe.stop();
        EXPECT_TRUE(done) << "the work was never held aside";
    }

    bool WaitUntilHidden() {
        QElapsedTimer waited;
        waited.start();
        while (window->isVisible() && waited.elapsed() < 60000)
            QApplication::processEvents();
        return !window->isVisible();
    }

    void ExpectSavesMadeWithTheWorkHeld() {
        EXPECT_TRUE(seen.ended) << "the window waited for the work";
        EXPECT_TRUE(seen.workHeld) << "the end came only after the work";
        EXPECT_TRUE(seen.libraryClosed) << "the library's headers were not written";
        ASSERT_EQ(seen.qexOpts.size(), std::size_t(QexOptsLayout::kSize)) << "no option block written";
        EXPECT_EQ(seen.qexOpts[kMarkedByte], kMark);
    }

    QTemporaryDir dir_;
    apptest::SavedEnvironment env_;
    HeldWork held;
    EndSeen seen;
    std::unique_ptr<TQuoScr> window;
};

enum class Closing { kKeyX, kKeyQ, kMouseMove, kClick, kSignal };

struct ClosingCase {
    const char* name;
    Closing how;
};

void PrintTo(const ClosingCase& c, std::ostream* out) {
    *out << c.name;
}

// The closing input comes first, or after another picture key already
// stopped the change (whose read goes on all the same).
class QuoScrEndWhileReading : public QuoScrEnd,
                              public ::testing::WithParamInterface<std::tuple<ClosingCase, bool>> {
  protected:
    Closing How() const { return std::get<0>(GetParam()).how; }
    void Close() {
        TQuoScr& w = *window;
        if (std::get<1>(GetParam())) PressRight();
        switch (How()) {
        case Closing::kKeyX:
        case Closing::kKeyQ: {
            const bool x = How() == Closing::kKeyX;
            QKeyEvent key(QEvent::KeyPress, x ? Qt::Key_X : Qt::Key_Q, Qt::NoModifier, x ? "x" : "q");
            QApplication::sendEvent(&w, &key);
            break;
        }
        case Closing::kMouseMove: {
            const QPointF p(w.MouseStartX() + 40, w.MouseStartY());
            QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&w, &move);
            break;
        }
        case Closing::kClick: {
            const QPointF p(1, 1);
            QMouseEvent release(QEvent::MouseButtonRelease, p, w.mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(&w, &release);
            break;
        }
        case Closing::kSignal:
            // As the program wires it: the request arrives through the
            // signal pipe, from the window's events.
            std::raise(SIGTERM);
            break;
        }
    }
};

// A picture key while the picture's decode is held: the closing input ends
// the saver with its saves made, the decode still held.
TEST_P(QuoScrEndWhileReading, EndsAtOnceWithTheSavesMade) {
    ASSERT_TRUE(apptest::ShowUntilArmed(*window));
    window->StopTimer(false);
    // The panel a fresh configuration shows keeps the pointer's moves and
    // its own clicks: hidden, the pointer closes as it should.
    if (window->AudioPanelShown()) window->ToggleAudioPanel();
    std::unique_ptr<TCloseSignals> closeSignals;
    std::unique_ptr<TSignalClose> signalClose;
    if (How() == Closing::kSignal) {
        closeSignals = std::make_unique<TCloseSignals>();
        ASSERT_TRUE(closeSignals->Installed());
        signalClose = std::make_unique<TSignalClose>(*closeSignals, window.get());
    }
    ChangeABlock();
    HoldEveryRead();
    WhileHeld(
        [&] {
            PressRight();
        },
        [&] { Close(); });
    if (How() == Closing::kSignal) {
        // The request comes through the event loop; the work is released
        // by the end, or after a minute.
        QElapsedTimer waited;
        waited.start();
        while (!seen.ended && waited.elapsed() < 60000)
            QApplication::processEvents();
    }
    ExpectSavesMadeWithTheWorkHeld();
    EXPECT_TRUE(WaitUntilHidden());
}

INSTANTIATE_TEST_SUITE_P(Inputs, QuoScrEndWhileReading,
                         ::testing::Combine(::testing::Values(ClosingCase{"KeyX", Closing::kKeyX},
                                                              ClosingCase{"KeyQ", Closing::kKeyQ},
                                                              ClosingCase{"MouseMove", Closing::kMouseMove},
                                                              ClosingCase{"Click", Closing::kClick},
                                                              ClosingCase{"Terminate", Closing::kSignal}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ClosingCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "AfterAPictureKey" : "");
                         });

// Where the end never returns (the program's), the show's worker is let go
// before the end, its saves made: its lowered threads leave while they are
// written rather than wait at the end for a core to die on. Run as the
// program runs it, the end ending the process with what it found.
TEST_F(QuoScrEnd, TheWorkersThreadsAreLetGoBeforeTheEndThatNeverReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!apptest::ShowUntilArmed(*window)) ::_exit(3);
            window->StopTimer(false);
            ChangeABlock();
            std::atomic<const TWorkerPool*> workersPool{nullptr};
            window->decodePicture = [&](std::unique_ptr<BrvImgUt::TDibImg>&, const std::string&) {
                workersPool = &TWorkerPool::Current();
                held.Hold();
                return false;
            };
            window->leaveWorkAtEnd = true;
            window->endProcess = [&] {
                const TWorkerPool* pool = workersPool.load();
                std::vector<std::uint8_t> qexOpts;
                RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "QexOpts", qexOpts);
                const bool saved = !window->Library()->file && qexOpts.size() > kMarkedByte &&
                                   qexOpts[kMarkedByte] == kMark;
                testsupport::EndAtOnce(!saved ? 4 : pool && pool->Abandoned() ? 0 : 1);
            };
            WhileHeld([&] { PressRight(); },
                      [&] {
                          QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
                          QApplication::sendEvent(window.get(), &key);
                      });
            // The end never came.
            ::_exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

// With nothing out the window closes the ordinary way: the process is not
// ended under it.
TEST_F(QuoScrEnd, WithNothingOutTheWindowClosesAsUsual) {
    ASSERT_TRUE(apptest::ShowUntilArmed(*window));
    window->StopTimer(false);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(window.get(), &key);
    EXPECT_FALSE(seen.ended);
    EXPECT_FALSE(window->isVisible());
}

// F5 brings the rooms up aside, the window taking its keys meanwhile: X
// while the bring-up is held ends the saver.
TEST_F(QuoScrEnd, XEndsTheSaverWhileTheRoomsComeUp) {
    ASSERT_TRUE(apptest::ShowUntilArmed(*window));
    window->StopTimer(false);
    TEngine& engine = *window->Engine();
    TEffCtl& ctl = *window->Controller();
    if (engine.roomsOn) ctl.ToggleRooms();
    ctl.DeleteRoomRenderer();
    ChangeABlock();
    const std::thread::id windowThread = std::this_thread::get_id();
    bool broughtUpHere = false;
    const auto inner = ctl.runAside;
    ctl.runAside = [&, inner](const std::function<void()>& work) {
        return inner([&] {
            // Made but not up yet: the bring-up.
            const bool comingUp = ctl.roomRenderer && !engine.roomRenderer;
            if (comingUp && std::this_thread::get_id() == windowThread) broughtUpHere = true;
            if (comingUp && !broughtUpHere) held.Hold();
            work();
        });
    };
    WhileHeld(
        [&] {
            QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &f5);
        },
        [&] {
            QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
            QApplication::sendEvent(window.get(), &x);
        });
    EXPECT_FALSE(broughtUpHere) << "the rooms came up on the window's thread, deaf to X";
    ExpectSavesMadeWithTheWorkHeld();
    EXPECT_TRUE(WaitUntilHidden());
}

// A script that plays keeps its tile and room steps in temporary files of
// its own: a saver that ends with work out removes them first.
TEST_F(QuoScrEnd, TheScriptsTemporaryFilesGoWhenTheSaverEndsWithWorkOut) {
    using namespace scrtest;
    ASSERT_TRUE(apptest::ShowUntilArmed(*window));
    window->StopTimer(false);
    const QDir temp(QString::fromStdString(window->Engine()->tempFolder));
    const QStringList ours = {"QuoTil*", "QuoRom*"};
    const QStringList before = temp.entryList(ours, QDir::Files);
    Bytes quo(32, 0);
    Put16(quo, 0, 20);
    Put16(quo, 6, 60);
    Put16(quo, 8, 50);
    Put16(quo, 16, 120);
    Put16(quo, 18, 90);
    ScriptFile script;
    script.events = {{1010, 0, quo}, {1020, 1, quo}};
    script.tileSteps = {TileStep(10, 20, 1, 2), TileStep(11, 21, 1, 2)};
    script.roomSteps = {RoomStep(1), RoomStep(2)};
    ASSERT_TRUE(PlayScript(script));
    ASSERT_GT(temp.entryList(ours, QDir::Files).size(), before.size()) << "the script made no step files";
    QStringList left;
    const auto recordEnd = window->endProcess;
    window->endProcess = [&] {
        left = temp.entryList(ours, QDir::Files);
        recordEnd();
    };
    HoldEveryRead();
    WhileHeld(
        [&] {
            PressRight();
        },
        [&] {
            QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
            QApplication::sendEvent(window.get(), &x);
        });
    EXPECT_TRUE(seen.ended);
    EXPECT_EQ(left, before) << "temporary files of the script were left behind";
}

// A script's picture step reads aside as every change of picture does: X
// while its read is held ends the saver.
TEST_F(QuoScrEnd, XEndsTheSaverWhileAScriptsPictureIsRead) {
    using namespace scrtest;
    ASSERT_TRUE(apptest::ShowUntilArmed(*window));
    window->StopTimer(false);
    // A picture the show does not show already, which the step reads.
    const std::string picturePath = apptest::PictureOtherThan(dir_.path(), window->View()->scene->picRec->name);
    ASSERT_FALSE(picturePath.empty());
    ScriptFile script;
    script.events = {{100, 0, PictureBlock(240, 180, 0, 0, picturePath, 240, 180, 240, 180, 1)}};
    ASSERT_TRUE(PlayScript(script));
    ChangeABlock();
    HoldEveryRead();
    WhileHeld([&] { window->Tick(); },
              [&] {
                  QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
                  QApplication::sendEvent(window.get(), &x);
              });
    ExpectSavesMadeWithTheWorkHeld();
    EXPECT_TRUE(WaitUntilHidden());
}

// The first paint arms the window at once; the show's first picture is read
// after it, and a closing key during that read ends the saver.
TEST_F(QuoScrEnd, TheFirstPaintArmsTheWindowBeforeTheFirstPictureIsRead) {
    ChangeABlock();
    HoldEveryRead();
    bool armedWhileHeld = false;
    WhileHeld(
        [&] {
            window->resize(240, 180);
            window->show();
            QElapsedTimer waited;
            waited.start();
            while (!seen.ended && waited.elapsed() < 60000)
                QApplication::processEvents();
        },
        [&] {
            armedWhileHeld = window->Armed();
            QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
            QApplication::sendEvent(window.get(), &q);
        });
    EXPECT_TRUE(armedWhileHeld) << "the window was armed only after the first effect";
    ExpectSavesMadeWithTheWorkHeld();
}

// Runs what the test asks for at one moment of the window's events, once.
class EventSpy : public QObject {
  public:
    std::function<bool(QObject*, QEvent*)> when;
    std::function<void()> then;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && when(watched, event)) {
            done_ = true;
            then();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool done_ = false;
};

// The saver as the program runs it: a window deleted when it closes, and
// keys that come from the display through its native window.
class QuoScrEndOwned : public QuoScrEnd {
  protected:
    void SetUp() override {
        QuoScrEnd::SetUp();
        owned = window.release();
        owned->setAttribute(Qt::WA_DeleteOnClose);
        owned->endProcess = [this] {
            seen.ended = true;
            held.Release();
        };
    }
    void TearDown() override {
        held.Release();
        delete owned.data();
        QuoScrEnd::TearDown();
    }

    // X as the display hands it over: to the native window, which passes it
    // on to the widget with the focus.
    void PostX() {
        QApplication::postEvent(owned->windowHandle(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    }

    // The window is closed and gone (or the end was handed to the process)
    // within a minute, a read held meanwhile let go and noted.
    bool WaitUntilGone() {
        QElapsedTimer waited;
        waited.start();
        while (owned && !seen.ended && waited.elapsed() < 60000) {
            if (held.Held()) {
                readWhileClosing = true;
                held.Release();
            }
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return !owned || seen.ended;
    }

    QPointer<TQuoScr> owned;
    bool readWhileClosing = false;
};

// X comes in right behind the first paint, before the show's start that the
// paint queues: the window goes, and the show never starts on it (its
// change would wait on the events, where the window's deletion runs).
TEST_F(QuoScrEndOwned, XAtTheFirstPaintEndsTheSaverBeforeItsShowStarts) {
    HoldEveryReadOf(*owned);
    EventSpy spy;
    spy.when = [this](QObject* watched, QEvent* event) {
        return watched == owned.data() && event->type() == QEvent::Paint;
    };
    spy.then = [this] { PostX(); };
    owned->installEventFilter(&spy);
    owned->resize(240, 180);
    owned->show();
    EXPECT_TRUE(WaitUntilGone()) << "X at the first paint left the saver running";
    EXPECT_FALSE(readWhileClosing) << "the show started on the closed window";
}

// X as the first picture appears: the first change is done, its held
// display gone, and the show's timer ticks on.
TEST_F(QuoScrEndOwned, XAsTheFirstPictureAppearsEndsTheSaver) {
    bool changing = false;
    bool sent = false;
    EventSpy spy;
    spy.when = [&](QObject*, QEvent*) {
        if (!owned) return false;
        if (owned->Changing()) changing = true;
        return changing && !owned->Changing();
    };
    spy.then = [&] {
        sent = true;
        PostX();
    };
    qApp->installEventFilter(&spy);
    owned->resize(240, 180);
    owned->show();
    EXPECT_TRUE(WaitUntilGone()) << "X at the first picture left the saver running";
    qApp->removeEventFilter(&spy);
    EXPECT_TRUE(sent) << "the first change never ended";
}

} // namespace
