#pragma once
// What the engine asks of the window that owns it, without knowing the
// window: the engine side uses no widgets, so the screensaver and the
// configuration window implement this and hand it to their views.
#include <string>

class TWindowLink {
  public:
    virtual ~TWindowLink() = default;
    // A modal message box with one short sentence.
    virtual void ShowMessage(const std::string& text) = 0;
    // Ends the program at once with the exit code, after a failure the show
    // cannot survive. Test doubles record the call instead.
    virtual void EndProcess(int exitCode);
};
