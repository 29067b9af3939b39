#include "app/TX11HostWatch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// Holders deeper than this are not a desktop's windows.
constexpr int kMostHolders = 64;

// How long the host's windows stay quiet before they are judged: longer
// than a toolkit takes to map its windows again after a window manager
// frames its dialog anew, short enough that a withdrawn host ends its
// preview well within a second.
constexpr std::chrono::milliseconds kSettle(300);

// What the watch hears of the windows holding the host: their structure
// and their WM_STATE, and of the host its size and its claim; of the root,
// the changes of its children (where a program's withdrawal is sent) and
// the window manager's list of the windows it manages.
constexpr std::uint32_t kHolderEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// WM_STATE's values (ICCCM 4.1.3.1).
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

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

// The 32-bit values of a property, empty when it is not there; `present`
// says whether it is there at all.
std::vector<std::uint32_t> Values(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                  bool* present = nullptr) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, cookie, &error);
    std::free(error);
    std::vector<std::uint32_t> values;
    if (present) *present = p && p->type != XCB_NONE;
    if (p && p->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
        values.assign(data, data + xcb_get_property_value_length(p) / 4);
    }
    std::free(p);
    return values;
}

// What the watch needs to know of one window at one moment.
struct WindowView {
    bool exists = false;
    // Mapped itself (a window can be mapped inside one that is not).
    bool mapped = false;
    // Mapped, and so is every window holding it.
    bool viewable = false;
    // A window manager wrote a WM_STATE on it, now or before.
    bool hasWmState = false;
    // That WM_STATE's state.
    std::uint32_t wmState = 0;
    // A window manager took it in hand, now or before: a WM_STATE, or the
    // actions it allows on it (_NET_WM_ALLOWED_ACTIONS, which no program
    // writes on its own window), which some managers leave behind when they
    // let a window go where they take the WM_STATE away.
    bool managedBefore = false;
};

struct ScreenView {
    // The host, then the windows holding it, inward out.
    std::vector<WindowView> windows;
    // A window manager runs: some program redirects the root's children, or
    // the window a manager names as its own (_NET_SUPPORTING_WM_CHECK) is
    // there. One killed leaves neither behind; what it wrote on the windows
    // it had (WM_STATE, its list of them) it leaves, and that says nothing.
    bool managerRuns = false;
    // The window manager keeps a list of the windows it manages...
    bool clientListKept = false;
    // ...and this is it.
    std::vector<std::uint32_t> clientList;
};

struct Atoms {
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t allowedActions = XCB_NONE;
    xcb_atom_t clientList = XCB_NONE;
    xcb_atom_t managerCheck = XCB_NONE;
    xcb_atom_t claim = XCB_NONE;
};

// Every name asked for before the first answer is read: one wait for the
// server, which a busy machine makes long, instead of one for each.
Atoms AtomsOf(xcb_connection_t* c) {
    const char* const names[] = {"WM_STATE", "_NET_WM_ALLOWED_ACTIONS", "_NET_CLIENT_LIST",
                                 "_NET_SUPPORTING_WM_CHECK", "_QUORELSS_PREVIEW"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4]};
}

// The window a window manager names on the root as its own is there and
// names itself (EWMH): a window left named by a manager that is gone is
// gone with it, or by now another program's.
bool ManagerCheckAlive(xcb_connection_t* c, xcb_window_t window, const Atoms& atoms) {
    const std::vector<std::uint32_t> named =
        Values(c, xcb_get_property(c, 0, window, atoms.managerCheck, XCB_ATOM_WINDOW, 0, 1));
    return !named.empty() && named.front() == window;
}

// The windows as they all stand at one moment: every question is sent
// before the first answer is read, so the server answers them in one go
// rather than between a window manager's changes.
ScreenView ViewOf(xcb_connection_t* c, const std::vector<std::uint32_t>& windows, xcb_window_t root,
                  const Atoms& atoms) {
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> states;
    std::vector<xcb_get_property_cookie_t> allowed;
    for (std::uint32_t window : windows) {
        attributes.push_back(xcb_get_window_attributes(c, window));
        states.push_back(xcb_get_property(c, 0, window, atoms.wmState, atoms.wmState, 0, 2));
        allowed.push_back(xcb_get_property(c, 0, window, atoms.allowedActions, XCB_ATOM_ATOM, 0, 1));
    }
    const xcb_get_window_attributes_cookie_t rootAttributes = xcb_get_window_attributes(c, root);
    const xcb_get_property_cookie_t clients =
        xcb_get_property(c, 0, root, atoms.clientList, XCB_ATOM_WINDOW, 0, 1u << 16);
    const xcb_get_property_cookie_t check =
        xcb_get_property(c, 0, root, atoms.managerCheck, XCB_ATOM_WINDOW, 0, 1);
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
        }
        std::free(a);
        const std::vector<std::uint32_t> state = Values(c, states[i]);
        w.hasWmState = !state.empty();
        if (w.hasWmState) w.wmState = state.front();
        bool allowsActions = false;
        Values(c, allowed[i], &allowsActions);
        w.managedBefore = w.hasWmState || allowsActions;
    }
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, rootAttributes, nullptr);
    view.managerRuns = r && (r->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(r);
    view.clientList = Values(c, clients, &view.clientListKept);
    const std::vector<std::uint32_t> checkWindow = Values(c, check);
    if (!view.managerRuns && !checkWindow.empty())
        view.managerRuns = ManagerCheckAlive(c, checkWindow.front(), atoms);
    return view;
}

