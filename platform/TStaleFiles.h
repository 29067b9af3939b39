#pragma once
// Removes the temporary files a write left behind when it never ended (the
// process was killed, the machine went down): the files a replacing write
// makes beside its target ("<target>.~XXXXXX", six random letters or
// digits), and work files of the same making elsewhere.
//
// Only files of exactly that naming are touched, and only when they are
// plain files (no links) of this user that no writer holds: every writer
// keeps its temporary file locked while it writes, so a file that can be
// locked here belongs to a write that has ended.
//
// Earlier builds named them "<target>.XXXXXX", which a user's own
// "Notes.qfg.backup" would match as well; of those only names holding both
// a capital letter and a digit, as random ones mostly do and words seldom
// do, are taken for leftovers.
#include <string>

class TStaleFiles {
  public:
    // Removes the leftovers of replacing writes of target. Returns how many
    // were removed.
    static int RemoveFor(const std::string& target);
    // Removes the leftovers of replacing writes of every file of folder
    // whose name ends in extension (".qfg"): "<name><extension>.~XXXXXX".
    static int RemoveForExtension(const std::string& folder, const std::string& extension);
    // Removes the files of folder named prefix + six letters or digits +
    // suffix.
    static int RemoveIn(const std::string& folder, const std::string& prefix, const std::string& suffix);

    // The mark between a target's name and the six random characters of
    // its temporary file.
    static constexpr char kTempMark[] = ".~";

    // True when name is prefix + six letters or digits + suffix; with
    // mixed, the six must hold a capital letter and a digit.
    static bool Matches(const std::string& name, const std::string& prefix, const std::string& suffix,
                        bool mixed = false);

  private:
    static int Remove(const std::string& folder, const std::string& prefix, const std::string& suffix,
                      bool mixed);
    // Removes the abandoned files of folder whose names pass the test.
    template <typename Test> static int RemoveWhere(const std::string& folder, Test test);
};
