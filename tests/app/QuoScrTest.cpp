// The saver window offscreen: the show starts at the first paint with a
// picture of the shared folder, ticks count the effect interval, and keys
// and mouse moves close an armed window only.
#include "AppTestEnv.h"
#include "app/TQuoScr.h"
#include "controls/PromptOK.h"
#include "data/ScriptTestSupport.h"
#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TPicRec.h"
#include "engine/TQuoStr.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/TWorkerPool.h"
#include "player/AudioClips.h"
#include "player/TAudPlay.h"
#include "rooms/TQuoRoom.h"
#include "show/TEffCtl.h"
#include "support/GlDriverPin.h"
#include "support/RoomsMaySkip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Holds work of the show's worker back, inside Wait, until the window has
// painted `paints` times since the work began to wait: the change is seen
// to wait while the window goes on painting. A window that stopped painting
// meanwhile leaves Wait false after a minute. atPaints runs on the window's
// thread when the paints are counted, before the work goes on.
class PaintGate : public QObject {
  public:
    PaintGate(QWidget& window, int paints) : window_(window), wanted_(paints) { window_.installEventFilter(this); }
    ~PaintGate() override { window_.removeEventFilter(this); }

    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        painted_ = 0;
        const bool released = done_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
        released_ = waiting_ = false;
        ++waits_;
        return released;
    }
    int Waits() const { return waits_; }
    std::function<void()> atPaints;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        bool now = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now = waiting_ && !released_ && ++painted_ == wanted_;
        }
        if (!now) return false;
        if (atPaints) atPaints();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        done_.notify_all();
        return false;
    }

  private:
    QWidget& window_;
    const int wanted_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool waiting_ = false;
    bool released_ = false;
    int painted_ = 0;
    std::atomic<int> waits_{0};
};

// The window's picture decode held until the window has painted three
// times: what it tells afterwards is whether the decode ran on the window's
// thread and whether the window stopped painting meanwhile.
class SlowDecode {
  public:
    explicit SlowDecode(TQuoScr& window) : gate_(window, 3) {
        window.decodePicture = [this, &window](std::unique_ptr<BrvImgUt::TDibImg>& picture,
                                               const std::string& path) {
            onWindowThread_ = std::this_thread::get_id() == windowThread_;
            if (!gate_.Wait()) ++failed_;
            return window.Engine()->imgIO->LoadImageFile(picture, path, 0, 0, false);
        };
    }
    int Waits() const { return gate_.Waits(); }
    int Failed() const { return failed_.load(); }
    bool OnWindowThread() const { return onWindowThread_.load(); }

  private:
    PaintGate gate_;
    const std::thread::id windowThread_ = std::this_thread::get_id();
    std::atomic<bool> onWindowThread_{false};
    std::atomic<int> failed_{0};
};

// The effect builds of the window's show wait at the gate first; failed
// counts the waits that ran out.
void GateTheBuilds(TQuoScr& window, PaintGate& gate, std::atomic<int>& failed) {
    TEffCtl& ctl = *window.Controller();
    auto inner = ctl.runAside;
    ctl.runAside = [inner, &gate, &failed](const std::function<void()>& work) {
        return inner([&gate, &failed, &work] {
            if (!gate.Wait()) ++failed;
            work();
        });
    };
}

std::vector<std::uint8_t> FramePixels(const TQuoScr& window) {
    const BrvImgUt::TDibImg& frame = *window.View()->frame;
    return std::vector<std::uint8_t>(frame.bits, frame.bits + std::size_t(frame.stride) * frame.height);
}

class QuoScrEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        // The show may turn rooms on, which loads the GL driver.
        testsupport::KeepGlDriverLoaded();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        env_.SetFolders(dir_.path());
        SeedRandom(7);
        window = std::make_unique<TQuoScr>(SaverMode::kSaver, 0);
        ASSERT_TRUE(apptest::ShowUntilArmed(*window));
        // Ticks are driven by hand from here.
        window->StopTimer(false);
    }
    void TearDown() override {
        window.reset();
        env_.Restore();
    }
    void Key(int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(window.get(), &event);
    }
    void Release(const QPoint& p) {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(p), window->mapToGlobal(QPointF(p)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    }
    void MoveBy(int dx, int dy) {
        const QPointF p(window->MouseStartX() + dx, window->MouseStartY() + dy);
        QMouseEvent event(QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    }

    // Writes the script and lets the next group start it.
    void PlayScript(const scrtest::ScriptFile& script) {
        const std::string path = dir_.path().toStdString() + "/show.qsc";
        libtest::WriteFile(path, script.Build());
        TCfgRec& cfg = *window->Config();
        cfg.scripts = {path};
        cfg.selectionTotal = 1;
        cfg.effectsWeight = 0; // every group is a script
        Key(Qt::Key_N, "n");
        ASSERT_TRUE(window->Engine()->scriptRunning);
    }
    void TickUntilTheScriptEnds() {
        for (int i = 0; i < 20 && window->Engine()->scriptRunning; ++i)
            window->Tick();
        EXPECT_FALSE(window->Engine()->scriptRunning);
    }
    // A kaleidoscope block: a right-triangle cell in the middle.
    static scrtest::Bytes KaleidoscopeBlock() {
        scrtest::Bytes quo(32, 0);
        scrtest::Put16(quo, 0, 20);
        scrtest::Put16(quo, 6, 60);
        scrtest::Put16(quo, 8, 50);
        scrtest::Put16(quo, 10, 1);
        scrtest::Put16(quo, 16, 120);
        scrtest::Put16(quo, 18, 90);
        quo[30] = 1;
        return quo;
    }
    // A tile block that keeps the scene's centring and masking and starts
    // no tile stream.
    scrtest::Bytes TileBlock(int periodMs, int zoomPercent, int rotation) const {
        const TScene& s = *window->View()->scene;
        scrtest::Bytes tile(32, 0);
        tile[0] = s.centred;
        tile[1] = window->Engine()->maskingOn;
        tile[11] = s.centreMode;
        scrtest::Put32(tile, 12, -1);
        scrtest::Put16(tile, 20, periodMs);
        tile[27] = std::uint8_t(zoomPercent);
        scrtest::Put16(tile, 28, rotation);
        return tile;
    }

    QTemporaryDir dir_;
    apptest::SavedEnvironment env_;
    std::unique_ptr<TQuoScr> window;
};

TEST_F(QuoScrEnv, ShowStartsWithAPictureAndAnEffect) {
    TEffView* view = window->View();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->frame);
    EXPECT_EQ(view->frame->width, 240);
    EXPECT_EQ(view->frame->height, 180);
    EXPECT_TRUE(window->ShowRunning());
    EXPECT_GE(view->scene->currentIndex, 0);
    EXPECT_EQ(window->TimerPeriod(), 50);
}

TEST_F(QuoScrEnv, EffectIntervalExpiresOnItsTick) {
    // A new configuration renders every 16 seconds: 320 ticks of 50 ms.
    const std::uint32_t interval = window->Clock().effectInterval;
    ASSERT_EQ(interval, 16000u);
    TEffView* view = window->View();
    // Motion steps are not what is counted here.
    window->Engine()->wanderingOn = 0;
    window->Engine()->shiftingOn = 0;
    window->Engine()->colorAnimOn = 0;
    for (int i = 0; i < 319; ++i)
        window->Tick();
    EXPECT_EQ(window->Clock().effectElapsed, 319u * 50u);
    const std::int32_t before = view->scene->renderCounter;
    window->Tick();
    EXPECT_EQ(window->Clock().effectElapsed, 0u);
    EXPECT_EQ(view->scene->renderCounter, before + 1);
}

