#pragma once
// Values a settings save could not write because another copy of the
// program held the settings file's lock the whole time the save waited (a
// copy stopped or hung in its own save): they are kept here, in this
// process, and go into the file with the next save of it, under the values
// that save writes itself, which are newer, and at the latest with the
// process's last save (RegistryKey::SaveKept). Until then a key of the file
// reads them, as the file will hold them.
//
// They are the process's, not one key's: a key lives for one save, while the
// next save of its file may come through any other key. Keys may be saved on
// any thread, so every call takes the store's own lock.
//
// The process's last save does not wait long for the lock (the process must
// go soon after its window): what it cannot write at once goes into a file
// beside the settings file (KeepBeside: ".<name>.qss-kept-<pid>-<random>",
// complete once it has its name: written, synced and renamed), which the
// next save of the file by any copy reads under the lock (Beside), writes
// under its own values, and then removes (Forget).
#include "platform/RegistryStore.h"

#include <map>
#include <string>
#include <vector>

class RegistryBacklog {
  public:
    using Values = std::map<std::string, RegValue>;

    // Keeps values for the next save of file; a value already kept under
    // the same name gives way to the one given here.
    static void Keep(const std::string& file, const Values& values);
    // The values kept for file, taken out: the caller saves them or keeps
    // them again.
    static Values Take(const std::string& file);
    // The files some value is kept for.
    static std::vector<std::string> Files();
    // True when some value is kept for file.
    static bool Holds(const std::string& file);
    // False when no value of that name is kept for file.
    static bool Find(const std::string& file, const std::string& name, RegValue& out);

    // Keeps values on disk beside file for the next save of any copy; false
    // when they could not be written whole.
    static bool KeepBeside(const std::string& file, const Values& values);
    // The values kept on disk beside file, later ones over earlier ones;
    // the names of the files read go to read (for Forget once written).
    static Values Beside(const std::string& file, std::vector<std::string>& read);
    static void Forget(const std::vector<std::string>& read);

    static constexpr char kKeptMark[] = ".qss-kept-";
};
