#pragma once
// File systems the writers' tests need beyond the temporary folder: a tiny
// one that fills up (a full disk), one that keeps inode flags (chattr), and
// an ext4 one whose inodes keep no birth time. Only the superuser may mount;
// elsewhere the cases that need a mount say so and are skipped.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

// A tmpfs of the given size mounted at a folder for as long as it lives.
class ScratchMount {
  public:
    ScratchMount() = default;
    ~ScratchMount() { Unmount(); }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Mount(const std::string& folder, std::size_t bytes) {
        Unmount();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        folder_ = folder;
        return true;
    }

    // An ext4 file system of the given size whose inodes take inodeBytes
    // (128: no room for birth times, as mke2fs makes them for small disks),
    // made in an image file beside folder and mounted there through a loop
    // device for as long as this lives.
    bool MountExt4(const std::string& folder, std::size_t bytes, int inodeBytes) {
        Unmount();
        if (::geteuid() != 0) return false;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string image = folder + ".img";
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t(bytes)) == 0;
        if (fd >= 0) ::close(fd);
        const std::string made = "mke2fs -q -F -t ext4 -I " + std::to_string(inodeBytes) + " '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + folder +
                                 "' >/dev/null 2>&1";
        if (!sized || std::system(made.c_str()) != 0) {
            ::unlink(image.c_str());
            return false;
        }
        folder_ = folder;
        image_ = image;
        return true;
    }

    void Unmount() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
        if (!image_.empty()) ::unlink(image_.c_str());
        folder_.clear();
        image_.clear();
    }

  private:
    std::string folder_;
    std::string image_;
};

inline int FlagsOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) ::close(fd);
    return flags;
}

// Sets (or, with on false, clears) flags on the file at path.
inline bool SetFlags(const std::string& path, int flags, bool on = true) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
    now = on ? now | flags : now & ~flags;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    if (fd >= 0) ::close(fd);
    return done;
}

// True when files in folder keep the flags (set by this user: append-only
// and immutable need the superuser).
inline bool KeepsFlags(const std::string& folder, int flags) {
    const std::string probe = folder + "/.qss-flag-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    const bool kept = SetFlags(probe, flags) && (FlagsOf(probe) & flags) == flags;
    SetFlags(probe, flags, false);
    ::unlink(probe.c_str());
    return kept;
}

} // namespace testsupport