TEST_F(QuoScrEnv, CommandKeysSteerAndOtherKeysClose) {
    Key(Qt::Key_Control, "");
    EXPECT_TRUE(window->isVisible());
    // Space resumes the stopped timer; the single step leaves it paused.
    Key(Qt::Key_Space, " ");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Engine()->timerActive);
    Key(Qt::Key_Slash, "/");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Engine()->timerActive);
    Key(Qt::Key_N, "n");
    EXPECT_TRUE(window->isVisible());
    Key(Qt::Key_Shift, "");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QuoScrEnv, LibraryChanceWithoutLibraryStartsAFamilyEffect) {
    TCfgRec& cfg = *window->Config();
    cfg.blockB[kBLibraryPercent] = 100;
    cfg.blockB[kBLibraryPercent + 1] = 0;
    ASSERT_EQ(window->Library()->effectItemTotal, 0);
    TEffView* view = window->View();
    const std::int32_t before = view->scene->renderCounter;
    window->StartRandomEffect(true, true);
    EXPECT_EQ(view->scene->renderCounter, before + 1);
    EXPECT_EQ(window->Clock().effectElapsed, 0u);
}

TEST_F(QuoScrEnv, StoppingTheTimerRedrawsAFastFrameInFull) {
    TEffView* view = window->View();
    ASSERT_TRUE(view->scene->frameShown);
    view->coarseRender = 1;
    window->StartTimer();
    window->StopTimer(true);
    EXPECT_EQ(view->coarseRender, 0);
    EXPECT_FALSE(window->Engine()->timerActive);
}

TEST_F(QuoScrEnv, EveryRenderWithMappingSurfacesAndMasking) {
    TCfgRec& cfg = *window->Config();
    cfg.blockB[kBMappingPercent] = 100;
    cfg.blockB[kBMaskPercent] = 100;
    cfg.blockA[kASurfacePercent] = 100;
    // A room shows no mask: the show must not draw rooms here, whatever the
    // default percentage and the clock's seed.
    LePut16(cfg.blockB.data(), kBRoomsPercent, 0);
    TEffView* view = window->View();
    for (int i = 0; i < 6; ++i) {
        window->NextEffect();
        ASSERT_TRUE(view->frame);
        EXPECT_TRUE(view->scene->frameShown) << i;
        EXPECT_EQ(view->scene->mapped != 0, cfg.mapWeightSum > 0) << i;
        EXPECT_TRUE(window->Engine()->maskingOn) << i;
    }
    // Mapping at 100 percent with every map disabled is switched off.
    for (TCfgMapRec& map : cfg.mapRecords)
        map.enabled = 0;
    cfg.mapWeightSum = 0;
    window->NextEffect();
    EXPECT_FALSE(view->scene->mapped);
}

TEST_F(QuoScrEnv, SurfaceKeyTogglesFlatAndTheLastSurface) {
    const int count = int(window->Engine()->catalogue.surfaceNames.size());
    if (count < 2) GTEST_SKIP() << "no surfaces in the catalogue";
    TScene& s = *window->View()->scene;
    window->SetSurface(0);
    // The show's own renders may have picked a surface already; without a
    // last surface the key takes the first.
    window->Engine()->lastNonFlatSurface = 0;
    window->ToggleSurface();
    EXPECT_EQ(s.surfaceIndex, 1);
    window->ToggleSurface();
    EXPECT_EQ(s.surfaceIndex, 0);
    window->SetSurface(short(count));
    EXPECT_EQ(s.surfaceIndex, 0);
}

TEST_F(QuoScrEnv, RandomColorMethodAndCycleTypeFromTheAllowedOnes) {
    TCfgRec& cfg = *window->Config();
    cfg.blockB[kBColorPercent] = 100;
    cfg.blockB[kBRandomColorMethod] = 1;
    cfg.blockB[kBSwitchColors] = 0;
    cfg.blockB[kBForwardReverse] = 1;
    cfg.colorMethodCount = 1;
    cfg.colorMethods[0] = 3;
    window->NextEffect();
    const TColorAnim& anim = window->View()->scene->colorAnim;
    EXPECT_EQ(anim.Colorize(), 3);
    EXPECT_EQ(anim.CycleType(), 1);
    EXPECT_TRUE(window->Engine()->colorAnimOn);
    EXPECT_TRUE(window->Engine()->timerActive);
}

TEST_F(QuoScrEnv, TurningAnimationOffStopsTheTimerWhileTheShowRuns) {
    TEngine& engine = *window->Engine();
    engine.colorAnimOn = 0;
    window->ToggleAnimateColors();
    EXPECT_TRUE(engine.timerActive);
    window->ToggleAnimateColors();
    EXPECT_TRUE(window->ShowRunning());
    EXPECT_FALSE(engine.timerActive);
    // The next render starts it again.
    window->NextEffect();
    EXPECT_TRUE(engine.timerActive);
}

TEST_F(QuoScrEnv, ReplayShowsTheGuideThenBuildsTheEffect) {
    TEffView* view = window->View();
    TEffCtl* ctl = window->Controller();
    TScene& s = *view->scene;
    // The effect is one whose cell lies in the middle of the window,
    // started and built by the family's driver as the show does, so its
    // guide lands on the frame whatever the show chose at random before.
    TQuoParams middle;
    middle.Load(window->Engine()->optBlock->savedQuoParams.data());
    middle.SetOrigin(90, 65);
    middle.SetWidth(60);
    middle.SetHeight(50);
    middle.SetSplitMode(1);
    middle.SetSplitFlag(1);
    middle.Store(window->Engine()->optBlock->savedQuoParams.data());
    // It takes the place of the show's effect, the only one in the history.
    window->ClearFrame(false);
    ctl->StartKaleidoscope(30, false);
    ctl->BuildKaleidoscope();
    ASSERT_TRUE(s.frameShown);
    // The shown effect is taken back: the plain picture stands.
    Key(Qt::Key_Z, "z");
    EXPECT_FALSE(s.frameShown);
    EXPECT_TRUE(window->isVisible());
    // The stored effect comes back as a live shape that shows its guide.
    Key(Qt::Key_Z, "z");
    const bool live = ctl->quoShape || ctl->mirShape || ctl->m3dShape || ctl->funShape;
    ASSERT_TRUE(live);
    EXPECT_FALSE(s.frameShown);
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB888);
    const BrvImgUt::TDibImg& frame = *view->frame;
    int differing = 0;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.bits + std::size_t(frame.height - 1 - y) * frame.stride;
        for (int x = 0; x < frame.width; ++x) {
            const QRgb p = shown.pixel(x, y);
            differing += qRed(p) != row[3 * x + 2] || qGreen(p) != row[3 * x + 1] || qBlue(p) != row[3 * x];
        }
    }
    EXPECT_GT(differing, 0) << "the guide is drawn over the frame";
    // Z builds it.
    const std::int32_t renders = s.renderCounter;
    Key(Qt::Key_Z, "z");
    EXPECT_TRUE(s.frameShown);
    EXPECT_FALSE(ctl->quoShape || ctl->mirShape || ctl->m3dShape || ctl->funShape);
    EXPECT_GE(s.currentIndex, 0);
    EXPECT_EQ(s.renderCounter, renders);
}