// A window manager has the window in hand as a top window, as its WM_STATE
// says: normal or minimised. One it let go may keep a Withdrawn one.
bool ManagedNow(const WindowView& window) {
    return window.hasWmState && (window.wmState == kNormalState || window.wmState == kIconicState);
}

// The program's top window among the holders: the one a window manager
// has in hand by its WM_STATE; without one, the outermost of the unbroken
// run of windows from the host that the host's program made (the server
// hands each program window ids of its own base). The holders past it are
// a window manager's frames.
std::size_t ProgramTop(const ScreenView& view, const std::vector<std::uint32_t>& holders,
                       std::uint32_t idMask) {
    for (std::size_t i = 0; i < view.windows.size(); ++i)
        if (ManagedNow(view.windows[i])) return i;
    const std::uint32_t base = holders.front() & ~idMask;
    std::size_t top = 0;
    while (top + 1 < holders.size() && (holders[top + 1] & ~idMask) == base)
        ++top;
    return top;
}

// Whether a window manager has the program's top window in hand: it lists
// it among the windows it manages (a WM_STATE alone may be one it left
// behind when it let the window go); one that keeps no list says so in
// WM_STATE. Without a window manager no one has it in hand, whatever a gone
// one left written: a manager restarting lets its windows go mapped, and
// one killed holds nothing any more.
bool InHand(const ScreenView& view, const std::vector<std::uint32_t>& holders, std::size_t top) {
    if (!view.managerRuns) return false;
    if (view.clientListKept)
        return std::find(view.clientList.begin(), view.clientList.end(), holders[top]) !=
               view.clientList.end();
    return ManagedNow(view.windows[top]);
}

// What the host's windows say, once quiet.
enum class Verdict {
    // Still the preview's: on the screen, or held off it.
    kHeld,
    // Taken away by its program, or gone.
    kEnded
};

// When the process was started: the previews of one host are ordered by
// it, the last launched being the one its host wants, whichever of them
// comes to listen first (a busy machine starts them at its own pace). The
// system counts it in ticks since its start, a hundredth of a second; the
// process ids order those started within one tick (the system hands them
// out rising).
struct Stamp {
    std::uint64_t start = 0;
    std::uint32_t pid = 0;
    bool operator==(const Stamp&) const = default;
};

// The root of the screen DISPLAY names (its ".n"), as Qt takes it.
xcb_window_t RootOfScreen(const xcb_setup_t* setup, int screen) {
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && roots.rem > 1; ++i)
        xcb_screen_next(&roots);
    return roots.data->root;
}

// The highest process id plus one: where the system's ids come round.
std::uint32_t ProcessIdLimit() {
    std::ifstream limit("/proc/sys/kernel/pid_max");
    std::uint32_t most = 0;
    limit >> most;
    return most > 0 ? most : 32768;
}

// a was launched after b. Within one tick the later has the higher id,
// unless the ids came round between the two: then it has by far the lower.
bool Newer(const Stamp& a, const Stamp& b, std::uint32_t idLimit) {
    if (a.start != b.start) return a.start > b.start;
    return a.pid > b.pid ? a.pid - b.pid < idLimit / 2 : b.pid - a.pid > idLimit / 2;
}

// The process pid's stamp; a zero start where there is no such process.
Stamp StampOf(std::uint32_t pid) {
    Stamp stamp;
    stamp.pid = pid;
    // "pid (name) state ppid ...": the start time is the 22nd field, the
    // name may hold blanks and brackets.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return stamp;
    const char* field = line.c_str() + close + 1;
    for (int number = 3; number < 22 && *field; ++number) {
        field = std::strchr(field + 1, ' ');
        if (!field) return stamp;
    }
    stamp.start = std::strtoull(field, nullptr, 10);
    return stamp;
}

