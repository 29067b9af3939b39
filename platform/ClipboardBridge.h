#pragma once
// The system clipboard for pictures. Needs a running QGuiApplication; without
// one every call fails.
#include <QImage>

class ClipboardBridge {
  public:
    static bool HasImage();
    static bool GetImage(QImage& out);
    static bool SetImage(const QImage& image);
};
