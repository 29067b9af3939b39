#include "app/TQuoScr.h"

#include "app/TSaverKeys.h"
#include "app/TX11Window.h"
#include "controls/BrvPix.h"
#include "controls/CursorImage.h"
#include "controls/THelpWindow.h"
#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "data/TLibItemHead.h"
#include "engine/TColorCycle.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "imagelib/DibPainter.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/UiStyle.h"
#include "player/TAudPlay.h"
#include "show/TEffCtl.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include <algorithm>

using BrvImgUt::TDibImg;

namespace {

constexpr std::int16_t kMaskSetImage = 600;
constexpr std::int16_t kRandomMaskBackground = 3;
constexpr std::int32_t kNoPictureYet = 99999999;
constexpr char kDesktopImageName[] = "Desktop Image";

} // namespace

TQuoScr::TQuoScr(SaverMode m, std::uint32_t parent) : mode(m), previewParent(parent) {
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
    effCtl->waitToSettle = [this](std::chrono::milliseconds wait) { return WaitAside(wait); };
    cfg = std::make_unique<TCfgRec>(engine.get());
    cfg->ReadConfigFile(engine->cfgFilePath);
    engine->cfgRec = cfg.get();
    engine->animationPeriod = TShowChoices::TimerPeriod(engine->optBlock->quoOpts[QuoOptsLayout::kSpeed]);
    engine->SetReflectEdges(1);
    engine->randomRotations = cfg->blockA[kARandomRotations];
    engine->pictureIndex = kNoPictureYet;
    maskActionFlag = engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setObjectName(kShowTimerName);
    connect(&timer, &QTimer::timeout, this, &TQuoScr::OnTimer);
    heldTimer.setTimerType(Qt::PreciseTimer);
    connect(&heldTimer, &QTimer::timeout, this, &TQuoScr::HeldTick);
    if (const QByteArray path = qgetenv(kPaintLogVariable); !path.isEmpty())
        paintLog = std::fopen(path.constData(), "w");
    if (const QByteArray path = qgetenv(kCaptureLogVariable); !path.isEmpty())
        captureLog = std::fopen(path.constData(), "w");
    if (mode == SaverMode::kPreview) {
        previewWatch.setInterval(250);
        connect(&previewWatch, &QTimer::timeout, this, &TQuoScr::FollowPreviewParent);
    }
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

TEffView* TQuoScr::View() const {
    return engine ? engine->currentView : nullptr;
}

int TQuoScr::TimerPeriod() const {
    return engine->animationPeriod;
}

bool TQuoScr::ShowRunning() const {
    return engine && engine->showRunning != 0;
}

// --- preview ---------------------------------------------------------------

bool TQuoScr::PlacePreview() {
    int parentWidth = 0, parentHeight = 0;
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
    if (!previewWatch.isActive()) previewWatch.start();
    return true;
}

void TQuoScr::FollowPreviewParent() {
    int parentWidth = 0, parentHeight = 0;
    // The preview ends with the window it lives in.
    if (!TX11Window::Geometry(previewParent, parentWidth, parentHeight)) {
        previewWatch.stop();
        // Our native window went with the parent: the widget cannot be
        // closed through it any more, so the preview's loop ends here.
        hide();
        emit previewEnded();
        return;
    }
    if (parentWidth != width() || parentHeight != height()) setGeometry(0, 0, parentWidth, parentHeight);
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
    // The show's first render repaints the window: it starts right after
    // this paint rather than inside it.
    QTimer::singleShot(0, this, [this] {
        if (!ShowRunning()) ToggleShow();
        armed = true;
    });
}

int TQuoScr::CursorSize(char sizeLetter) {
    switch (sizeLetter) {
    case 'c':
    case 's':
        return 96;
    case 'e':
    case 'g':
        return 64;
    case 'h':
    case 'j':
        return 48;
    default:
        return 32;
    }
}

void TQuoScr::ApplySaverCursor() {
    QImage image = BrvPix::Get(BrvPix::EmptyCur);
    if (image.isNull()) {
        setCursor(Qt::BlankCursor);
        return;
    }
    const BrvPix::Entry& entry = BrvPix::Table()[BrvPix::EmptyCur];
    int hotX = entry.hotX, hotY = entry.hotY;
    const int size = CursorSize(UiSizeLetter);
    if (size > 32) image = CursorImage::Rescale(image, size, hotX, hotY);
    setCursor(QCursor(QPixmap::fromImage(image), hotX, hotY));
}

void TQuoScr::paintEvent(QPaintEvent*) {
    inPaint = true;
    struct PaintDone {
        bool& flag;
        ~PaintDone() { flag = false; }
    } done{inPaint};
    if (!painted && isVisible()) FirstPaint();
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

bool TQuoScr::LiveShapeExists() const {
    return effCtl->quoShape || effCtl->mirShape || effCtl->m3dShape || effCtl->funShape;
}

const TDibImg* TQuoScr::FrameWithOverlay(const TDibImg& frame) {
    TEffView* view = View();
    if (view->scene->frameShown || !LiveShapeExists()) return nullptr;
    // The guide is drawn over a copy: the frame itself stays what the
    // effect will be built on.
    if (!overlayFrame) overlayFrame = std::make_unique<TDibImg>();
    if (!overlayFrame->CopyFrom(frame)) return nullptr;
    BrvImgUt::DibPainter painter(*overlayFrame);
    if (!painter.IsActive()) return nullptr;
    if (effCtl->quoShape)
        effCtl->quoShape->DrawOverlay(painter);
    else if (effCtl->mirShape)
        effCtl->mirShape->DrawOverlay(painter, false);
    else if (effCtl->m3dShape)
        effCtl->m3dShape->DrawOverlay(painter);
    else
        effCtl->funShape->DrawOverlay(painter);
    return overlayFrame.get();
}

void TQuoScr::RepaintNow() {
    // A held display is painted on its own ticks and once the hold ends.
    if (inPaint || holdDepth > 0)
        update();
    else
        repaint();
}

void TQuoScr::resizeEvent(QResizeEvent*) {
    previewPlaced = mode != SaverMode::kPreview || previewPlaced;
    PlaceAudioPanel();
    if (HasSourcePicture()) effCtl->needsFit = 1;
}

void TQuoScr::RefitFrame() {
    TEffView* view = View();
    if (!view) return;
    const bool sizeDiffers = !view->frame || view->frame->width != width() || view->frame->height != height();
    if (!effCtl->needsFit && !sizeDiffers) return;
    if (engine->optBlock->outputWidth != width() || engine->optBlock->outputHeight != height()) Resize();
    effCtl->FitSourceImage();
}

void TQuoScr::Resize() {
    const std::uint8_t wasActive = engine->HoldTicks(true);
    const int outputWidth = std::max(1, width()), outputHeight = std::max(1, height());
    engine->SetOutputSize(outputWidth, outputHeight);
    if (TEffView* view = View()) view->ComputeOutputRect(outputWidth, outputHeight);
    ResizeRooms();
    if (HasSourcePicture()) effCtl->needsFit = 1;
    engine->ResumeTicks(wasActive, true);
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

void TQuoScr::ResetColorAnimation() {
    const auto& defaults = engine->optBlock->colorAnimDefaults;
    View()->scene->colorAnim.Load(defaults.data(), defaults.size());
}

void TQuoScr::StartTimer() {
    timer.start(engine->animationPeriod);
    engine->timerActive = 1;
}

void TQuoScr::StopTimer(bool) {
    timer.stop();
    engine->timerActive = 0;
    // A frame drawn with fewer samples while animating is drawn again in
    // full now that it stands still.
    TEffView* view = View();
    if (view && view->coarseRender && view->scene->frameShown && view->frame) {
        view->coarseRender = 0;
        view->RenderEffect(0, 0, view->frame.get(), engine->motionMode, engine->colorState);
        RepaintNow();
    }
}

void TQuoScr::OnTimer() {
    // A tick waits while an operation that must not be interrupted runs; a
    // change of the show under way animates its held display instead.
    if (holdDepth > 0) return;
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
    if (engine->scriptRunning) {
        if (!effCtl->revertNow) ApplyScriptStep();
        return;
    }
    if (!ShowRunning()) return;
    if (groupChange) {
        NextEffect();
        return;
    }
    const std::uint32_t period = std::uint32_t(engine->animationPeriod);
    switch (clock.Advance(period)) {
    case TShowClock::kPictureDue: {
        const HoldScope hold(*this);
        effCtl->revertNow = effCtl->backgroundRevert;
        ChangePicture();
        effCtl->revertNow = 0;
        NextEffect();
        return;
    }
    case TShowClock::kEffectDue:
        NextEffect();
        return;
    default:
        break;
    }
    const bool roaming = StepRoomInterval(period);
    const bool shown = view->scene->frameShown != 0;
    if ((engine->wanderingOn || engine->shiftingOn) && shown) {
        if (engine->wanderingOn && clock.AdvanceWander(period)) NextWanderPattern();
        if (view->frame) view->StepMotion(view->frame.get(), colorStep);
        RepaintNow();
    } else if (engine->colorAnimOn) {
        TColorCycle::CycleColors(*engine, colorStep);
        RepaintNow();
    } else if (roaming) {
        RepaintNow();
    }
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

void TQuoScr::ApplyMaskAction(std::int16_t code) {
    TEffView* view = View();
    if (!view || !view->loadedPicture || !view->frame) return;
    const bool flag = maskActionFlag || engine->optBlock->maskOpts[MaskOptsLayout::kActionDefault] != 0;
    const bool toggle = !engine->maskingOn && !ShowRunning();
    // The mask is taken from the whole frame and the frame composed again
    // with every sample: while the show changes that runs beside the held
    // display, as a build does. A room draws on this thread's context, and
    // the scene snapshots taken with the mask copy its textures there: with
    // rooms about, only the composing goes aside (at screen size it held
    // the window up for a quarter of a second).
    const auto takeMask = [&] { effCtl->SetMaskFromFrame(code, flag, true); };
    const auto compose = [&] {
        if (toggle) return;
        ++view->scene->changeCounter;
        if (view->scene->frameShown) view->ComposeFrame(view->frame.get());
    };
    if (view->scene->roomsView || view->HoldsRoomTextures()) {
        takeMask();
        RunAside(compose);
    } else {
        RunAside([&] {
            takeMask();
            compose();
        });
    }
    if (toggle) {
        effCtl->ToggleMasking(true);
        if (view->scene->frameShown) view->ComposeFrame(view->frame.get());
    }
    update();
}

void TQuoScr::ToggleMapping(bool redraw) {
    const std::uint8_t wasActive = engine->HoldTicks(true);
    TEffView* view = View();
    TScene& s = *view->scene;
    s.mapped = s.mapped ? 0 : 1;
    ++s.changeCounter;
    if (redraw && s.frameShown && view->frame) {
        view->ComposeFrame(view->frame.get());
        RepaintNow();
    }
    engine->ResumeTicks(wasActive, true);
}

void TQuoScr::SetSurface(short index) {
    const int count = int(engine->catalogue.surfaceNames.size());
    if (index < 0 || index >= count) return;
    if (engine->SelectSurface(index) && index != 0 && engine->roomsOn) effCtl->ToggleRooms();
    RecomposeWhenStill();
}

void TQuoScr::ToggleSurface() {
    const int count = int(engine->catalogue.surfaceNames.size());
    TScene& s = *View()->scene;
    if (s.surfaceIndex != 0 && count > 0) {
        engine->SelectSurface(0);
        RecomposeWhenStill();
        return;
    }
    short last = engine->lastNonFlatSurface;
    if (last < 1 || last >= count) last = 1;
    SetSurface(last);
}

void TQuoScr::RecomposeWhenStill() {
    // While the show animates, the next tick draws the change.
    TEffView* view = View();
    const bool animating = (ShowRunning() || engine->scriptRunning) && engine->timerActive;
    if (view->scene->frameShown && view->frame && !animating) {
        view->ComposeFrame(view->frame.get());
        RepaintNow();
    }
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
        const TScene& s = *view->scene;
        if (s.reflect) {
            libraryPointX =
                int(Random(std::uint32_t(std::max(1, int(0.8f * engine->optBlock->outputWidth)))));
            libraryPointY =
                int(Random(std::uint32_t(std::max(1, int(0.8f * engine->optBlock->outputHeight)))));
        } else {
            libraryPointX = int(Random(std::uint32_t(std::max(1, int(0.8f * s.sourceWidth))))) + s.sourceX;
            libraryPointY = int(Random(std::uint32_t(std::max(1, int(0.8f * s.sourceHeight))))) + s.sourceY;
        }
        PlayLibraryEffect();
    } else if (picture && view->frame) {
        const int family = TShowChoices::PickFamily(*cfg, families);
        const TEffCatalogue& cat = engine->catalogue;
        if (family == TEffCtl::kKaleidoscope) {
            if (const std::int16_t code = TShowChoices::PickCode(cfg->quoCodes, cat.quoCodes)) {
                effCtl->StartKaleidoscope(code, true);
                effCtl->BuildKaleidoscope();
            }
        } else if (family == TEffCtl::kMirror) {
            if (const std::int16_t code = TShowChoices::PickCode(cfg->mirCodes, cat.mirCodes)) {
                effCtl->StartMirror(code, true);
                effCtl->BuildMirror();
            }
        } else if (family == TEffCtl::kFunnel) {
            if (const std::int16_t code = TShowChoices::PickCode(cfg->funCodes, cat.funCodes)) {
                effCtl->StartFunnel(code, true);
                effCtl->BuildFunnel();
            }
        } else if (family == TEffCtl::k3DMirror) {
            if (const std::int16_t code = TShowChoices::PickCode(cfg->m3dCodes, cat.m3dCodes)) {
                effCtl->Start3DMirror(code, true);
                effCtl->Build3DMirror();
            }
        }
    }
    clock.effectElapsed = 0;
    if (engine->wanderingOn) NextWanderPattern();
    effCtl->revertNow = 0;
    if (wasActive) engine->ResumeTicks(wasActive, false);
    update();
}

void TQuoScr::PlayLibraryEffect() {
    TEffView* view = View();
    TLibState& lib = *library;
    if (!view || !HasSourcePicture() || lib.effectItemTotal <= 0) return;
    // Every item of the four effect sections is equally likely.
    int r = int(Random(std::uint32_t(lib.effectItemTotal)));
    int section = 0;
    for (; section < 4; ++section) {
        const int items = std::max(0, int(lib.sections[std::size_t(section)].ItemCount()));
        if (r < items) break;
        r -= items;
    }
    if (section > 3) return;
    library->LoadLibrarySection(section);
    const auto& offsets = lib.itemOffsets[std::size_t(section)];
    if (offsets.empty()) return;
    if (r >= int(offsets.size())) r = int(Random(std::uint32_t(offsets.size())));
    TLibItemHead head;
    std::unique_ptr<TActStr> item(library->ReadLibraryItem(section, r, &head, nullptr, 0));
    auto* record = dynamic_cast<TEffStr*>(item.get());
    if (!record) return;
    item.release();
    std::unique_ptr<TEffStr> owned(record);
    effCtl->DiscardEffect(true);
    if (view->scene->currentIndex >= 0) ClearFrame(false);
    effCtl->reApplied = 0;
    record->stored = 1;
    const TScene& s = *view->scene;
    if (head.Byte(TLibItemHead::kFitSwitch) && head.SourceWidth() > 0 && head.SourceHeight() > 0) {
        record->Scale(false, float(s.sourceWidth) / head.SourceWidth(),
                      float(s.sourceHeight) / head.SourceHeight(), head.SourceX(), head.SourceY(), s.sourceX,
                      s.sourceY);
    }
    if ((record->centred != 0) != (s.centred != 0)) ToggleCentering();
    if (head.Byte(TLibItemHead::kPositionSwitch)) {
        record->positionX = libraryPointX;
        record->positionY = libraryPointY;
    }
    const std::int16_t code = record->type;
    const std::int32_t family = record->family;
    char kind = 'R';
    if (auto* mir = dynamic_cast<TMirStr*>(record)) kind = char(mir->block.KindLetter());
    view->SetPendingRecord(std::move(owned));
    if (family == kFamilyKaleidoscope) {
        effCtl->CreateKaleidoscopeShape(code);
        if (effCtl->quoShape) {
            effCtl->quoShape->Layout();
            effCtl->BuildKaleidoscope();
        }
    } else if (family == kFamilyMirror) {
        effCtl->CreateMirrorShape(kind, code);
        if (effCtl->mirShape) {
            // Custom polygons travel with the stored record; loading a pattern
            // for a custom code would replace them with nothing.
            if (code >= TMirParams::kFirstCustomCode)
                effCtl->mirShape->LayoutCustom();
            else
                effCtl->mirShape->LoadPattern();
            effCtl->BuildMirror();
        }
    } else if (family == kFamily3DMirror) {
        effCtl->Create3DMirrorShape(code);
        if (effCtl->m3dShape) {
            effCtl->m3dShape->Layout();
            effCtl->Build3DMirror();
        }
    } else if (family == kFamilyFunnel) {
        effCtl->CreateFunnelShape(code);
        if (effCtl->funShape) {
            effCtl->funShape->Layout();
            effCtl->BuildFunnel();
        }
    }
    // A record no shape took is not left pending.
    if (view->PendingRecord()) effCtl->DiscardEffect(true);
}

bool TQuoScr::HasSourcePicture() const {
    const TEffView* view = View();
    return view && view->loadedPicture && view->loadedPicture->bits;
}

void TQuoScr::ChangePicture() {
    const char source = char(cfg->blockA[kAImageSource]);
    if (source != 'D') {
        std::string name;
        cfg->NextPicture(1, name);
        // A source without pictures (a fresh install's empty gallery) shows
        // the shared ones in turn.
        if (name.empty())
            LoadSharedPicture();
        else
            LoadPicture(name);
    }
    if (source == 'D' || !HasSourcePicture()) CaptureDesktopPicture();
}

void TQuoScr::StepPicture(int how) {
    const char source = char(cfg->blockA[kAImageSource]);
    std::string name;
    cfg->NextPicture(how, name);
    if (source != 'D' && name.empty() && LoadSharedPicture()) return;
    if (source != 'D' && !name.empty() && BrvImgUt::TImgIO::FileFound(name)) {
        LoadPicture(name);
        return;
    }
    CaptureDesktopPicture();
}

bool TQuoScr::LoadSharedPicture() {
    std::vector<std::string> files;
    std::int32_t count = 0;
    const std::string folder = engine->sharedFolder + "Images";
    // Listing a folder of thousands of pictures takes longer than a tick.
    if (!RunAside([&] { engine->CollectImageFiles(&files, count, folder, 'Y'); })) return false;
    if (files.empty()) return false;
    return LoadPicture(folder + "/" + files[Random(std::uint32_t(files.size()))]);
}

void TQuoScr::CaptureDesktopPicture() {
    // A change being stopped (the window closes, or another change follows)
    // does not take the desktop in place of the picture it did not read.
    if (holdDepth > 0 && holdStopped) return;
    // No tick may run while the window is away.
    const std::uint8_t wasActive = engine->HoldTicks(false);
    const bool wasVisible = isVisible();
    const auto hidden = std::chrono::steady_clock::now();
    if (wasVisible) {
        // Keys pressed while the window is away wait for it.
        if (mode == SaverMode::kSaver) keyboardHold.Hold();
        hide();
        // The unmapping has to reach the display before the desktop is taken.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    effCtl->CaptureDesktop();
    if (HasSourcePicture()) RestartView();
    // A window closing meanwhile stays away.
    if (wasVisible && !closeAsked) {
        if (mode == SaverMode::kSaver) {
            showFullScreen();
            activateWindow();
            setFocus();
            keyboardHold.HandTo(*this);
        } else {
            show();
        }
        NoteCapture(hidden);
    } else {
        keyboardHold.Let();
    }
    engine->ResumeTicks(wasActive, false);
}

bool TQuoScr::LoadPicture(const std::string& name) {
    const std::uint8_t wasActive = engine->HoldTicks(false);
    TEffView* view = View();
    if (name == kDesktopImageName) {
        CaptureDesktopPicture();
    } else {
        // The picture is read, and reduced to the size it will be laid at,
        // off the window's thread while the show changes.
        std::unique_ptr<TDibImg> decoded;
        std::unique_ptr<TEffCtl::ReducedPicture> reduced;
        bool read = false;
        const int frameWidth = std::max(1, width()), frameHeight = std::max(1, height());
        const bool readToTheEnd = RunAside([&] {
            read = DecodePicture(decoded, name) && decoded && decoded->bits;
            if (!read) return;
            const bool fit = decoded->width > frameWidth || decoded->height > frameHeight;
            reduced = effCtl->ReducePicture(*decoded, frameWidth, frameHeight, fit);
        });
        if (!readToTheEnd) {
            // The show closes or moves on: the picture it has stays.
            engine->ResumeTicks(wasActive, false);
            return HasSourcePicture();
        }
        // A picture that could not be read leaves the view without one.
        if (read) {
            view->loadedPicture = std::move(decoded);
            effCtl->reducedPicture = std::move(reduced);
        } else {
            view->loadedPicture.reset();
            effCtl->reducedPicture.reset();
        }
    }
    TScene& s = *view->scene;
    if (HasSourcePicture()) {
        effCtl->needsFit = 1;
        effCtl->reApplied = 0;
        ++s.changeCounter;
        ++s.picRec->pictureCounter;
        if (s.picRec->name != name) {
            s.picRec->name = name;
            s.picRec->display.SetByte(TPicRec::kSourceLetter, 'i');
        }
        const TDibImg& loaded = *view->loadedPicture;
        s.fitFlag = (loaded.width > width() || loaded.height > height()) ? 1 : 0;
        s.picRec->display.SetByte(TPicRec::kFitFlag, s.fitFlag);
        s.picRec->secondName = QFileInfo(QString::fromStdString(name)).fileName().toStdString();
        RestartView();
    } else {
        s.picRec->secondName.clear();
    }
    engine->ResumeTicks(wasActive, false);
    return HasSourcePicture();
}

bool TQuoScr::DecodePicture(std::unique_ptr<TDibImg>& picture, const std::string& path) {
    if (decodePicture) return decodePicture(picture, path);
    return engine->imgIO && engine->imgIO->LoadImageFile(picture, path, 0, 0, false);
}

void TQuoScr::RestartView() {
    TEffView* view = View();
    view->SetEffect(-1, nullptr);
    effCtl->needsFit = 1;
    TScene& s = *view->scene;
    s.panX = s.panY = 0;
    s.panFlag = 0;
    renderCount = 0;
    clock.pictureElapsed = 0;
    ++s.changeCounter;
    // The picture is placed at once: the effect that follows is built on
    // the frame.
    RefitFrame();
    if (!effCtl->revertNow) RepaintNow();
}

void TQuoScr::ClearFrame(bool restart) {
    if (!HasSourcePicture()) return;
    if (restart) {
        RestartView();
        return;
    }
    TEffView* view = View();
    view->SetEffect(-1, nullptr);
    const TDibImg* kept = view->backgroundCopy.get();
    if (view->keepBackground && kept && kept->bits && view->frame &&
        kept->width == engine->optBlock->outputWidth && kept->height == engine->optBlock->outputHeight) {
        view->frame->CopyFrom(*kept);
    } else {
        effCtl->needsFit = 1;
        RefitFrame();
    }
    view->UpdateClipRects();
    ++view->scene->changeCounter;
    if (!effCtl->revertNow) RepaintNow();
    renderCount = 0;
}

void TQuoScr::NextWanderPattern() {
    std::int32_t code = 8200;
    const std::vector<std::int16_t> listed = cfg->UsableWanderCodes();
    if (!engine->wanderingOn && engine->shiftingOn) {
        code = 8900;
    } else if (!ShowRunning() && engine->manualWanderCode != 0) {
        code = engine->manualWanderCode;
    } else if (!listed.empty()) {
        code = listed[Random(std::uint32_t(listed.size()))];
    }
    std::uint8_t shiftImage;
    if (ShowRunning())
        shiftImage = cfg->blockA[kAShiftRandom] ? std::uint8_t(Random(3) == 0) : cfg->blockA[kAShiftType];
    else
        shiftImage =
            engine->shiftType != 0 ? std::uint8_t(engine->shiftType - 1) : std::uint8_t(Random(3) == 0);
    if (TEffView* view = View()) view->StartMotion(code, shiftImage);
    clock.wanderElapsed = 0;
}

bool TQuoScr::BuildLiveShape() {
    if (effCtl->quoShape)
        effCtl->BuildKaleidoscope();
    else if (effCtl->mirShape)
        effCtl->BuildMirror();
    else if (effCtl->m3dShape)
        effCtl->Build3DMirror();
    else if (effCtl->funShape)
        effCtl->BuildFunnel();
    else
        return false;
    return true;
}

void TQuoScr::ReplayNextEffect() {
    TEffView* view = View();
    if (!view || !view->frame) return;
    TScene& s = *view->scene;
    if (!s.frameShown && BuildLiveShape()) {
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
    if (resumed && s.currentIndex >= 0 && s.currentIndex < s.EffectCount() && LiveShapeExists()) {
        s.frameShown = 0;
        RepaintNow();
    }
}

void TQuoScr::Redraw() {
    TEffView* view = View();
    if (view->currentRecord && view->scene->frameShown && view->frame) {
        view->currentRecord->colorPhase = 1;
        view->coarseRender = 0;
        view->RenderEffect(0, 0, view->frame.get(), engine->motionMode, engine->colorState);
        RepaintNow();
    } else if (HasSourcePicture()) {
        RestartView();
    }
}

void TQuoScr::ToggleCentering() {
    centring = !centring;
    TEffView* view = View();
    view->scene->centred = centring ? 1 : 0;
    if (view->scene->frameShown && view->frame) {
        view->ComposeFrame(view->frame.get());
        update();
    }
}

void TQuoScr::ToggleAnimateColors() {
    if (engine->ToggleColorAnimFlag()) {
        colorStep = 1;
        StartTimer();
    } else {
        // The show then stands until a key starts the timer again; the
        // show director starts it at its next render.
        StopTimer(false);
        colorStep = 0;
    }
}

void TQuoScr::ToggleWandering() {
    if (engine->ToggleWanderingFlag()) {
        clock.wanderInterval = std::uint32_t(std::max<int>(0, cfg->wanderInterval)) * 1000u;
        NextWanderPattern();
        if (!timer.isActive()) StartTimer();
    } else if (engine->shiftingOn) {
        NextWanderPattern();
    } else {
        StopTimer(false);
    }
}

void TQuoScr::ToggleShifting() {
    const bool shifting = engine->ToggleShiftingFlag();
    if (engine->wanderingOn || shifting) NextWanderPattern();
    if (shifting && !timer.isActive()) StartTimer();
}

// --- input -------------------------------------------------------------------

void TQuoScr::CloseWhenArmed() {
    if (armed) close();
}

void TQuoScr::keyPressEvent(QKeyEvent* event) {
    if (mode == SaverMode::kPreview) return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const TSaverKeys::Action action = TSaverKeys::Map(event->key(), event->text(), keypad, ctrl);
    switch (action) {
    case TSaverKeys::kIgnore:
        break;
    case TSaverKeys::kPause:
        PauseOrResume();
        break;
    case TSaverKeys::kEnter:
        EnterKey();
        break;
    case TSaverKeys::kAudioPanel:
        ToggleAudioPanel();
        break;
    case TSaverKeys::kAudioNext:
        AudioKey(1);
        break;
    case TSaverKeys::kAudioPrevious:
        AudioKey(-1);
        break;
    case TSaverKeys::kAudioPause:
        AudioKey(0);
        break;
    case TSaverKeys::kNextPicture:
    case TSaverKeys::kPreviousPicture: {
        const HoldScope hold(*this);
        StepPicture(action == TSaverKeys::kNextPicture ? 1 : 2);
        StartRandomEffect(true, false);
        break;
    }
    case TSaverKeys::kCycleColors:
        TColorCycle::CycleColors(*engine, 1);
        RepaintNow();
        break;
    case TSaverKeys::kNewEffect:
        StartRandomEffect(true, true);
        break;
    case TSaverKeys::kRedraw:
        Redraw();
        break;
    case TSaverKeys::kAnimateColors:
        ToggleAnimateColors();
        break;
    case TSaverKeys::kAnimateColorsRedraw:
        ToggleAnimateColors();
        Redraw();
        break;
    case TSaverKeys::kReplay:
        ReplayNextEffect();
        break;
    case TSaverKeys::kCentering:
        ToggleCentering();
        break;
    case TSaverKeys::kWandering:
        ToggleWandering();
        break;
    case TSaverKeys::kShifting:
        ToggleShifting();
        break;
    case TSaverKeys::kMasking:
        effCtl->ToggleMasking(true);
        update();
        break;
    case TSaverKeys::kCloseAlways:
        close();
        break;
    case TSaverKeys::kNextGroup:
        renderCount = rendersPerGroup;
        NextEffect();
        break;
    case TSaverKeys::kSingleStep:
        if (engine->timerActive) StopTimer(true);
        Tick();
        if (engine->timerActive) StopTimer(true);
        break;
    case TSaverKeys::kSurface:
        ToggleSurface();
        break;
    case TSaverKeys::kMapping:
        ToggleMapping(true);
        break;
    case TSaverKeys::kCloseWhenArmed:
        CloseWhenArmed();
        break;
    case TSaverKeys::kConfigure:
        OpenConfiguration();
        break;
    case TSaverKeys::kRooms:
        effCtl->ToggleRooms();
        break;
    case TSaverKeys::kRoaming:
        ToggleRoaming();
        break;
    case TSaverKeys::kRoomKey:
        RoomKey(event->key());
        break;
    default:
        break;
    }
}

void TQuoScr::mouseMoveEvent(QMouseEvent* event) {
    if (mode == SaverMode::kPreview || !armed) return;
    const QPoint p = event->position().toPoint();
    if (PointerKeptByAudioPanel(p, false)) return;
    if (TSaverKeys::MovedTooFar(p.x() - mouseStartX, p.y() - mouseStartY, mouseTolerance)) close();
}

void TQuoScr::mouseReleaseEvent(QMouseEvent* event) {
    if (mode == SaverMode::kPreview) return;
    if (PointerKeptByAudioPanel(event->position().toPoint(), true)) return;
    if (event->button() == Qt::LeftButton) CloseWhenArmed();
}