TEST_F(QuoScrEnv, ClearingTheFrameRestoresAKeptBackgroundOfTheOutputSize) {
    TEffView* view = window->View();
    const TEngine& engine = *window->Engine();
    ASSERT_TRUE(view->scene->frameShown);
    const auto keptColor = [&](int width, int height) {
        auto kept = std::make_unique<BrvImgUt::TDibImg>();
        EXPECT_TRUE(kept->Create(width, height, 0, 0));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = kept->PixelAt(x, y);
                p[0] = 1;
                p[1] = 2;
                p[2] = 3;
            }
        return kept;
    };
    const auto framePixelsOfTheKeptColor = [&] {
        int count = 0;
        const BrvImgUt::TDibImg& f = *view->frame;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* p = f.PixelAt(x, y);
                count += p[0] == 1 && p[1] == 2 && p[2] == 3;
            }
        return count;
    };
    const int outputPixels = engine.optBlock->outputWidth * engine.optBlock->outputHeight;
    view->keepBackground = 1;
    // A copy of another size is not the frame's: the picture is placed anew.
    view->backgroundCopy = keptColor(engine.optBlock->outputWidth - 1, engine.optBlock->outputHeight);
    window->ClearFrame(false);
    EXPECT_FALSE(view->scene->frameShown);
    EXPECT_LT(framePixelsOfTheKeptColor(), outputPixels);
    // The kept copy of the output's size comes back as it was.
    view->backgroundCopy = keptColor(engine.optBlock->outputWidth, engine.optBlock->outputHeight);
    window->ClearFrame(false);
    EXPECT_EQ(framePixelsOfTheKeptColor(), outputPixels);
    EXPECT_EQ(view->scene->currentIndex, -1);
}

