#include "controls/PromptOK.h"

#include <QMessageBox>

namespace {

PromptReceiver& Receiver() {
    static PromptReceiver receiver;
    return receiver;
}

} // namespace

void PromptOK(QWidget* parent, const QString& text) {
    if (Receiver()) {
        Receiver()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quorella"), text, QMessageBox::Ok, parent);
    // The texts are plain sentences; markup in a path must not be rendered.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetPromptReceiver(PromptReceiver receiver) {
    Receiver() = std::move(receiver);
}
