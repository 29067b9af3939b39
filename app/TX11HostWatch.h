#pragma once
// Watches the X11 window the preview draws in for its end: the window
// destroyed (its program's connection gone destroys it too), or taken off
// the screen by its own program. The X server tells it as it happens, so it
// is heard while nothing of the preview paints (a window off the screen
// gets no exposure to paint).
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
// The windows holding the host are asked for anew at each change, so a
// host its program moves onto the root (where a window manager frames it)
// is judged where it stands now.
//
// The preview may start after its host was withdrawn: the word was said
// before the watch listened. A host off the screen when the watch starts
// is given a moment to come on (its program, or the window manager framing
// it, may map it just after); still off the screen then, and not kept off
// it by a window manager, it ends the preview.
//
// It listens on an X connection of its own, on a thread of its own: hearing
// the program's word means listening to the root's children, which on Qt's
// connection would make Qt take every move of every window for a change of
// the screens; and the window's thread never waits on its questions (a
// window manager holding the server while it restarts holds them too).
//
// Only where Qt runs on X11 (xcb); elsewhere it never reports.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class TX11HostWatch : public QObject {
    Q_OBJECT
  public:
    explicit TX11HostWatch(std::uint32_t host);
    // Stops the watch's thread without waiting on the server.
    ~TX11HostWatch() override;
    TX11HostWatch(const TX11HostWatch&) = delete;
    TX11HostWatch& operator=(const TX11HostWatch&) = delete;

    // Starts listening on the watch's thread; false without X11.
    bool Start();

    // The host's end was heard (hostHidden said or about to be).
    bool Ended() const { return ended.load(); }

  signals:
    // The host was destroyed, or its program took it off the screen; said
    // once, from the watch's thread.
    void hostHidden();

  private:
    // The watch's thread: connects, listens and judges until the host ends
    // or the watch stops.
    void Run();
    void SayHidden();

    const std::uint32_t host;
    std::thread thread;
    std::atomic<bool> ended{false};
    // Guards `stopping` and `socket` between the two threads: the socket is
    // cut by the window's thread and closed by the watch's, never both.
    std::mutex socketMutex;
    bool stopping = false;
    // The watch's connection's socket while its thread runs, else -1; cut
    // to wake the thread however it waits.
    int socket = -1;
};
