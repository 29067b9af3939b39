#pragma once
// The help window: one top-level window with a browser of the help pages.
// A new topic replaces the page on show, so there is never more than one
// help window; a topic without a page shows a plain line saying so.
//
// Help is asked for from modal windows (the configuration window and its
// dialogs), which block every other window of the program; the help window
// stays usable beside them by belonging to the modal window on top, for the
// window manager too, which keeps it above that window as its dialog. It is
// also asked for from the saver's audio panel, over a full-screen window
// that stays on top of all others: the help then stays on top too, as a
// dialog of that window, which the window manager keeps above it whichever
// of them is clicked. When help closes, the window it belongs to gets the
// keyboard back, with or without a window manager; the saver gets it back
// as well when help loses the focus.
//
// It opens beside the window it explains, where the screen has room, with
// its whole frame on the screen, and never larger than the screen, at the
// place it asks for from its first opening on; Escape closes it. It opens at
// once: the frame the window manager draws around it is asked for when the
// window is made and taken when the window manager states it (some state it
// only when they frame the window); an opening before that goes by a guess.
#include "engine/THelpView.h"
#include "platform/TX11FrameWatch.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QTextBrowser;
class QWindow;

class THelpWindow : public QWidget, public THelpView {
    Q_OBJECT
  public:
    THelpWindow();
    void ShowTopic(const std::string& topic, const std::string& pagePath) override;
    QTextBrowser* Browser() const { return browser; }

    // Where a help window of `size` (frame included) opens for a window
    // whose frame is `explained`, inside the screen's available `area`: on
    // the side or in the strip above or below it with the most room, where
    // that room is enough for a page, narrowed to it; else at the left edge
    // of the area (the windows of this program keep their buttons at the
    // bottom right), never larger than the area.
    static QRect PlaceBeside(const QRect& explained, const QSize& size, const QRect& area);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Makes the window a transient of the window it belongs to, which
    // leaves it out of a modal window's block, and watches the modal window
    // on top to follow the next one when it closes.
    void FollowModalWindow();
    void SetTransientParent(QWidget* belongsTo);
    // The window's native window, made when there is none.
    QWindow* NativeWindow();
    // The window help is asked for from: the modal window on top, else the
    // active window (the saver, when its audio panel asks).
    QWidget* AskingWindow() const;
    // The window help belongs to: the modal window on top, else the window
    // that stays on top it was shown over, else none.
    QWidget* BelongsTo() const;
    // Over a window that stays on top, or one of its dialogs, help stays on
    // top too and belongs to it, so the window manager shows it above that
    // window.
    void StayAbove(QWidget* asking);
    // Sizes and places the window beside the asking window, its frame where
    // PlaceBeside says.
    void PlaceNear(QWidget* asking);
    // The title bar and borders the window has or will have, as the window
    // manager has stated them (creating the native window); nothing while it
    // has stated none.
    std::optional<QMargins> KnownFrame();
    // Asks the window manager for the frame of the native window (made when
    // there is none), where it takes such requests; the answer comes later.
    void AskFrame();
    // The native window's id, 0 while it has none.
    std::uint32_t NativeId() const;
    // A guess at them from the asking window's.
    QMargins FrameMargins(const QWidget* asking) const;
    // The asking window with its frame, null for none.
    static QRect FrameGeometry(const QWidget* asking);
    // Gives the keyboard back to the window, when no other window of the
    // program has it.
    void ReturnKeyboard(QWidget* window);

    QTextBrowser* browser;
    QPointer<QWidget> owner;
    // The window that stays on top and help was shown over (the saver).
    QPointer<QWidget> onTopOwner;
    // Hands the saver the keyboard help lost, once the focus has landed.
    QTimer keyboardReturn;
    // The frame the window manager last stated for help's window: the native
    // window is made anew at each opening, and the window manager may state
    // the new window's frame only once it has framed it.
    TX11FrameWatch frameWatch;
    std::optional<QMargins> statedFrame;
};
