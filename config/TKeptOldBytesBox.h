#pragma once
// The warning of old bytes that a cut save left and that could not go back
// by themselves, kept beside their file (TKeptOldBytes): the configuration
// program shows it, once for each, over its window; the saver shows no
// boxes over its show, so what it keeps waits for the next configuration.
class QWidget;

class TKeptOldBytesBox {
  public:
    // Shows the notes not yet told over parent and waits for the user to
    // close the box; false when there were none.
    static bool Tell(QWidget* parent);
    // Tells them over window once its modal loop runs (it is shown then),
    // so the notes of every read made while the window was built are in.
    static void TellWhenShown(QWidget* window);
};
