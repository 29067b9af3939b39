#include "app/TQuoScr.h"

#include "app/TLibraryChoice.h"
#include "app/TSaverKeys.h"
#include "app/TX11HostWatch.h"
#include "app/TX11Window.h"
#include "controls/THelpWindow.h"
#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "data/TLibItemHead.h"
#include "engine/TColorCycle.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/DibPainter.h"
#include "imagelib/TDibImg.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/TX11Desktop.h"
#include "player/TAudPlay.h"
#include "show/TEffCtl.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QWindow>

#include <algorithm>

using BrvImgUt::TDibImg;

namespace {

constexpr std::int16_t kMaskSetImage = 600;
constexpr std::int16_t kRandomMaskBackground = 3;
constexpr std::int32_t kNoPictureYet = 99999999;

} // namespace

TQuoScr::TQuoScr(SaverMode m, std::uint32_t parent) : TQuoScr(m, parent, nullptr) {}

TQuoScr::TQuoScr(SaverMode m, std::uint32_t parent, std::unique_ptr<TX11HostWatch> watch)
    : hostWatch(std::move(watch)), mode(m), previewParent(parent) {
    if (mode == SaverMode::kPreview) {
        // Hidden, the preview's window gets nothing to paint: its leaving the
        // screen is heard from the X server instead, from before the show is
        // built (which takes long on a busy machine), so that a host's program
        // taking it away meanwhile is heard as it happens. Taken up on this
        // thread once the event that told it is through.
        if (!hostWatch) hostWatch = std::make_unique<TX11HostWatch>(previewParent);
        connect(hostWatch.get(), &TX11HostWatch::hostEnded, this, &TQuoScr::EndPreview,
                Qt::QueuedConnection);
        connect(hostWatch.get(), &TX11HostWatch::hostSeen, this, &TQuoScr::SetHostSeen,
                Qt::QueuedConnection);
        connect(hostWatch.get(), &TX11HostWatch::hostResized, this, &TQuoScr::FitPreview,
                Qt::QueuedConnection);
        hostWatch->Start();
        // What a watch started earlier said before it was connected.
        hostWatch->RepeatSeen();
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(mode == SaverMode::kSaver);
    engine = std::make_unique<TEngine>(this, "QuorelSS");
    library = std::make_unique<TEngineLibrary>(*engine);
    library->OpenEffectLibrary();
    // The audio panel's help button opens its page in the program's help window.
    engine->SetHelpView(std::make_unique<THelpWindow>());
    effCtl = std::make_unique<TEffCtl>(engine.get());
    effCtl->refreshOwner = [this](bool synchronous) {
        if (synchronous)
            RepaintNow();
        else
            update();
    };
    effCtl->runAside = [this](const std::function<void()>& work) { return RunAside(work); };
    effCtl->runAsideAtWindowPriority = [this](const std::function<void()>& work) {
        return RunAsideAtWindowPriority(work);
    };
    effCtl->waitToSettle = [this](std::chrono::milliseconds wait) { return WaitAside(wait); };
    cfg = std::make_unique<TCfgRec>(engine.get());
    cfg->ReadConfigFile(engine->cfgFilePath);
    engine->cfgRec = cfg.get();
    engine->animationPeriod = TShowChoices::TimerPeriod(engine->optBlock->quoOpts[QuoOptsLayout::kSpeed]);
    engine->SetReflectEdges(1);
    engine->randomRotations = cfg->blockA[kARandomRotations];
    engine->pictureIndex = kNoPictureYet;
    maskActionFlag = engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
    tickSteps = TickSteps();
    timer.setTimerType(Qt::PreciseTimer);
    timer.setObjectName(kShowTimerName);
    connect(&timer, &QTimer::timeout, this, &TQuoScr::OnTimer);
    heldTimer.setTimerType(Qt::PreciseTimer);
    connect(&heldTimer, &QTimer::timeout, this, &TQuoScr::HeldTick);
    if (const QByteArray path = qgetenv(kPaintLogVariable); !path.isEmpty())
        paintLog = std::fopen(path.constData(), "w");
    if (const QByteArray path = qgetenv(kCaptureLogVariable); !path.isEmpty())
        captureLog = std::fopen(path.constData(), "w");
}

TQuoScr::~TQuoScr() {
    // The clipboard is the user's: closing the saver leaves it alone.
    StopTimer(false);
    if (ShowRunning()) ToggleShow();
    engine->ticksAllowed = 0;
    audioPanel.reset();
    EndRooms();
    effCtl->SetScriptPlayer(nullptr);
    effCtl->DiscardEffect(true);
    engine->cfgRec = nullptr;
    cfg.reset();
    effCtl.reset();
    library->CloseEffectLibrary();
    library.reset();
    engine.reset();
    if (paintLog) std::fclose(paintLog);
    if (captureLog) std::fclose(captureLog);
}

// --- preview ---------------------------------------------------------------

bool TQuoScr::PlacePreview() {
    int parentWidth = 0, parentHeight = 0;
    // The host's end heard while the show was built ends the preview before
    // it shows.
    if (hostWatch && hostWatch->Ended() && !previewWindow) return false;
    if (!TX11Window::Geometry(previewParent, parentWidth, parentHeight)) return false;
    if (!previewWindow) {
        previewWindow = QWindow::fromWinId(WId(previewParent));
        if (!previewWindow) return false;
        setWindowFlags(Qt::FramelessWindowHint);
        create();
        windowHandle()->setParent(previewWindow);
    }
    setGeometry(0, 0, parentWidth, parentHeight);
    previewPlaced = true;
    return true;
}

void TQuoScr::FitPreview(int parentWidth, int parentHeight) {
    // Sizes told before the window was placed are read anew when it is.
    if (previewWindow && (parentWidth != width() || parentHeight != height()))
        setGeometry(0, 0, parentWidth, parentHeight);
}

void TQuoScr::SetHostSeen(bool seen) {
    hostUnseen = !seen;
    if (hostUnseen) return;
    // What stopped while the host could not be seen goes on.
    if (timerWaitsForHost) {
        timerWaitsForHost = false;
        if (engine->timerActive && !timer.isActive()) timer.start(engine->animationPeriod);
    }
    if (heldWaitsForHost) {
        heldWaitsForHost = false;
        if (heldView && !heldTimer.isActive()) heldTimer.start(engine->animationPeriod);
    }
}

void TQuoScr::EndPreview() {
    // Out of the host at once, and nothing of the show starts any more.
    closed = true;
    timer.stop();
    hide();
    LetWorkerGo();
    StopHold();
    // The process goes as the saver's does when its work cannot wait: the
    // saves made, nothing torn down (on a busy machine that takes seconds).
    EndWithWorkOut();
    // Without a way to end the process (a window of a test's own), the
    // window closes as any does.
    if (TX11Window::Exists(previewParent)) {
        // The loop ends whatever its windows say to a quit, as on the
        // system's signal.
        QCoreApplication::exit(0);
        close();
        return;
    }
    // Our native window went with the parent: the widget cannot be closed
    // through it any more, so the preview's loop ends here.
    emit previewEnded();
}

// --- painting ----------------------------------------------------------------

void TQuoScr::FirstPaint() {
    painted = true;
    mouseTolerance = kMouseTolerance;
    const QPoint p = mapFromGlobal(QCursor::pos());
    mouseStartX = p.x();
    mouseStartY = p.y();
    mouseStartSet = true;
    if (mode == SaverMode::kSaver)
        ApplySaverCursor();
    else
        setCursor(Qt::ArrowCursor);
    engine->ticksAllowed = 1;
    // The window shows: from now on input may end it. The show's first
    // change (its picture read and its effect built, which take long on a
    // busy machine) starts right after this paint rather than inside it,
    // and the window takes its keys meanwhile.
    armed = true;
    QTimer::singleShot(0, this, [this] {
        // A key that closed the window right after this paint came first.
        if (!closed && !ShowRunning()) ToggleShow();
    });
}

void TQuoScr::paintEvent(QPaintEvent*) {
    inPaint = true;
    struct PaintDone {
        bool& flag;
        ~PaintDone() { flag = false; }
    } done{inPaint};
    if (!painted && isVisible()) {
        FirstPaint();
        // The window shows at once, black: the frame is made for the show's
        // first change, which starts right after this paint.
        QPainter(this).fillRect(rect(), Qt::black);
        NotePaint();
        return;
    }
    // While the show changes, the effect before is what the window shows.
    if (heldView) {
        PaintHeld();
        return;
    }
    TEffView* view = View();
    if (!view) return;
    RefitFrame();
    // While a picture change reverts to the plain picture, the window keeps
    // what it shows until the new effect stands.
    if (effCtl->revertNow) return;
    RenderRoom();
    effCtl->frameLink = view->frame.get();
    QPainter painter(this);
    const TDibImg* frame = view->frame.get();
    if (!frame || !frame->bits) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (const TDibImg* guided = FrameWithOverlay(*frame)) frame = guided;
    // The frame's rows are bottom-up 24-bit; the window takes a top-down
    // 32-bit image, which the paint engine copies as it stands.
    if (!screenFrame.Update(*frame)) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, screenFrame.Image());
    NotePaint();
}