TEST_F(QuoScrEnv, AScriptPlaysItsPictureEffectMapAndColorsThenTheShowGoesOn) {
    using namespace scrtest;
    const std::string images = dir_.path().toStdString() + "/share/QuorelSS/Images/";
    const QStringList names = QDir(QString::fromStdString(images)).entryList({"*.jpg"}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    const std::string picturePath = images + names.first().toStdString();
    Bytes picture = PictureBlock(240, 180, 0, 0, picturePath, 240, 180, 240, 180, 1);
    Bytes map(48, 0);
    map[0] = 1;
    Put16(map, 2, 5522);
    Bytes colors(16, 0);
    Put16(colors, 0, 9); // colour animation off
    ScriptFile script;
    script.events = {{100, 0, picture}, {1010, 0, KaleidoscopeBlock()}, {5500, 1, map}, {6000, 2, colors}};
    TEngine& engine = *window->Engine();
    engine.colorAnimOn = 1;
    PlayScript(script);
    EXPECT_TRUE(engine.timerActive);

    TScene& s = *window->View()->scene;
    window->Tick();
    EXPECT_EQ(s.picRec->name, picturePath);
    ASSERT_TRUE(s.frameShown);
    ASSERT_NE(window->View()->currentRecord, nullptr);
    EXPECT_EQ(window->View()->currentRecord->family, kFamilyKaleidoscope);
    EXPECT_EQ(window->View()->currentRecord->type, 20);
    TickUntilTheScriptEnds();
    EXPECT_TRUE(s.mapped);
    EXPECT_EQ(s.mapCode, 5522);
    EXPECT_FALSE(engine.colorAnimOn);
    // The show carries on with its own ticks.
    EXPECT_TRUE(window->ShowRunning());
    EXPECT_TRUE(engine.timerActive);
}

TEST_F(QuoScrEnv, AScriptMirrorIsBuiltFromItsPattern) {
    using namespace scrtest;
    Bytes mir(206, 0);
    mir[0] = 'R';
    mir[1] = 1;
    Put16(mir, 2, 101);
    Put16(mir, 8, 80);
    Put16(mir, 10, 60);
    Put16(mir, 12, 120);
    Put16(mir, 14, 90);
    Put16(mir, 24, 206); // the whole block is stored
    ScriptFile script;
    script.events = {{2120, 0, mir}};
    PlayScript(script);
    window->Tick();
    const TEffView& view = *window->View();
    ASSERT_TRUE(view.scene->frameShown);
    ASSERT_NE(view.currentRecord, nullptr);
    EXPECT_EQ(view.currentRecord->family, kFamilyMirror);
    EXPECT_EQ(view.currentRecord->type, 101);
    EXPECT_TRUE(view.currentRecord->stored) << "a script's geometry is not the next start";
    EXPECT_FALSE(window->Controller()->mirShape);
}

TEST_F(QuoScrEnv, AScriptPlaysItsCurvedMirrorAndFunnelBlocks) {
    using namespace scrtest;
    Bytes m3d(48, 0);
    Put16(m3d, 2, 2110); // ellipsoid
    Put16(m3d, 8, 90);
    Put16(m3d, 10, 70);
    const float curvature = 0.4f;
    std::memcpy(m3d.data() + 12, &curvature, 4);
    Put16(m3d, 20, 12);
    Put16(m3d, 32, 60);
    Put16(m3d, 34, 40);
    Bytes fun(32, 0);
    Put16(fun, 2, 1550); // spike
    Put16(fun, 8, 100);
    Put16(fun, 10, 100);
    Put16(fun, 12, 12);
    Put16(fun, 16, 50);
    Put16(fun, 18, 30);
    fun[28] = 8;
    fun[29] = 150;
    Put16(fun, 30, 9000);
    // A stored curvature that is not a number still builds.
    Bytes broken = m3d;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(broken.data() + 12, &nan, 4);
    Put16(broken, 2, 2200);
    ScriptFile script;
    script.events = {{3010, 0, m3d}, {4010, 1, fun}, {3020, 2, broken}};
    PlayScript(script);
    TEffView& view = *window->View();
    const std::int16_t families[3] = {kFamily3DMirror, kFamilyFunnel, kFamily3DMirror};
    const std::int16_t types[3] = {2110, 1550, 2200};
    for (int step = 0; step < 3; ++step) {
        window->Tick();
        ASSERT_TRUE(view.scene->frameShown) << step;
        ASSERT_NE(view.currentRecord, nullptr) << step;
        EXPECT_EQ(view.currentRecord->family, families[step]);
        EXPECT_EQ(view.currentRecord->type, types[step]);
        EXPECT_TRUE(view.currentRecord->stored) << "a script's geometry is not the next start";
        EXPECT_FALSE(window->Controller()->m3dShape);
        EXPECT_FALSE(window->Controller()->funShape);
    }
    TickUntilTheScriptEnds();
}

TEST_F(QuoScrEnv, FamilyWeightsStartFunnelsAndCurvedMirrors) {
    TCfgRec& cfg = *window->Config();
    cfg.blockB[kBLibraryPercent] = 0;
    cfg.blockB[kBLibraryPercent + 1] = 0;
    cfg.kaleidoWeight = cfg.mirrorWeight = 0;
    for (auto [funnels, mirrors, family] :
         {std::tuple{1, 0, int(kFamilyFunnel)}, std::tuple{0, 1, int(kFamily3DMirror)}}) {
        cfg.funnelWeight = std::int16_t(funnels);
        cfg.mirror3DWeight = std::int16_t(mirrors);
        cfg.familyWeightTotal = std::int16_t(funnels + mirrors);
        for (int i = 0; i < 4; ++i) {
            window->StartRandomEffect(true, true);
            const TEffView& view = *window->View();
            ASSERT_NE(view.currentRecord, nullptr);
            EXPECT_EQ(view.currentRecord->family, family);
            EXPECT_TRUE(view.scene->frameShown);
        }
    }
}

TEST_F(QuoScrEnv, ScriptTileBlocksSetPeriodAndZoomUntilTheScriptEnds) {
    using namespace scrtest;
    TEngine& engine = *window->Engine();
    TScene& s = *window->View()->scene;
    ScriptFile script;
    script.events = {{1010, 0, KaleidoscopeBlock()},
                     {8000, 1, TileBlock(120, 150, 0)},
                     {8000, 2, TileBlock(120, 100, 0)},
                     {8000, 3, TileBlock(120, 100, 30)}};
    PlayScript(script);
    // The first tile block is due with the effect: it applies right after.
    window->Tick();
    ASSERT_TRUE(s.frameShown);
    EXPECT_EQ(engine.animationPeriod, 120);
    EXPECT_FLOAT_EQ(s.zoomFactor, 1.5f);
    window->Tick();
    EXPECT_FLOAT_EQ(s.zoomFactor, 1.0f) << "zoom 100 against 150 resets it";
    window->Tick();
    EXPECT_EQ(s.rotation, 30);
    TickUntilTheScriptEnds();
    EXPECT_EQ(engine.animationPeriod, 50) << "the saver's own period comes back";
}

TEST_F(QuoScrEnv, ScrOptsDecideWhetherAScriptSetsThePeriodAndTheSurface) {
    using namespace scrtest;
    if (window->Engine()->catalogue.surfaceNames.size() < 2) GTEST_SKIP() << "no surfaces in the catalogue";
    TEngine& engine = *window->Engine();
    TScene& s = *window->View()->scene;
    Bytes mask(52, 0);
    Put16(mask, 10, 1); // a surface
    Append(mask, CountedString(""));
    ScriptFile script;
    script.events = {{1010, 0, KaleidoscopeBlock()}, {5000, 0, mask}, {8000, 0, TileBlock(120, 100, 0)}};
    for (const bool keep : {false, true}) {
        engine.optBlock->scrOpts[ScrOptsLayout::kKeepPeriod] = keep;
        engine.optBlock->scrOpts[ScrOptsLayout::kKeepSurface] = keep;
        window->SetSurface(0);
        PlayScript(script);
        window->Tick();
        EXPECT_EQ(s.surfaceIndex, keep ? 0 : 1) << keep;
        EXPECT_EQ(engine.animationPeriod, keep ? 50 : 120) << keep;
        TickUntilTheScriptEnds();
        EXPECT_EQ(engine.animationPeriod, 50);
    }
}

TEST_F(QuoScrEnv, APictureThatCannotBeReadGivesWayToTheDesktop) {
    TEffCtl& ctl = *window->Controller();
    ctl.grabDesktop = [](QImage& desktop) {
        desktop = QImage(200, 150, QImage::Format_RGB32);
        desktop.fill(QColor(10, 200, 30));
        return true;
    };
    TCfgRec& cfg = *window->Config();
    cfg.blockA[kAImageSource] = 'G';
    cfg.gallery = {dir_.path().toStdString() + "/missing.jpg"};
    window->ChangePicture();
    TEffView* view = window->View();
    ASSERT_TRUE(view->loadedPicture);
    EXPECT_EQ(view->loadedPicture->width, 200);
    EXPECT_EQ(view->scene->picRec->name, "Desktop Image");
    EXPECT_EQ(view->scene->picRec->display.Byte(TPicRec::kSourceLetter), 'd');
    EXPECT_TRUE(window->isVisible()) << "the window comes back after the capture";
    // The placed desktop is what the next effect is built on.
    ASSERT_TRUE(view->frame);
    const std::uint8_t* centre = view->frame->PixelAt(120, 90);
    EXPECT_EQ(centre[1], 200);
}

// A desktop capture asked for outside a change (as a script's picture step
// asks for "Desktop Image") waits its settle time with the window's events
// going on; a close that comes meanwhile drops the grab and the window goes.
TEST_F(QuoScrEnv, ADesktopCaptureWaitsWithTheWindowsEventsGoingOn) {
    // The close comes last: it ends the window.
    for (const bool closeMeanwhile : {false, true}) {
        SCOPED_TRACE(closeMeanwhile ? "closed during the wait" : "left alone");
        TEffCtl& ctl = *window->Controller();
        bool eventsWent = false, eventsBeforeGrab = false;
        int grabs = 0;
        ctl.grabDesktop = [&](QImage& desktop) {
            ++grabs;
            eventsBeforeGrab = eventsWent;
            desktop = QImage(64, 48, QImage::Format_RGB32);
            desktop.fill(QColor(30, 60, 90));
            return true;
        };
        const auto settle = ctl.waitToSettle;
        ctl.waitToSettle = [&, settle](std::chrono::milliseconds wait) {
            // Queued as the wait begins: it runs only if the window's thread
            // takes its events while the wait goes on.
            QTimer::singleShot(0, window.get(), [&] {
                eventsWent = true;
                if (closeMeanwhile) window->close();
            });
            return settle(wait);
        };
        window->LoadPicture("Desktop Image");
        EXPECT_TRUE(eventsWent);
        if (closeMeanwhile) {
            EXPECT_EQ(grabs, 0) << "the desktop was taken for a window that closed";
            QElapsedTimer waited;
            waited.start();
            while (window->isVisible() && waited.elapsed() < 60000)
                QApplication::processEvents();
            EXPECT_FALSE(window->isVisible());
        } else {
            EXPECT_EQ(grabs, 1);
            EXPECT_TRUE(eventsBeforeGrab) << "the window's thread stood still for the settle wait";
            EXPECT_EQ(window->View()->scene->picRec->name, "Desktop Image");
            EXPECT_TRUE(window->isVisible());
        }
    }
}

// Rooms that come on in a change are brought up (their device, program and
// room) and drawn around the change's first frame on the show's worker,
// which is lent the rooms' context, while the window goes on painting; its
// paints then draw the room on the window's thread again.
TEST_F(QuoScrEnv, RoomsComingOnInAChangeComeUpAsideWhileTheWindowPaints) {
    TEngine& engine = *window->Engine();
    TEffCtl& ctl = *window->Controller();
    // From no renderer at all.
    if (engine.roomsOn) ctl.ToggleRooms();
    ctl.DeleteRoomRenderer();
    PaintGate gate(*window, 2);
    std::atomic<int> failed{0};
    std::atomic<bool> cameUpAside{false}, roomDrawnAside{false};
    const auto lentHere = [&engine] { return engine.glContext && !engine.glContext->thread(); };
    const auto inner = ctl.runAside;
    ctl.runAside = [&, inner](const std::function<void()>& work) {
        return inner([&] {
            if (!gate.Wait()) ++failed;
            // Made but not up yet, or up and on.
            const bool comingUp = ctl.roomRenderer && !engine.roomRenderer;
            const bool up = engine.roomsOn && engine.roomRenderer;
            work();
            if (comingUp && lentHere()) cameUpAside = true;
            if (up && lentHere()) roomDrawnAside = true;
        });
    };
    LePut16(window->Config()->blockB.data(), kBRoomsPercent, 100);
    TScene& s = *window->View()->scene;
    const std::int32_t renders = s.renderCounter;
    window->NextEffect();
    if (!engine.roomsOn) return testsupport::RoomsDidNotStart("the show's room choice did not switch rooms on");
    EXPECT_TRUE(cameUpAside.load()) << "the rooms came up on the window's thread";
    EXPECT_TRUE(roomDrawnAside.load()) << "the first frame in the room waited for the window's paint";
    EXPECT_EQ(failed.load(), 0) << "the window stopped painting while the rooms came up";
    EXPECT_EQ(s.renderCounter, renders + 1);
    EXPECT_TRUE(s.frameShown);
    // The window draws the room itself again, and a picture key builds the
    // next effect in it.
    window->repaint();
    roomDrawnAside = false;
    Key(Qt::Key_Right, "");
    EXPECT_EQ(s.renderCounter, renders + 2);
    EXPECT_TRUE(engine.roomsOn);
    EXPECT_TRUE(roomDrawnAside.load());
    window->repaint();
    EXPECT_EQ(failed.load(), 0);
}

TEST_F(QuoScrEnv, AMaskActionTakesTheMaskFromTheFrame) {
    TScene& s = *window->View()->scene;
    TEngine& engine = *window->Engine();
    if (engine.maskingOn) window->Controller()->ToggleMasking(false);
    const std::int32_t before = s.changeCounter;
    window->ApplyMaskAction(502);
    EXPECT_TRUE(s.maskRec->fromImage);
    EXPECT_TRUE(s.maskImage);
    EXPECT_GT(s.changeCounter, before);
    EXPECT_FALSE(engine.maskingOn) << "the running show decides masking itself";
    // With the show stopped the action turns masking on.
    window->ToggleShow();
    ASSERT_FALSE(window->ShowRunning());
    window->ApplyMaskAction(501);
    EXPECT_TRUE(engine.maskingOn);
}

TEST(SaverCursor, SizeByInterfaceLetter) {
    for (char c : {'c', 's'})
        EXPECT_EQ(TQuoScr::CursorSize(c), 96);
    for (char c : {'e', 'g'})
        EXPECT_EQ(TQuoScr::CursorSize(c), 64);
    for (char c : {'h', 'j'})
        EXPECT_EQ(TQuoScr::CursorSize(c), 48);
    for (char c : {'n', 'a', '\0'})
        EXPECT_EQ(TQuoScr::CursorSize(c), 32);
}

TEST_F(QuoScrEnv, MouseToleranceIsTwentyTwoPixels) {
    // A fresh configuration shows the audio panel, which keeps the pointer.
    if (window->AudioPanelShown()) Key(Qt::Key_M, "m");
    MoveBy(22, 22);
    MoveBy(-22, -22);
    EXPECT_TRUE(window->isVisible());
    MoveBy(0, 23);
    EXPECT_FALSE(window->isVisible());
}

// --- the audio panel -------------------------------------------------------

TEST_F(QuoScrEnv, FreshConfigurationShowsThePanelAtTheBottomRight) {
    TAudPlay* panel = window->AudioPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->showFlag);
    EXPECT_TRUE(panel->loop);
    EXPECT_TRUE(panel->fileRandom);
    EXPECT_EQ(panel->geometry().bottomRight(), window->rect().bottomRight());
    // Nothing to play and nobody to answer: no message, nothing plays.
    panel->PollState();
    EXPECT_EQ(panel->state, TAudPlay::PlayState::Closed);
}

