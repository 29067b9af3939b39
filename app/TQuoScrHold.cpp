// The saver window's held display: while the show changes its picture or
// its effect, the effect before stays on the screen and keeps moving, and
// what a tick cannot hold (decoding the picture, building the effect's
// tables and its first frame) runs on the show's worker. The change itself
// runs in its usual order on the window's thread, which waits for the
// worker's part by going on with its events: ticks animate the held copy,
// paints show it, and input waits for the change to be done.
#include "app/TQuoScr.h"

#include "app/TSaverKeys.h"
#include "data/TEngineLibrary.h"
#include "data/TScrPlayer.h"
#include "engine/TAppSettings.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "platform/Random.h"
#include "platform/TBackgroundJob.h"
#include "platform/TWorkerPool.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

using BrvImgUt::TDibImg;

namespace {

bool IsInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

void TQuoScr::BeginHold() {
    if (holdDepth++ > 0) return;
    holdStopped = false;
    TEffView* view = View();
    if (!view) return;
    heldView = std::make_unique<TEffView>(view->viewId, view->optBlock, nullptr, view->viewFlags);
    view->LendDisplay(*heldView);
    heldMotion.moving = engine->wanderingOn || engine->shiftingOn;
    heldMotion.cycling = engine->colorAnimOn != 0;
    heldMotion.rooms = engine->roomsOn != 0;
    heldMotion.colorStep = colorStep;
    // Input for the window or its panel waits until the change is done.
    qApp->installEventFilter(this);
}

void TQuoScr::EndHold() {
    if (--holdDepth > 0) return;
    heldTimer.stop();
    heldWaitsForHost = false;
    qApp->removeEventFilter(this);
    if (heldView) {
        if (TEffView* view = View()) view->TakeBackDisplay(*heldView);
        heldView.reset();
    }
    update();
    deferredInput.Replay(closeAsked);
    if (closeAsked) {
        closeAsked = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool TQuoScr::RunAside(const std::function<void()>& work) {
    return RunAsideOn(AsideThread::kWorker, work);
}

bool TQuoScr::RunAsideAtWindowPriority(const std::function<void()>& work) {
    return RunAsideOn(AsideThread::kWindowPriority, work);
}

bool TQuoScr::RunAsideOn(AsideThread where, const std::function<void()>& work) {
    if (holdDepth == 0) {
        work();
        return true;
    }
    if (holdStopped) return false;
    if (!heldTimer.isActive()) {
        const int period = engine->animationPeriod;
        const qint64 since = sinceTick.isValid() ? sinceTick.elapsed() : period;
        heldTimer.start(int(std::clamp<qint64>(period - since, 0, period)));
    }
    const auto done = std::make_shared<std::atomic<bool>>(false);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto finished = [done, dispatcher] {
        *done = true;
        dispatcher->wakeUp();
    };
    // What the work draws at random comes from a generator of its own,
    // seeded here from the show's: the show's sequence moves by one step
    // whatever the work draws, and a seeded show makes the same choices
    // wherever its work happens to run.
    const auto seeded = [work, own = RandomSource::Split()] { RandomSource::DrawingFrom(own, work); };
    if (where == AsideThread::kWindowPriority) {
        // A thread of its own, made here, so it has this thread's priority.
        asideOut = true;
        TBackgroundJob::Detach([seeded, finished] {
            seeded();
            finished();
        });
    } else if (!worker.Start(seeded, finished)) {
        // The worker takes one piece at a time, and a hold waits for each:
        // a piece it did not take runs here.
        seeded();
        return !holdStopped;
    }
    while (!done->load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    asideOut = false;
    return !holdStopped;
}

bool TQuoScr::WorkOut() const {
    return asideOut || worker.Busy();
}

void TQuoScr::StopHold() {
    holdStopped = true;
    worker.Stop();
}

void TQuoScr::LetWorkerGo() {
    if (endProcess && leaveWorkAtEnd) worker.Abandon();
}

void TQuoScr::EndWithWorkOut() {
    if (!endProcess) return;
    SaveAtExit();
    endProcess();
}

void TQuoScr::SaveAtExit() {
    // The worker may still be at its work meanwhile; none of what is written
    // here is its to write. A build writes its view's tables and frame and
    // the family's saved geometry (which no registry block holds), a room's
    // bring-up its renderer, a decode its own picture; the blocks, the
    // library and the script player are the window thread's, and the worker
    // reads the blocks only where these saves leave them as they are (they
    // write the version bytes, read at start only).
    if (TScrPlayer* player = engine->scrPlayer) player->RemoveStreamFiles();
    library->CloseEffectLibrary();
    TAppSettings::SaveOnExit(*engine, *engine->optBlock);
    if (engine->imgIO) engine->imgIO->SaveSettings();
}

void TQuoScr::HeldTick() {
    if (hostUnseen) {
        heldTimer.stop();
        heldWaitsForHost = true;
        return;
    }
    sinceTick.start();
    if (heldTimer.interval() != engine->animationPeriod) heldTimer.setInterval(engine->animationPeriod);
    if (!heldView) return;
    TEffView& held = *heldView;
    if (!heldMotion.rooms && held.frame) {
        const RandomSource::State show = RandomSource::Save();
        RandomSource::Restore(heldRandom);
        held.coarseLevel = engine->optBlock->qexOpts[QexOptsLayout::kAnimSamples];
        const bool wholeFrame = engine->optBlock->quoOpts[QuoOptsLayout::kMirrorBorders] != 0;
        TShowTick::MoveOrCycle(held, heldMotion.moving && held.scene->frameShown, heldMotion.cycling,
                               heldMotion.colorStep, engine->motionMode, wholeFrame);
        held.coarseLevel = 0;
        heldRandom = RandomSource::Save();
        RandomSource::Restore(show);
    }
    if (!inPaint) repaint();
}

void TQuoScr::PaintHeld() {
    const TDibImg* frame = heldView ? heldView->frame.get() : nullptr;
    // Without a frame to show the window keeps what it shows.
    if (!frame || !frame->bits || !screenFrame.Update(*frame)) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, screenFrame.Image());
    NotePaint();
}

bool TQuoScr::InputStopsHold(QEvent* event) const {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (mode == SaverMode::kPreview) return false;
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const bool keypad = key->modifiers() & Qt::KeypadModifier;
        switch (TSaverKeys::Map(key->key(), key->text(), keypad, ctrl)) {
        case TSaverKeys::kCloseAlways:
        case TSaverKeys::kNewEffect:
        case TSaverKeys::kNextPicture:
        case TSaverKeys::kPreviousPicture:
        case TSaverKeys::kNextGroup:
            return true;
        case TSaverKeys::kCloseWhenArmed:
            return armed;
        default:
            return false;
        }
    }
    case QEvent::MouseMove: {
        if (mode == SaverMode::kPreview || !armed) return false;
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        return TSaverKeys::MovedTooFar(p.x() - mouseStartX, p.y() - mouseStartY, mouseTolerance);
    }
    case QEvent::MouseButtonRelease:
        return mode != SaverMode::kPreview && armed &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    default:
        return false;
    }
}

bool TQuoScr::InputCloses(QEvent* event) const {
    if (!InputStopsHold(event)) return false;
    // The pointer's moves and clicks that stop a change close the window.
    if (event->type() != QEvent::KeyPress) return true;
    const auto* key = static_cast<QKeyEvent*>(event);
    const TSaverKeys::Action action =
        TSaverKeys::Map(key->key(), key->text(), key->modifiers() & Qt::KeypadModifier,
                        key->modifiers() & Qt::ControlModifier);
    return action == TSaverKeys::kCloseAlways || action == TSaverKeys::kCloseWhenArmed;
}

bool TQuoScr::DeferInput(QObject* receiver, QEvent* event) {
    if (holdDepth == 0 || !IsInput(event)) return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    // What the panel keeps for itself does not end the show.
    const bool onPanel = widget != this;
    if (!onPanel && InputStopsHold(event)) {
        bool keptByPanel = false;
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)
            keptByPanel = PointerKeptByAudioPanel(static_cast<QMouseEvent*>(event)->position().toPoint(),
                                                  event->type() == QEvent::MouseButtonRelease);
        if (!keptByPanel) {
            // The window goes at once, even while a change stopped before
            // still waits for its work; nothing that waited runs after.
            if (InputCloses(event)) {
                close();
                return true;
            }
            if (!holdStopped) StopHold();
        }
    }
    deferredInput.Add(receiver, *event);
    return true;
}

