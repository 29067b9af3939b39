#pragma once
// A file's or folder's POSIX access list set by hand, in the kernel's own
// stored layout: the cases need lists the tools of the machine may not be
// there to make, and exact ones (a mask that differs from a group entry, a
// named user whose write comes and goes).
#include <cstdint>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace testsupport {

struct AccessEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

// The entries' tags, and the id of an entry that names no one.
namespace acl {
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                        kOtherTag = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr const char* kAccess = "system.posix_acl_access";
constexpr const char* kDefault = "system.posix_acl_default";
} // namespace acl

// The list as the kernel stores it: a version, then each entry's tag,
// permissions and id in little-endian order (entries in the kernel's order).
inline std::string StoredAccessList(const std::vector<AccessEntry>& entries) {
    std::string list;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AccessEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.perm, 2);
        put(entry.id, 4);
    }
    return list;
}

// Sets path's access list (with acl::kDefault, a folder's default list);
// setxattr's result.
inline int SetAccessList(const std::string& path, const std::vector<AccessEntry>& entries,
                         const char* name = acl::kAccess) {
    const std::string list = StoredAccessList(entries);
    return ::setxattr(path.c_str(), name, list.data(), list.size(), 0);
}

} // namespace testsupport
