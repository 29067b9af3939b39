#pragma once
// A picture of the whole desktop: the primary screen as the display server
// shows it. Needs a running QGuiApplication; without one, without a screen,
// or where the platform will not give the screen's pixels (a Wayland session
// may refuse) it fails and leaves the image as it was.
#include <QImage>

class DesktopCapture {
  public:
    static bool GrabPrimaryScreen(QImage& out);
};
