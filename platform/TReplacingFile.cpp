#include "platform/TReplacingFile.h"

#include "platform/TFileFaults.h"
#include "platform/TStaleFiles.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;
// Names already taken (or taken by a sweep while locking) are tried again
// under new random names; this many failures in a row mean something else
// is wrong.
constexpr int kMaxNameTries = 100;

std::string FolderPart(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Six letters or digits from the system's random source: the names must
// differ between processes whatever the program's own (seeded) randomness
// does. Should that source not answer (early at boot), the process and the
// clock make the bytes; a name taken all the same is caught by O_EXCL and
// the next try reads the clock anew.
std::string RandomNamePart() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[TStaleFiles::kUniqueLength] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        const auto now = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::uint64_t mix = std::uint64_t(::getpid()) << 32 ^ now;
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string part(sizeof bytes, 'A');
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        part[i] = kChars[bytes[i] % (sizeof kChars - 1)];
    return part;
}

// A link another user put into a shared folder (sticky and writable by all,
// as /tmp) is not followed, as the system itself refuses to open through
// one: it could lead this program's writes and sweeps anywhere.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo) {
    if (linkInfo.st_uid == ::geteuid()) return true;
    const std::string folder = FolderPart(link);
    struct stat folderInfo {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0) return false;
    const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
    return !shared || folderInfo.st_uid == linkInfo.st_uid;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Syncs a folder so a rename in it outlives a power cut. Some file systems
// cannot sync a folder at all; the rename has happened by then either way.
void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

} // namespace

TReplacingFile::~TReplacingFile() {
    Abandon();
}

bool TReplacingFile::Fail(int error) {
    error_ = error != 0 ? error : EIO;
    return false;
}

std::string TReplacingFile::FollowLinks(const std::string& path) {
    std::string current = path;
    std::vector<char> buffer(PATH_MAX + 1);
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || !MayFollowLink(current, info))
            return current;
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (length <= 0) return current;
        const std::string link(buffer.data(), std::size_t(length));
        // A relative link is read from the folder holding the link; the
        // system resolves ".." in it the same way when the path is used.
        current = link.front() == '/' ? link : FolderPart(current) + link;
    }
    return {};
}

void TReplacingFile::SyncFolderOf(const std::string& path) {
    const std::string file = FollowLinks(path);
    if (!file.empty()) SyncFolder(FolderPart(file));
}

bool TReplacingFile::Create(const std::string& target) {
    Abandon();
    error_ = 0;
    if (target.empty()) return Fail(ENOENT);
    if (target.back() == '/') return Fail(EISDIR);
    finalPath_ = FollowLinks(target);
    if (finalPath_.empty()) return Fail(ELOOP);
    struct stat old {};
    if (::stat(finalPath_.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) return Fail(EISDIR);
    if (!MakeLockedTemp()) return false;
    if (!TakeOldMode()) {
        const int error = errno;
        Abandon();
        return Fail(error);
    }
    return true;
}

// The file is made under a new name with the mode a new file gets, and
// locked; then the name must still lead to it. A sweep that opened the file
// between its making and the lock has removed it (it holds the lock while it
// removes and checks the name first), and a new name is tried; once the
// lock is held and the name is still ours, no sweep can take it.
bool TReplacingFile::MakeLockedTemp() {
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const std::string name = finalPath_ + TStaleFiles::kTempMark + RandomNamePart();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(errno);
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat opened {};
        struct stat named {};
        if (locked == 0 && ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 &&
            SameInode(opened, named)) {
            fd_ = fd;
            tempPath_ = name;
            return true;
        }
        // Not ours any more: whoever has the name now keeps it.
        ::close(fd);
        if (locked != 0) return Fail(errno);
    }
    return Fail(EEXIST);
}

// The old file's permissions and group (set-id bits are no data file's). A
// group this user cannot give keeps the group's bits off, so the file is
// never opened to the wrong group.
bool TReplacingFile::TakeOldMode() {
    struct stat old {};
    if (::stat(finalPath_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    mode_t mode = old.st_mode & 0777;
    struct stat made {};
    if (::fstat(fd_, &made) != 0) return false;
    if (made.st_gid != old.st_gid && ::fchown(fd_, uid_t(-1), old.st_gid) != 0) mode &= ~mode_t(S_IRWXG);
    return ::fchmod(fd_, mode) == 0;
}

bool TReplacingFile::NarrowMode(mode_t allowed) {
    struct stat made {};
    if (fd_ < 0 || ::fstat(fd_, &made) != 0) return false;
    return ::fchmod(fd_, ((made.st_mode & allowed) | S_IRUSR | S_IWUSR) & 0777) == 0 || Fail(errno);
}

bool TReplacingFile::Commit() {
    if (fd_ < 0) return Fail(EBADF);
    if (::fsync(fd_) != 0) {
        const int error = errno;
        Abandon();
        return Fail(error);
    }
    int error = 0;
    if (faults_ && !faults_->AllowChange())
        error = EIO;
    else if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Abandon();
        return Fail(error);
    }
    SyncFolder(FolderPart(finalPath_));
    // Only now may a sweep lock the file; its name leads nowhere by then.
    Release();
    return true;
}

void TReplacingFile::Abandon() {
    if (fd_ < 0) return;
    // A removal under a fault layer that stops here never happens, as with a
    // kill: the next start finds the file unlocked and removes it.
    if (!faults_ || faults_->AllowChange()) ::unlink(tempPath_.c_str());
    Release();
}

void TReplacingFile::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    tempPath_.clear();
}
