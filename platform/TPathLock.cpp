#include "platform/TPathLock.h"

#include "platform/ShellFolders.h"
#include "platform/TQueuedLock.h"
#include "platform/TReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The program's per-user data folder, as the engine names it.
constexpr char kProgramFolder[] = "/QuorelSS";
// Between tries of a held lock: short at first (most writes end within
// milliseconds), then no more than this.
constexpr auto kLongestPause = std::chrono::milliseconds(50);

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// FNV-1a: a file name of any length becomes a short part of a lock name.
std::uint64_t NameHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The private folder of the lock files, opened; -1 when there is none. It
// is made 0700 when missing; one of this user that grants others anything
// is narrowed; a link, or a folder of another user, is never used.
int OpenPrivateFolder(std::string* path) {
    const std::string data = ShellFolders::AppData();
    if (data.empty()) return -1;
    const std::string base = data + kProgramFolder;
    const std::string folder = base + "/" + TPathLock::kFolderName;
    std::error_code error;
    std::filesystem::create_directories(base, error);
    const bool made = ::mkdir(folder.c_str(), S_IRWXU) == 0;
    if (!made && errno != EEXIST) return -1;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // The superuser working in a user's folders (a program run with sudo)
    // leaves the folder it made the user's, for the user's own copies.
    if (made && ::stat(base.c_str(), &info) == 0 && info.st_uid != ::geteuid() && ::geteuid() == 0 &&
        ::fchown(fd, info.st_uid, info.st_gid) != 0) {
        ::close(fd);
        return -1;
    }
    const bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
                        ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::fchmod(fd, S_IRWXU) == 0);
    if (!usable) {
        ::close(fd);
        return -1;
    }
    if (path) *path = folder;
    return fd;
}

} // namespace

TPathLock::~TPathLock() {
    Release();
}

int TPathLock::Lock(int fd, int patienceMs) {
    return TryFor(patienceMs, [fd] {
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            if (errno != EINTR) return errno;
        return 0;
    });
}

int TPathLock::TryFor(int patienceMs, const std::function<int()>& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int error = attempt();
        if (error != EWOULDBLOCK) return error;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool TPathLock::Unavailable(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

std::string TPathLock::PrivateFolder() {
    std::string path;
    const int fd = OpenPrivateFolder(&path);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

TPathLock::Outcome TPathLock::LockFolderOf(const std::string& path, int patienceMs) {
    Release();
    const std::string place = PlaceOf(path);
    if (place.empty()) return Outcome::Unavailable;
    return LockNamed("folder-" + place + ".lock", patienceMs);
}

// A lock file of its own (not the one LockFolderOf takes), as its locks are
// of another kind.
TPathLock::Outcome TPathLock::LockSettingsOf(const std::string& path, int patienceMs) {
    Release();
    const std::string place = PlaceOf(path);
    if (place.empty()) return Outcome::Unavailable;
    const int fd = OpenNamed("settings-" + place + ".lock");
    if (fd < 0) return Outcome::Unavailable;
    const Outcome outcome = Take(fd, TQueuedLock::Lock(fd, patienceMs));
    queued_ = outcome == Outcome::Held;
    return outcome;
}

std::string TPathLock::PlaceOf(const std::string& path) {
    const std::string file = TReplacingFile::FollowLinks(path);
    if (file.empty()) return {};
    const std::size_t cut = file.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : file.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return Hex(info.st_dev) + "-" + Hex(info.st_ino) + "-" + Hex(NameHash(name));
}

TPathLock::Outcome TPathLock::LockNamed(const std::string& name, int patienceMs) {
    const int fd = OpenNamed(name);
    if (fd < 0) return Outcome::Unavailable;
    return Take(fd, Lock(fd, patienceMs));
}

// The lock file must be a plain file of this user with no other name, that
// no one else may open: one that is not (someone made it so) is not used.
int TPathLock::OpenNamed(const std::string& name) {
    const int folder = OpenPrivateFolder(nullptr);
    if (folder < 0) return -1;
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    ::close(folder);
    if (fd < 0) return -1;
    struct stat info {};
    const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                        info.st_nlink == 1 &&
                        ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) == 0);
    if (usable) return fd;
    ::close(fd);
    return -1;
}

TPathLock::Outcome TPathLock::Take(int fd, int error) {
    if (error == 0) {
        fd_ = fd;
        return Outcome::Held;
    }
    ::close(fd);
    return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
}

void TPathLock::Release() {
    // Closing the lock file's only descriptor lets the lock go; a queued
    // lock is let go first, in case a child process shares the descriptor.
    if (fd_ >= 0 && queued_) TQueuedLock::Unlock(fd_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    queued_ = false;
}
