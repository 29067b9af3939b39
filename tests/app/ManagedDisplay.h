#pragma once
// An X display of its own (Xvfb) with a window manager of the desktops the
// program meets, or none, and what the display says about the windows on
// it: their titles, owners, places, stacking and who has the keyboard, read
// from the server itself, so the answers mean the same under every window
// manager and without one.
#include "AppTestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace apptest {

// Kept in this order, which tables elsewhere are indexed by.
enum class WindowManager { kOpenbox, kXfwm4, kIceWM, kFluxbox, kNone, kI3 };

inline const char* NameOf(WindowManager manager) {
    switch (manager) {
    case WindowManager::kOpenbox:
        return "openbox";
    case WindowManager::kXfwm4:
        return "xfwm4";
    case WindowManager::kIceWM:
        return "IceWM";
    case WindowManager::kFluxbox:
        return "fluxbox";
    case WindowManager::kI3:
        return "i3";
    case WindowManager::kNone:
        break;
    }
    return "no window manager";
}

inline void PrintTo(WindowManager manager, std::ostream* out) {
    *out << NameOf(manager);
}

// The programs a display with that window manager needs.
inline QStringList ToolsFor(WindowManager manager) {
    switch (manager) {
    case WindowManager::kOpenbox:
        return {"Xvfb", "openbox"};
    case WindowManager::kXfwm4:
        return {"Xvfb", "dbus-run-session", "xfwm4"};
    case WindowManager::kIceWM:
        return {"Xvfb", "icewm"};
    case WindowManager::kFluxbox:
        return {"Xvfb", "fluxbox"};
    case WindowManager::kI3:
        return {"Xvfb", "i3", "i3-msg"};
    case WindowManager::kNone:
        break;
    }
    return {"Xvfb"};
}

// A window's WM_NORMAL_HINTS as far as its place goes.
struct PlaceHints {
    bool userPosition = false;
    QPoint position;
    std::uint32_t gravity = XCB_GRAVITY_NORTH_WEST;
};

