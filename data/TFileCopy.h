#pragma once
// Copying a data file (library backups, the installed library, script
// copies): written to a temporary file beside the target and renamed over
// it only when complete, so a failed copy never leaves a half file behind.
// The copy is readable by no one the source or the file it replaces keeps
// out, and its owner may read and write it.
#include <string>

class TBinFile;
class TFileFaults;
class TFileLock;

class TFileCopy {
  public:
    // faults: the fault layer the copy is written through (tests), or null.
    // toLock: to's lock (TFileLock), which the caller holds already, or
    // null.
    static bool Copy(const std::string& from, const std::string& to, TFileFaults* faults = nullptr,
                     TFileLock* toLock = nullptr);
    // A copy that stands for its source (a library's backup): a new file
    // takes the source's owner, group, permission bits and extended
    // attributes as far as this user can give them, never more open than
    // the source.
    static bool Backup(const std::string& from, const std::string& to, TFileFaults* faults = nullptr);
    // True when both files can be read and hold the same bytes.
    static bool SameBytes(const std::string& a, const std::string& b);
    // Writes the whole file from at out's position; true when every byte
    // was read and written.
    static bool Append(const std::string& from, TBinFile& out);
    // Modification time comparison: true when a is not older than b. False
    // when either cannot be read.
    static bool NotOlder(const std::string& a, const std::string& b);
};
