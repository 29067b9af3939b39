#include "engine/TBinFile.h"

#include "engine/TOptBlock.h"
#include "platform/LeBytes.h"
#include "platform/TAsideCopy.h"
#include "platform/TFileFaults.h"
#include "platform/TFileOverlay.h"
#include "platform/TLinkRule.h"
#include "platform/TReplacingFile.h"
#include "platform/TStaleFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const char kHeaderText[] = "Quorella05.7";
}

TBinFile::~TBinFile() {
    Close();
}

bool TBinFile::Fail(int error) {
    if (good_ && error_ == 0) error_ = error;
    good_ = false;
    return false;
}

// A file under a fault layer is unbuffered, so every write the layer lets
// through reaches the system before the next step is counted.
void TBinFile::Started() {
    good_ = true;
    error_ = 0;
    if (faults_) std::setvbuf(file_, nullptr, _IONBF, 0);
}

// Opened as fopen would open it, except that a pipe without a writer (or
// reader) answers at once instead of holding the window until one comes,
// and that a link of another user in a shared folder, anywhere on the
// path, is not followed (TLinkRule): the open then fails as one that does
// not follow links. A name that is no link is opened without following
// one, so no such link can take its place in between.
bool TBinFile::Open(const std::string& path, int flags, const char* mode) {
    Close();
    error_ = 0;
    if (path.empty()) return false;
    struct stat info {};
    const bool link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    std::string file;
    if (TLinkRule::Follow(path, file) == TLinkRule::Walk::Refused) {
        error_ = ELOOP;
        return false;
    }
    // A write in place of this file that was cut short kept its old bytes
    // aside: they go back before the file is read or changed.
    if ((flags & O_TRUNC) == 0) TAsideCopy::Restore(path);
    const int fd =
        ::open(path.c_str(), flags | (link ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    const int status = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || !(file_ = ::fdopen(fd, mode))) {
        error_ = errno;
        if (fd >= 0) ::close(fd);
        return false;
    }
    Started();
    return true;
}

// A file another copy may write in place is read whole at the open, as one
// write left it (TAsideCopy::ReadSettled): a reader slowed between its
// fields would otherwise take some from before a write and some after. A
// larger one (an effect library, read an item at a time for as long as it
// is open) is read as it is, or as it was before a write going on now.
bool TBinFile::OpenRead(const std::string& path) {
    if (!Open(path, O_RDONLY, "rb")) return false;
    std::string file;
    struct stat info {};
    if (TLinkRule::Follow(path, file) != TLinkRule::Walk::Followed || ::fstat(::fileno(file_), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return true;
    const int fd = ::fcntl(::fileno(file_), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return true;
    std::unique_ptr<TFileOverlay> read =
        info.st_size <= kWholeReadLimit ? TAsideCopy::ReadSettled(fd, file) : TAsideCopy::OldFile(fd, file);
    if (!read) {
        ::close(fd);
        return true;
    }
    return Overlay(std::move(read), fd, "rb");
}
bool TBinFile::OpenUpdate(const std::string& path) {
    return Open(path, O_RDWR, "r+b");
}
bool TBinFile::OpenUpdateKeepingOld(const std::string& path, TFileLock* callersLock) {
    // Held from before the open to Close: no other copy writes the file, or
    // puts back an old write's bytes, while this one reads what it changes.
    // Where no lock can be had the write is refused with the reason.
    auto held = std::make_unique<TFileLock>();
    if (!callersLock && !TStaleFiles::IsTemporaryName(path.substr(path.rfind('/') + 1))) {
        const TFileLock::Outcome outcome = held->Lock(path);
        if (outcome != TFileLock::Outcome::Held) {
            Close();
            error_ = outcome == TFileLock::Outcome::Busy ? EBUSY
                     : held->Error() != 0                ? held->Error()
                                                         : ENOLCK;
            return false;
        }
    }
    if (!OpenUpdate(path)) return false;
    std::string file;
    TLinkRule::Follow(path, file);
    struct stat info {};
    int fd = ::fileno(file_);
    // A file with no name (gathered in memory) or the temporary file of a
    // whole write is the program's own until it takes a user's file's place.
    if (::fstat(fd, &info) != 0 || info.st_nlink == 0 ||
        TStaleFiles::IsTemporaryName(file.substr(file.rfind('/') + 1)))
        return true;
    fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        Close();
        error_ = error;
        return false;
    }
    // A write of it cut short is settled under the lock.
    TAsideCopy::Settle(fd, file, faults_);
    const bool sized = ::fstat(fd, &info) == 0;
    if (!sized) ::close(fd);
    if (!sized || !Overlay(std::make_unique<TFileOverlay>(fd, info.st_size), fd, "r+b")) {
        const int error = errno != 0 ? errno : EIO;
        Close();
        error_ = error;
        return false;
    }
    heldLock_ = callersLock ? callersLock : held.get();
    lock_ = std::move(held);
    keepingOld_ = true;
    heldPath_ = file;
    return true;
}

bool TBinFile::Overlay(std::unique_ptr<TFileOverlay> overlay, int fd, const char* mode) {
    std::FILE* stream = overlay->Stream(mode);
    if (!stream) {
        ::close(fd);
        return false;
    }
    std::fclose(file_);
    file_ = stream;
    overlay_ = std::move(overlay);
    overlaid_ = fd;
    Started();
    return true;
}

bool TBinFile::Create(const std::string& path) {
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC, "wb");
}

bool TBinFile::CreateReplacing(const std::string& path) {
    Close();
    error_ = 0;
    if (path.empty()) return false;
    auto replacing = std::make_unique<TReplacingFile>();
    replacing->SetFaults(faults_);
    if (callersLock_) replacing->LockedByCaller(*callersLock_);
    if (!newFrom_.empty()) replacing->TakeNewAttributesFrom(newFrom_);
    if (!replacing->Create(path)) {
        error_ = replacing->Error();
        return false;
    }
    // The stream works on a duplicate: closing it leaves the lock, which
    // the replacing file holds until after the rename.
    const int fd = ::fcntl(replacing->Descriptor(), F_DUPFD_CLOEXEC, 0);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file_) {
        error_ = errno;
        if (fd >= 0) ::close(fd);
        return false;
    }
    Started();
    replacing_ = std::move(replacing);
    return true;
}

const std::string& TBinFile::TempPath() const {
    static const std::string none;
    return replacing_ ? replacing_->TempPath() : none;
}

bool TBinFile::CommitReplace() {
    if (!file_ || !replacing_) return false;
    bool ok = good_ && (std::fflush(file_) == 0 || Fail(errno));
    ok = (std::fclose(file_) == 0 || Fail(errno)) && ok;
    file_ = nullptr;
    if (ok) ok = replacing_->Commit() || Fail(replacing_->Error());
    good_ = false;
    // A write or close that failed leaves the temporary file to go here; a
    // failed commit has removed it already.
    Discard();
    return ok;
}

bool TBinFile::Flush() {
    if (!file_) return Fail();
    return std::fflush(file_) == 0 || Fail(errno);
}

void TBinFile::Discard() {
    replacing_.reset();
}

bool TBinFile::Close() {
    if (!file_) return false;
    if (keepingOld_) return CloseKeepingOld();
    const bool ok = std::fclose(file_) == 0 && good_;
    file_ = nullptr;
    good_ = false;
    overlay_.reset();
    if (overlaid_ >= 0) ::close(overlaid_);
    overlaid_ = -1;
    Discard();
    return ok;
}

// The writes gathered go into the file under its lock, each changed range's
// old bytes kept aside until they are in; a write that failed on the way
// leaves the file untouched.
bool TBinFile::CloseKeepingOld() {
    bool ok = std::fflush(file_) == 0 && good_;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    good_ = false;
    // A file renamed over the name meanwhile (a sync tool, a restore) is
    // what the next read takes: written into the one left, the change
    // would be said saved and lost.
    if (ok && !TFileLock::NameLeadsTo(heldPath_, overlaid_)) {
        error_ = ESTALE;
        ok = false;
    }
    if (ok) {
        std::vector<TAsideCopy::Range> ranges;
        for (const auto& [at, bytes] : overlay_->Pieces())
            ranges.push_back({at, std::int64_t(bytes.size())});
        const TFileOverlay& gathered = *overlay_;
        const auto newBytes = [&gathered](std::int64_t at, char* bytes, std::size_t count) {
            return gathered.ReadAll(at, bytes, count);
        };
        const int error = TReplacingFile::WriteInPlace(overlaid_, heldPath_, *heldLock_, std::move(ranges),
                                                       gathered.Length(), newBytes, faults_);
        if (error != 0) {
            error_ = error;
            ok = false;
        }
    }
    overlay_.reset();
    ::close(overlaid_);
    overlaid_ = -1;
    heldLock_ = nullptr;
    lock_.reset();
    keepingOld_ = false;
    heldPath_.clear();
    Discard();
    return ok;
}

bool TBinFile::ReadBytes(void* buffer, std::size_t count) {
    if (!file_) return Fail();
    if (count == 0) return true;
    return std::fread(buffer, 1, count, file_) == count || Fail(std::ferror(file_) ? errno : 0);
}

bool TBinFile::ReadInt32(std::int32_t& value) {
    std::uint8_t bytes[4];
    if (!ReadBytes(bytes, kRecordSizes[kRsInt])) return false;
    value = LeGet32(bytes, 0);
    return true;
}

bool TBinFile::ReadInt16(std::int16_t& value) {
    std::uint8_t bytes[2];
    if (!ReadBytes(bytes, kRecordSizes[kRsInt16])) return false;
    value = LeGet16(bytes, 0);
    return true;
}

bool TBinFile::ReadUInt8(std::uint8_t& value) {
    return ReadBytes(&value, 1);
}

bool TBinFile::ReadFloat(float& value) {
    std::uint8_t bytes[4];
    if (!ReadBytes(bytes, 4)) return false;
    value = LeGetFloat(bytes, 0);
    return true;
}

bool TBinFile::WriteBytes(const void* buffer, std::size_t count) {
    if (!file_) return Fail();
    if (count == 0) return true;
    // Writes gathered in memory change nothing on disk until Close.
    if (faults_ && !keepingOld_ && !faults_->AllowWrite(Tell() + std::int64_t(count) > Size()))
        return Fail(ENOSPC);
    return std::fwrite(buffer, 1, count, file_) == count || Fail(errno);
}

bool TBinFile::WriteInt32(std::int32_t value) {
    std::uint8_t bytes[4];
    LePut32(bytes, 0, value);
    return WriteBytes(bytes, kRecordSizes[kRsInt]);
}

bool TBinFile::WriteInt16(std::int16_t value) {
    std::uint8_t bytes[2];
    LePut16(bytes, 0, value);
    return WriteBytes(bytes, kRecordSizes[kRsInt16]);
}

bool TBinFile::WriteUInt8(std::uint8_t value) {
    return WriteBytes(&value, 1);
}

bool TBinFile::WriteFloat(float value) {
    std::uint8_t bytes[4];
    LePutFloat(bytes, 0, value);
    return WriteBytes(bytes, 4);
}

bool TBinFile::Seek(std::int64_t position) {
    if (!file_ || position < 0) return Fail();
    if (fseeko(file_, off_t(position), SEEK_SET) != 0) return Fail();
    return Tell() == position || Fail();
}

std::int64_t TBinFile::SeekEnd() {
    if (!file_ || fseeko(file_, 0, SEEK_END) != 0) {
        Fail();
        return -1;
    }
    return Tell();
}

std::int64_t TBinFile::Tell() const {
    if (!file_) return -1;
    return std::int64_t(ftello(file_));
}

std::int64_t TBinFile::Size() const {
    if (!file_) return -1;
    std::fflush(file_);
    const off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file_);
    if (fseeko(file_, here, SEEK_SET) != 0) return -1;
    return std::int64_t(end);
}