const TDibImg* TQuoScr::FrameWithOverlay(const TDibImg& frame) {
    TEffView* view = View();
    if (view->scene->frameShown || !effCtl->LiveShape()) return nullptr;
    // The guide is drawn over a copy: the frame itself stays what the
    // effect will be built on.
    if (!overlayFrame) overlayFrame = std::make_unique<TDibImg>();
    if (!overlayFrame->CopyFrom(frame)) return nullptr;
    BrvImgUt::DibPainter painter(*overlayFrame);
    if (!painter.IsActive()) return nullptr;
    effCtl->DrawLiveOverlay(painter);
    return overlayFrame.get();
}

void TQuoScr::resizeEvent(QResizeEvent*) {
    previewPlaced = mode != SaverMode::kPreview || previewPlaced;
    PlaceAudioPanel();
    if (HasSourcePicture()) effCtl->needsFit = 1;
}

void TQuoScr::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The show stays over the desktop's panels while its help (a dialog of
    // this window) has the keyboard, so no panel covers the audio panel the
    // help explains. Shown again after a desktop capture, the window is
    // managed anew.
    if (mode == SaverMode::kSaver && windowHandle()) TX11Desktop::KeepAboveDocks(*windowHandle());
}

// --- show --------------------------------------------------------------------

void TQuoScr::ToggleShow() {
    if (ShowRunning()) {
        engine->showRunning = 0;
        StopTimer(false);
        if (engine->colorAnimOn) {
            ToggleAnimateColors();
            ResetColorAnimation();
        }
        if (engine->scriptRunning) ToggleScript();
        if (engine->wanderingOn) ToggleWandering();
        if (engine->shiftingOn) ToggleShifting();
        StopShowAudio();
        StopRoomsOfShow();
        effCtl->backgroundRevert = 0;
        effCtl->revertNow = 0;
        return;
    }
    const auto& a = cfg->blockA;
    effCtl->backgroundRevert = a[kABackgroundRevert];
    wanderWanted = a[kAWandering] != 0;
    shiftAllowed = a[kARandomTileZoom] != 0;
    StartRoomsOfShow();
    const char source = char(a[kAImageSource]);
    if (source == 'F' && cfg->folderFiles.empty()) cfg->CollectFolderFiles();
    const bool hasPictures =
        (source == 'G' && !cfg->gallery.empty()) || (source == 'F' && !cfg->folderFiles.empty());
    clock.Start(LeGet32(a.data(), kAImageMinutes), hasPictures, LeGet16(a.data(), kARenderSeconds),
                cfg->wanderInterval, 0);
    StartShowAudio();
    if (a[kAImageSequence] != 'X' && engine->pictureIndex <= 9999999) {
        --engine->pictureIndex;
    } else {
        std::size_t count = source == 'F' ? cfg->folderFiles.size() : 0;
        if (count == 0) count = cfg->gallery.size();
        engine->pictureIndex = count > 0 ? std::int32_t(Random(std::uint32_t(count))) : 0;
    }
    colorChosen = false;
    if (a[kAScriptsOn] && cfg->scriptsWeight != 0 && !cfg->scripts.empty()) {
        EnsureScriptPlayer();
        scriptIndex = a[kAScriptSelection] == 2 ? int(Random(std::uint32_t(cfg->scripts.size()))) : 9999;
    }
    rendersPerGroup = renderCount = std::max<std::int16_t>(1, LeGet16(a.data(), kARendersPerGroup));
    engine->showRunning = 1;
    StartTimer();
    groupChange = true;
    NextEffect();
}

