/*
 * Passes pictures to and from Qt's clipboard, refusing when no application object exists.
 */
#include "platform/ClipboardBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

bool ClipboardBridge::HasImage() {
    if (!qGuiApp) return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

bool ClipboardBridge::GetImage(QImage& out) {
    if (!HasImage()) return false;
    out = QGuiApplication::clipboard()->image();
    // The image offered may still fail to decode; out has then been overwritten with a null image.
    return !out.isNull();
}

bool ClipboardBridge::SetImage(const QImage& image) {
    if (!qGuiApp || image.isNull()) return false;
    QGuiApplication::clipboard()->setImage(image);
    return true;
}
