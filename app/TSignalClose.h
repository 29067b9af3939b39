#pragma once
// Closes a top window when the system asks the program to end (a logout, a
// shutdown, an interrupt: TCloseSignals) through the window's own close, as
// its Cancel button or close box closes it. Whatever the window leaves to
// its end then happens as usual: the configuration window's engine goes
// and writes the option blocks that Room Options and Animate Colors only
// marked as changed.
//
// A modal dialog, message box or file chooser open over the window at that
// moment is not waited for, since nobody may be left to answer it: every
// event loop running then ends, and one that a handler opens while they
// unwind (a message saying a save was cancelled) ends at once.
#include <QObject>
#include <QPointer>

class QWidget;
class TCloseSignals;

class TSignalClose : public QObject {
    Q_OBJECT
  public:
    TSignalClose(TCloseSignals& requests, QWidget* window);

    // What a request does; the window may already be gone.
    void CloseWindow();

  private:
    QPointer<QWidget> window_;
};
