#pragma once
// Watches the X11 window the preview draws in for its end: the window
// destroyed, or taken off the screen by its own program. The X server tells
// it as it happens, so it is heard while nothing of the preview paints (a
// window off the screen gets no exposure to paint).
//
// A program takes its top window off the screen by withdrawing it: it
// unmaps it and tells the window manager so with an UnmapNotify of its own
// sent to the root (ICCCM 4.1.4), the only word that is the program's and
// not the window manager's, and heard even when the window was unmapped
// already (minimised). Everything else a window manager does to the window
// holding the preview keeps the preview: it minimises it, hides it with its
// workspace (i3 calls such a window Withdrawn in WM_STATE), unmaps it and
// frames it anew when it restarts, lets it go onto the root when it quits.
// What a window manager never touches ends the preview when it leaves the
// screen: a window inside the program's top window (the preview's own, or
// the panel holding it), and a top window no window manager looks after.
//
// It listens on an X connection of its own: hearing the program's word
// means listening to the root's children, which on Qt's connection would
// make Qt take every move of every window for a change of the screens.
//
// Only where Qt runs on X11 (xcb); elsewhere it never reports.
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

class TX11HostWatch : public QObject {
    Q_OBJECT
  public:
    explicit TX11HostWatch(std::uint32_t host);
    ~TX11HostWatch() override;
    TX11HostWatch(const TX11HostWatch&) = delete;
    TX11HostWatch& operator=(const TX11HostWatch&) = delete;

    // Starts listening; false without X11 or without the host.
    bool Start();

  signals:
    // The host was destroyed, or its program took it off the screen; said
    // once. A host not yet on the screen when the watch starts is waited
    // for before its being off the screen counts.
    void hostHidden();

  private:
    struct Connection;

    // Takes every event the server has sent so far.
    void ReadEvents();
    // One event of the connection.
    void Take(const void* event);
    // Listens to the host and each window holding it, up to the root, and
    // to the root's children (where a program's withdrawal is told).
    void ListenToHolders();
    // After an unmapping, mapping or new parent of one of them: says
    // hostHidden when the host's program took it off the screen.
    void Check();
    void SayHidden();
    bool IsHolder(std::uint32_t window) const;

    std::uint32_t host;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<QSocketNotifier> notifier;
    // The host, then the windows holding it, inward out.
    std::vector<std::uint32_t> holders;
    bool seenShown = false;
    bool hiddenSaid = false;
};
