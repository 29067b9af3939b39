#include "app/TKeyboardHold.h"

#include "platform/TX11Desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Qt's own connection, so our requests follow its map of the window.
xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : XCB_NONE;
}

} // namespace

TKeyboardHold::~TKeyboardHold() {
    Let();
}

void TKeyboardHold::Hold() {
    xcb_connection_t* c = QtConnection();
    if (!c || held_) return;
    const xcb_window_t root = RootOf(c);
    if (root == XCB_NONE) return;
    // The root stays viewable while our window is away; synchronous keyboard
    // mode makes the server keep the key events until the grab ends.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC), nullptr);
    held_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
}

void TKeyboardHold::HandTo(QWidget& window) {
    if (!QtConnection()) return;
    window_ = &window;
    if (GiveFocus()) return;
    // Not on the screen yet (a window manager maps it in its own time): the
    // first exposure hands the keyboard over.
    if (QWindow* handle = window.windowHandle()) handle->installEventFilter(this);
}

void TKeyboardHold::Let() {
    if (window_)
        if (QWindow* handle = window_->windowHandle()) handle->removeEventFilter(this);
    window_.clear();
    if (!held_) return;
    held_ = false;
    if (xcb_connection_t* c = QtConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

bool TKeyboardHold::GiveFocus() {
    if (!window_ || !window_->isVisible() || !window_->windowHandle()) return false;
    if (!TX11Desktop::FocusNow(*window_->windowHandle())) return false;
    Let();
    return true;
}

bool TKeyboardHold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && window_ && watched == window_->windowHandle()) GiveFocus();
    return QObject::eventFilter(watched, event);
}
