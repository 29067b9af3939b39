#pragma once
// Copying a data file (library backups, the installed library, script
// copies): written to a temporary file beside the target and renamed over
// it only when complete, so a failed copy never leaves a half file behind.
#include <string>

class TFileCopy {
  public:
    static bool Copy(const std::string& from, const std::string& to);
    // Modification time comparison: true when a is not older than b. False
    // when either cannot be read.
    static bool NotOlder(const std::string& a, const std::string& b);
};