void TQuoScr::OnTimer() {
    // A tick waits while an operation that must not be interrupted runs; a
    // change of the show under way animates its held display instead.
    if (holdDepth > 0 || closed) return;
    // Nothing is drawn or worked out for a host no one can see.
    if (hostUnseen) {
        timer.stop();
        timerWaitsForHost = true;
        return;
    }
    if (engine->timerActive && engine->ticksAllowed) Tick();
}

void TQuoScr::Tick() {
    sinceTick.start();
    if (mode == SaverMode::kPreview && !previewPlaced) PlacePreview();
    TEffView* view = View();
    if (!view) return;
    view->coarseLevel = engine->optBlock->qexOpts[QexOptsLayout::kAnimSamples];
    struct FastOff {
        TEffView* v;
        ~FastOff() { v->coarseLevel = 0; }
    } fastOff{view};
    TShowTick::Run(tickSteps, clock,
                   {engine->scriptRunning != 0, effCtl->revertNow != 0, ShowRunning(), groupChange,
                    std::uint32_t(engine->animationPeriod)});
}

TShowTick::Steps TQuoScr::TickSteps() {
    TShowTick::Steps steps;
    steps.scriptStep = [this] { ApplyScriptStep(); };
    steps.effectDue = [this] { NextEffect(); };
    steps.pictureDue = [this] { PictureDue(); };
    steps.roomInterval = [this](std::uint32_t period) { return StepRoomInterval(period); };
    steps.motionNow = [this] { return MotionNow(); };
    steps.wanderDue = [this] { NextWanderPattern(); };
    steps.animate = [this](bool moving, bool cycling) { return Animate(moving, cycling); };
    steps.repaint = [this] { RepaintNow(); };
    return steps;
}

