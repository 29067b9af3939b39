#pragma once
// What the screensaver switch of the command line asks the program to be:
// the configuration window, the full-screen saver, the preview inside
// another window, or nothing at all.
enum class SaverMode { kConfigure, kSaver, kPreview, kNone };