bool TBinFile::ReadCountedString(std::string& out) {
    out.clear();
    std::int32_t remaining = 0;
    if (!ReadInt32(remaining)) return false;
    char piece[kCountedStringPiece + 1];
    while (remaining >= 1) {
        const int count = remaining < kCountedStringPiece ? int(remaining) : kCountedStringPiece;
        if (!ReadBytes(piece, std::size_t(count))) return false;
        piece[count] = '\0';
        // A stored zero byte ends this piece's text; the next piece still
        // starts where the file says, so the position stays right.
        out.append(piece, std::strlen(piece));
        remaining -= count;
    }
    return true;
}

bool TBinFile::WriteCountedString(const std::string& text) {
    if (text.size() > 0x7FFFFFFFu) return Fail();
    if (!WriteInt32(std::int32_t(text.size()))) return false;
    return WriteBytes(text.data(), text.size());
}

int TBinFile::VersionFromHeader(const std::uint8_t* header) {
    const auto isDigit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    int version = isDigit(header[8]) ? header[8] - '0' : 0;
    for (int i = 9; i <= 12; ++i) {
        if (isDigit(header[i])) version = version * 10 + (header[i] - '0');
    }
    return version;
}

void TBinFile::MakeVersionHeader(std::uint8_t (&header)[kVersionHeaderSize]) {
    std::memset(header, 0, sizeof header);
    std::memcpy(header, kHeaderText, sizeof kHeaderText); // with its zero byte
}

bool TBinFile::ReadVersionHeader(int& version) {
    version = 0;
    std::uint8_t header[kVersionHeaderSize];
    if (!ReadBytes(header, sizeof header)) return false;
    version = VersionFromHeader(header);
    return true;
}

bool TBinFile::WriteVersionHeader(const std::uint8_t (&header)[kVersionHeaderSize]) {
    return WriteBytes(header, sizeof header);
}
