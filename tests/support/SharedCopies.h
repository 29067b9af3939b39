#pragma once
// A test's files go with its temporary folder, but the old bytes a write in
// place of one of them kept in the system's shared place would stay there:
// they are removed with the folder, and so are the locks of its files with
// several names, which lie there too.
#include "platform/TAsideCopy.h"
#include "platform/TFileLock.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// The name of the copy aside of the file at path in the shared place.
inline std::string SharedCopyOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return std::string(TFileLock::kSharedPlace) + TAsideCopy::kMark + TFileLock::KeyOf(path);
}

// Removes the shared copies of every file under folder.
inline void RemoveSharedCopiesUnder(const std::string& folder) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string copy = SharedCopyOf(it->path().string());
        if (!copy.empty()) ::unlink(copy.c_str());
        const std::string lock = TFileLock::LockPathOf(it->path().string());
        if (!copy.empty() && lock.rfind(TFileLock::kSharedPlace, 0) == 0) ::unlink(lock.c_str());
    }
}

} // namespace testsupport