class ManagedDisplay {
  public:
    ~ManagedDisplay() {
        conn_.reset();
        // The server first: a window manager without its display ends, and
        // a D-Bus session run for it ends with it.
        std::vector<QProcess*> processes{&server_, &manager_};
        for (const auto& replacement : replacements_)
            processes.push_back(replacement.get());
        for (QProcess* process : processes) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Empty when it started, else what failed.
    std::string Start(const QSize& size, WindowManager manager) {
        manager_kind_ = manager;
        if (!folder_.isValid()) return "no folder for the window manager";
        // The server picks a free display and writes its number out.
        server_.setStandardErrorFile(QProcess::nullDevice());
        // Not reset when its last client leaves (without a window manager
        // that can be between two tools), which would refuse whoever
        // connects meanwhile.
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                               QString("%1x%2x24").arg(size.width()).arg(size.height())});
        if (!server_.waitForStarted(10000)) return "Xvfb did not start";
        QByteArray number;
        WaitUntil(
            [&] {
                server_.waitForReadyRead(100);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            30000);
        if (!number.contains('\n')) return "Xvfb named no display";
        name_ = ":" + QString::fromLatin1(number.trimmed());
        conn_.reset(xcb_connect(name_.toLatin1().constData(), nullptr));
        if (xcb_connection_has_error(conn_.get())) return "the display is not reachable";
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data->root;
        if (manager == WindowManager::kNone) return {};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        // Each window manager with its own settings: the defaults.
        env.insert("XDG_CONFIG_HOME", folder_.path());
        env.insert("HOME", folder_.path());
        // No accessibility bus beside the D-Bus session, which would outlive it.
        env.insert("NO_AT_BRIDGE", "1");
        manager_.setProcessEnvironment(env);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        switch (manager) {
        case WindowManager::kOpenbox:
            manager_.start("openbox", {});
            break;
        case WindowManager::kXfwm4:
            manager_.start("dbus-run-session", {"--", "xfwm4", "--compositor=off", "--sm-client-disable"});
            break;
        case WindowManager::kIceWM:
            manager_.start("icewm", {});
            break;
        case WindowManager::kFluxbox:
            if (!KeepFluxboxOffTheBackground()) return "no settings folder for fluxbox";
            manager_.start("fluxbox", {});
            break;
        case WindowManager::kI3:
            if (!WriteI3Settings()) return "no settings file for i3";
            manager_.start("i3", {"-c", folder_.path() + "/i3/config"});
            break;
        case WindowManager::kNone:
            break;
        }
        if (!manager_.waitForStarted(10000)) return std::string(NameOf(manager)) + " did not start";
        if (!WaitUntil([&] { return !Property(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }, 30000))
            return std::string(NameOf(manager)) + " did not take the display";
        if (!WaitUntilManaging()) return std::string(NameOf(manager)) + " manages no window";
        return {};
    }

    // Restarts the window manager in place, as its user does after a change
    // of its settings: it lets every window go and takes them in hand again.
    // False where it cannot be asked to.
    bool RestartManager() {
        switch (manager_kind_) {
        case WindowManager::kOpenbox:
            return RunOnTheDisplay("openbox", {"--restart"});
        case WindowManager::kFluxbox:
            // Fluxbox restarts itself on a hang-up.
            return manager_.state() == QProcess::Running && ::kill(pid_t(manager_.processId()), SIGHUP) == 0;
        case WindowManager::kI3:
            return RunOnTheDisplay("i3-msg", {"restart"});
        case WindowManager::kXfwm4:
            // A new one takes the display over, and the old one ends.
            return StartReplacement("dbus-run-session",
                                    {"--", "xfwm4", "--replace", "--compositor=off", "--sm-client-disable"});
        default:
            return false;
        }
    }

    // Starts a window manager that replaces the running one; true once it
    // runs (it stays with the display).
    bool StartReplacement(const QString& program, const QStringList& args) {
        auto next = std::make_unique<QProcess>();
        next->setProcessEnvironment(manager_.processEnvironment());
        next->setStandardOutputFile(QProcess::nullDevice());
        next->setStandardErrorFile(QProcess::nullDevice());
        next->start(program, args);
        if (!next->waitForStarted(10000)) return false;
        replacements_.push_back(std::move(next));
        return true;
    }

    // Ends the window manager as its session does at its end: it lets every
    // window go onto the root. The display goes on without one.
    bool StopManager() {
        manager_.terminate();
        return manager_.waitForFinished(30000);
    }

    // Runs a tool of the display's window manager on the display; true when
    // it did its part.
    bool RunOnTheDisplay(const QString& program, const QStringList& args) {
        QProcess tool;
        QProcessEnvironment env = manager_.processEnvironment();
        env.insert("DISPLAY", name_);
        tool.setProcessEnvironment(env);
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(program, args);
        return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    const QString& Name() const { return name_; }
    WindowManager Manager() const { return manager_kind_; }
    bool Managed() const { return manager_kind_ != WindowManager::kNone; }
    xcb_window_t Root() const { return root_; }

    std::vector<std::uint32_t> Property(xcb_window_t window, const char* name) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn_.get(),
            xcb_get_property(conn_.get(), 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    QString Title(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn_.get(),
            xcb_get_property(conn_.get(), 0, window, Atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        QString title;
        if (reply && reply->format == 8)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    // The windows of the programs on the screen, bottom to top, as the
    // server stacks them (the frames a window manager puts around them).
    std::vector<xcb_window_t> Stacking() {
        std::vector<xcb_window_t> clients;
        for (xcb_window_t top : Children(root_)) {
            if (!Viewable(top)) continue;
            const xcb_window_t client = ClientIn(top);
            if (client != XCB_NONE && !Title(client).isEmpty()) clients.push_back(client);
        }
        return clients;
    }

    xcb_window_t Find(const QString& title) {
        for (xcb_window_t window : Stacking())
            if (Title(window) == title) return window;
        return XCB_NONE;
    }

    bool Above(xcb_window_t upper, xcb_window_t lower) {
        const std::vector<xcb_window_t> windows = Stacking();
        const auto at = [&](xcb_window_t w) { return std::find(windows.begin(), windows.end(), w); };
        return at(upper) != windows.end() && at(lower) != windows.end() && at(upper) > at(lower);
    }

    // The window the window manager calls active (none without one).
    xcb_window_t Active() {
        const std::vector<std::uint32_t> active = Property(root_, "_NET_ACTIVE_WINDOW");
        return active.empty() ? XCB_NONE : active.front();
    }

    // The keys typed now go to the window (or one inside it).
    bool HasKeyboard(xcb_window_t window) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr);
        xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        for (int depth = 0; depth < 16 && focus != XCB_NONE && focus != root_; ++depth) {
            if (focus == window) return true;
            focus = Parent(focus);
        }
        return false;
    }

    // Where the pointer is on the screen.
    QPoint Pointer() {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(conn_.get(), xcb_query_pointer(conn_.get(), root_), nullptr);
        const QPoint at = reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
        std::free(reply);
        return at;
    }

    // The window it belongs to (WM_TRANSIENT_FOR), none when it says none.
    xcb_window_t TransientFor(xcb_window_t window) {
        const std::vector<std::uint32_t> owner = Property(window, "WM_TRANSIENT_FOR");
        return owner.empty() ? XCB_NONE : owner.front();
    }

    PlaceHints NormalHints(xcb_window_t window) {
        // flags, x, y, width, height, ..., win_gravity at 17 (ICCCM 4.1.2.3).
        const std::vector<std::uint32_t> hints = Property(window, "WM_NORMAL_HINTS");
        PlaceHints place;
        if (hints.size() < 18) return place;
        constexpr std::uint32_t kUserPosition = 1, kGravity = 1u << 9;
        place.userPosition = hints[0] & kUserPosition;
        place.position = QPoint(std::int32_t(hints[1]), std::int32_t(hints[2]));
        if (hints[0] & kGravity) place.gravity = hints[17];
        return place;
    }

    // The client area on the screen, empty while the window is not shown.
    QRect Client(xcb_window_t window) {
        if (!Viewable(window)) return {};
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(conn_.get(), xcb_get_geometry(conn_.get(), window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            conn_.get(), xcb_translate_coordinates(conn_.get(), window, root_, 0, 0), nullptr);
        QRect client;
        if (geometry && origin)
            client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        return client;
    }

    // The whole frame the window manager drew around the window (the window
    // itself where none runs), empty until it has framed the shown window.
    QRect Frame(xcb_window_t window) {
        const QRect client = Client(window);
        if (!Managed() || client.isEmpty()) return client;
        const std::vector<std::uint32_t> extents = Property(window, "_NET_FRAME_EXTENTS");
        if (extents.size() != 4) return {};
        return client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }

    // The screen's pixels in that rectangle, empty when unreadable.
    std::vector<std::uint8_t> Pixels(const QRect& area) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(conn_.get(),
                                xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                              std::int16_t(area.x()), std::int16_t(area.y()),
                                              std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
                                nullptr);
        std::vector<std::uint8_t> bytes;
        if (reply) {
            const std::uint8_t* data = xcb_get_image_data(reply);
            bytes.assign(data, data + xcb_get_image_data_length(reply));
        }
        std::free(reply);
        return bytes;
    }

    // Asks for the window to close as the close button of its title bar
    // does: through the window manager, or where none runs, as a window
    // manager would.
    void RequestClose(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        if (Managed()) {
            // At once (time 0), asked by a pager (2).
            message.type = Atom("_NET_CLOSE_WINDOW");
            message.data.data32[1] = 2;
            xcb_send_event(conn_.get(), 0, root_,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else {
            message.type = Atom("WM_PROTOCOLS");
            message.data.data32[0] = Atom("WM_DELETE_WINDOW");
            xcb_send_event(conn_.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&message));
        }
        xcb_flush(conn_.get());
    }

    // True while the display's window manager (if it has one) still takes
    // new windows in hand: one a case restarted may not have come back (a
    // fluxbox hung up on a loaded machine), and the cases after it would
    // all fail for that one.
    bool StillManaging() {
        if (!Managed()) return true;
        if (Property(root_, "_NET_SUPPORTING_WM_CHECK").empty()) return false;
        return WaitUntilManaging(10000);
    }

    // True once the window manager takes a new window in hand. One that has
    // just taken the display (openbox) may still drop the requests that came
    // while it was starting, so a window is shown to it until it keeps one.
    bool WaitUntilManaging(int timeoutMs = 60000) {
        xcb_connection_t* c = conn_.get();
        return WaitUntil(
            [&] {
                const xcb_window_t probe = xcb_generate_id(c);
                xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
                xcb_map_window(c, probe);
                xcb_flush(c);
                const bool managed = WaitUntil([&] { return !Property(probe, "WM_STATE").empty(); }, 2000);
                xcb_destroy_window(c, probe);
                xcb_flush(c);
                return managed;
            },
            timeoutMs);
    }

    // Returns once the window manager has handled everything that happened
    // before: it answers a question only in its turn.
    bool SyncWithManager() {
        if (!Managed()) return true;
        xcb_connection_t* c = conn_.get();
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = probe;
        message.type = Atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        const bool answered =
            WaitUntil([&] { return Property(probe, "_NET_FRAME_EXTENTS").size() == 4; }, 30000);
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        return answered;
    }

    // The window on the screen that holds this one: its frame, or itself
    // where no window manager frames it.
    xcb_window_t TopOf(xcb_window_t window) {
        for (int depth = 0; depth < 16 && window != XCB_NONE; ++depth) {
            const xcb_window_t parent = Parent(window);
            if (parent == root_ || parent == XCB_NONE) return window;
            window = parent;
        }
        return XCB_NONE;
    }

    // The windows on the screen, stacked above the one holding `window`,
    // that draw over `area`, but for those holding the windows `allowed`.
    std::vector<xcb_window_t> DrawnOver(xcb_window_t window, const QRect& area,
                                        const std::vector<xcb_window_t>& allowed) {
        std::vector<xcb_window_t> allowedTops;
        for (xcb_window_t w : allowed)
            allowedTops.push_back(TopOf(w));
        const std::vector<xcb_window_t> tops = Children(root_);
        auto it = std::find(tops.begin(), tops.end(), TopOf(window));
        std::vector<xcb_window_t> over;
        if (it == tops.end()) return over;
        for (++it; it != tops.end(); ++it) {
            if (std::find(allowedTops.begin(), allowedTops.end(), *it) != allowedTops.end()) continue;
            if (DrawsOver(*it, area)) over.push_back(*it);
        }
        return over;
    }

    // What a window is called by its program or by the window manager.
    QString Label(xcb_window_t window) {
        const QString title = Title(window);
        if (!title.isEmpty()) return title;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn_.get(), xcb_get_property(conn_.get(), 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
            nullptr);
        QString name;
        if (reply && reply->format == 8)
            name = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply)),
                                       xcb_get_property_value_length(reply));
        std::free(reply);
        return name.isEmpty() ? QString("0x%1").arg(window, 0, 16) : name;
    }

  private:
    // Fluxbox's styles set the desktop's background through a tool it looks
    // for; without one it opens a message window that would stand among the
    // program's. Its user settings say to leave the background alone.
    bool KeepFluxboxOffTheBackground() {
        const QString settings = folder_.path() + "/.fluxbox";
        QFile overlay(settings + "/overlay");
        return QDir().mkpath(settings) && overlay.open(QIODevice::WriteOnly) &&
               overlay.write("background: none\n") > 0;
    }

    // i3 with no settings asks for them in a window of its own; these are
    // its defaults, with a font the test machines have.
    bool WriteI3Settings() {
        QFile settings(folder_.path() + "/i3/config");
        return QDir().mkpath(folder_.path() + "/i3") && settings.open(QIODevice::WriteOnly) &&
               settings.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\n") > 0;
    }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            conn_.get(), xcb_intern_atom(conn_.get(), 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    // Bottom to top.
    std::vector<xcb_window_t> Children(xcb_window_t window) {
        xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), window), nullptr);
        std::vector<xcb_window_t> children;
        if (reply) {
            const xcb_window_t* list = xcb_query_tree_children(reply);
            children.assign(list, list + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        return children;
    }

    xcb_window_t Parent(xcb_window_t window) {
        xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), window), nullptr);
        const xcb_window_t parent = reply ? reply->parent : XCB_NONE;
        std::free(reply);
        return parent;
    }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            conn_.get(), xcb_get_window_attributes(conn_.get(), window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    // Shown, drawing (not a window that only takes input) and over the area.
    bool DrawsOver(xcb_window_t window, const QRect& area) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            conn_.get(), xcb_get_window_attributes(conn_.get(), window), nullptr);
        const bool drawn = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                           attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        return drawn && Client(window).intersects(area);
    }

    // The program's window a top window holds: the one the window manager
    // marked as managed (WM_STATE), or the top window itself where none runs.
    xcb_window_t ClientIn(xcb_window_t top) {
        if (!Managed()) return top;
        std::vector<xcb_window_t> level{top};
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (xcb_window_t window : level) {
                if (!Property(window, "WM_STATE").empty()) return window;
                const std::vector<xcb_window_t> children = Children(window);
                next.insert(next.end(), children.begin(), children.end());
            }
            level = std::move(next);
        }
        return XCB_NONE;
    }

    struct DisplayConnectionDeleter {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };

    QTemporaryDir folder_;
    QProcess server_;
    QProcess manager_;
    // Window managers started to replace the one before.
    std::vector<std::unique_ptr<QProcess>> replacements_;
    WindowManager manager_kind_ = WindowManager::kNone;
    QString name_;
    std::unique_ptr<xcb_connection_t, DisplayConnectionDeleter> conn_;
    xcb_window_t root_ = XCB_NONE;
};

// The display the cases under one window manager share, one after another:
// starting a window manager costs about as much as a case.
class SharedDisplay {
  public:
    // The display of that size under that window manager, started anew when
    // the last case asked for another or left its window manager gone; null
    // with `failed` set when it did not start.
    static ManagedDisplay* Get(const QSize& size, WindowManager manager, std::string& failed) {
        Slot& slot = Current();
        if (slot.display && (slot.size != size || slot.manager != manager || !slot.display->StillManaging()))
            slot.display.reset();
        if (!slot.display) {
            auto display = std::make_unique<ManagedDisplay>();
            failed = display->Start(size, manager);
            if (!failed.empty()) return nullptr;
            slot = {std::move(display), size, manager};
        }
        return slot.display.get();
    }
    static void Release() { Current().display.reset(); }

  private:
    struct Slot {
        std::unique_ptr<ManagedDisplay> display;
        QSize size;
        WindowManager manager = WindowManager::kNone;
    };
    static Slot& Current() {
        static Slot slot;
        return slot;
    }
};

} // namespace apptest
