// One executable for the saver, its preview and the configuration program:
// the command line's switch picks the window.
#include "app/TCloseSignals.h"
#include "app/TQuoScr.h"
#include "app/TSaverCmdLine.h"
#include "app/TSignalClose.h"
#include "app/TX11HostWatch.h"
#include "app/TX11Window.h"
#include "config/TAutoCfg.h"
#include "config/TKeptOldBytesBox.h"
#include "controls/UiLook.h"
#include "platform/RegistryKey.h"
#include "platform/TAsideCopy.h"
#include "platform/TProcessEnd.h"
#include "platform/TQtThreadPool.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The configuration program, until its window closes.
int RunConfiguration() {
    // Ready before the window is built, so a request made meanwhile
    // waits for the window's loop.
    TCloseSignals closeSignals;
    // The journals in the shared place of this user's files that are gone.
    TAsideCopy::RemoveOrphans();
    // The window makes and owns its own engine and record.
    auto window = std::make_unique<TAutoCfg>(nullptr, nullptr);
    // The window's reads (the settings, the effect library, the
    // configuration file) settle saves cut short, and may keep old bytes
    // that cannot go back: the user is told of those at this start, with
    // any left by other copies since, once the window is up.
    TKeptOldBytesBox::TellWhenShown(window.get());
    // The system ending the program closes the window as Cancel does,
    // whatever dialog is open over it; the engine's saves follow when
    // the window goes, and the program ends with 0.
    const TSignalClose closeOnRequest(closeSignals, window.get());
    window->exec();
    window.reset();
    return 0;
}

// The preview inside its parent window, or the saver over the whole
// screen; false when the preview's parent is gone.
bool ShowSaverWindow(QApplication& app, TQuoScr& window, SaverMode mode) {
    if (mode == SaverMode::kPreview) {
        QObject::connect(&window, &TQuoScr::previewEnded, &app, &QCoreApplication::quit);
        if (!window.PlacePreview()) {
            // Ends the process, its saves made.
            window.EndPreview();
            return false;
        }
        window.show();
        return true;
    }
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Without a window manager the full-screen request alone leaves the
    // window at its default size: cover the screen ourselves.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->geometry());
    window.showFullScreen();
    window.activateWindow();
    window.setFocus();
    return true;
}

// The preview's process ends before its window is made: nothing was made
// that is the user's, so it goes without its exit code (the fonts' set-up,
// which the application's end runs, takes seconds on a busy machine). A
// host that was not there at all is said, since no window will show it.
[[noreturn]] void EndPreviewWithoutWindow(std::uint32_t handle, bool hostWasThere) {
    if (!hostWasThere) {
        std::fprintf(stderr, "quorelss: no preview: %u names no window\n", unsigned(handle));
        std::fflush(stderr);
    }
    ::_exit(0);
}

// The process (the saver's, its preview's, the configuration program's)
// ends with code once its window has made its saves.
// Nothing after them is the user's, so the process goes without returning
// through the program's and the libraries' exit code: that would join, or
// wait on locks held by, threads of low priority, which busy programs may
// keep off the cores for seconds. Threads still at work (a picture's
// decode, the rooms' driver loading on the display's connection) are ended
// by the system where they stand; nothing is freed or closed under them,
// and the process's memory is freed by this thread, at the window's
// priority, once they have left (TProcessEnd).
[[noreturn]] void EndProcess(int code, const TProcessEnd& end) {
    // The window's unmapping may still wait in the connection's buffer: sent
    // now, the display drops the window at once. The connection itself stays
    // open (a thread may be using it); the system closes it with the process.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection()) xcb_flush(connection);
    }
    // Settings values a save kept while another copy held their file go in
    // now: nothing saves after this.
    RegistryKey::SaveKept();
    // Only the streams nothing else writes: a reader may hold its file's lock.
    std::fflush(stdout);
    std::fflush(stderr);
    end.End(code);
}

// The saver or its preview, until the window closes; then the process ends.
[[noreturn]] void RunSaver(QApplication& app, SaverMode mode, std::uint32_t handle,
                           std::unique_ptr<TX11HostWatch> hostWatch, const TProcessEnd& end) {
    // Ready before the window is built, so a request made meanwhile waits
    // for the loop.
    TCloseSignals closeSignals;
    auto* window = new TQuoScr(mode, handle, std::move(hostWatch));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The saver ends while its worker is still at work it cannot stop (a
    // picture's decode, the rooms' bring-up): the window has made its saves,
    // and the process goes without that work, with code 0 as after an
    // ordinary end.
    window->endProcess = [&end] { EndProcess(0, end); };
    window->leaveWorkAtEnd = true;
    const QPointer<TQuoScr> guard(window);
    // A window that left the screen before it closed (closed while its
    // show was changing) is no longer the last visible window when it
    // closes: its end ends the program.
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    // The system ending the saver closes it as a closing key does, even
    // from the configuration window opened over it; the window's exit-time
    // saves are made and the program ends with 0.
    const TSignalClose closeOnRequest(closeSignals, window);
    if (!ShowSaverWindow(app, *window, mode)) {
        delete window;
        EndProcess(0, end);
    }
    const int code = app.exec();
    // A window the loop left open (the preview's) is deleted here, which
    // makes its saves.
    delete guard.data();
    EndProcess(code, end);
}

} // namespace

int main(int argc, char** argv) {
    const TSaverCmdLine line = TSaverCmdLine::Parse(TSaverCmdLine::JoinArguments(argc, argv));
    const SaverMode mode = line.Mode();
    // The preview follows its host from the process's first moment: Qt's
    // start and the show's take long on a busy machine, and a host taken
    // away meanwhile is heard as it happens, not guessed at afterwards. Until
    // the window is made, the watch ends the process itself when the host
    // ends: this thread is deep in Qt's start meanwhile.
    std::unique_ptr<TX11HostWatch> hostWatch;
    if (mode == SaverMode::kPreview) {
        hostWatch = std::make_unique<TX11HostWatch>(line.handle, [handle = line.handle](bool hostWasThere) {
            EndPreviewWithoutWindow(handle, hostWasThere);
        });
        hostWatch->Start();
    }
    QApplication app(argc, argv);
    TQtThreadPool::MakeAtThisThreadsPriority();
    UiStartLook();
    // Opened at the start: the end runs the end program that came with this
    // executable.
    const TProcessEnd end(TProcessEnd::BesideExecutable());
    if (mode == SaverMode::kConfigure) EndProcess(RunConfiguration(), end);
    if (mode == SaverMode::kNone) return 0;
    // The first window shown asks whether a screen reader listens, and to
    // know, Qt connects to the session's message bus and waits for that
    // (for the bus's own program to be started, where none runs; for good,
    // where the bus takes no one in). Asked here, while the watch still ends
    // the process itself, the window's thread never waits for the bus with
    // the host's end in its hands.
    if (hostWatch) QAccessible::isActive();
    // The window takes the host's end over from here (one the watch began
    // ends the process first, so the end is said once).
    if (hostWatch) hostWatch->HandOver();
    // Nothing to draw into.
    if (mode == SaverMode::kPreview && !TX11Window::Exists(line.handle))
        EndPreviewWithoutWindow(line.handle, false);
    // The host was taken away since: nothing is made yet.
    if (hostWatch && hostWatch->Ended()) EndPreviewWithoutWindow(line.handle, true);
    // The effects' arithmetic runs with every floating-point exception
    // masked (the default here; kept explicit).
    std::feclearexcept(FE_ALL_EXCEPT);
    RunSaver(app, mode, line.handle, std::move(hostWatch), end);
}
