#include "app/TX11HostWatch.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Holders deeper than this are not a desktop's windows.
constexpr int kMostHolders = 64;

// What the watch hears of the windows: their structure, and of the root
// the changes of its children, where a program's withdrawal is sent.
constexpr std::uint32_t kHolderEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

bool OnX11() {
    return qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

xcb_atom_t AtomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

// The window's parent, none at the root; false for a window that is gone
// (an error the caller expects).
bool ParentOf(xcb_connection_t* c, xcb_window_t window, xcb_window_t root, xcb_window_t& parent) {
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), &error);
    std::free(error);
    if (!tree) return false;
    parent = tree->parent != root ? tree->parent : xcb_window_t(XCB_NONE);
    std::free(tree);
    return true;
}

// What the watch needs to know of one window at one moment.
struct WindowView {
    bool exists = false;
    // Mapped itself (a window can be mapped inside one that is not).
    bool mapped = false;
    // Mapped, and so is every window holding it.
    bool viewable = false;
    // Left alone by every window manager.
    bool overrideRedirect = false;
    // A window manager looks after it: it keeps a WM_STATE of it.
    bool managed = false;
};

struct ScreenView {
    std::vector<WindowView> windows;
    // Some program redirects the root's children: a window manager runs.
    bool managerRuns = false;
};

// The windows as they all stand at one moment: every question is sent
// before the first answer is read, so the server answers them in one go
// rather than between a window manager's changes.
ScreenView ViewOf(xcb_connection_t* c, const std::vector<std::uint32_t>& windows, xcb_window_t root,
                  xcb_atom_t wmState) {
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> states;
    for (std::uint32_t window : windows) {
        attributes.push_back(xcb_get_window_attributes(c, window));
        states.push_back(xcb_get_property(c, 0, window, wmState, wmState, 0, 2));
    }
    const xcb_get_window_attributes_cookie_t rootAttributes = xcb_get_window_attributes(c, root);
    ScreenView view;
    view.windows.resize(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        WindowView& w = view.windows[i];
        // A window that is gone answers with an error, expected here.
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attributes[i], &error);
        std::free(error);
        if (a) {
            w.exists = true;
            w.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
            w.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            w.overrideRedirect = a->override_redirect;
        }
        std::free(a);
        error = nullptr;
        xcb_get_property_reply_t* p = xcb_get_property_reply(c, states[i], &error);
        std::free(error);
        w.managed = p && p->format == 32 && xcb_get_property_value_length(p) >= 4;
        std::free(p);
    }
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, rootAttributes, nullptr);
    view.managerRuns = r && (r->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(r);
    return view;
}

// The program's top window among the holders: the one a window manager
// keeps a WM_STATE of; without one, the outermost of the unbroken run of
// windows from the host that the host's program made (the server hands
// each program window ids of its own base). The holders past it are a
// window manager's frames.
std::size_t ProgramTop(const ScreenView& view, const std::vector<std::uint32_t>& holders,
                       std::uint32_t idMask) {
    for (std::size_t i = 0; i < view.windows.size(); ++i)
        if (view.windows[i].managed) return i;
    const std::uint32_t base = holders.front() & ~idMask;
    std::size_t top = 0;
    while (top + 1 < holders.size() && (holders[top + 1] & ~idMask) == base)
        ++top;
    return top;
}

// Whether the host's program took it off the screen, by what only it does:
// it unmapped a window inside its top window, where no window manager
// reaches, or its top window while none looks after it (no window manager
// runs, or the window asks to be left alone).
bool HiddenByItsProgram(const ScreenView& view, std::size_t top) {
    for (std::size_t i = 0; i < top; ++i)
        if (!view.windows[i].mapped) return true;
    const WindowView& program = view.windows[top];
    return !program.mapped && !program.managed && (!view.managerRuns || program.overrideRedirect);
}

} // namespace

