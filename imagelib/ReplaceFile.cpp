#include "imagelib/ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace BrvImgUt {

ReplaceFile::ReplaceFile(const std::string& path) : path_(path) {}

ReplaceFile::~ReplaceFile() {
    if (!committed_) Abandon();
}

bool ReplaceFile::CreateTemp() {
    if (!tempPath_.empty()) return true;
    if (path_.empty() || path_.back() == '/') return false;
    // The replacement keeps the permissions of the file it replaces.
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return false;
        mode_ = int(existing.st_mode & 07777);
    }
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) return false;
    ::fchmod(fd, mode_t(mode_));
    tempPath_ = buffer.data();
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    return true;
}

std::FILE* ReplaceFile::Open() {
    if (file_) return file_;
    if (!tempPath_.empty()) return nullptr; // prepared for a library: not ours to open twice
    return CreateTemp() ? file_ : nullptr;
}

std::string ReplaceFile::PrepareTemp() {
    if (!CreateTemp()) return {};
    if (file_) {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) {
            Abandon();
            return {};
        }
    }
    return tempPath_;
}

bool ReplaceFile::Commit() {
    if (tempPath_.empty() || committed_) return false;
    bool ok = true;
    if (file_) {
        ok = std::fflush(file_) == 0 && !std::ferror(file_);
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
    }
    if (ok) ok = std::rename(tempPath_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        Abandon();
        return false;
    }
    committed_ = true;
    tempPath_.clear();
    return true;
}

void ReplaceFile::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace BrvImgUt
