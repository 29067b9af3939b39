/*
 * Ends a dialog with the cancel result before closing it; null does nothing.
 */
#include "config/DialogCancel.h"

#include <QDialog>

void DialogCancel(QDialog* window) {
    if (!window) return;
    window->done(kDialogCancel);
    window->close();
}
