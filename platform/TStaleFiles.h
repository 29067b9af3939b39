#pragma once
// Removes the temporary files a write left behind when it never ended (the
// process was killed, the machine went down): the files a replacing write
// makes beside its target ("<target>.~XXXXXX", six random letters or
// digits, TReplacingFile).
//
// Only files of exactly that naming are touched, a name no one gives a file
// of their own, and only when they are plain files (no links) of this user
// that no writer holds: every writer keeps its temporary file locked from
// its making until after its rename, so a file that can be locked here
// belongs to a write that has ended. The name must still lead to the file
// locked when it is removed.
#include <cstddef>
#include <string>

class TStaleFiles {
  public:
    // Removes the leftovers of replacing writes of target: beside it, and
    // beside the file its symbolic links lead to, where writes through
    // them make their temporary files. Returns how many were removed.
    static int RemoveFor(const std::string& target);
    // Removes the leftovers of replacing writes of every file of folder
    // whose name ends in extension (".qfg"): "<name><extension>.~XXXXXX".
    static int RemoveForExtension(const std::string& folder, const std::string& extension);

    // The mark between a target's name and the six random characters of
    // its temporary file.
    static constexpr char kTempMark[] = ".~";
    // How many random characters follow the mark.
    static constexpr std::size_t kUniqueLength = 6;

    // True when name is prefix + six letters or digits.
    static bool Matches(const std::string& name, const std::string& prefix);

  private:
    static int RemoveBeside(const std::string& target);
    // Removes the abandoned files of folder whose names pass the test.
    template <typename Test> static int RemoveWhere(const std::string& folder, Test test);
};
