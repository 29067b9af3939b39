#pragma once
// Writing a picture file without ever leaving a damaged one behind: the
// bytes take the target's place only when every write and the close
// succeeded (TReplacingFile: through symbolic links, keeping everything the
// user set on the old file, never over a file the user may not write). A
// writer that gives up (or forgets to commit) leaves the old file as it was
// and no temporary file.
//
//   ReplaceFile out(path);
//   FILE* f = out.Open();            // or hand out.PrepareTemp() to a library
//   if (!f) return false;
//   ... fwrite, checking each ...
//   return out.Commit();             // close, check, sync, rename
#include "platform/TReplacingFile.h"

#include <cstdio>
#include <string>

namespace BrvImgUt {

class ReplaceFile {
  public:
    explicit ReplaceFile(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Creates the temporary file and opens it for binary writing; null when
    // that is impossible (no folder, no rights, a folder in the way). The
    // stream belongs to this object: close it through Commit or Abandon,
    // never with fclose.
    std::FILE* Open();
    // Creates the file the new bytes go to (empty) for a library that opens
    // files by name, and gives its name; empty when that is impossible. The
    // file stays held until Commit or Abandon.
    std::string PrepareTemp();
    const std::string& TempPath() const { return temp_.TempPath(); }
    const std::string& Path() const { return path_; }

    // Flushes and closes the stream (when Open made one), syncs and renames
    // the temporary file over the target. False, with the temporary file
    // removed, when any step fails or nothing was prepared.
    bool Commit();
    // Closes and removes the temporary file; the target stays untouched.
    void Abandon();

  private:
    // Removes what killed saves of the file left and makes the file the new
    // bytes go to; once only.
    bool Prepare();

    std::string path_;
    TReplacingFile temp_;
    std::FILE* file_ = nullptr;
    bool prepared_ = false;
};

} // namespace BrvImgUt
