#include "config/TKeptOldBytesBox.h"

#include "platform/TKeptOldBytes.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

bool TKeptOldBytesBox::Tell(QWidget* parent) {
    const QString text = TKeptOldBytes::Text(TKeptOldBytes::Take());
    if (text.isEmpty()) return false;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorella Configuration"), text, QMessageBox::Ok,
                    parent);
    // The names are the user's files': markup in one must show as it is.
    box.setTextFormat(Qt::PlainText);
    // And the user may want to copy a name to find the file.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
    return true;
}

void TKeptOldBytesBox::TellWhenShown(QWidget* window) {
    // Timed on the window, the call goes with it if the window goes first.
    QTimer::singleShot(0, window, [window] { Tell(window); });
}
