#pragma once
// A test's temporary folder whose "data" folder stands for the user's data
// folder (XDG_DATA_HOME) while the test runs: what the program keeps for the
// user (old bytes, their notes) lands there, not in the real one. The
// variable is put back as it was when the folder goes.
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace testsupport {

class DataHomeFolder {
  public:
    DataHomeFolder() {
        if (!dir_.isValid()) return;
        root_ = dir_.path().toStdString();
        const char* data = std::getenv("XDG_DATA_HOME");
        saved_ = data ? std::optional<std::string>(data) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    }
    ~DataHomeFolder() {
        // The temporary folder's own removal goes by characters, and misses
        // a name that is no characters.
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    DataHomeFolder(const DataHomeFolder&) = delete;
    DataHomeFolder& operator=(const DataHomeFolder&) = delete;

    bool IsValid() const { return !root_.empty(); }
    // The temporary folder, with no slash at its end.
    const std::string& Root() const { return root_; }

  private:
    QTemporaryDir dir_;
    std::string root_;
    std::optional<std::string> saved_;
};

} // namespace testsupport
