#include "platform/TLinkRule.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// As many links as the system itself follows in one path before it gives
// up (ELOOP).
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    void Swap(Descriptor& other) { std::swap(fd_, other.fd_); }

  private:
    int fd_;
};

// A name in folder, opened only to walk on from it (a pipe or a device is
// never opened): a folder as the system's own walk enters it (an automount
// point is mounted), anything else, a link among them, as itself.
int OpenPlace(int folder, const char* name) {
    const int entered = ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (entered >= 0 || (errno != ENOTDIR && errno != ELOOP)) return entered;
    return ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

bool Allowed(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || folder.st_uid == link.st_uid;
}

// Puts path's names on top of names, its first name on top (taken from the
// back). Empty names ("//") go.
void PushNames(const std::string& path, std::vector<std::string>& names) {
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t cut = path.rfind('/', end - 1);
        const std::size_t begin = cut == std::string::npos ? 0 : cut + 1;
        if (end > begin) names.push_back(path.substr(begin, end - begin));
        if (cut == std::string::npos) break;
        end = cut;
    }
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// The folder holding a path without links, taken from its text: the system
// finds the same one, as no name of the path leads elsewhere.
std::string Parent(const std::string& path) {
    if (path == "/") return path;
    const std::size_t cut = path.rfind('/');
    if (path.empty() || path.substr(cut == std::string::npos ? 0 : cut + 1) == "..")
        return Joined(path, "..");
    if (cut == std::string::npos) return {};
    return cut == 0 ? "/" : path.substr(0, cut);
}

// The text of the link opened (O_PATH) as link.
bool LinkText(int link, std::string& text) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (length <= 0 || std::size_t(length) >= buffer.size()) return false;
    text.assign(buffer.data(), std::size_t(length));
    return true;
}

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
    return Allowed(folderInfo, info);
}

// The path is walked name by name as the system walks it, each name looked
// at in the folder the walk stands in (held open, so what is judged is what
// is walked), and no link is left to the system to follow: each is judged
// by the rule in its own folder and replaced by its text. What comes out
// holds no link up to the first name that is not there (yet), so an open
// of it later meets no link the rule did not judge. Another user could put
// a link there in between only in place of a name of their own in a shared
// folder (the sticky bit keeps them from the others' names), that is at a
// folder of theirs on the path, which leads it wherever they like with or
// without links.
TLinkRule::Walk TLinkRule::Follow(const std::string& path, std::string& file) {
    file = path;
    if (path.empty()) return Walk::Followed;
    std::vector<std::string> names;
    PushNames(path, names);
    std::string reached = path.front() == '/' ? "/" : "";
    Descriptor folder(::open(reached.empty() ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool linked = false;
    int links = 0;
    while (!names.empty() && folder.Get() >= 0) {
        const std::string name = names.back();
        if (name == ".") {
            names.pop_back();
            continue;
        }
        Descriptor place(OpenPlace(folder.Get(), name.c_str()));
        struct stat info {};
        // A name that is not there (yet) or not to be reached ends the walk
        // here, as it ends the system's.
        if (place.Get() < 0 || ::fstat(place.Get(), &info) != 0) break;
        if (S_ISLNK(info.st_mode)) {
            struct stat folderInfo {};
            if (::fstat(folder.Get(), &folderInfo) != 0 || !Allowed(folderInfo, info)) {
                file = Joined(reached, name);
                return Walk::Refused;
            }
            if (++links > kMaxLinks) {
                file.clear();
                return Walk::Circle;
            }
            std::string text;
            if (!LinkText(place.Get(), text)) break;
            names.pop_back();
            PushNames(text, names);
            // A link's text is read from the folder holding it, or from the
            // root.
            if (text.front() == '/') {
                reached = "/";
                folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            linked = true;
            continue;
        }
        names.pop_back();
        reached = name == ".." ? Parent(reached) : Joined(reached, name);
        // Past a file no name is found; the system says so at the open.
        if (!S_ISDIR(info.st_mode)) break;
        folder.Swap(place);
    }
    if (!linked) return Walk::Followed;
    // What was not walked stays as it is written.
    while (!names.empty()) {
        reached = Joined(reached, names.back());
        names.pop_back();
    }
    if (reached.empty()) reached = ".";
    if (path.back() == '/' && reached.back() != '/') reached += '/';
    file = reached;
    return Walk::Followed;
}