// Another preview's claim, made by a process that still runs: what any
// other program leaves in the property (a process long gone, a start no
// process has) holds nothing.
bool Live(const Stamp& claim) {
    return claim.pid > 0 && claim.start > 0 && StampOf(claim.pid) == claim;
}

// Where a change stands among the others the server reported: the number
// of the watch's last request the server had read when it reported it (an
// answer to a question is made after every event before it), then the
// order in which the events were heard. A window's state read in an answer
// stands before every event reported after the question.
using Order = std::pair<std::uint32_t, std::uint64_t>;

// The watch thread's own state: its connection and what it knows of the
// host. Nothing of it is another thread's.
struct Watcher {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    std::uint32_t idMask = 0;
    Atoms atoms;
    std::uint32_t host = XCB_NONE;
    // This preview's claim on its host.
    Stamp stamp;
    std::uint32_t idLimit = 0;
    // The host, then the windows holding it, inward out, as last asked.
    std::vector<std::uint32_t> holders;
    // The host was seen held (on the screen, or in a window manager's
    // hands) since the watch started, or bore the mark of that before: from
    // then on its program can take it away.
    bool held = false;
    // The program's top window `held` was noted in.
    std::uint32_t heldTop = XCB_NONE;
    // When the windows, quiet since, are to be judged; none while nothing
    // changed since the last judgement.
    bool judgePending = false;
    Clock::time_point judgeAt;
    bool ended = false;
    // The order in which the holders were last mapped and unmapped, as the
    // server told it; a window's state when the watch started to listen to
    // it counts as a change at that moment.
    std::uint64_t changes = 0;
    std::map<std::uint32_t, Order> lastMapped;
    std::map<std::uint32_t, Order> lastUnmapped;
    // Whether the host can be seen, as last judged: seen (1), not (0),
    // not judged yet (-1).
    int seen = -1;
    int width = -1;
    int height = -1;
};

bool IsHolder(const Watcher& w, std::uint32_t window) {
    return std::find(w.holders.begin(), w.holders.end(), window) != w.holders.end();
}

// A window that came to hold the host was mapped or not when the watch
// started to listen to it: that is where its changes start, as the answer
// stands among the events (what it did before is not known).
void NoteJoined(Watcher& w, xcb_window_t window, xcb_get_window_attributes_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(w.c, cookie, &error);
    std::free(error);
    w.lastMapped.erase(window);
    w.lastUnmapped.erase(window);
    if (a) {
        const Order at{cookie.sequence, 0};
        (a->map_state != XCB_MAP_STATE_UNMAPPED ? w.lastMapped : w.lastUnmapped)[window] = at;
    }
    std::free(a);
}

// Listens to the host and each window holding it, up to the root, and asks
// which they are now. Each window is listened to before its parent is
// asked for, so a move onto another parent after the question is heard,
// and one new among them before its state is read, so none of its changes
// is lost.
void ListenToHolders(Watcher& w) {
    std::vector<std::uint32_t> chain;
    xcb_window_t parent = XCB_NONE;
    for (xcb_window_t window = w.host; window != XCB_NONE && int(chain.size()) < kMostHolders;
         window = parent) {
        // Asking again for a window listened to already costs nothing more;
        // a window gone meanwhile answers with an error read and dropped.
        xcb_change_window_attributes(w.c, window, XCB_CW_EVENT_MASK, &kHolderEvents);
        const bool joined = !IsHolder(w, window);
        xcb_get_window_attributes_cookie_t state{};
        if (joined) state = xcb_get_window_attributes(w.c, window);
        const bool there = ParentOf(w.c, window, w.root, parent);
        if (joined) NoteJoined(w, window, state);
        if (!there) break;
        chain.push_back(window);
    }
    w.holders = std::move(chain);
}

// Notes whether the host is held now: on the screen, in a window manager's
// hands, or marked as once in them.
void NoteHeld(Watcher& w, const ScreenView& view) {
    if (view.windows.empty() || !view.windows.front().exists) return;
    const std::size_t top = ProgramTop(view, w.holders, w.idMask);
    // Moved out of the top window it was held in: one its program has not
    // shown yet is still being built, as at the start.
    if (w.heldTop != XCB_NONE && !IsHolder(w, w.heldTop)) w.held = false;
    w.heldTop = w.holders[top];
    w.held = w.held || view.windows.front().viewable || InHand(view, w.holders, top) ||
             view.windows[top].managedBefore;
}

