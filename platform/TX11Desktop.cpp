#include "platform/TX11Desktop.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace {

// The layer above the desktop's panels of the window managers that keep
// windows in numbered layers (the desktop hints they read: 4 normal, 6 on
// top, 8 panels, 10 above panels).
constexpr std::uint32_t kLayerAboveDocks = 10;

// Qt's own connection, so our requests follow its map of the window.
xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : XCB_NONE;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The 32-bit values of a window's property, empty when it has none or the
// window is gone (an error the caller expects, kept out of Qt's queue).
std::vector<std::uint32_t> Values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), &error);
    std::free(error);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool Viewable(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// The window manager running now says it handles this part of the desktop
// hints. What the root lists stays there after its window manager ended: it
// counts only while the check window the root names is there and names
// itself.
bool Supports(xcb_connection_t* c, const char* name) {
    const xcb_window_t root = RootOf(c);
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> named = Values(c, root, check);
    if (named.size() != 1 || Values(c, named.front(), check) != named) return false;
    const xcb_atom_t wanted = Atom(c, name);
    const std::vector<std::uint32_t> supported = Values(c, root, Atom(c, "_NET_SUPPORTED"));
    return wanted != XCB_ATOM_NONE &&
           std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

std::optional<QMargins> ExtentsOf(xcb_connection_t* c, xcb_window_t window) {
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> extents = Values(c, window, Atom(c, "_NET_FRAME_EXTENTS"));
    if (extents.size() != 4) return std::nullopt;
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

void SendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t first,
                std::uint32_t second = 0) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    xcb_send_event(c, 0, RootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace

bool TX11Desktop::Available() {
    return QtConnection() != nullptr;
}

bool TX11Desktop::WindowManagerRuns() {
    xcb_connection_t* c = QtConnection();
    if (!c) return false;
    xcb_get_window_attributes_reply_t* root =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, RootOf(c)), nullptr);
    // Only a window manager redirects the mapping of the root's children.
    const bool managed = root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(root);
    return managed;
}

void TX11Desktop::SetTransientFor(QWindow& window, const QWindow* owner) {
    xcb_connection_t* c = QtConnection();
    if (!c || !window.handle()) return;
    const auto id = xcb_window_t(window.winId());
    if (owner && owner->handle()) {
        const auto ownerId = xcb_window_t(owner->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &ownerId);
    } else {
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(c);
}

std::optional<QMargins> TX11Desktop::FrameExtents(QWindow& window) {
    if (!QtConnection() || !window.handle()) return std::nullopt;
    if (!WindowManagerRuns()) return QMargins();
    return StatedFrame(std::uint32_t(window.winId()));
}

std::optional<QMargins> TX11Desktop::StatedFrame(std::uint32_t window) {
    xcb_connection_t* c = QtConnection();
    if (!c || window == XCB_NONE) return std::nullopt;
    return ExtentsOf(c, window);
}

bool TX11Desktop::RequestFrameExtents(QWindow& window) {
    xcb_connection_t* c = QtConnection();
    if (!c || !window.handle() || !WindowManagerRuns()) return false;
    // A window manager that lists the request may still leave it unanswered
    // (some answer only for a window they have framed): the answer, if any,
    // is a change of the window's property, taken up when it comes.
    if (!Supports(c, "_NET_REQUEST_FRAME_EXTENTS")) return false;
    // The window manager estimates from what Qt set on the window, which has
    // to reach the server first.
    xcb_flush(c);
    SendToRoot(c, xcb_window_t(window.winId()), Atom(c, "_NET_REQUEST_FRAME_EXTENTS"), 0);
    xcb_flush(c);
    return true;
}

bool TX11Desktop::FocusNow(QWindow& window) {
    xcb_connection_t* c = QtConnection();
    if (!c || !window.handle() || !window.isVisible()) return false;
    const auto id = xcb_window_t(window.winId());
    // The map request must reach the server before we ask whether it took.
    xcb_flush(c);
    if (!Viewable(c, id)) return false;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

bool TX11Desktop::HoldKeyboard() {
    xcb_connection_t* c = QtConnection();
    if (!c) return false;
    const xcb_window_t root = RootOf(c);
    if (root == XCB_NONE) return false;
    // Synchronous keyboard mode makes the server keep the key events until
    // the grab ends.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC), nullptr);
    const bool held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return held;
}

void TX11Desktop::LetKeyboard() {
    if (xcb_connection_t* c = QtConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void TX11Desktop::KeepAboveDocks(QWindow& window) {
    xcb_connection_t* c = QtConnection();
    if (!c || !window.handle()) return;
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t layer = Atom(c, "_WIN_LAYER");
    // Read when the window is first managed; a managed window is told by a
    // message.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, layer, XCB_ATOM_CARDINAL, 32, 1, &kLayerAboveDocks);
    if (Viewable(c, id)) SendToRoot(c, id, layer, kLayerAboveDocks, XCB_CURRENT_TIME);
    xcb_flush(c);
}
