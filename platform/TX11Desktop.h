#pragma once
// What the program tells the X11 desktop about its windows beyond what Qt
// says for it: whom a window belongs to while it is on the screen, the
// frame a window manager will draw around a window not yet shown, the
// keyboard handed to a window at once or held back meanwhile, and a
// full-screen window kept over the desktop's panels.
//
// Only where Qt runs on X11 (xcb); elsewhere (the offscreen platform of the
// tests) every call does nothing and says so.
#include <QMargins>

#include <cstdint>
#include <optional>

class QWindow;

class TX11Desktop {
  public:
    // True when Qt draws on an X11 display.
    static bool Available();
    // True when a window manager manages the display's windows.
    static bool WindowManagerRuns();

    // The window belongs to owner (none when null) for the window manager,
    // which keeps it above owner. Qt names the owner only when the window is
    // shown; this tells a window on the screen of a new owner.
    static void SetTransientFor(QWindow& window, const QWindow* owner);

    // The title bar and borders the window manager has stated for the
    // (created) window, without waiting: empty margins where no window
    // manager runs; nothing while it has stated none (a window it has not
    // framed yet nor answered a request for), or without X11.
    static std::optional<QMargins> FrameExtents(QWindow& window);
    // What the window manager stated for the window of that id; nothing when
    // it has stated none, or the window is gone.
    static std::optional<QMargins> StatedFrame(std::uint32_t window);
    // Asks the window manager to state the frame it will draw around the
    // created window, where a window manager runs that lists such requests
    // among what it supports; false when nothing was asked. It does not wait:
    // an answer comes as a change of the window's frame property (some
    // window managers that list the request answer only once they frame the
    // window), which TX11FrameWatch reports.
    static bool RequestFrameExtents(QWindow& window);

    // The keyboard goes to the window now, when it is on the screen; false
    // when it is not (or there is no X11). The current time, not the last
    // event's: the server moves the focus itself when a window leaves the
    // screen, later than any event the program saw, and would refuse an
    // older request.
    static bool FocusNow(QWindow& window);

    // Holds the keyboard's events back in the server from now on (a grab on
    // the root window, which stays on the screen whatever window leaves it);
    // false when it could not. LetKeyboard lets them flow again, the held
    // ones first.
    static bool HoldKeyboard();
    static void LetKeyboard();

    // Asks the window manager to keep the full-screen window above the
    // desktop's panels even while one of its own dialogs has the keyboard
    // (a window manager that keeps such a window over its panels only while
    // the window itself has the keyboard lowers it under them otherwise).
    // Called for the created window before each showing (the window manager
    // reads it when it takes the window on); a window on the screen is told
    // by a message.
    static void KeepAboveDocks(QWindow& window);
};
