#include "platform/DesktopCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

bool DesktopCapture::GrabPrimaryScreen(QImage& out) {
    if (!qGuiApp) return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    // Window id 0 is the whole desktop of the screen.
    const QImage grabbed = screen->grabWindow(0).toImage();
    if (grabbed.isNull()) return false;
    out = grabbed;
    return true;
}
