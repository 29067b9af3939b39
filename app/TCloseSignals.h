#pragma once
// The system's requests to end the saver: SIGTERM (a screen locker or the
// session ending it), SIGINT and SIGHUP. Each is turned into closeRequested
// on the window's thread, so the saver closes the way a closing key closes
// it and its exit-time saves (the registry blocks, the library header) are
// made.
//
// A signal handler may do almost nothing safely: it only writes one byte
// into a pipe, and a socket notifier on the other end raises the Qt signal
// from the event loop. After the first request the signals take their
// default action again, so a saver stuck on its way out still ends on the
// next one.
#include <QObject>

#include <memory>

class QSocketNotifier;

class TCloseSignals : public QObject {
    Q_OBJECT
  public:
    explicit TCloseSignals(QObject* parent = nullptr);
    // Puts the signals' default actions back and closes the pipe.
    ~TCloseSignals() override;

    // False when the pipe or a handler could not be set up; the signals then
    // keep their default action.
    bool Installed() const { return installed_; }

  signals:
    void closeRequested();

  private:
    void TakeRequest();
    // The signals this object handles go back to their default action.
    static void RestoreDefaults();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};
