#include "app/TSignalClose.h"

#include "app/TCloseSignals.h"

#include <QCoreApplication>
#include <QWidget>

TSignalClose::TSignalClose(TCloseSignals& requests, QWidget* window) : window_(window) {
    connect(&requests, &TCloseSignals::closeRequested, this, &TSignalClose::CloseWindow);
}

void TSignalClose::CloseWindow() {
    // exit, not quit: quit asks only the application's own loop, and first
    // lets any window refuse; a dialog's loop is not the application's.
    QCoreApplication::exit(0);
    if (window_) window_->close();
}