TEST_F(QuoScrEnv, ShownPanelKeepsMovesAndItsOwnClicks) {
    ASSERT_TRUE(window->AudioPanelShown());
    MoveBy(200, 200);
    EXPECT_TRUE(window->isVisible());
    const QRect panel = window->AudioPanel()->geometry();
    Release(panel.topLeft());
    Release(panel.bottomRight() + QPoint(1, 1));
    EXPECT_TRUE(window->isVisible());
    Release(QPoint(2, 2));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QuoScrEnv, EnterHidesThePanelThenEndsTheSaver) {
    ASSERT_TRUE(window->AudioPanelShown());
    Key(Qt::Key_Return, "\r");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->AudioPanelShown());
    // Hiding is no mouse move: the pointer's place counts from here.
    MoveBy(22, 0);
    EXPECT_TRUE(window->isVisible());
    Key(Qt::Key_Return, "\r");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QuoScrEnv, KeyMShowsAndHidesThePanel) {
    Key(Qt::Key_M, "m");
    EXPECT_FALSE(window->AudioPanelShown());
    Key(Qt::Key_M, "m");
    EXPECT_TRUE(window->AudioPanelShown());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(QuoScrEnv, AudioKeysWithCtrlSteerThePanelNotTheShow) {
    const int index = window->View()->scene->currentIndex;
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Down})
        Key(key, QString(), Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->View()->scene->currentIndex, index);
    window->AudioPanel()->PollState();
    EXPECT_EQ(window->AudioPanel()->state, TAudPlay::PlayState::Closed);
}

TEST_F(QuoScrEnv, ShowStopClearsThePanelsShowFlag) {
    window->ToggleShow();
    EXPECT_FALSE(window->AudioPanel()->showFlag);
    window->ToggleShow();
    EXPECT_TRUE(window->AudioPanel()->showFlag);
}

TEST_F(QuoScrEnv, ShowStartPlaysTheAudioFolderAndPassesBadFilesInSilence) {
    QStringList messages;
    SetPromptReceiver([&messages](const QString& text) { messages << text; });
    QTemporaryDir music;
    ASSERT_TRUE(music.isValid());
    for (const char* name : {"a.wav", "b.mp3"}) {
        QFile file(music.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no sound in here");
    }
    window->Config()->audioFolder = music.path().toStdString();
    window->ToggleShow();
    window->ToggleShow();
    TAudPlay* panel = window->AudioPanel();
    // The folder is listed and each file tried away from the window's
    // thread; the panel is done once no answer is awaited.
    QElapsedTimer t;
    t.start();
    while (!(panel->dirScanned && !panel->AwaitingDevice()) && t.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    SetPromptReceiver(nullptr);
    EXPECT_EQ(panel->dirFiles, (QStringList{"a.wav", "b.mp3"}));
    EXPECT_EQ(panel->mode, 'P');
    // Nobody watches the show: no box, and no endless round of failures.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(panel->stopped);
    EXPECT_FALSE(panel->timerOn);
}

// A show that starts its audio from a CD whose drive answers late goes on
// ticking meanwhile, and the panel shows the disc when the drive answers.
TEST(QuoScrAudio, TheShowTicksOnWhileTheDriveAnswersLate) {
    testsupport::KeepGlDriverLoaded();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(apptest::CopyDefaultImages(dir.path()));
    apptest::SavedEnvironment env;
    env.SetFolders(dir.path());
    SeedRandom(7);
    auto disc = std::make_shared<audtest::FakeDisc>();
    disc->MakeTracks(3, 62000);
    disc->Hold();
    // However the test ends: the environment back, the drive answered.
    struct Cleanup {
        apptest::SavedEnvironment& env;
        audtest::FakeDisc& disc;
        ~Cleanup() {
            disc.Answer();
            env.Restore();
        }
    } cleanup{env, *disc};
    {
        TQuoScr window(SaverMode::kSaver, 0);
        TAudDevices devices;
        devices.audioSink = audtest::SilentSink();
        devices.makeCdDevice = [disc] { return std::make_unique<audtest::FakeCdDevice>(disc); };
        window.SetAudioDevices(devices);
        window.Config()->blockA[kAPlayAudio] = 1;
        window.Config()->blockA[kAAudioSource] = 'C';
        ASSERT_TRUE(apptest::ShowUntilArmed(window));
        window.StopTimer(false);
        TAudPlay* panel = window.AudioPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->AwaitingDevice());
        window.Engine()->wanderingOn = 0;
        window.Engine()->shiftingOn = 0;
        window.Engine()->colorAnimOn = 0;
        const std::uint32_t before = window.Clock().effectElapsed;
        for (int i = 0; i < 5; ++i)
            window.Tick();
        EXPECT_EQ(window.Clock().effectElapsed, before + 5u * 50u);
        EXPECT_TRUE(panel->AwaitingDevice());
        disc->Answer();
        EXPECT_TRUE(audtest::WaitFor([panel] { return !panel->AwaitingDevice(); }));
        // A fresh configuration plays in random order: any of the three.
        EXPECT_TRUE(panel->TitleText().startsWith(QStringLiteral("CD - Track:  ")))
            << panel->TitleText().toStdString();
        EXPECT_TRUE(panel->TitleText().endsWith(QStringLiteral(" of 3")));
        EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Playing);
    }
}

} // namespace

