#pragma once
// The shell's known folders, on XDG. Paths are UTF-8 and end without a
// separator.
#include "platform/WinTypes.h"

#include <string>

class ShellFolders {
  public:
    // The program's own folder in the shared and the per-user data folders.
    static constexpr char kProgramFolder[] = "QuorelSS";

    // The folder for data shared by all users: the first XDG data folder
    // ($XDG_DATA_DIRS) that holds a "QuorelSS" folder, else the first one.
    static std::string CommonAppData();
    // The per-user data folder: $XDG_DATA_HOME (default ~/.local/share).
    static std::string AppData();
    // The user's pictures folder (XDG pictures, else ~/Pictures).
    static std::string MyPictures();
    // The temporary folder ($TMPDIR, else /tmp), with a trailing separator as
    // the Windows call gives it, named even when it does not exist.
    static std::string TempPath();
    // The primary screen's available area; 0,0,1024,768 without a screen.
    static TRect WorkArea();
    // The same, false (area untouched) when there is no screen to ask.
    static bool ReadWorkArea(TRect& area);
};