void TQuoScr::PictureDue() {
    const HoldScope hold(*this);
    effCtl->revertNow = effCtl->backgroundRevert;
    ChangePicture();
    effCtl->revertNow = 0;
    NextEffect();
}

TShowTick::Motion TQuoScr::MotionNow() const {
    return {engine->wanderingOn != 0, engine->shiftingOn != 0, engine->colorAnimOn != 0,
            View()->scene->frameShown != 0};
}

bool TQuoScr::Animate(bool moving, bool cycling) {
    const bool wholeFrame = engine->optBlock->quoOpts[QuoOptsLayout::kMirrorBorders] != 0;
    return TShowTick::MoveOrCycle(*View(), moving, cycling, colorStep, engine->motionMode, wholeFrame);
}

void TQuoScr::NextEffect() {
    const HoldScope hold(*this);
    engine->HoldTicks(false);
    const auto& a = cfg->blockA;
    if (renderCount >= rendersPerGroup || groupChange) {
        groupChange = false;
        if (engine->scriptRunning) ToggleScript();
        if (StartChosenScript()) return;
        effCtl->revertNow = effCtl->backgroundRevert;
        ChangePicture();
        effCtl->revertNow = 0;
        renderCount = 0;
        if (wanderWanted != (engine->wanderingOn != 0)) ToggleWandering();
        LeaveRoomsAtGroup();
    }
    ++renderCount;
    roomsChosen = DrawRoomsChoice();
    ChooseMapping();
    ChooseColorAnimation();
    ApplyRoomsChoice();
    std::int16_t maskAction = 0;
    if (!roomsChosen) {
        if (shiftAllowed) {
            const bool wanted = Random(6) == 0;
            if (wanted != (engine->shiftingOn != 0)) ToggleShifting();
        }
        ChooseSurface();
        maskAction = ChooseMasking();
    }
    std::uint8_t centreMode = TShowChoices::PickCentreMode(a[kACentreMode]);
    const bool centre = TShowChoices::PickCentring(
        engine->maskingOn != 0, maskAction, engine->optBlock->maskOpts[MaskOptsLayout::kCentreWhileTaking],
        a[kACentering], centreMode);
    TEffView* view = View();
    if (centre != (view->scene->centred != 0)) ToggleCentering();
    if (centreMode != view->scene->centreMode) {
        view->scene->centreMode = centreMode;
        if (view->scene->frameShown && view->frame) view->ComposeFrame(view->frame.get());
    }
    StartRandomEffect(true, true);
    if (maskAction != 0) {
        maskActionFlag = true;
        ApplyMaskAction(maskAction);
        maskActionFlag = engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
    }
    if (!timer.isActive()) StartTimer();
    engine->ResumeTicks(1, false);
}

