/*
 * Turns changes of one window property on Qt's X11 connection into the frameStated signal. The
 * atom looked up at construction decides whether the filter is installed at all; after that, each
 * new value is read back through TX11Desktop, because the event carries the window and the atom
 * but not the value.
 */
#include "platform/TX11FrameWatch.h"

#include "platform/TX11Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

namespace {

constexpr char kFrameProperty[] = "_NET_FRAME_EXTENTS";

xcb_atom_t FramePropertyAtom() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kFrameProperty - 1, kFrameProperty), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

TX11FrameWatch::TX11FrameWatch() : frameProperty(FramePropertyAtom()) {
    if (frameProperty != XCB_ATOM_NONE) QCoreApplication::instance()->installNativeEventFilter(this);
}

TX11FrameWatch::~TX11FrameWatch() {
    // The application object may be gone before the watch is.
    if (frameProperty != XCB_ATOM_NONE && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TX11FrameWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent with SendEvent: 28 and 156 (28 + 128) both mean a
    // property change.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    // A window manager letting a window go may delete the property: that
    // states nothing.
    if (change->atom != frameProperty || change->state != XCB_PROPERTY_NEW_VALUE) return false;
    // Nothing comes back when the window is gone or the property does not hold four values; no
    // signal goes out then.
    if (const std::optional<QMargins> frame = TX11Desktop::StatedFrame(change->window))
        emit frameStated(change->window, *frame);
    // Qt reads the property itself when it needs it.
    return false;
}
