#include "app/TX11HostWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Holders deeper than this are not a desktop's windows.
constexpr int kMostHolders = 64;

xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window's parent; none at the root or for a window that is gone (an
// error the caller expects, kept out of Qt's queue).
xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), &error);
    std::free(error);
    const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_NONE);
    std::free(tree);
    return parent;
}

// ICCCM's WM_STATE values.
constexpr std::uint32_t kWithdrawnState = 0;
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

xcb_atom_t AtomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

// Adds the window's structure changes, and the changes of its properties
// (the window manager's WM_STATE), to what the program hears of it.
void ListenTo(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    if (!attributes) return;
    const std::uint32_t mask =
        attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    std::free(
        xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)));
}

// What the program needs to know of one window at one moment.
struct WindowView {
    // Mapped, and so is every window holding it.
    bool viewable = false;
    // The window manager keeps a WM_STATE of it: `state`.
    bool managed = false;
    std::uint32_t state = kWithdrawnState;
};

// The windows as they all stand at one moment: every question is sent
// before the first answer is read, so the server answers them in one go
// rather than between the window manager's changes (a dialog found in its
// restored state, and its preview still in the unmapped frame, would read
// as a preview hidden in a dialog on the screen).
std::vector<WindowView> ViewOf(xcb_connection_t* c, const std::vector<std::uint32_t>& windows,
                               xcb_atom_t wmState) {
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> states;
    for (std::uint32_t window : windows) {
        attributes.push_back(xcb_get_window_attributes(c, window));
        states.push_back(xcb_get_property(c, 0, window, wmState, wmState, 0, 2));
    }
    std::vector<WindowView> view(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // A window that is gone answers with an error, expected here and
        // kept out of Qt's queue.
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attributes[i], &error);
        std::free(error);
        view[i].viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        error = nullptr;
        xcb_get_property_reply_t* p = xcb_get_property_reply(c, states[i], &error);
        std::free(error);
        view[i].managed = p && p->format == 32 && xcb_get_property_value_length(p) >= 4;
        if (view[i].managed) std::memcpy(&view[i].state, xcb_get_property_value(p), sizeof view[i].state);
        std::free(p);
    }
    return view;
}

// The window whose structure or WM_STATE changed, for the events listened
// to; none for any other event.
xcb_window_t ChangedWindow(const xcb_generic_event_t* event, xcb_atom_t wmState, bool& newParent) {
    newParent = false;
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        return property->atom == wmState ? property->window : xcb_window_t(XCB_NONE);
    }
    case XCB_UNMAP_NOTIFY:
        return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->event;
    case XCB_MAP_NOTIFY:
        return reinterpret_cast<const xcb_map_notify_event_t*>(event)->event;
    case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->event;
    case XCB_REPARENT_NOTIFY:
        newParent = true;
        return reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->event;
    default:
        return XCB_NONE;
    }
}

// Whether the host, off the screen, is hidden rather than in a dialog that
// is minimised or still being changed by the window manager.
bool Hidden(const std::vector<WindowView>& view) {
    // The dialog is the window holding the host that the window manager
    // keeps a state of; without one no window manager minimises it.
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (!view[i].managed) continue;
        if (view[i].state == kIconicState) return false;
        if (view[i].state != kNormalState) return true;
        // Normal, yet off the screen: the host is hidden inside the dialog,
        // or the dialog was let go by the window manager (back on the root;
        // not every one says so in WM_STATE), or else the window manager is
        // changing it and says how next.
        const bool onTheRoot = i + 1 == view.size();
        return view[i].viewable || onTheRoot;
    }
    return true;
}

} // namespace

TX11HostWatch::TX11HostWatch(std::uint32_t hostWindow) : host(hostWindow) {}

TX11HostWatch::~TX11HostWatch() {
    if (listening && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TX11HostWatch::Start() {
    xcb_connection_t* c = QtConnection();
    if (!c || host == XCB_NONE || listening) return listening;
    wmState = AtomNamed(c, "WM_STATE");
    ListenToHolders();
    if (holders.empty()) return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    listening = true;
    seenShown = HostShown();
    return true;
}

bool TX11HostWatch::HostShown() const {
    xcb_connection_t* c = QtConnection();
    return c && ViewOf(c, {host}, wmState).front().viewable;
}

void TX11HostWatch::ListenToHolders() {
    xcb_connection_t* c = QtConnection();
    if (!c) return;
    std::vector<std::uint32_t> chain;
    for (xcb_window_t window = host; window != XCB_NONE && int(chain.size()) < kMostHolders;
         window = ParentOf(c, window))
        chain.push_back(window);
    // Asking again for a window listened to already costs nothing more.
    for (std::uint32_t window : chain)
        ListenTo(c, window);
    holders = std::move(chain);
}

bool TX11HostWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message || hiddenSaid) return false;
    bool newParent = false;
    const xcb_window_t changed =
        ChangedWindow(static_cast<const xcb_generic_event_t*>(message), wmState, newParent);
    if (changed != XCB_NONE && std::find(holders.begin(), holders.end(), changed) != holders.end())
        Check(newParent);
    // The program's own windows hear their events as ever.
    return false;
}

void TX11HostWatch::Check(bool newParents) {
    // A window given a new parent is held by other windows from now on.
    if (newParents) ListenToHolders();
    xcb_connection_t* c = QtConnection();
    if (!c || holders.empty()) return;
    const std::vector<WindowView> view = ViewOf(c, holders, wmState);
    if (view.front().viewable) {
        seenShown = true;
        return;
    }
    if (!seenShown || (wmState != XCB_NONE && !Hidden(view))) return;
    hiddenSaid = true;
    emit hostHidden();
}
