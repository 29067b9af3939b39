#pragma once
// The modal results every window of the configuration program ends with,
// and the one "Cancel" they all share.
class QDialog;

inline constexpr int kDialogSave = 1;
inline constexpr int kDialogCancel = 2;

// "Cancel" of every window of the configuration program: ends its modal
// loop with result 2 and closes it. Escape and the close box end the same
// way (each window's reject calls this).
void DialogCancel(QDialog* window);
