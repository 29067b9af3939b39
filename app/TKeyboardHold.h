#pragma once
// The saver's window leaves the screen while the desktop under it is taken
// as the picture. Meanwhile the X server would give the keyboard focus back
// to the root window, and a key pressed then (or the first one after, when
// the focus request of the window shown again loses to the server's own
// change) never reaches the saver. For that time the keyboard is grabbed
// on the root window with its events held back by the server; when the
// window is on the screen again it takes the focus and the held keys
// reach it in their order.
//
// Only on X11; elsewhere (the offscreen platform of the tests) nothing is
// done.
#include <QObject>
#include <QPointer>

class QWidget;

class TKeyboardHold : public QObject {
  public:
    TKeyboardHold() = default;
    // Lets the keyboard go, should the window never come back.
    ~TKeyboardHold() override;
    TKeyboardHold(const TKeyboardHold&) = delete;
    TKeyboardHold& operator=(const TKeyboardHold&) = delete;

    // Holds the keyboard's events back from now on.
    void Hold();
    // window takes the keyboard focus as soon as it is on the screen; then
    // the keyboard's events flow again, the held ones first.
    void HandTo(QWidget& window);
    // The keyboard goes free at once (the window closes).
    void Let();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // True when the window is viewable and took the focus.
    bool GiveFocus();

    bool held_ = false;
    QPointer<QWidget> window_;
};
