#pragma once
// Follows the X11 window the preview draws in (its host), the one place
// that does: its size, whether it can be seen, and its end. The X server
// tells it as it happens, so it is heard while nothing of the preview
// paints (a window off the screen gets no exposure to paint).
//
// The preview ends when its host is destroyed (its program's end destroys
// it too), when the host's program withdraws the window holding it, or when
// another preview takes the host. A program withdraws its top window in one
// of two ways (ICCCM 4.1.4): it unmaps it and tells the window manager with
// an UnmapNotify of its own sent to the root, the program's word, heard at
// once and even for a window unmapped already (minimised); or it only
// unmaps it, and the window manager answers by letting the window go: it
// takes it out of its frame and out of the windows it manages. Without a
// window manager (none from the start, or the last one ended: no program
// redirects the root's children and no manager's own window is there), a
// top window unmapped by its program is withdrawn, whatever WM_STATE a
// manager gone left on it. The program's top window is the one a window
// manager has in hand (WM_STATE normal or minimised; a manager that let a
// window go may leave a Withdrawn one on what is now a panel), else the
// outermost of the program's own. A window inside the program's mapped top
// window, unmapped by its program (the host itself, or the panel holding
// it) after the windows holding it (the window manager's frames too) were
// mapped, hides the preview for good too: no window manager reaches there.
// The order of those changes is the server's: each window holding the host
// is listened to before its state is read, one the host is moved into as
// soon as the move is heard, and its state then counts as a change at that
// moment. One its toolkit has not mapped yet
// since its dialog came back (or first came on), as a toolkit does only
// once it hears of that, is one not yet shown, however long a busy machine
// keeps the toolkit from it.
//
// Nothing else ends it. The windows change in bursts (a window manager
// restarting lets the host's dialog go and frames it anew, and its toolkit
// unmaps and maps the windows inside meanwhile), so the host is judged only
// once its windows have been quiet for a moment, on where they stand then:
// a host minimised, on another workspace, between two window managers (a
// manager that restarts lets its windows go mapped), covered or moved onto
// the root is still held. A host the watch has never seen held (shown, or
// in a window manager's hands, now or before: a WM_STATE or the actions a
// manager allows on it left behind) is one not yet shown, however late it
// shows: its program is still building it, and nothing it does ends the
// preview but its word, its end and a window destroyed. So is a host its
// program moves into another top window, until that is held in turn.
//
// A host holds one preview: the last launched. A preview claims its host in
// a property of the host (`_QUORELSS_PREVIEW`) with the time its process
// started; one that reads a later start there ends, one that reads an
// earlier one claims the host again.
//
// It listens on an X connection of its own, on a thread of its own: hearing
// the program's word means listening to the root's children, which on Qt's
// connection would make Qt take every move of every window for a change of
// the screens; and the window's thread never waits on its questions (a
// window manager holding the server while it restarts holds them too).
//
// It starts with the process, before the slow parts of its start (Qt's
// and the show's), so that a host taken away meanwhile is heard as it
// happens: a host withdrawn before the watch first looks at it looks like
// one not yet shown, unless its window manager left its mark on it. Until
// the window takes the host's end over (HandOver), the host's end heard
// ends the process from the watch's thread (earlyEnd): the window's thread
// is then deep in Qt's start, which takes seconds on a busy machine, and
// nothing of the user's has been made. Its reports after that may come
// before any receiver is connected: hostEnded is also asked for (Ended),
// hostSeen said again (RepeatSeen), and the host's size is read by the
// window when it is placed. Without an X display it never reports.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TX11HostWatch : public QObject {
    Q_OBJECT
  public:
    // Ends the process where the host's end is heard before HandOver;
    // told whether the host was there at all when the watch first looked.
    using EarlyEnd = std::function<void(bool hostWasThere)>;

    // Without earlyEnd, the host's end is only reported.
    explicit TX11HostWatch(std::uint32_t host, EarlyEnd earlyEnd = nullptr);
    // Stops the watch's thread without waiting on the server.
    ~TX11HostWatch() override;
    TX11HostWatch(const TX11HostWatch&) = delete;
    TX11HostWatch& operator=(const TX11HostWatch&) = delete;

    // Starts listening on the watch's thread; false without X11.
    bool Start();

    // From now on the host's end is reported (hostEnded), not ended by
    // the watch; an early end under way ends the process first.
    void HandOver();

    // The host's end was heard (hostEnded said or about to be).
    bool Ended() const { return ended.load(); }
    // Says hostSeen again as last said, if it was: for a receiver connected
    // (queued) after the watch started, which then hears every later change
    // after it.
    void RepeatSeen();

  signals:
    // The preview's life in its host is over; said once, from the watch's
    // thread.
    void hostEnded();
    // The host came on the screen, or left it while it is still held;
    // said on each change, the first time once the host was judged.
    void hostSeen(bool seen);
    // The host's size changed (as the server tells it).
    void hostResized(int width, int height);

  private:
    // The watch's thread: connects, listens and judges until the host ends
    // or the watch stops.
    void Run();
    // Says hostSeen when the host's sight changed (seen 1, not 0).
    void SaySeen(int seen);
    // Ends the process while earlyEnd is set, else says hostEnded.
    void SayEnded(bool hostWasThere);

    const std::uint32_t host;
    // Guards `earlyEnd`, so HandOver waits for an end that started.
    std::mutex earlyEndMutex;
    EarlyEnd earlyEnd;
    std::thread thread;
    std::atomic<bool> ended{false};
    // Guards `seenSaid`, so hostSeen is said in the order of the changes
    // from either thread.
    std::mutex sayMutex;
    // What was last said of the host: seen (1), not (0), nothing yet (-1).
    int seenSaid = -1;
    // Guards `stopping` and `socket` between the two threads: the socket is
    // cut by the window's thread and closed by the watch's, never both.
    std::mutex socketMutex;
    bool stopping = false;
    // The watch's connection's socket while its thread runs, else -1; cut
    // to wake the thread however it waits.
    int socket = -1;
};
