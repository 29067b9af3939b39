/*
 * Ties a keyboard grab to a handover of focus: HandTo tries the focus at once or waits for an
 * exposure through an event filter, and Let ends both the wait and the grab.
 */
#include "app/TKeyboardHold.h"

#include "platform/TX11Desktop.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

TKeyboardHold::~TKeyboardHold() {
    Let();
}

void TKeyboardHold::Hold() {
    if (!held_) held_ = TX11Desktop::HoldKeyboard();
}

void TKeyboardHold::HandTo(QWidget& window) {
    if (!TX11Desktop::Available()) return;
    window_ = &window;
    if (GiveFocus()) return;
    // Not on the screen yet (a window manager maps it in its own time): the
    // first exposure hands the keyboard over.
    if (QWindow* handle = window.windowHandle()) handle->installEventFilter(this);
}

void TKeyboardHold::Let() {
    // Comes before the held_ test, since HandTo can install the filter without a grab.
    if (window_)
        if (QWindow* handle = window_->windowHandle()) handle->removeEventFilter(this);
    window_.clear();
    if (!held_) return;
    held_ = false;
    TX11Desktop::LetKeyboard();
}

bool TKeyboardHold::GiveFocus() {
    if (!window_ || !window_->isVisible() || !window_->windowHandle()) return false;
    // A refusal keeps the grab; Let runs only once the focus is taken, so the held keys go to this
    // window.
    if (!TX11Desktop::FocusNow(*window_->windowHandle())) return false;
    Let();
    return true;
}

bool TKeyboardHold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && window_ && watched == window_->windowHandle()) GiveFocus();
    return QObject::eventFilter(watched, event);
}
