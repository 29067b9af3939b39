#pragma once
// The one-button message box every window uses for what the user must see.
// Tests replace the box with their own receiver to read the messages.
#include <QString>
#include <functional>

class QWidget;

void PromptOK(QWidget* parent, const QString& text);

// Replaces the message box; an empty function restores it.
using PromptReceiver = std::function<void(const QString& text)>;
void SetPromptReceiver(PromptReceiver receiver);
