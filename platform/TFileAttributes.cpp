#include "platform/TFileAttributes.h"

#include "platform/LeBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The access list as the system stores it among the extended attributes: a
// 4-byte version (2), then 8-byte entries of a 2-byte tag, 2-byte
// permissions (read 4, write 2, execute 1) and a 4-byte user or group id,
// all little-endian.
constexpr std::uint32_t kListVersion = 2;
constexpr std::size_t kListHeader = 4;
constexpr std::size_t kListEntry = 8;
constexpr std::size_t kTagAt = 0;
constexpr std::size_t kPermAt = 2;
enum ListTag : std::uint16_t {
    kOwnerEntry = 0x01,
    kOwningGroupEntry = 0x04,
    kMaskEntry = 0x10,
    kOthersEntry = 0x20,
};

bool IsList(const std::string& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    return value.size() >= kListHeader && (value.size() - kListHeader) % kListEntry == 0 &&
           LeGetU32(bytes, 0) == kListVersion;
}

// The permissions of the list's entry with this tag; -1 when it has none.
int EntryPerms(const std::string& list, std::uint16_t tag) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    for (std::size_t at = kListHeader; at + kListEntry <= list.size(); at += kListEntry)
        if (LeGetU16(bytes, at + kTagAt) == tag) return LeGetU16(bytes, at + kPermAt) & 7;
    return -1;
}

// The list with its mask and other entries emptied (and, in a list without
// a mask, the owning group's entry), so that no one but the owner gets in;
// the named entries stay as they are and take effect once the mask does.
bool MaskedList(const std::string& list, std::string& masked) {
    if (!IsList(list)) return false;
    masked = list;
    const bool hasMask = EntryPerms(list, kMaskEntry) >= 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(masked.data());
    for (std::size_t at = kListHeader; at + kListEntry <= masked.size(); at += kListEntry) {
        const std::uint16_t tag = LeGetU16(bytes, at + kTagAt);
        if (tag == kMaskEntry || tag == kOthersEntry || (!hasMask && tag == kOwningGroupEntry))
            LePut16(bytes, at + kPermAt, 0);
        else if (tag == kOwnerEntry)
            LePut16(bytes, at + kPermAt, 6);
    }
    return true;
}

// Names in a list of extended attribute names, each ending in a zero byte.
std::vector<std::string> SplitNames(const std::vector<char>& names) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        if (!name.empty()) out.push_back(name);
        at += name.size() + 1;
    }
    return out;
}

// Reads a variable-sized answer of the system: asked once for its size and
// again for the bytes, anew when it grew in between.
template <typename Call> bool ReadSized(Call call, std::vector<char>& out) {
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        out.resize(std::size_t(size));
        if (size == 0) return true;
        const ssize_t got = call(out.data(), out.size());
        if (got >= 0) {
            out.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

bool NamesOf(int fd, std::vector<std::string>& names) {
    std::vector<char> raw;
    if (!ReadSized([fd](char* b, std::size_t n) { return ::flistxattr(fd, b, n); }, raw)) return false;
    names = SplitNames(raw);
    return true;
}

// The umask without changing it: the system tells it in the process's
// status; where it does not, it is set and put back at once.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The inode flags a user sets on a file (chattr) that stay with the inode and
// so are lost when a new file is renamed over it. Append-only and immutable
// are not among them: such a file is not written at all.
constexpr unsigned kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                   FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                                   FS_NOCOW_FL | FS_DAX_FL;

// A file system without inode flags has none set.
bool FlagsOf(int fd, unsigned& flags) {
    int value = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
        flags = 0;
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS;
    }
    flags = unsigned(value);
    return true;
}

unsigned FlagsAt(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    unsigned flags = 0;
    if (fd >= 0) {
        FlagsOf(fd, flags);
        ::close(fd);
    }
    return flags;
}

} // namespace

bool TFileAttributes::Read(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    mode_ = info.st_mode & 07777;
    flags_ = S_ISREG(info.st_mode) ? FlagsAt(path) : 0;
    attributes_.clear();
    std::vector<char> raw;
    if (!ReadSized([&](char* b, std::size_t n) { return ::llistxattr(path.c_str(), b, n); }, raw)) {
        // A file system without extended attributes has none to carry.
        return errno == ENOTSUP;
    }
    for (const std::string& name : SplitNames(raw)) {
        std::vector<char> value;
        if (!ReadSized([&](char* b, std::size_t n) { return ::lgetxattr(path.c_str(), name.c_str(), b, n); },
                       value)) {
            // Gone since the listing: nothing to carry.
            if (errno == ENODATA) continue;
            return false;
        }
        attributes_.push_back({name, std::string(value.begin(), value.end())});
    }
    return true;
}

