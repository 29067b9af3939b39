// One executable for the saver, its preview and the configuration program:
// the command line's switch picks the window.
#include "app/TQuoScr.h"
#include "app/TSaverCmdLine.h"
#include "app/TX11Window.h"
#include "controls/UiLook.h"

#include <QApplication>

#include <cfenv>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    UiStartLook();
    const TSaverCmdLine line = TSaverCmdLine::Parse(TSaverCmdLine::JoinArguments(argc, argv));
    const TSaverCmdLine::Launch launch = line.LaunchKind();
    if (launch == TSaverCmdLine::kConfig) {
        // The configuration window is not part of this build yet.
        return 0;
    }
    if (launch == TSaverCmdLine::kNothing) return 0;
    if (launch == TSaverCmdLine::kPreview && !TX11Window::Exists(line.handle)) return 0;
    // The effects' arithmetic runs with every floating-point exception
    // masked (the default here; kept explicit).
    std::feclearexcept(FE_ALL_EXCEPT);

    const char mode = launch == TSaverCmdLine::kSaver ? 'S' : 'P';
    auto* window = new TQuoScr(mode, line.handle);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (mode == 'P') {
        if (!window->PlacePreview()) {
            delete window;
            return 0;
        }
        window->show();
    } else {
        window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->showFullScreen();
        window->activateWindow();
        window->setFocus();
    }
    return app.exec();
}