TEST_F(QuoScrEnv, AScriptWithRoomBlocksShowsItsRoomAndFollowsItsCameraSteps) {
    using namespace scrtest;
    TEngine& engine = *window->Engine();
    Bytes room = RoomBlock(6, 0, 0, 3);
    room[0] = engine.optBlock->roomOpts[RoomOptsLayout::kRenderer];
    Put16(room, 2, 6);
    room[18] = 2;
    ScriptFile script;
    script.events = {{1010, 0, KaleidoscopeBlock()}, {7000, 0, room}};
    for (int i = 0; i < 3; ++i) {
        Bytes step(44, 0);
        Put16(step, 0, 6);
        float values[6] = {0.5f * float(i), 0.25f, 1.0f + float(i), 0.0f, 10.0f * float(i), 0.0f};
        std::memcpy(step.data() + 4, values, sizeof values);
        script.roomSteps.push_back(step);
    }
    PlayScript(script);
    // The show's own room choice may have turned roaming on, and recorded
    // camera steps give way to roaming: this script plays without it.
    if (engine.roamingOn) window->ToggleRoaming();
    for (int i = 0; i < 6 && engine.scriptRunning; ++i)
        window->Tick();
    if (!engine.roomsOn) return testsupport::RoomsDidNotStart("the script's room did not switch rooms on");
    TQuoRoom* renderer = window->Controller()->roomRenderer.get();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->CurrentRoom(), 6);
    const TRoomState* state = window->View()->scene->roomState.get();
    ASSERT_NE(state, nullptr);
    EXPECT_GT(state->observer.Float(TRoomState::kObsHeading), 0.0f);
    EXPECT_EQ(state->observer.Float(TRoomState::kObsY), 0.25f);
    TickUntilTheScriptEnds();
}

// A room code of 9 turns the rooms off; any other code turns them on, also
// one that names no recorded room.
TEST_F(QuoScrEnv, ScriptRoomCodeNineTurnsTheRoomsOffAndOtherCodesOn) {
    using namespace scrtest;
    TEngine& engine = *window->Engine();
    Bytes on = RoomBlock(10, 0, 0, 0);
    on[0] = engine.optBlock->roomOpts[RoomOptsLayout::kRenderer];
    Put16(on, 2, 6);
    ScriptFile script;
    script.events = {{1010, 0, KaleidoscopeBlock()}, {7000, 1, on}, {7000, 2, RoomBlock(9, 0, 0, 0)}};
    PlayScript(script);
    if (engine.roamingOn) window->ToggleRoaming();
    for (int i = 0; i < 6 && engine.scriptRunning && !engine.roomsOn; ++i)
        window->Tick();
    if (!engine.roomsOn) return testsupport::RoomsDidNotStart("room code 10 did not switch rooms on");
    for (int i = 0; i < 6 && engine.scriptRunning && engine.roomsOn; ++i)
        window->Tick();
    EXPECT_EQ(engine.roomsOn, 0) << "room code 9 left the rooms on";
    TickUntilTheScriptEnds();
}

TEST_F(QuoScrEnv, APictureSlowToDecodeLeavesTheWindowPainting) {
    SlowDecode decode(*window);
    TScene& s = *window->View()->scene;
    const std::int32_t pictures = s.picRec->pictureCounter, renders = s.renderCounter;
    Key(Qt::Key_Right, "");
    EXPECT_EQ(decode.Waits(), 1);
    EXPECT_EQ(decode.Failed(), 0) << "the window stopped painting while the picture was read";
    EXPECT_FALSE(decode.OnWindowThread());
    // The change then went on as before: the new picture with a new effect.
    EXPECT_EQ(s.picRec->pictureCounter, pictures + 1);
    EXPECT_EQ(s.renderCounter, renders + 1);
    EXPECT_TRUE(s.frameShown);
}

TEST_F(QuoScrEnv, ABuildMadeWhileTheShowGoesOnGivesTheFramesOfABuildMadeAtOnce) {
    // Two shows from one seed: the first builds its effects on the worker
    // while its window keeps painting the effect before (each build waits
    // until the held display has been painted twice), the second builds
    // them at once on the window's thread, drawing from a generator split
    // off the show's as the worker's is.
    const auto startShow = [](std::unique_ptr<TQuoScr>& show, bool atOnce) {
        show = std::make_unique<TQuoScr>(SaverMode::kSaver, 0);
        if (atOnce)
            show->Controller()->runAside = [](const std::function<void()>& work) {
                RandomSource::DrawingFrom(RandomSource::Split(), work);
                return true;
            };
        SeedRandom(4242);
        return apptest::ShowUntilArmed(*show);
    };
    std::unique_ptr<TQuoScr> aside, atOnce;
    ASSERT_TRUE(startShow(aside, false));
    aside->StopTimer(false);
    ASSERT_TRUE(startShow(atOnce, true));
    atOnce->StopTimer(false);
    ASSERT_EQ(FramePixels(*aside), FramePixels(*atOnce));

    PaintGate gate(*aside, 2);
    std::atomic<int> failed{0};
    GateTheBuilds(*aside, gate, failed);
    const auto sameStep = [](TQuoScr& show, bool picture) {
        if (picture) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(&show, &key);
        } else {
            show.NextEffect();
        }
    };
    // Each step draws from the same place in the random sequence for both,
    // and no timer of one show ticks while the other waits.
    const auto both = [&](const std::function<void(TQuoScr&)>& step) {
        const RandomSource::State before = RandomSource::Save();
        step(*aside);
        aside->StopTimer(false);
        RandomSource::Restore(before);
        step(*atOnce);
        atOnce->StopTimer(false);
    };
    for (int step = 0; step < 8; ++step) {
        const bool picture = step % 4 == 3;
        both([&](TQuoScr& show) { sameStep(show, picture); });
        const TEffView& a = *aside->View();
        const TEffView& b = *atOnce->View();
        ASSERT_TRUE(a.scene->frameShown) << step;
        ASSERT_TRUE(a.currentRecord && b.currentRecord) << step;
        EXPECT_EQ(a.currentRecord->family, b.currentRecord->family) << step;
        EXPECT_EQ(a.currentRecord->type, b.currentRecord->type) << step;
        EXPECT_EQ(a.scene->picRec->name, b.scene->picRec->name) << step;
        EXPECT_TRUE(FramePixels(*aside) == FramePixels(*atOnce)) << step;
        // Both shows animate the same from there.
        both([](TQuoScr& show) { show.Tick(); });
        EXPECT_TRUE(FramePixels(*aside) == FramePixels(*atOnce)) << step;
    }
    // Every build waited; so did the rooms' bring-up where the show turned
    // them on.
    EXPECT_GE(gate.Waits(), 8);
    EXPECT_EQ(failed.load(), 0);
}

