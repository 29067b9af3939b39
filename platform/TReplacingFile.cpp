#include "platform/TReplacingFile.h"

#include "platform/TAsideCopy.h"
#include "platform/TFileBytes.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TLinkRule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Names already taken (or taken by a sweep while locking) are tried again
// under new random names; this many failures in a row mean something else
// is wrong.
constexpr int kMaxNameTries = 100;

std::string FolderPart(const std::string& path) {
    return TLinkRule::FolderOf(path);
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

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The errors of making a file beside the target that mean no new file can
// go there (the folder is not this user's to change, or the target's name
// leaves no room for the mark): the file is then written in place.
bool FolderRefused(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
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
    std::string file;
    TLinkRule::Follow(path, file);
    return file;
}

bool TReplacingFile::Create(const std::string& target) {
    Abandon();
    error_ = 0;
    if (target.empty()) return Fail(ENOENT);
    if (target.back() == '/') return Fail(EISDIR);
    // A link the program does not follow (or links that go round) meet
    // the write as they meet an open that does not follow links.
    if (TLinkRule::Follow(target, finalPath_) != TLinkRule::Walk::Followed) return Fail(ELOOP);
    // An in-place write of this file cut short left its old bytes aside:
    // they go back before anything else is written.
    TAsideCopy::Restore(finalPath_);
    struct stat old {};
    existed_ = ::lstat(finalPath_.c_str(), &old) == 0;
    if (!existed_) return errno == ENOENT ? CreateNew() : Fail(errno);
    if (S_ISDIR(old.st_mode)) return Fail(EISDIR);
    targetRegular_ = S_ISREG(old.st_mode);
    if (!targetRegular_) return OpenInPlace();
    // Whether this user may write the file is the system's to say, as it
    // says for an open: the superuser may, others by the bits and the list;
    // no one may change an append-only or immutable file, nor replace it.
    TFileAttributes attributes;
    const bool known = attributes.Read(finalPath_);
    if (known && attributes.Unchangeable()) return Fail(EPERM);
    if (::faccessat(AT_FDCWD, finalPath_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
    if (old.st_nlink == 1 && known) {
        const Beside beside = CreateBeside(attributes);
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

TReplacingFile::Beside TReplacingFile::CreateBeside(const TFileAttributes& old) {
    if (!MakeLockedTemp()) return FolderRefused(error_) ? Beside::InPlace : Beside::Failed;
    // Flags go on while the new file is empty (no copy-on-write must).
    if (!old.Give(fd_) || !old.GiveFlags(fd_)) {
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
        if (TFileLock::TryOnce(fd) == EWOULDBLOCK) {
            // A sweep of another copy opened the new file and holds it: the
            // name is left to that sweep.
            ::close(fd);
            continue;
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
// once instead of holding the window. A regular file is read too: its old
// bytes are compared and kept aside. The bytes gather in memory.
bool TReplacingFile::OpenInPlace() {
    const int access = targetRegular_ ? O_RDWR : O_WRONLY;
    const int target = ::open(finalPath_.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

// A replacing write takes the file's lock for its rename, as a write in
// place takes it for its write: a rename in the midst of another copy's
// write in place (a writer who may not replace the file) or its put-back
// of a cut write would leave one of them working on a file no longer
// there, and said written.
bool TReplacingFile::CommitBeside() {
    const bool finished = carries_ ? carried_.Finish(fd_, finalMode_) : ::fchmod(fd_, finalMode_) == 0;
    if (!finished || ::fsync(fd_) != 0) return Fail(errno);
    // Where the file system keeps no locks no write in place goes on (each
    // needs the lock), and the rename meets none; nor does a write of a file
    // that was not there (a write in place and a put-back need the file).
    TFileLock lock;
    if (const int error = existed_ ? TakeLock(lock) : 0; error != 0 && !TFileLock::KeepsNoLocks(error))
        return Fail(error);
    if (faults_ && !faults_->AllowChange()) return Fail(EIO);
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return Fail(errno);
    tempPath_.clear();
    TFileBytes::SyncFolder(FolderPart(finalPath_));
    // Only now (Release) may a sweep lock the file; its name leads nowhere by then.
    return true;
}

// Two copies writing one file in place at once would mix their bytes: the
// file is held for the whole write. A pipe or device takes each write as it
// comes and has nothing to mix.
bool TReplacingFile::CommitLockedInPlace() {
    TFileLock lock;
    if (!targetRegular_) return CommitInPlace(lock);
    if (const int error = TakeLock(lock); error != 0) return Fail(error);
    return CommitInPlace(callersLock_ ? *callersLock_ : lock);
}

// The file's lock, unless the caller holds it. A copy that cannot have it
// in time fails (EBUSY) rather than write into another's bytes, and where
// no lock can be had the write is refused with the system's reason: a
// put-back of another copy's cut write could not be told from it.
int TReplacingFile::TakeLock(TFileLock& lock) const {
    if (callersLock_) return 0;
    const TFileLock::Outcome outcome = lock.Lock(finalPath_);
    if (outcome == TFileLock::Outcome::Busy) return EBUSY;
    if (outcome == TFileLock::Outcome::Unavailable) return lock.Error() != 0 ? lock.Error() : ENOLCK;
    return 0;
}

bool TReplacingFile::CommitInPlace(TFileLock& lock) {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) return Fail(errno);
    if (faults_ && !faults_->AllowChange()) return Fail(EIO);
    // A pipe or device takes the bytes as they come.
    if (!targetRegular_) return CopyInto(targetFd_, size) || Fail(errno);
    // The name must still lead to the file being written, where the next
    // read looks for what this write keeps aside.
    struct stat named {};
    struct stat written {};
    if (::lstat(finalPath_.c_str(), &named) != 0 || ::fstat(targetFd_, &written) != 0) return Fail(errno);
    if (!SameInode(named, written)) return Fail(ESTALE);
    // Under the lock, whatever an earlier write cut short left goes first:
    // the blocks to write are those that differ from the file as it is.
    TAsideCopy::Settle(targetFd_, finalPath_, faults_);
    std::vector<TAsideCopy::Range> ranges;
    if (!ChangedRanges(size, ranges)) return Fail(errno);
    const auto newBytes = [this](std::int64_t at, char* bytes, std::size_t count) {
        return TFileBytes::ReadAt(fd_, off_t(at), bytes, count);
    };
    const int error = WriteInPlace(targetFd_, finalPath_, lock, std::move(ranges), size, newBytes, faults_);
    return error == 0 || Fail(error);
}

bool TReplacingFile::ChangedRanges(off_t size, std::vector<TAsideCopy::Range>& ranges) {
    struct stat old {};
    if (::fstat(targetFd_, &old) != 0) return false;
    const off_t common = std::min(size, old.st_size);
    std::vector<char> was(TFileBytes::kPiece);
    std::vector<char> now(TFileBytes::kPiece);
    for (off_t at = 0; at < common;) {
        const std::size_t count = std::size_t(std::min<off_t>(common - at, off_t(TFileBytes::kPiece)));
        if (!TFileBytes::ReadAt(targetFd_, at, was.data(), count) ||
            !TFileBytes::ReadAt(fd_, at, now.data(), count))
            return false;
        for (std::size_t block = 0; block < count; block += std::size_t(kComparedBlock)) {
            const std::size_t length = std::min(count - block, std::size_t(kComparedBlock));
            if (std::memcmp(was.data() + block, now.data() + block, length) == 0) continue;
            const std::int64_t from = std::int64_t(at) + std::int64_t(block);
            if (!ranges.empty() && ranges.back().at + ranges.back().length == from)
                ranges.back().length += std::int64_t(length);
            else
                ranges.push_back({from, std::int64_t(length)});
        }
        at += off_t(count);
    }
    return true;
}

int TReplacingFile::WriteInPlace(int file, const std::string& path, TFileLock& lock,
                                 std::vector<TAsideCopy::Range> ranges, std::int64_t newLength,
                                 const TAsideCopy::NewBytes& newBytes, TFileFaults* faults) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return errno;
    const struct timespec changed = info.st_ctim;
    const std::int64_t oldLength = info.st_size;
    if (!Narrow(file, oldLength, newLength, newBytes, ranges)) return errno != 0 ? errno : EIO;
    // A longer file adds its tail, a shorter one cuts the old tail off:
    // both are ranges the write changes.
    if (newLength != oldLength)
        ranges.push_back({std::min(oldLength, newLength),
                          std::max(oldLength, newLength) - std::min(oldLength, newLength)});
    std::sort(ranges.begin(), ranges.end(),
              [](const TAsideCopy::Range& a, const TAsideCopy::Range& b) { return a.at < b.at; });
    std::vector<TAsideCopy::Range> merged;
    for (TAsideCopy::Range range : ranges) {
        range.length = std::min(range.length, std::max(oldLength, newLength) - range.at);
        if (range.length <= 0) continue;
        if (!merged.empty() && merged.back().at + merged.back().length >= range.at)
            merged.back().length = std::max(merged.back().length, range.at + range.length - merged.back().at);
        else
            merged.push_back(range);
    }
    if (merged.empty()) return 0;
    // The old bytes go aside first; room for the new ones is claimed, holes
    // and all, before the first of them goes in: on a full disk the old
    // file stays as it was.
    TAsideCopy aside;
    if (!aside.Make(file, path, lock, merged, newLength, newBytes, faults))
        return aside.Error() != 0 ? aside.Error() : EIO;
    if (const int error = TFileBytes::Claim(file, off_t(newLength)); error != 0) {
        aside.Drop();
        return error;
    }
    // The new bytes in pieces that end at the copy pieces' boundaries, so a
    // write cut between two leaves every block piece old or new.
    std::int64_t size = oldLength;
    std::vector<char> piece(TFileBytes::kPiece);
    const auto write = [&] {
        for (const TAsideCopy::Range& range : merged) {
            const std::int64_t end = std::min(range.at + range.length, newLength);
            for (std::int64_t at = range.at; at < end;) {
                const std::int64_t next = std::min(end, (at / std::int64_t(TFileBytes::kPiece) + 1) *
                                                            std::int64_t(TFileBytes::kPiece));
                const std::size_t count = std::size_t(next - at);
                if (!newBytes(at, piece.data(), count) || !TFileBytes::MayWrite(faults, next > size) ||
                    !TFileBytes::WriteAt(file, off_t(at), piece.data(), count))
                    return false;
                size = std::max(size, next);
                at = next;
            }
        }
        return TFileBytes::MayWrite(faults, false) && ::ftruncate(file, off_t(newLength)) == 0 &&
               ::fsync(file) == 0;
    };
    if (!write() || !LeaveChangeTime(file, changed)) {
        const int error = errno != 0 ? errno : EIO;
        // What went in goes out again; should that fail as well, the copy
        // stays for the next read to put back.
        aside.PutBack(file);
        return error;
    }
    // A copy that cannot go would put the old bytes back at the next read:
    // they go back now, and the write is told as failed.
    const bool allowed = !faults || faults->AllowChange();
    if (allowed && aside.Drop()) return 0;
    const int error = allowed && errno != 0 ? errno : EIO;
    aside.PutBack(file);
    return error;
}

// A range written over bytes it mostly leaves as they were (an item of a
// library given a new name) goes in, and aside, only where its bytes
// differ from the file's: runs of them, those nearer than kNearRuns taken
// as one, so scattered changes do not split the write into many.
bool TReplacingFile::Narrow(int file, std::int64_t oldLength, std::int64_t newLength,
                            const TAsideCopy::NewBytes& newBytes, std::vector<TAsideCopy::Range>& ranges) {
    std::vector<TAsideCopy::Range> narrowed;
    const auto add = [&](std::int64_t from, std::int64_t to) {
        if (!narrowed.empty() && from - (narrowed.back().at + narrowed.back().length) < kNearRuns &&
            from >= narrowed.back().at)
            narrowed.back().length = std::max(narrowed.back().length, to - narrowed.back().at);
        else
            narrowed.push_back({from, to - from});
    };
    std::vector<char> was(TFileBytes::kPiece);
    std::vector<char> now(TFileBytes::kPiece);
    for (const TAsideCopy::Range& range : ranges) {
        const std::int64_t end = range.at + range.length;
        const std::int64_t common = std::min({end, oldLength, newLength});
        for (std::int64_t at = range.at; at < common;) {
            const std::size_t count =
                std::size_t(std::min<std::int64_t>(common - at, std::int64_t(was.size())));
            if (!TFileBytes::ReadAt(file, off_t(at), was.data(), count) || !newBytes(at, now.data(), count))
                return false;
            for (std::size_t i = 0; i < count;) {
                if (was[i] == now[i]) {
                    ++i;
                    continue;
                }
                std::size_t j = i + 1;
                while (j < count && was[j] != now[j])
                    ++j;
                add(at + std::int64_t(i), at + std::int64_t(j));
                i = j;
            }
            at += std::int64_t(count);
        }
        if (end > std::max(range.at, common)) add(std::max(range.at, common), end);
    }
    ranges = std::move(narrowed);
    return true;
}

// A reader that took the file's change time before this write and finds it
// the same after its read knows no write came between (TAsideCopy::
// ReadSettled). The clock the system stamps files with ticks in steps of
// milliseconds, so a write soon after another may find its stamp the one
// it found: the file is touched again until the clock has moved on.
bool TReplacingFile::LeaveChangeTime(int file, const struct timespec& found) {
    const struct timespec touch[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    for (int tries = 0; tries < kTouchTries; ++tries) {
        struct stat info {};
        if (::fstat(file, &info) != 0) return false;
        if (info.st_ctim.tv_sec != found.tv_sec || info.st_ctim.tv_nsec != found.tv_nsec) return true;
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::futimens(file, touch) != 0) return false;
    }
    errno = EBUSY;
    return false;
}

// Copies the new bytes into a pipe or device as they come.
bool TReplacingFile::CopyInto(int to, off_t size) {
    const auto allowed = [&](off_t, const char*, std::size_t) {
        return TFileBytes::MayWrite(faults_, false);
    };
    return TFileBytes::Copy(fd_, to, size, false, allowed);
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
