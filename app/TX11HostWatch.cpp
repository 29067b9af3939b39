#include "app/TX11HostWatch.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// Holders deeper than this are not a desktop's windows.
constexpr int kMostHolders = 64;

// How long a host off the screen when the watch starts may take to come on:
// its program maps it, or the window manager frames and maps it, just after
// starting the preview; longer than that even on a busy machine, yet short
// enough that a preview started after its host was withdrawn soon ends.
constexpr std::chrono::milliseconds kComingOn(2000);

// What the watch hears of the windows: their structure and their WM_STATE
// (a window manager taking the host in hand while it comes on), and of the
// root the changes of its children, where a program's withdrawal is sent.
constexpr std::uint32_t kHolderEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

// WM_STATE's values (ICCCM 4.1.3.1).
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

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
    // That WM_STATE's state, when managed.
    std::uint32_t wmState = 0;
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
        if (w.managed) w.wmState = *static_cast<const std::uint32_t*>(xcb_get_property_value(p));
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

// Whether the host's program unmapped a window inside its mapped top
// window, where no window manager reaches. Inside a top window that is not
// mapped, some toolkits (Tk) unmap the windows themselves, and map them
// again once the top window is back: what its top window shows says then.
bool InnerHidden(const ScreenView& view, std::size_t top) {
    if (!view.windows[top].mapped) return false;
    for (std::size_t i = 0; i < top; ++i)
        if (!view.windows[i].mapped) return true;
    return false;
}

// Whether the host's program took its top window off the screen: it
// unmapped it while no window manager looks after it (none runs, or the
// window asks to be left alone).
bool TopHiddenByItsProgram(const ScreenView& view, std::size_t top) {
    const WindowView& program = view.windows[top];
    return !program.mapped && !program.managed && (!view.managerRuns || program.overrideRedirect);
}

// Whether a window manager keeps the host's top window off the screen while
// its program shows it: the window is mapped inside a frame the manager
// hides (a workspace of i3's), or the manager unmapped it and says it is
// minimised or still normal (a workspace of xfwm4's). A window its program
// withdrew is unmapped and no longer normal or minimised.
bool KeptOffByAManager(const ScreenView& view, std::size_t top) {
    const WindowView& program = view.windows[top];
    return program.mapped ||
           (program.managed && (program.wmState == kNormalState || program.wmState == kIconicState));
}

// What the host's windows say at one moment.
enum class HostState {
    // On the screen.
    kShown,
    // Gone.
    kGone,
    // A window inside its program's top window unmapped by the program.
    kInnerHidden,
    // Its program's top window taken off the screen by the program.
    kHiddenByItsProgram,
    // Shown by its program, kept off the screen by a window manager.
    kKeptOff,
    // Off the screen with no word of why: not yet framed and mapped by a
    // window manager, let go by one that restarts, or withdrawn.
    kUnsure
};

HostState StateOf(const ScreenView& view, std::size_t top) {
    if (view.windows.empty() || !view.windows.front().exists) return HostState::kGone;
    if (view.windows.front().viewable) return HostState::kShown;
    if (InnerHidden(view, top)) return HostState::kInnerHidden;
    if (TopHiddenByItsProgram(view, top)) return HostState::kHiddenByItsProgram;
    if (KeptOffByAManager(view, top)) return HostState::kKeptOff;
    return HostState::kUnsure;
}

// The watch's thread's own state: its connection and what it knows of the
// host. Nothing of it is another thread's.
struct Watcher {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    std::uint32_t idMask = 0;
    xcb_atom_t wmState = XCB_NONE;
    std::uint32_t host = XCB_NONE;
    // The host, then the windows holding it, inward out, as last asked.
    std::vector<std::uint32_t> holders;
    // Where the program's top window stands among them.
    std::size_t top = 0;
    // The top window, or a frame holding it, was unmapped or moved since the
    // host was last on the screen: a window inside it unmapped meanwhile may
    // be its toolkit's following it, not the program's word.
    bool topLeft = false;
    // The host has been on the screen, or kept off it by a window manager,
    // since the watch started: from then on only its program's doing ends
    // the preview.
    bool settled = false;
    // Until settled: when a host still off the screen ends the preview.
    Clock::time_point comingOnUntil;
    bool hidden = false;
};

bool IsHolder(const Watcher& w, std::uint32_t window) {
    return std::find(w.holders.begin(), w.holders.end(), window) != w.holders.end();
}

// The window is the program's top window or a frame holding it.
bool IsTopOrFrame(const Watcher& w, std::uint32_t window) {
    const auto at = std::find(w.holders.begin(), w.holders.end(), window);
    return at != w.holders.end() && std::size_t(at - w.holders.begin()) >= w.top;
}

// Listens to the host and each window holding it, up to the root, and asks
// which they are now. Each window is listened to before its parent is
// asked for, so a move onto another parent after the question is heard.
void ListenToHolders(Watcher& w) {
    std::vector<std::uint32_t> chain;
    xcb_window_t parent = XCB_NONE;
    for (xcb_window_t window = w.host; window != XCB_NONE && int(chain.size()) < kMostHolders;
         window = parent) {
        // Asking again for a window listened to already costs nothing more;
        // a window gone meanwhile answers with an error read and dropped.
        xcb_change_window_attributes(w.c, window, XCB_CW_EVENT_MASK, &kHolderEvents);
        if (!ParentOf(w.c, window, w.root, parent)) break;
        chain.push_back(window);
    }
    w.holders = std::move(chain);
}

