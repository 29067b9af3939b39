#include "platform/TReplacingFile.h"

#include "platform/TFileFaults.h"
#include "platform/TPathLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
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
// A copy in place writes the file's first bytes last: in the program's
// files they hold the headers that lead to the rest, so a copy cut short
// leaves the old headers in front of whatever came after them.
constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kCopyPiece = 1 << 16;

std::string FolderPart(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NamePart(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Letters or digits from the system's random source: the names must differ
// between processes whatever the program's own (seeded) randomness does.
// Should that source not answer (early at boot), the process and the clock
// make the bytes; a name taken all the same is caught by O_EXCL and the
// next try reads the clock anew.
std::string RandomNamePart() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[TReplacingFile::kUniqueLength] = {};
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

// The errors of making a file beside the target that mean no new file can
// go there (the folder is not this user's to change, or the target's name
// leaves no room for the mark): the file is then written in place.
bool FolderRefused(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

// Copies count bytes at offset from one file to the other; at the current
// position of to when it cannot seek (a pipe).
bool CopyBytes(int from, int to, off_t offset, std::size_t count, bool seekable) {
    std::vector<char> piece(std::min(count, kCopyPiece));
    while (count > 0) {
        const ssize_t got = ::pread(from, piece.data(), std::min(count, piece.size()), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                seekable ? ::pwrite(to, piece.data() + done, std::size_t(got - done), offset + done)
                         : ::write(to, piece.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = EIO;
                return false;
            }
            done += put;
        }
        offset += got;
        count -= std::size_t(got);
    }
    return true;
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

bool TReplacingFile::Create(const std::string& target) {
    Abandon();
    error_ = 0;
    if (target.empty()) return Fail(ENOENT);
    if (target.back() == '/') return Fail(EISDIR);
    finalPath_ = FollowLinks(target);
    if (finalPath_.empty()) return Fail(ELOOP);
    struct stat old {};
    if (::lstat(finalPath_.c_str(), &old) != 0) return errno == ENOENT ? CreateNew() : Fail(errno);
    if (S_ISDIR(old.st_mode)) return Fail(EISDIR);
    targetRegular_ = S_ISREG(old.st_mode);
    if (!targetRegular_) return OpenInPlace();
    // Whether this user may write the file is the system's to say, as it
    // says for an open: the superuser may, others by the bits and the list.
    if (::faccessat(AT_FDCWD, finalPath_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
    if (old.st_nlink == 1) {
        const Beside beside = CreateBeside();
        if (beside == Beside::Made) return true;
        if (beside == Beside::Failed) return false;
    }
    return OpenInPlace();
}

bool TReplacingFile::CreateNew() {
    if (!MakeLockedTemp()) return false;
    if (!newFrom_.empty()) {
        TFileAttributes source;
        if (source.Read(newFrom_) && source.Give(fd_)) {
            carried_ = source;
            carries_ = true;
            finalMode_ = source.Mode();
            return true;
        }
        // What could not be carried leaves a plain new file, given no more
        // than the source allows anyone.
        RemoveTemp();
        if (!MakeLockedTemp()) return false;
        finalMode_ =
            (TFileAttributes::NewFileMode(FolderPart(finalPath_)) & source.PlainMode()) | S_IRUSR | S_IWUSR;
        return true;
    }
    finalMode_ = TFileAttributes::NewFileMode(FolderPart(finalPath_));
    return true;
}

TReplacingFile::Beside TReplacingFile::CreateBeside() {
    if (!MakeLockedTemp()) return FolderRefused(error_) ? Beside::InPlace : Beside::Failed;
    TFileAttributes old;
    if (!old.Read(finalPath_) || !old.Give(fd_)) {
        RemoveTemp();
        return Beside::InPlace;
    }
    carried_ = old;
    carries_ = true;
    finalMode_ = old.Mode();
    return Beside::Made;
}

// The file is made under a new name, private, and locked; then the name must
// still lead to it. A sweep that opened the file between its making and the
// lock has removed it (it holds the lock while it removes and checks the
// name first), and a new name is tried; once the lock is held and the name
// is still ours, no sweep can take it.
bool TReplacingFile::MakeLockedTemp() {
    const std::string prefix = FolderPart(finalPath_) + "." + NamePart(finalPath_) + kTempMark;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const std::string name = prefix + RandomNamePart();
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(errno);
        }
        const int lockError = TPathLock::Lock(fd, TPathLock::kPatienceMs);
        if (lockError == EWOULDBLOCK) {
            // A sweep of another copy opened the new file and holds it (the
            // copy is stopped): the name is left to that sweep.
            ::close(fd);
            continue;
        }
        if (lockError != 0 && !TPathLock::Unavailable(lockError)) {
            // Not a file this write can hold: it goes again.
            ::unlink(name.c_str());
            ::close(fd);
            return Fail(lockError);
        }
        // Without locks no sweep removes anything, so the name is still ours.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && SameInode(opened, named)) {
            fd_ = fd;
            tempPath_ = name;
            return true;
        }
        // Not ours any more: whoever has the name now keeps it.
        ::close(fd);
    }
    return Fail(EEXIST);
}

// The file is opened for writing as the program's own open would open it,
// so what the system refuses fails here; a pipe without a reader refuses at
// once instead of holding the window. The bytes gather in memory.
bool TReplacingFile::OpenInPlace() {
    const int target = ::open(finalPath_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (target < 0) return Fail(errno);
    const int flags = ::fcntl(target, F_GETFL);
    if (flags < 0 || ::fcntl(target, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(target);
        return Fail(error);
    }
    const int memory = ::memfd_create("qss-write", MFD_CLOEXEC);
    if (memory < 0) {
        const int error = errno;
        ::close(target);
        return Fail(error);
    }
    targetFd_ = target;
    fd_ = memory;
    tempPath_ = "/proc/self/fd/" + std::to_string(memory);
    return true;
}

bool TReplacingFile::NarrowMode(mode_t allowed) {
    if (fd_ < 0) return Fail(EBADF);
    finalMode_ = (finalMode_ & allowed & 07777) | S_IRUSR | S_IWUSR;
    return true;
}

bool TReplacingFile::Commit() {
    if (fd_ < 0) return Fail(EBADF);
    const bool ok = InPlace() ? CommitLockedInPlace() : CommitBeside();
    if (!ok) {
        const int error = error_;
        Abandon();
        error_ = error;
        return false;
    }
    Release();
    return true;
}

bool TReplacingFile::CommitBeside() {
    const bool finished = carries_ ? carried_.Finish(fd_, finalMode_) : ::fchmod(fd_, finalMode_) == 0;
    if (!finished || ::fsync(fd_) != 0) return Fail(errno);
    if (faults_ && !faults_->AllowChange()) return Fail(EIO);
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return Fail(errno);
    tempPath_.clear();
    SyncFolder(FolderPart(finalPath_));
    // Only now (Release) may a sweep lock the file; its name leads nowhere by then.
    return true;
}

// Two copies writing one file in place at once would mix their bytes: the
// file is held for the whole write. A copy that cannot have it in time fails
// rather than write into another's bytes; a pipe or device takes each
// write as it comes and has nothing to mix.
bool TReplacingFile::CommitLockedInPlace() {
    if (!targetRegular_) return CommitInPlace();
    TPathLock lock;
    if (lock.LockFile(targetFd_) == TPathLock::Outcome::Busy) return Fail(EBUSY);
    return CommitInPlace();
}

bool TReplacingFile::CommitInPlace() {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) return Fail(errno);
    if (faults_ && !faults_->AllowChange()) return Fail(EIO);
    if (!targetRegular_) {
        // A pipe or device takes the bytes as they come.
        if (!CopyBytes(fd_, targetFd_, 0, std::size_t(size), false)) return Fail(errno);
        return true;
    }
    struct stat old {};
    if (::fstat(targetFd_, &old) != 0) return Fail(errno);
    // Room for the new bytes first: on a full disk the old file stays.
    if (size > old.st_size) {
        const int error = ::posix_fallocate(targetFd_, old.st_size, size - old.st_size);
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) return Fail(error);
    }
    const std::size_t head = std::min(std::size_t(size), kHeadBytes);
    if (!CopyBytes(fd_, targetFd_, off_t(head), std::size_t(size) - head, true) ||
        !CopyBytes(fd_, targetFd_, 0, head, true) || ::ftruncate(targetFd_, size) != 0 ||
        ::fsync(targetFd_) != 0)
        return Fail(errno);
    return true;
}

void TReplacingFile::RemoveTemp() {
    if (!tempPath_.empty() && !InPlace()) ::unlink(tempPath_.c_str());
    Release();
}

void TReplacingFile::Abandon() {
    if (fd_ < 0) return;
    // A removal under a fault layer that stops here never happens, as with a
    // kill: the next write finds the file unlocked and removes it.
    if (InPlace() || !faults_ || faults_->AllowChange()) {
        RemoveTemp();
        return;
    }
    Release();
}

void TReplacingFile::Release() {
    if (fd_ >= 0) ::close(fd_);
    if (targetFd_ >= 0) ::close(targetFd_);
    fd_ = -1;
    targetFd_ = -1;
    tempPath_.clear();
    carries_ = false;
}
