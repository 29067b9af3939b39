#pragma once
// Mends what a write left behind when it never ended (the process was
// killed, the machine went down): the old bytes a write in place kept aside
// go back into the file, under its lock and where it is still that write's
// own (TAsideCopy), and the temporary files a replacing write makes beside
// its target (".<file>.qss-tmp-XXXXXXXX", TReplacingFile) are removed.
//
// Only files of exactly that naming are touched, a name no one types for a
// file of their own, and only beside the one file being read or written.
// Of those, only plain files (no links) of this user that no writer holds
// go: every writer keeps its temporary file locked from its making until
// after its rename, so a file that can be locked here belongs to a write
// that has ended. A file that cannot be locked at all (a file system
// without locks) stays. The name must still lead to the file locked when it
// is removed.
#include <string>

class TStaleFiles {
  public:
    // Puts back what an in-place write of target cut short kept aside, and
    // removes the leftovers of replacing writes of target: beside it, and
    // beside the file its symbolic links lead to, where writes through
    // them make their temporary files. Returns how many were removed.
    static int RemoveFor(const std::string& target);

    // True when name is the name of a temporary file of the file named
    // fileName (no folder in either).
    static bool Matches(const std::string& name, const std::string& fileName);
    // True when name (no folder) is the name of a temporary file of any file.
    static bool IsTemporaryName(const std::string& name);

  private:
    static int RemoveBeside(const std::string& target);
};