namespace {

// What a change of the show left on the screen.
struct ShownEffect {
    std::int16_t family = -1;
    std::int16_t type = -1;
    std::string picture;
    int room = -1;
    std::vector<std::uint8_t> frame;
    bool operator==(const ShownEffect&) const = default;
};

void PrintTo(const ShownEffect& shown, std::ostream* out) {
    *out << "family " << shown.family << " type " << shown.type << " room " << shown.room << " picture "
         << shown.picture;
}

// A show from the seed, its changes' work aside: a new effect, the next
// picture, F5 (the rooms brought up) and new effects in them. Each piece of
// work the show hands to its worker (each read, build and bring-up) first
// draws `drawnAside` numbers there.
std::vector<ShownEffect> PlayASeededShow(std::uint32_t seed, int drawnAside) {
    std::vector<ShownEffect> shown;
    auto show = std::make_unique<TQuoScr>(SaverMode::kSaver, 0);
    SeedRandom(seed);
    if (!apptest::ShowUntilArmed(*show)) return shown;
    show->StopTimer(false);
    const auto drawAside = [drawnAside] {
        for (int i = 0; i < drawnAside; ++i)
            Random(1000);
    };
    TEffCtl& ctl = *show->Controller();
    const auto inner = ctl.runAside;
    ctl.runAside = [inner, drawAside](const std::function<void()>& work) {
        return inner([&] {
            drawAside();
            work();
        });
    };
    TQuoScr& window = *show;
    window.decodePicture = [&window, drawAside](std::unique_ptr<BrvImgUt::TDibImg>& picture,
                                                const std::string& path) {
        drawAside();
        return window.Engine()->imgIO->LoadImageFile(picture, path, 0, 0, false);
    };
    const auto press = [&window](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    for (int step = 0; step < 6; ++step) {
        if (step == 1)
            press(Qt::Key_Right);
        else if (step == 2)
            press(Qt::Key_F5);
        else
            window.NextEffect();
        window.StopTimer(false);
        const TEffView& view = *window.View();
        ShownEffect now;
        if (view.currentRecord) {
            now.family = view.currentRecord->family;
            now.type = view.currentRecord->type;
        }
        now.picture = view.scene->picRec->name;
        const TQuoRoom* room = window.Controller()->roomRenderer.get();
        if (window.Engine()->roomsOn && room) now.room = room->CurrentRoom();
        now.frame = FramePixels(window);
        shown.push_back(std::move(now));
    }
    return shown;
}

} // namespace

// The worker draws from a generator of its own, seeded from the show's as
// the work is handed over: what it draws never moves the show's choices,
// and one seed gives the same show, rooms and all.
TEST_F(QuoScrEnv, WhatTheWorkDrawsAsideLeavesTheSeededShowAsItWas) {
    const std::vector<ShownEffect> plain = PlayASeededShow(4242, 0);
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(PlayASeededShow(4242, 0), plain) << "one seed gave two shows";
    EXPECT_EQ(PlayASeededShow(4242, 1000), plain) << "the worker's draws moved the show's choices";
}

// A script's picture step reads its picture aside too: the window paints
// while the read is out, and the step's effect is built on the picture
// once it is in.
TEST_F(QuoScrEnv, AScriptsPictureIsReadAsideAndItsStepGoesOnWithIt) {
    using namespace scrtest;
    // A picture the show does not show already, which the step reads.
    const std::string picturePath = apptest::PictureOtherThan(dir_.path(), window->View()->scene->picRec->name);
    ASSERT_FALSE(picturePath.empty());
    ScriptFile script;
    script.events = {{100, 0, PictureBlock(240, 180, 0, 0, picturePath, 240, 180, 240, 180, 1)},
                     {1010, 0, KaleidoscopeBlock()}};
    PlayScript(script);
    SlowDecode decode(*window);
    window->Tick();
    EXPECT_EQ(decode.Waits(), 1);
    EXPECT_EQ(decode.Failed(), 0) << "the window stopped painting while the script's picture was read";
    EXPECT_FALSE(decode.OnWindowThread());
    const TEffView& view = *window->View();
    EXPECT_EQ(view.scene->picRec->name, picturePath);
    ASSERT_TRUE(view.scene->frameShown);
    ASSERT_NE(view.currentRecord, nullptr);
    EXPECT_EQ(view.currentRecord->type, 20);
    TickUntilTheScriptEnds();
}

TEST_F(QuoScrEnv, AScriptBuildsEachEffectInItsStepOnTheWindowsThread) {
    using namespace scrtest;
    // The steps of a script build on the window's thread, in the step that
    // brings them, as the script was recorded.
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<bool> builtHere;
    TEffCtl& ctl = *window->Controller();
    auto inner = ctl.runAside;
    ctl.runAside = [&, inner](const std::function<void()>& work) {
        return inner([&] {
            builtHere.push_back(std::this_thread::get_id() == windowThread);
            work();
        });
    };
    Bytes first = KaleidoscopeBlock();
    Bytes second = KaleidoscopeBlock();
    Put16(second, 0, 30);
    Bytes third = KaleidoscopeBlock();
    Put16(third, 0, 10);
    ScriptFile script;
    script.events = {{1010, 0, first}, {1020, 1, second}, {1030, 2, third}};
    PlayScript(script);
    const int period = window->TimerPeriod();
    const TEffView& view = *window->View();
    const std::int16_t types[3] = {20, 30, 10};
    for (int step = 0; step < 3; ++step) {
        const std::int32_t renders = view.scene->renderCounter;
        window->Tick();
        ASSERT_TRUE(view.scene->frameShown) << step;
        ASSERT_NE(view.currentRecord, nullptr) << step;
        EXPECT_EQ(view.currentRecord->type, types[step]);
        EXPECT_EQ(view.scene->renderCounter, renders + 1) << step;
        EXPECT_EQ(window->TimerPeriod(), period);
    }
    EXPECT_EQ(builtHere, std::vector<bool>(3, true));
    TickUntilTheScriptEnds();
}

TEST_F(QuoScrEnv, AnotherEffectAskedForDuringABuildStopsItAndFollows) {
    PaintGate gate(*window, 2);
    std::atomic<int> failed{0};
    GateTheBuilds(*window, gate, failed);
    // Down arrives while the first build waits: it waits too, and the build
    // it would make pointless stops.
    bool sent = false;
    gate.atPaints = [&] {
        if (sent) return;
        sent = true;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &key);
    };
    TScene& s = *window->View()->scene;
    const std::int32_t renders = s.renderCounter;
    Key(Qt::Key_Down, "");
    EXPECT_TRUE(sent);
    EXPECT_EQ(s.renderCounter, renders) << "the stopped build shows nothing";
    EXPECT_FALSE(s.frameShown);
    // The Down that waited starts the effect that is shown.
    QElapsedTimer waited;
    waited.start();
    while (s.renderCounter == renders && waited.elapsed() < 60000)
        QApplication::processEvents();
    EXPECT_EQ(s.renderCounter, renders + 1);
    EXPECT_TRUE(s.frameShown);
    EXPECT_EQ(gate.Waits(), 2);
    EXPECT_EQ(failed.load(), 0);
}

