#include "platform/TStaleFiles.h"

#include "platform/TAsideCopy.h"
#include "platform/TLinkRule.h"
#include "platform/TFileLock.h"
#include "platform/TReplacingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsUniqueChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Removes path when it is a plain file of this user that no one holds.
bool RemoveIfAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    struct stat named {};
    bool removed = false;
    // The name must still lead to the file that was locked, so a file put
    // there in the meantime is never the one removed.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        TFileLock::TryOnce(fd) == 0 && lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

bool TStaleFiles::Matches(const std::string& name, const std::string& fileName) {
    const std::string prefix = "." + fileName + TReplacingFile::kTempMark;
    if (fileName.empty() || name.size() != prefix.size() + TReplacingFile::kUniqueLength) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!IsUniqueChar(name[i])) return false;
    return true;
}

bool TStaleFiles::IsTemporaryName(const std::string& name) {
    const std::size_t mark = name.rfind(TReplacingFile::kTempMark);
    return name.size() > 1 && name.front() == '.' && mark != std::string::npos && mark > 1 &&
           Matches(name, name.substr(1, mark - 1));
}

int TStaleFiles::RemoveBeside(const std::string& target) {
    const std::size_t cut = target.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string("./") : target.substr(0, cut + 1);
    const std::string fileName = cut == std::string::npos ? target : target.substr(cut + 1);
    if (fileName.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (Matches(name, fileName) && RemoveIfAbandoned(folder + name)) ++removed;
    }
    ::closedir(dir);
    return removed;
}

int TStaleFiles::RemoveFor(const std::string& target) {
    TAsideCopy::Restore(target);
    // No sweep goes into a folder reached through a link the program does
    // not follow (TLinkRule).
    std::string folder;
    if (TLinkRule::Follow(TLinkRule::FolderOf(target), folder) == TLinkRule::Walk::Refused) return 0;
    int removed = RemoveBeside(target);
    const std::string linked = TReplacingFile::FollowLinks(target);
    if (!linked.empty() && linked != target) removed += RemoveBeside(linked);
    return removed;
}