// The holder `inner`, unmapped now inside the mapped top window, was
// unmapped by its program after every window holding it, the window
// manager's frames too, was last mapped: hidden inside a dialog on the
// screen. One unmapped while a window holding it was off the screen (a
// toolkit following its dialog minimised or let go by a restarting window
// manager, which may map the dialog before its frame), or not yet mapped
// since the watch listened (a toolkit mapping the windows inside a dialog
// shown late), is one its toolkit maps once it has seen its dialog back,
// however long a busy machine makes that take.
bool HiddenInsideShown(const Watcher& w, std::size_t inner) {
    const auto unmapped = w.lastUnmapped.find(w.holders[inner]);
    if (unmapped == w.lastUnmapped.end()) return false;
    for (std::size_t i = inner + 1; i < w.holders.size(); ++i) {
        const auto mapped = w.lastMapped.find(w.holders[i]);
        if (mapped != w.lastMapped.end() && mapped->second > unmapped->second) return false;
    }
    return true;
}

// The rule of the preview's life, on the windows as they stand once quiet.
Verdict JudgeView(Watcher& w, const ScreenView& view) {
    if (view.windows.empty() || !view.windows.front().exists) return Verdict::kEnded;
    NoteHeld(w, view);
    // Never held: still being built, however long that takes.
    if (!w.held) return Verdict::kHeld;
    const std::size_t top = ProgramTop(view, w.holders, w.idMask);
    if (view.windows[top].mapped) {
        for (std::size_t i = 0; i < top; ++i)
            if (!view.windows[i].mapped && HiddenInsideShown(w, i)) return Verdict::kEnded;
        return Verdict::kHeld;
    }
    // Unmapped, out of any frame, and no window manager holds it.
    const bool onTheRoot = top + 1 == w.holders.size();
    return onTheRoot && !InHand(view, w.holders, top) ? Verdict::kEnded : Verdict::kHeld;
}

// Judges the quiet windows: the host's end, or whether it can be seen.
void Judge(Watcher& w) {
    w.judgePending = false;
    ListenToHolders(w);
    const ScreenView view = ViewOf(w.c, w.holders, w.root, w.atoms);
    // Answers lost with the connection (the watch stopping) say nothing.
    if (xcb_connection_has_error(w.c)) return;
    if (JudgeView(w, view) == Verdict::kEnded) {
        w.ended = true;
        return;
    }
    w.seen = view.windows.front().viewable ? 1 : 0;
}

// The windows changed: judged once they are quiet.
void Settle(Watcher& w) {
    w.judgePending = true;
    w.judgeAt = Clock::now() + kSettle;
}

// The claim on the host now: start time (high and low half) and process
// id; none when there is none, or it is not one.
std::optional<Stamp> ClaimOnHost(Watcher& w) {
    const std::vector<std::uint32_t> claim =
        Values(w.c, xcb_get_property(w.c, 0, w.host, w.atoms.claim, XCB_ATOM_CARDINAL, 0, 3));
    if (claim.size() != 3) return std::nullopt;
    return Stamp{(std::uint64_t(claim[0]) << 32) | claim[1], claim[2]};
}

// Claims the host for this preview: the newest launched holds it. A newer
// claim ends this preview; none, or an older one (another preview's, made
// after this one's), gets this one's, which ends that one in turn.
void SettleClaim(Watcher& w) {
    const std::optional<Stamp> claim = ClaimOnHost(w);
    if (claim && *claim == w.stamp) return;
    if (claim && Newer(*claim, w.stamp, w.idLimit) && Live(*claim)) {
        w.ended = true;
        return;
    }
    const std::uint32_t value[3] = {std::uint32_t(w.stamp.start >> 32), std::uint32_t(w.stamp.start),
                                    w.stamp.pid};
    xcb_change_property(w.c, XCB_PROP_MODE_REPLACE, w.host, w.atoms.claim, XCB_ATOM_CARDINAL, 32, 3, value);
}

