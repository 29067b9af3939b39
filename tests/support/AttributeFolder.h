#pragma once
// A folder on a file system that keeps what the writers' tests set on files:
// user extended attributes and access lists. The temporary folder is taken
// when it does; otherwise the first of the other folders every user may
// reach that does (/var/tmp, /dev/shm). Empty when none does: the cases
// that need them then say so and are skipped.
#include <QDir>
#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

namespace testsupport {

inline bool KeepsAttributes(const std::string& folder) {
    const std::string probe = folder + "/.qss-attribute-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    // Version 2; owner rw, owning group r, others nothing.
    const std::uint8_t list[] = {2, 0, 0,    0,    1,    0,    6,    0, 0xFF, 0xFF, 0xFF, 0xFF, 4,    0,
                                 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF};
    const bool kept = ::setxattr(probe.c_str(), "user.qss-probe", "1", 1, 0) == 0 &&
                      ::setxattr(probe.c_str(), "system.posix_acl_access", list, sizeof list, 0) == 0;
    ::unlink(probe.c_str());
    return kept;
}

inline std::string FolderKeepingAttributes() {
    static const std::string chosen = [] {
        for (const std::string& folder :
             {QDir::tempPath().toStdString(), std::string("/var/tmp"), std::string("/dev/shm")})
            if (KeepsAttributes(folder)) return folder;
        return std::string();
    }();
    return chosen;
}

} // namespace testsupport