// What the host's windows say now, listened to where they stand now.
HostState AskState(Watcher& w) {
    ListenToHolders(w);
    const ScreenView view = ViewOf(w.c, w.holders, w.root, w.wmState);
    if (!view.windows.empty()) w.top = ProgramTop(view, w.holders, w.idMask);
    const HostState state = StateOf(view, w.top);
    if (state == HostState::kShown) w.topLeft = false;
    return state;
}

// After a change to the host or a window holding it: whether it ends the
// preview.
void Judge(Watcher& w) {
    if (w.hidden) return;
    const HostState state = AskState(w);
    // Answers lost with the connection (the watch stopping) say nothing.
    if (xcb_connection_has_error(w.c)) return;
    switch (state) {
    case HostState::kGone:
        w.hidden = true;
        break;
    case HostState::kShown:
        w.settled = true;
        break;
    case HostState::kInnerHidden:
        // A host not yet settled may still be coming on.
        w.hidden = w.settled && !w.topLeft;
        break;
    case HostState::kHiddenByItsProgram:
        w.hidden = w.settled;
        break;
    case HostState::kKeptOff:
    case HostState::kUnsure:
        break;
    }
}

// The host had its moment to come on: unless it is on the screen or a
// window manager keeps it off, it was withdrawn before the watch listened
// (or never shown), and the preview ends.
void JudgeComingOn(Watcher& w) {
    if (w.hidden || w.settled) return;
    const HostState state = AskState(w);
    if (xcb_connection_has_error(w.c)) return;
    w.settled = true;
    w.hidden = state != HostState::kShown && state != HostState::kKeptOff;
}

void Take(Watcher& w, const xcb_generic_event_t* event) {
    // Sent by a program rather than made by the server.
    const bool sent = event->response_type & 0x80;
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == w.host) w.hidden = true;
        break;
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (!IsHolder(w, unmap->window)) break;
        // The program withdrew its window: nothing a window manager says.
        if (sent) {
            w.hidden = true;
            break;
        }
        // Heard from the window and, for a top window, from the root too.
        if (unmap->event != unmap->window) break;
        if (IsTopOrFrame(w, unmap->window)) w.topLeft = true;
        Judge(w);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event == map->window && IsHolder(w, map->window)) Judge(w);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        // Held by other windows from now on (unmapped and mapped again by the
        // server on the way when it was mapped).
        if (reparent->event != reparent->window || !IsHolder(w, reparent->window)) break;
        if (IsTopOrFrame(w, reparent->window)) w.topLeft = true;
        Judge(w);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        // A window manager taking the coming host in hand.
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (!w.settled && property->atom == w.wmState && IsHolder(w, property->window)) Judge(w);
        break;
    }
    default:
        // The moves of every window on the screen, and the errors of the
        // questions about windows that were gone.
        break;
    }
}

// Takes every event the server has sent so far, until one ends the preview.
void TakeEvents(Watcher& w) {
    // Answers read while the watch asks its questions put more events into
    // the queue: it is emptied to the last.
    while (!w.hidden) {
        xcb_generic_event_t* event = xcb_poll_for_event(w.c);
        if (!event) break;
        Take(w, event);
        std::free(event);
    }
}

} // namespace

TX11HostWatch::TX11HostWatch(std::uint32_t hostWindow) : host(hostWindow) {}

TX11HostWatch::~TX11HostWatch() {
    {
        const std::lock_guard<std::mutex> lock(socketMutex);
        stopping = true;
        // Whatever the thread waits for (an event, an answer of a server
        // another program holds), it is woken with its connection broken.
        if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    }
    if (thread.joinable()) thread.join();
}

bool TX11HostWatch::Start() {
    if (thread.joinable() || host == XCB_NONE || !OnX11()) return thread.joinable();
    thread = std::thread([this] { Run(); });
    return true;
}

void TX11HostWatch::Run() {
    // The display Qt opened: the one DISPLAY names (the program takes no
    // other).
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    {
        const std::lock_guard<std::mutex> lock(socketMutex);
        if (stopping || xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        socket = xcb_get_file_descriptor(c);
    }
    Watcher w;
    w.c = c;
    w.host = host;
    const xcb_setup_t* setup = xcb_get_setup(c);
    w.root = xcb_setup_roots_iterator(setup).data->root;
    w.idMask = setup->resource_id_mask;
    w.wmState = AtomNamed(c, "WM_STATE");
    w.comingOnUntil = Clock::now() + kComingOn;
    // The root first: a withdrawal from now on is heard, one before it is
    // judged from what it left.
    xcb_change_window_attributes(c, w.root, XCB_CW_EVENT_MASK, &kRootEvents);
    Judge(w);
    for (;;) {
        TakeEvents(w);
        if (!w.settled && Clock::now() >= w.comingOnUntil) JudgeComingOn(w);
        if (w.hidden || xcb_connection_has_error(c)) break;
        int timeout = -1;
        if (!w.settled)
            timeout = std::max(
                0, int(std::chrono::ceil<std::chrono::milliseconds>(w.comingOnUntil - Clock::now()).count()));
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&readable, 1, timeout) < 0 && errno != EINTR) break;
    }
    if (w.hidden) SayHidden();
    {
        const std::lock_guard<std::mutex> lock(socketMutex);
        socket = -1;
    }
    xcb_disconnect(c);
}

void TX11HostWatch::SayHidden() {
    if (ended.exchange(true)) return;
    emit hostHidden();
}
