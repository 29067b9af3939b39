#pragma once
// A user's file kept elsewhere behind a symbolic link (in a synced folder,
// say): the program is given the link; the file it leads to (by a relative
// path, as a user's own link mostly does) is private (0600). A write that
// replaces the file must leave the link a link, put the new bytes into the
// file behind it and keep that file's mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace testsupport {

struct LinkedFile {
    using Bytes = std::vector<std::uint8_t>;

    // Makes target with bytes and mode, and link leading to it; the folders
    // of both are made when missing.
    void Make(const std::string& linkPath, const std::string& targetPath, const Bytes& bytes,
              mode_t mode = 0600) {
        namespace fs = std::filesystem;
        link = linkPath;
        target = targetPath;
        fs::create_directories(fs::path(link).parent_path());
        fs::create_directories(fs::path(target).parent_path());
        {
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ASSERT_TRUE(out.good());
        }
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        fs::create_symlink(fs::path(target).lexically_relative(fs::path(link).parent_path()), link);
    }

    bool IsLink() const { return std::filesystem::is_symlink(std::filesystem::symlink_status(link)); }

    Bytes TargetBytes() const {
        std::ifstream in(target, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The permission bits of the file behind the link; 0 when it is missing.
    unsigned TargetMode() const {
        struct stat info {};
        return ::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? unsigned(info.st_mode & 07777)
                                                                            : 0u;
    }

    // The names in the folders of the link and of the file behind it.
    std::set<std::string> LinkFolderNames() const { return Names(std::filesystem::path(link).parent_path()); }
    std::set<std::string> TargetFolderNames() const {
        return Names(std::filesystem::path(target).parent_path());
    }

    static std::set<std::string> Names(const std::filesystem::path& folder) {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string link;
    std::string target;
};

// Sets the umask for one test and puts the old one back.
class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

  private:
    mode_t old_;
};

} // namespace testsupport