void Take(Watcher& w, TX11HostWatch& watch, const xcb_generic_event_t* event) {
    // Sent by a program rather than made by the server.
    const bool sent = event->response_type & 0x80;
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == w.host) w.ended = true;
        break;
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (!IsHolder(w, unmap->window)) break;
        // The program withdrew its window: nothing a window manager says.
        if (sent) {
            w.ended = true;
            break;
        }
        // Heard from the window and, for a top window, from the root too.
        if (unmap->event == unmap->window) {
            w.lastUnmapped[unmap->window] = {event->full_sequence, ++w.changes};
            Settle(w);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event == map->window && IsHolder(w, map->window)) {
            w.lastMapped[map->window] = {event->full_sequence, ++w.changes};
            Settle(w);
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->event != reparent->window || !IsHolder(w, reparent->window)) break;
        // The new holders are listened to at once: what their program does
        // to them right after the move is heard.
        ListenToHolders(w);
        Settle(w);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window != w.host || configure->event != w.host) break;
        if (configure->width == w.width && configure->height == w.height) break;
        w.width = configure->width;
        w.height = configure->height;
        emit watch.hostResized(w.width, w.height);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == w.host && property->atom == w.atoms.claim) {
            SettleClaim(w);
        } else if ((property->atom == w.atoms.wmState && IsHolder(w, property->window)) ||
                   (property->atom == w.atoms.clientList && property->window == w.root)) {
            Settle(w);
        }
        break;
    }
    default:
        // The moves of every window on the screen, and the errors of the
        // questions about windows that were gone.
        break;
    }
}

// Takes every event the server has sent so far, until one ends the preview.
void TakeEvents(Watcher& w, TX11HostWatch& watch) {
    // Answers read while the watch asks its questions put more events into
    // the queue: it is emptied to the last.
    while (!w.ended) {
        xcb_generic_event_t* event = xcb_poll_for_event(w.c);
        if (!event) break;
        Take(w, watch, event);
        std::free(event);
    }
}

} // namespace

TX11HostWatch::TX11HostWatch(std::uint32_t hostWindow, EarlyEnd end)
    : host(hostWindow), earlyEnd(std::move(end)) {}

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
    if (thread.joinable() || host == XCB_NONE) return thread.joinable();
    thread = std::thread([this] { Run(); });
    return true;
}

void TX11HostWatch::HandOver() {
    const std::lock_guard<std::mutex> lock(earlyEndMutex);
    earlyEnd = nullptr;
}

void TX11HostWatch::RepeatSeen() {
    const std::lock_guard<std::mutex> lock(sayMutex);
    if (seenSaid >= 0) emit hostSeen(seenSaid != 0);
}

void TX11HostWatch::Run() {
    // The display DISPLAY names, which Qt opens too (the program takes no
    // other); a process without one has no host to follow.
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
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
    w.stamp = StampOf(std::uint32_t(::getpid()));
    w.idLimit = ProcessIdLimit();
    const xcb_setup_t* setup = xcb_get_setup(c);
    w.root = RootOfScreen(setup, screen);
    w.idMask = setup->resource_id_mask;
    w.atoms = AtomsOf(c);
    // The root first: a withdrawal from now on is heard, one before it is
    // judged from what it left.
    xcb_change_window_attributes(c, w.root, XCB_CW_EVENT_MASK, &kRootEvents);
    ListenToHolders(w);
    // Gone before the watch listened: ended at once; else judged once quiet.
    const bool hostWasThere = !w.holders.empty();
    w.ended = !hostWasThere;
    if (!w.ended) {
        // Listened to, so a later claim is heard.
        SettleClaim(w);
        // The first look: a host held now is one its program can take away
        // from now on, even before its windows are quiet.
        NoteHeld(w, ViewOf(c, w.holders, w.root, w.atoms));
        Settle(w);
    }
    for (;;) {
        TakeEvents(w, *this);
        if (!w.ended && w.judgePending && Clock::now() >= w.judgeAt) {
            Judge(w);
            if (!w.ended) SaySeen(w.seen);
            // Events read with the answers wait in the queue, not on the
            // socket.
            continue;
        }
        if (w.ended || xcb_connection_has_error(c)) break;
        xcb_flush(c);
        int timeout = -1;
        if (w.judgePending)
            timeout = std::max(
                0, int(std::chrono::ceil<std::chrono::milliseconds>(w.judgeAt - Clock::now()).count()));
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&readable, 1, timeout) < 0 && errno != EINTR) break;
    }
    if (w.ended) SayEnded(hostWasThere);
    {
        const std::lock_guard<std::mutex> lock(socketMutex);
        socket = -1;
    }
    xcb_disconnect(c);
}

void TX11HostWatch::SaySeen(int seen) {
    const std::lock_guard<std::mutex> lock(sayMutex);
    if (seen == seenSaid) return;
    seenSaid = seen;
    emit hostSeen(seen != 0);
}

void TX11HostWatch::SayEnded(bool hostWasThere) {
    {
        // Held while the process ends, so HandOver never returns to a
        // window whose process is ending under it.
        const std::lock_guard<std::mutex> lock(earlyEndMutex);
        if (earlyEnd) earlyEnd(hostWasThere);
    }
    if (ended.exchange(true)) return;
    emit hostEnded();
}