bool TQuoScr::eventFilter(QObject* watched, QEvent* event) {
    if (DeferInput(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

void TQuoScr::closeEvent(QCloseEvent* event) {
    if (holdDepth > 0) {
        // The change under way is stopped and the window closes after it;
        // the user sees it go at once.
        event->ignore();
        closeAsked = true;
        // Let go before the stop: a stopped decode would otherwise begin
        // freeing its picture on its lowered thread, which the end would
        // then wait for.
        if (WorkOut()) LetWorkerGo();
        StopHold();
        keyboardHold.Let();
        hide();
        // A decode or a bring-up that cannot be stopped is not waited for.
        if (WorkOut()) EndWithWorkOut();
        return;
    }
    // The window goes: nothing of the show starts on it any more. A tick,
    // or the show's start queued by the first paint, would begin a change
    // whose wait goes on with the events, and the window's deletion, asked
    // for by this close, could run there under the change.
    closed = true;
    timer.stop();
    QWidget::closeEvent(event);
}

bool TQuoScr::WaitAside(std::chrono::milliseconds wait) {
    return RunAside([wait] {
        // In short naps, so a stop is seen soon.
        const auto until = std::chrono::steady_clock::now() + wait;
        const std::atomic<bool>* stop = TWorkerPool::StopFlag();
        for (auto now = std::chrono::steady_clock::now(); now < until;
             now = std::chrono::steady_clock::now()) {
            if (TWorkerPool::StopAsked(stop)) return;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
        }
    });
}

void TQuoScr::NoteCapture(std::chrono::steady_clock::time_point hidden) {
    if (!captureLog) return;
    const auto micros = [](std::chrono::steady_clock::time_point t) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
    };
    std::fprintf(captureLog, "%lld %lld\n", micros(hidden), micros(std::chrono::steady_clock::now()));
    std::fflush(captureLog);
}

void TQuoScr::NotePaint() {
    if (!paintLog) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(paintLog, "%lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::fflush(paintLog);
}