void TQuoScr::ChooseMapping() {
    const int percent = LeGet16(cfg->blockB.data(), kBMappingPercent);
    if (percent == 0) return;
    TScene& s = *View()->scene;
    if (int(Random(100)) < percent && cfg->mapWeightSum > 0) {
        if (Random(4) == 0) {
            const int r = int(Random(std::uint32_t(cfg->mapWeightSum)));
            int sum = 0;
            for (const TCfgMapRec& map : cfg->mapRecords) {
                if (!map.enabled) continue;
                sum += map.frequency;
                if (sum > r) {
                    s.mapCode = std::int16_t(map.code);
                    ++s.changeCounter;
                    break;
                }
            }
        }
        if (!s.mapped) ToggleMapping(false);
    } else if (s.mapped) {
        ToggleMapping(false);
    }
}

void TQuoScr::ChooseSurface() {
    const int percent = cfg->blockA[kASurfacePercent];
    const std::vector<std::int32_t> surfaces = cfg->UsableSurfaces();
    if (percent == 0 || surfaces.empty()) return;
    short surface = 0;
    if (int(Random(100)) < percent) surface = short(surfaces[Random(std::uint32_t(surfaces.size()))]);
    if (surface != View()->scene->surfaceIndex) SetSurface(surface);
}

void TQuoScr::ChooseColorAnimation() {
    const auto& b = cfg->blockB;
    const int percent = LeGet16(b.data(), kBColorPercent);
    if (percent == 0) return;
    colorChosen = int(Random(100)) < percent;
    const int methods = std::clamp<int>(cfg->colorMethodCount, 0, kCfgColorMethodMax);
    if (colorChosen && b[kBRandomColorMethod] && methods > 0) {
        TColorAnim& anim = View()->scene->colorAnim;
        anim.SetColorize(std::uint8_t(cfg->colorMethods[Random(std::uint32_t(methods))]));
        anim.SetCycleType(TShowChoices::PickCycleType(b[kBSwitchColors] != 0, b[kBForwardReverse] != 0));
    }
    if (colorChosen != (engine->colorAnimOn != 0)) ToggleAnimateColors();
}

std::int16_t TQuoScr::ChooseMasking() {
    const auto& b = cfg->blockB;
    const int percent = LeGet16(b.data(), kBMaskPercent);
    if (percent == 0) return 0;
    TMaskRec& rec = *View()->scene->maskRec;
    const std::int16_t action =
        TShowChoices::PickMaskAction(b[kBMaskRandomBack] != 0, b[kBMaskRandomStencil] != 0, ShowRunning());
    if (action == kMaskSetImage && rec.fromImage) {
        rec.fromImage = 0;
        rec.rebuildRequested = 1;
    }
    const bool on = int(Random(100)) < percent;
    if (on != (engine->maskingOn != 0)) effCtl->ToggleMasking(false);
    if (!on) return action;
    std::int16_t background = LeGet16(b.data(), kBMaskBackground);
    if (background == kRandomMaskBackground) background = std::int16_t(Random(3));
    std::int16_t maskMode = LeGet16(b.data(), kBMaskMode);
    if (maskMode > 1) maskMode = std::int16_t(Random(2));
    std::int16_t shape = rec.shape;
    const int shapes = std::clamp<int>(cfg->maskShapeCount, 0, kCfgMaskShapeMax);
    if (!rec.fromImage && shapes > 0) shape = cfg->maskShapes[Random(std::uint32_t(shapes))];
    const auto& m = engine->optBlock->maskOpts;
    // The view leaves the record alone when nothing differs.
    View()->SetMaskParams(background, shape, LeGet32(m.data(), MaskOptsLayout::kColor), maskMode,
                          engine->stencilPath, m[MaskOptsLayout::kContrast], m[MaskOptsLayout::kInvert],
                          m[MaskOptsLayout::kThreshold], LeGet16(m.data(), MaskOptsLayout::kPlacement));
    return action;
}