struct TX11HostWatch::Connection {
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    std::uint32_t idMask = 0;
    xcb_atom_t wmState = XCB_NONE;
};

TX11HostWatch::TX11HostWatch(std::uint32_t hostWindow) : host(hostWindow) {}

TX11HostWatch::~TX11HostWatch() = default;

bool TX11HostWatch::Start() {
    if (connection || host == XCB_NONE || !OnX11()) return bool(connection);
    // The display Qt opened: the one DISPLAY names (the program takes no
    // other).
    auto own = std::make_unique<Connection>();
    own->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(own->c)) return false;
    const xcb_setup_t* setup = xcb_get_setup(own->c);
    own->root = xcb_setup_roots_iterator(setup).data->root;
    own->idMask = setup->resource_id_mask;
    own->wmState = AtomNamed(own->c, "WM_STATE");
    connection = std::move(own);
    ListenToHolders();
    if (holders.empty()) {
        connection.reset();
        return false;
    }
    notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection->c), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &TX11HostWatch::ReadEvents);
    Check();
    // What came while the watch asked its first questions waits in the
    // connection's queue, where the socket no longer tells of it.
    ReadEvents();
    return true;
}

void TX11HostWatch::ListenToHolders() {
    xcb_connection_t* c = connection->c;
    std::vector<std::uint32_t> chain;
    xcb_window_t parent = XCB_NONE;
    for (xcb_window_t window = host; window != XCB_NONE && int(chain.size()) < kMostHolders &&
                                     ParentOf(c, window, connection->root, parent);
         window = parent)
        chain.push_back(window);
    // Asking again for a window listened to already costs nothing more; a
    // window gone meanwhile answers with an error that is read and dropped.
    for (std::uint32_t window : chain)
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &kHolderEvents);
    xcb_change_window_attributes(c, connection->root, XCB_CW_EVENT_MASK, &kRootEvents);
    xcb_flush(c);
    holders = std::move(chain);
}

void TX11HostWatch::ReadEvents() {
    xcb_connection_t* c = connection->c;
    // Answers read while the watch asks its questions put more events into
    // the queue: it is emptied to the last.
    while (!hiddenSaid) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) break;
        Take(event);
        std::free(event);
    }
    // The server gone, the program goes with it; nothing more to hear.
    if (hiddenSaid || xcb_connection_has_error(c)) notifier->setEnabled(false);
}

bool TX11HostWatch::IsHolder(std::uint32_t window) const {
    return std::find(holders.begin(), holders.end(), window) != holders.end();
}

void TX11HostWatch::Take(const void* message) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Sent by a program rather than made by the server.
    const bool sent = event->response_type & 0x80;
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == host) SayHidden();
        break;
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (!IsHolder(unmap->window)) break;
        // The program withdrew its window: nothing a window manager says.
        if (sent) {
            SayHidden();
            break;
        }
        // Heard from the window and, for a top window, from the root too.
        if (unmap->event == unmap->window) Check();
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event == map->window && IsHolder(map->window)) Check();
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->event != reparent->window || !IsHolder(reparent->window)) break;
        // Held by other windows from now on.
        ListenToHolders();
        Check();
        break;
    }
    default:
        // The moves of every window on the screen, and the errors of the
        // questions about windows that were gone.
        break;
    }
}

void TX11HostWatch::Check() {
    if (hiddenSaid || holders.empty()) return;
    const ScreenView view = ViewOf(connection->c, holders, connection->root, connection->wmState);
    const WindowView& shown = view.windows.front();
    if (!shown.exists) {
        SayHidden();
        return;
    }
    if (shown.viewable) {
        seenShown = true;
        return;
    }
    if (seenShown && HiddenByItsProgram(view, ProgramTop(view, holders, connection->idMask))) SayHidden();
}

void TX11HostWatch::SayHidden() {
    if (hiddenSaid) return;
    hiddenSaid = true;
    emit hostHidden();
}
