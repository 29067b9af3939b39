#include "app/TX11HostWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Holders deeper than this are not a desktop's windows.
constexpr int kMostHolders = 64;

xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window's parent; none at the root or for a window that is gone (an
// error the caller expects, kept out of Qt's queue, as below).
xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), &error);
    std::free(error);
    const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_NONE);
    std::free(tree);
    return parent;
}

// Adds the window's structure changes to what the program hears of it.
void ListenTo(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    if (!attributes) return;
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attributes);
    std::free(
        xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)));
}

bool Viewable(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    // Viewable: mapped, and so is every window holding it.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

// The window whose structure changed, for the events listened to; none for
// any other event.
xcb_window_t ChangedWindow(const xcb_generic_event_t* event, bool& newParent) {
    newParent = false;
    switch (event->response_type & 0x7f) {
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

} // namespace

TX11HostWatch::TX11HostWatch(std::uint32_t hostWindow) : host(hostWindow) {}

TX11HostWatch::~TX11HostWatch() {
    if (listening && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TX11HostWatch::Start() {
    xcb_connection_t* c = QtConnection();
    if (!c || host == XCB_NONE || listening) return listening;
    ListenToHolders();
    if (holders.empty()) return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    listening = true;
    seenShown = HostShown();
    return true;
}

bool TX11HostWatch::HostShown() const {
    xcb_connection_t* c = QtConnection();
    return c && Viewable(c, host);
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
    const xcb_window_t changed = ChangedWindow(static_cast<const xcb_generic_event_t*>(message), newParent);
    if (changed != XCB_NONE && std::find(holders.begin(), holders.end(), changed) != holders.end())
        Check(newParent);
    // The program's own windows hear their events as ever.
    return false;
}

void TX11HostWatch::Check(bool newParents) {
    // A window given a new parent is held by other windows from now on.
    if (newParents) ListenToHolders();
    if (HostShown()) {
        seenShown = true;
        return;
    }
    if (!seenShown) return;
    hiddenSaid = true;
    emit hostHidden();
}
