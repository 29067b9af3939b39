// What the rest of the saver window builds on: its view, the show's timer,
// repainting, the saver's cursor and closing once armed. Nothing here calls
// into the window's other parts.
#include "app/TQuoScr.h"

#include "controls/BrvPix.h"
#include "controls/CursorImage.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "platform/UiStyle.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

TEffView* TQuoScr::View() const {
    return engine ? engine->currentView : nullptr;
}

int TQuoScr::TimerPeriod() const {
    return engine->animationPeriod;
}

bool TQuoScr::ShowRunning() const {
    return engine && engine->showRunning != 0;
}

bool TQuoScr::HasSourcePicture() const {
    const TEffView* view = View();
    return view && view->loadedPicture && view->loadedPicture->bits;
}

void TQuoScr::StartTimer() {
    timer.start(engine->animationPeriod);
    engine->timerActive = 1;
}

void TQuoScr::StopTimer(bool) {
    timer.stop();
    timerWaitsForHost = false;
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

void TQuoScr::RepaintNow() {
    // A held display is painted on its own ticks and once the hold ends.
    if (inPaint || holdDepth > 0)
        update();
    else
        repaint();
}

void TQuoScr::CloseWhenArmed() {
    if (armed) close();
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