void TQuoScr::StartRandomEffect(bool vary, bool clearFrame) {
    const HoldScope hold(*this);
    const std::uint8_t wasActive = engine->HoldTicks(false);
    effCtl->DiscardEffect(true);
    TEffView* view = View();
    if (clearFrame || !HasSourcePicture()) {
        if (!HasSourcePicture()) StepPicture(1);
        if (HasSourcePicture()) {
            if (vary && effCtl->backgroundRevert) effCtl->revertNow = 1;
            ClearFrame(false);
        }
    }
    if (vary) VaryBubbles();
    const bool picture = HasSourcePicture();
    const int libraryPercent = LeGet16(cfg->blockB.data(), kBLibraryPercent);
    if (picture && view->frame && vary &&
        TShowChoices::LibraryChosen(libraryPercent, library->effectItemTotal)) {
        TLibraryChoice::DrawPoint(*view->scene, engine->optBlock->outputWidth, engine->optBlock->outputHeight,
                                  libraryPointX, libraryPointY);
        PlayLibraryEffect();
    } else if (picture && view->frame) {
        StartFamilyEffect();
    }
    clock.effectElapsed = 0;
    if (engine->wanderingOn) NextWanderPattern();
    effCtl->revertNow = 0;
    if (wasActive) engine->ResumeTicks(wasActive, false);
    update();
}

void TQuoScr::PlayLibraryEffect() {
    TEffView* view = View();
    if (!view || !HasSourcePicture()) return;
    TLibItemHead head;
    std::unique_ptr<TEffStr> record = TLibraryChoice::DrawEffect(*library, head);
    if (!record) return;
    effCtl->DiscardEffect(true);
    if (view->scene->currentIndex >= 0) ClearFrame(false);
    effCtl->reApplied = 0;
    record->stored = 1;
    TLibraryChoice::FitToScene(*record, head, *view->scene, libraryPointX, libraryPointY);
    if ((record->centred != 0) != (view->scene->centred != 0)) ToggleCentering();
    effCtl->PlayRecord(std::move(record));
}

void TQuoScr::StartFamilyEffect() {
    const int family = TShowChoices::PickFamily(*cfg, families);
    if (const std::int16_t code = TShowChoices::PickCode(family, *cfg, engine->catalogue)) {
        effCtl->Start(TEffCtl::Family(family), code);
        effCtl->Build();
    }
}

void TQuoScr::ReplayNextEffect() {
    TEffView* view = View();
    if (!view || !view->frame) return;
    TScene& s = *view->scene;
    if (!s.frameShown && effCtl->Build()) {
        clock.effectElapsed = 0;
        return;
    }
    const int index = s.currentIndex;
    bool resumed = false;
    if (index >= 0 && s.frameShown) {
        effCtl->DiscardEffect(true);
        if (s.currentIndex >= 0) {
            if (engine->timerActive) StopTimer(true);
            // The frame is rebuilt from the effects before this one, on the
            // picture's own colour phase.
            const std::int16_t phase = s.picRec->ColorPhase();
            effCtl->revertNow = 1;
            ClearFrame(false);
            s.picRec->SetColorPhase(phase);
            for (int i = 0; i < index; ++i) {
                effCtl->ReapplyEffect(i, 9);
                view->UpdateClipRects();
            }
            if (index == 0 && phase != 1) TColorCycle::CycleColors(*engine, 2);
            effCtl->revertNow = 0;
            RepaintNow();
        }
        effCtl->ResumeEffect(index + 1, nullptr, false, false);
        resumed = true;
    } else if (!s.frameShown && index < s.EffectCount() - 1) {
        effCtl->ResumeEffect(index + 1, nullptr, false, false);
        resumed = true;
    }
    // The next effect shows its guide until Z builds it.
    if (resumed && s.currentIndex >= 0 && s.currentIndex < s.EffectCount() && effCtl->LiveShape()) {
        s.frameShown = 0;
        RepaintNow();
    }
}