bool TFileAttributes::Give(int fd) const {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if ((made.st_uid != owner_ || made.st_gid != group_) &&
        ::fchown(fd, made.st_uid == owner_ ? uid_t(-1) : owner_,
                 made.st_gid == group_ ? gid_t(-1) : group_) != 0)
        return false;
    // What the new file brought along (a folder's default access list) and
    // the old one did not have goes.
    std::vector<std::string> present;
    if (!NamesOf(fd, present) && errno != ENOTSUP) return false;
    for (const std::string& name : present) {
        const bool kept = std::any_of(attributes_.begin(), attributes_.end(),
                                      [&](const Attribute& a) { return a.name == name; });
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
    }
    for (const Attribute& attribute : attributes_) {
        std::string value = attribute.value;
        if (attribute.name == kAccessList && !MaskedList(attribute.value, value)) {
            errno = EINVAL;
            return false;
        }
        if (::fsetxattr(fd, attribute.name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}

bool TFileAttributes::Finish(int fd, mode_t mode) const {
    for (const Attribute& attribute : attributes_) {
        if (attribute.name == kAccessList &&
            ::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0)
            return false;
    }
    // With an access list the group bits set its mask, which the old file's
    // mode holds.
    return ::fchmod(fd, mode & 07777) == 0;
}

bool TFileAttributes::Unchangeable() const {
    return (flags_ & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool TFileAttributes::GiveFlags(int fd) const {
    const unsigned wanted = flags_ & kCarriedFlags;
    unsigned now = 0;
    if (!FlagsOf(fd, now)) return false;
    if ((now & kCarriedFlags) == wanted) return true;
    int value = int((now & ~kCarriedFlags) | wanted);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &value) != 0 || !FlagsOf(fd, now)) return false;
    return (now & kCarriedFlags) == wanted;
}

mode_t TFileAttributes::PlainMode() const {
    mode_t mode = mode_ & 0777;
    for (const Attribute& attribute : attributes_) {
        if (attribute.name != kAccessList || !IsList(attribute.value)) continue;
        const int group = EntryPerms(attribute.value, kOwningGroupEntry);
        const int mask = EntryPerms(attribute.value, kMaskEntry);
        const int allowed = (group < 0 ? 0 : group) & (mask < 0 ? 7 : mask);
        mode = (mode & ~mode_t(S_IRWXG)) | (mode_t(allowed) << 3 & (mode & S_IRWXG));
    }
    return mode;
}

bool TFileAttributes::ReadAttribute(int fd, const char* path, const char* name, std::vector<char>& out) {
    const bool read = ReadSized(
        [&](char* b, std::size_t n) {
            return fd >= 0 ? ::fgetxattr(fd, name, b, n) : ::getxattr(path, name, b, n);
        },
        out);
    if (!read && errno == ENODATA) out.clear();
    return read || errno == ENODATA;
}

mode_t TFileAttributes::NewFileMode(const std::string& folder) {
    std::vector<char> raw;
    const std::string where = folder.empty() ? "." : folder;
    if (ReadSized([&](char* b, std::size_t n) { return ::getxattr(where.c_str(), kDefaultList, b, n); },
                  raw) &&
        !raw.empty()) {
        const std::string list(raw.begin(), raw.end());
        const int owner = EntryPerms(list, kOwnerEntry);
        const int mask = EntryPerms(list, kMaskEntry);
        const int group = mask >= 0 ? mask : EntryPerms(list, kOwningGroupEntry);
        const int others = EntryPerms(list, kOthersEntry);
        // A new file's list is the folder's default one, with what the
        // program asks for (read and write for all) as the upper bound.
        if (IsList(list) && owner >= 0 && group >= 0 && others >= 0)
            return mode_t((owner & 6) << 6 | (group & 6) << 3 | (others & 6));
    }
    return 0666 & ~CurrentUmask();
}
