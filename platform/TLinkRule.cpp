#include "platform/TLinkRule.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

} // namespace

std::string TLinkRule::FolderOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool TLinkRule::MayFollow(const std::string& path, const struct stat& info) {
    if (info.st_uid == ::geteuid()) return true;
    const std::string folder = FolderOf(path);
    struct stat folderInfo {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0) return false;
    const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
    return !shared || folderInfo.st_uid == info.st_uid;
}

TLinkRule::Walk TLinkRule::Follow(const std::string& path, std::string& file) {
    file = path;
    std::vector<char> buffer(PATH_MAX + 1);
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return Walk::Followed;
        if (!MayFollow(file, info)) return Walk::Refused;
        const ssize_t length = ::readlink(file.c_str(), buffer.data(), buffer.size() - 1);
        if (length <= 0) return Walk::Followed;
        const std::string link(buffer.data(), std::size_t(length));
        // A relative link is read from the folder holding the link; the
        // system resolves ".." in it the same way when the path is used.
        file = link.front() == '/' ? link : FolderOf(file) + link;
    }
    file.clear();
    return Walk::Circle;
}
