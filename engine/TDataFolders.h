#pragma once
// The engine's data folders and the finding of moved data files: the
// shared folder for installed data, the per-user folder, the temporary
// folder; stored paths that went stale are looked for under the known
// folders. Also the picture files of a folder and the time stamp of
// temporary file names.
//
// Stored paths may come from Windows ("D:\A\B\pic.jpg"): both '\' and '/'
// separate their components.
#include "engine/TEngineState.h"
#include "platform/SystemTime.h"

#include <cstdint>
#include <string>
#include <vector>

class TDataFolders {
  public:
    // Fills the engine's shared, per-user and temporary folders (each ending
    // with '/'). The shared and per-user folders are not created here.
    static void InitDataFolder(TEngineState& engine);

    // Finds a moved file (or folder) under the per-user folder, the shared
    // folder, the folder of hint and the program's folder, in that order.
    // True only when path was replaced by an existing entry.
    static bool LocateDataFile(const TEngineState& engine, std::string& path, const std::string& hint,
                               bool isFolder);
    // Tries folder + the last component of path, then the last two, and so
    // on; replaces path with the first candidate that exists.
    static bool TryDataFolder(std::string& path, const std::string& folder, bool isFolder);

    // The files of folder whose lower-cased extension (with its dot) is one
    // of extensions, as paths relative to folder, sorted by byte order.
    // subfolders 'Y' walks every subfolder too; links to folders are not
    // followed, so a link cycle cannot make the walk endless. A null list
    // does nothing.
    static void CollectImageFiles(std::vector<std::string>* list, std::int32_t& count,
                                  const std::string& folder, char subfolders,
                                  const std::vector<std::string>& extensions);

    // The local date and time as the fourteen digits YYYYMMDDHHMMSS.
    static void MakeTimeStamp(std::string& out);
    static std::string FormatTimeStamp(const TLocalTime& time);

    // The folder part of a path up to and including its last separator.
    static std::string FolderWithSeparator(const std::string& path);
};
