#include "imagelib/ReplaceFile.h"

#include "platform/TStaleFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace BrvImgUt {

ReplaceFile::ReplaceFile(const std::string& path) : path_(path) {}

ReplaceFile::~ReplaceFile() {
    Abandon();
}

bool ReplaceFile::Prepare() {
    if (prepared_) return false;
    // A save of this picture that never ended left its temporary file here.
    TStaleFiles::RemoveFor(path_);
    prepared_ = temp_.Create(path_);
    return prepared_;
}

std::FILE* ReplaceFile::Open() {
    if (file_) return file_;
    // The refusal's own reason (a link the program does not follow, a file
    // this user may not write) is the one left to tell.
    if (!Prepare()) {
        if (temp_.Error() != 0) errno = temp_.Error();
        return nullptr; // prepared for a library: not ours to open
    }
    // The stream works on a duplicate: closing it leaves the lock, which
    // the temporary file keeps until after its rename.
    const int fd = ::fcntl(temp_.Descriptor(), F_DUPFD_CLOEXEC, 0);
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file_) {
        if (fd >= 0) ::close(fd);
        Abandon();
    }
    return file_;
}

std::string ReplaceFile::PrepareTemp() {
    if (!Prepare()) {
        if (temp_.Error() != 0) errno = temp_.Error();
        return {};
    }
    return temp_.TempPath();
}

bool ReplaceFile::Commit() {
    if (!temp_.IsOpen()) return false;
    bool ok = true;
    if (file_) {
        ok = std::fflush(file_) == 0 && !std::ferror(file_);
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
    }
    if (!ok) {
        Abandon();
        return false;
    }
    return temp_.Commit();
}

void ReplaceFile::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    temp_.Abandon();
}

} // namespace BrvImgUt
