#pragma once
// Watches the X11 window the preview draws in for the moment it leaves the
// screen: unmapped, held by a window that was (a dialog hidden with the
// preview in it), or destroyed. The X server tells it as it happens, through
// the events of Qt's connection, so it is heard while nothing of the preview
// paints (a window off the screen gets no exposure to paint).
//
// A dialog the user minimised is not hidden: it keeps its preview, which
// draws again when the dialog is restored. The window manager says which
// it is in the dialog's WM_STATE (iconic, or withdrawn), before or after it
// unmaps the dialog as each window manager likes; until it says, an unmapped
// dialog it still calls normal and holds in its frame is waited for (a
// window on another desktop stays so, and keeps its preview too).
//
// Only where Qt runs on X11 (xcb); elsewhere it never reports.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <vector>

class TX11HostWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit TX11HostWatch(std::uint32_t host);
    ~TX11HostWatch() override;
    TX11HostWatch(const TX11HostWatch&) = delete;
    TX11HostWatch& operator=(const TX11HostWatch&) = delete;

    // Starts listening; false without X11.
    bool Start();
    // The host and every window holding it are mapped.
    bool HostShown() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    // The host was on the screen and is no longer; said once. A host not yet
    // on the screen when the watch starts is waited for.
    void hostHidden();

  private:
    // Listens to the unmapping, new parents and end of the host and of each
    // window holding it, up to the root (where the program listens for its
    // own ends already).
    void ListenToHolders();
    // After an event of one of them: says hostHidden when the host left the
    // screen.
    void Check(bool newParents);

    std::uint32_t host;
    // The host, then the windows holding it, inward out.
    std::vector<std::uint32_t> holders;
    std::uint32_t wmState = 0;
    bool listening = false;
    bool seenShown = false;
    bool hiddenSaid = false;
};