TEST_F(QuoScrEnv, ClosingDuringABuildStopsItAndClosesAfterIt) {
    PaintGate gate(*window, 2);
    std::atomic<int> failed{0};
    GateTheBuilds(*window, gate, failed);
    bool goneAtOnce = false;
    gate.atPaints = [&] {
        window->close();
        goneAtOnce = !window->isVisible();
    };
    Key(Qt::Key_Down, "");
    EXPECT_TRUE(goneAtOnce) << "the window leaves the screen as soon as it is closed";
    EXPECT_FALSE(window->isVisible());
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < 60000)
        QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(failed.load(), 0);
}

TEST_F(QuoScrEnv, ClosingWhileAPictureIsReadTakesNoDesktopInItsPlace) {
    // A window without a picture falls back to the desktop when a picture
    // cannot be read, but not when it closes before the read is done.
    int grabs = 0;
    window->Controller()->grabDesktop = [&grabs](QImage& desktop) {
        ++grabs;
        desktop = QImage(64, 48, QImage::Format_RGB32);
        desktop.fill(Qt::black);
        return true;
    };
    PaintGate gate(*window, 2);
    std::atomic<int> failed{0};
    window->decodePicture = [&](std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string& path) {
        if (!gate.Wait()) ++failed;
        return window->Engine()->imgIO->LoadImageFile(picture, path, 0, 0, false);
    };
    gate.atPaints = [&] { window->close(); };
    window->View()->loadedPicture.reset();
    Key(Qt::Key_Right, "");
    EXPECT_EQ(grabs, 0);
    EXPECT_EQ(failed.load(), 0);
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < 60000)
        QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

namespace {

// A slow reader that reads on until its worker is told to stop, as the
// readers of the library do between rows. True when it was stopped, false
// when it gave up after a minute.
bool ReadUntilStopped() {
    const std::atomic<bool>* stop = TWorkerPool::StopFlag();
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        if (stop && stop->load()) return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST_F(QuoScrEnv, ClosingDuringASlowReadEndsAtOnce) {
    PaintGate gate(*window, 2);
    std::atomic<int> failed{0}, stopped{0};
    window->decodePicture = [&](std::unique_ptr<BrvImgUt::TDibImg>&, const std::string&) {
        if (!gate.Wait()) ++failed;
        if (ReadUntilStopped()) ++stopped;
        return false;
    };
    bool goneAtOnce = false;
    gate.atPaints = [&] {
        window->close();
        goneAtOnce = !window->isVisible();
    };
    TScene& s = *window->View()->scene;
    const std::int32_t pictures = s.picRec->pictureCounter, renders = s.renderCounter;
    Key(Qt::Key_Right, "");
    EXPECT_TRUE(goneAtOnce) << "the window leaves the screen as soon as it is closed";
    EXPECT_EQ(stopped.load(), 1) << "the read was told to stop";
    EXPECT_EQ(failed.load(), 0);
    // Nothing more is read or built on the way out.
    EXPECT_EQ(s.picRec->pictureCounter, pictures);
    EXPECT_EQ(s.renderCounter, renders);
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < 60000)
        QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

// A picture its reader decoded a level down (for the read's cost) is laid
// out and described at the size stored in its file, as the same picture read
// whole is: fitted on a screen smaller than it (though larger than the
// picture as read), at its stored size on one larger, where it is scaled up
// as it is read.
TEST_F(QuoScrEnv, APictureReadALevelDownIsLaidOutAsItsFullSizeRead) {
    struct Laid {
        std::uint8_t fitFlag;
        std::int16_t pictureWidth, pictureHeight, sourceX, sourceY, sourceWidth, sourceHeight;
        float xScale;
        bool operator==(const Laid&) const = default;
    };
    TScene& s = *window->View()->scene;
    const auto lay = [&](QSize stored, int divisor) {
        window->decodePicture = [&](std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string&) {
            picture = std::make_unique<BrvImgUt::TDibImg>();
            if (!picture->Create(stored.width() / divisor, stored.height() / divisor, 0, 0)) return false;
            std::memset(picture->bits, 0x60, std::size_t(picture->ImageSize()));
            picture->origWidth = stored.width();
            picture->origHeight = stored.height();
            return true;
        };
        const std::int32_t pictures = s.picRec->pictureCounter;
        Key(Qt::Key_Right, "");
        QElapsedTimer waited;
        waited.start();
        while (s.picRec->pictureCounter == pictures && waited.elapsed() < 60000)
            QApplication::processEvents();
        const auto& d = s.picRec->display;
        return Laid{s.fitFlag,
                    d.Int16(TPicRec::kPictureWidth),
                    d.Int16(TPicRec::kPictureHeight),
                    d.Int16(TPicRec::kSourceX),
                    d.Int16(TPicRec::kSourceY),
                    d.Int16(TPicRec::kSourceWidth),
                    d.Int16(TPicRec::kSourceHeight),
                    d.Float(TPicRec::kXScale)};
    };
    const QSize screen = window->size();
    for (const QSize stored : {screen * 3 / 2, screen / 2}) {
        const Laid whole = lay(stored, 1);
        EXPECT_EQ(whole.pictureWidth, stored.width());
        const Laid levelDown = lay(stored, 2);
        // Laid at its stored size as it was read: sampled as it shows.
        if (stored.width() <= screen.width()) {
            EXPECT_EQ(window->View()->loadedPicture->width, stored.width());
        }
        EXPECT_TRUE(levelDown == whole) << "stored " << stored.width() << " x " << stored.height() << ": laid "
                                        << levelDown.sourceWidth << " x " << levelDown.sourceHeight
                                        << " at " << levelDown.sourceX << ", " << levelDown.sourceY
                                        << ", described " << levelDown.pictureWidth << " x "
                                        << levelDown.pictureHeight << "; read whole: " << whole.sourceWidth
                                        << " x " << whole.sourceHeight;
    }
}

TEST_F(QuoScrEnv, ABurstOfPictureKeysReadsOnlyTheNewest) {
    PaintGate gate(*window, 2);
    std::atomic<int> failed{0}, reads{0}, stopped{0};
    window->decodePicture = [&](std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string& path) {
        if (++reads == 1) {
            // The first read is slow; the keys of the burst come meanwhile.
            if (!gate.Wait()) ++failed;
            if (ReadUntilStopped()) ++stopped;
            return false;
        }
        return window->Engine()->imgIO->LoadImageFile(picture, path, 0, 0, false);
    };
    gate.atPaints = [&] {
        for (int k = 0; k < 5; ++k) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &key);
        }
    };
    TScene& s = *window->View()->scene;
    const std::int32_t pictures = s.picRec->pictureCounter;
    Key(Qt::Key_Right, "");
    EXPECT_EQ(stopped.load(), 1) << "the first key of the burst stopped the slow read";
    QElapsedTimer waited;
    waited.start();
    while (s.picRec->pictureCounter == pictures && waited.elapsed() < 60000)
        QApplication::processEvents();
    // Whatever the burst left behind has run by now.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_EQ(s.picRec->pictureCounter, pictures + 1);
    EXPECT_EQ(reads.load(), 2) << "the slow read and the newest of the burst";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(window->isVisible());
}
