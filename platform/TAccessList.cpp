#include "platform/TAccessList.h"

#include "platform/TFileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kEntrySize = 8;

bool Named(const TAccessList::Entry& entry) {
    return entry.tag == TAccessList::kUser || entry.tag == TAccessList::kGroup;
}

// The permissions the mask leaves a named entry (all of them without one).
std::uint16_t Effective(const TAccessList::Entry& entry, const std::vector<TAccessList::Entry>& list) {
    const auto mask = std::find_if(list.begin(), list.end(),
                                   [](const TAccessList::Entry& e) { return e.tag == TAccessList::kMask; });
    return std::uint16_t(entry.perm & (mask == list.end() ? 7 : mask->perm));
}

// The entries of a list's bytes (got of them, or -1: none).
std::vector<TAccessList::Entry> Parsed(const std::vector<char>& bytes, ssize_t got) {
    std::vector<TAccessList::Entry> entries;
    if (got < 4 || (std::size_t(got) - 4) % kEntrySize != 0) return entries;
    for (std::size_t at = 4; at < std::size_t(got); at += kEntrySize) {
        TAccessList::Entry entry;
        std::memcpy(&entry.tag, bytes.data() + at, 2);
        std::memcpy(&entry.perm, bytes.data() + at + 2, 2);
        std::memcpy(&entry.id, bytes.data() + at + 4, 4);
        entries.push_back(entry);
    }
    return entries;
}

// Read at its size: a list of hundreds of entries (tmpfs and XFS keep
// them) is the file's list no less than a short one.
std::vector<TAccessList::Entry> ListOf(int fd, const char* path, const char* name) {
    std::vector<char> bytes;
    if (!TFileAttributes::ReadAttribute(fd, path, name, bytes)) return {};
    return Parsed(bytes, ssize_t(bytes.size()));
}

} // namespace

std::vector<TAccessList::Entry> TAccessList::Of(int fd) {
    return ListOf(fd, nullptr, TFileAttributes::kAccessList);
}

std::vector<TAccessList::Entry> TAccessList::At(const char* path) {
    return ListOf(-1, path, TFileAttributes::kAccessList);
}

// The mode's bits bound the owner's, the others' and the mask's entry (the
// owning group's where there is no mask); named entries stay as they are.
std::vector<TAccessList::Entry> TAccessList::ForNewFile(const std::string& folder, mode_t mode) {
    std::vector<Entry> entries =
        ListOf(-1, folder.empty() ? "." : folder.c_str(), TFileAttributes::kDefaultList);
    const bool masked =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.tag == kMask; });
    for (Entry& entry : entries) {
        if (entry.tag == kUserObj) entry.perm &= (mode >> 6) & 7;
        if (entry.tag == kMask || (!masked && entry.tag == kGroupObj)) entry.perm &= (mode >> 3) & 7;
        if (entry.tag == kOther) entry.perm &= mode & 7;
    }
    return entries;
}

namespace {

// What a list of entries stands for, as Give gives it: the permission bits
// alone (list empty) when it names no user or group, else the list with a
// mask that lets every named entry have its permissions, no more than a
// mask among entries lets, in the kernel's order.
struct Standing {
    std::vector<TAccessList::Entry> list;
    mode_t bits = 0;
};

Standing StandsFor(std::vector<TAccessList::Entry> entries) {
    using Entry = TAccessList::Entry;
    std::uint16_t given = 7;
    for (const Entry& entry : entries)
        if (entry.tag == TAccessList::kMask) given = entry.perm;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return e.tag == TAccessList::kMask; }),
                  entries.end());
    Standing standing;
    for (const Entry& entry : entries)
        if (!Named(entry))
            standing.bits |= mode_t(entry.perm & 7)
                             << (entry.tag == TAccessList::kUserObj ? 6 : entry.tag == TAccessList::kGroupObj ? 3 : 0);
    if (std::none_of(entries.begin(), entries.end(), Named)) return standing;
    std::uint16_t mask = 0;
    for (const Entry& entry : entries)
        if (Named(entry) || entry.tag == TAccessList::kGroupObj) mask |= entry.perm;
    entries.push_back({TAccessList::kMask, std::uint16_t(mask & given & 7), TAccessList::kNoId});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    standing.list = std::move(entries);
    return standing;
}

} // namespace

bool TAccessList::Give(int fd, std::vector<Entry> entries) {
    const Standing standing = StandsFor(std::move(entries));
    if (standing.list.empty()) {
        // The bits alone: a list inherited from the folder goes first, or
        // its named entries would stay under the new bits.
        if (::fremovexattr(fd, TFileAttributes::kAccessList) != 0 && errno != ENODATA &&
            errno != EOPNOTSUPP)
            return false;
        return ::fchmod(fd, standing.bits) == 0;
    }
    std::vector<char> bytes(4 + kEntrySize * standing.list.size());
    std::memcpy(bytes.data(), &kVersion, 4);
    for (std::size_t i = 0; i < standing.list.size(); ++i) {
        std::memcpy(bytes.data() + 4 + kEntrySize * i, &standing.list[i].tag, 2);
        std::memcpy(bytes.data() + 6 + kEntrySize * i, &standing.list[i].perm, 2);
        std::memcpy(bytes.data() + 8 + kEntrySize * i, &standing.list[i].id, 4);
    }
    return ::fsetxattr(fd, TFileAttributes::kAccessList, bytes.data(), bytes.size(), 0) == 0;
}

bool TAccessList::Has(int fd, const std::vector<Entry>& entries) {
    const Standing standing = StandsFor(entries);
    const std::vector<Entry> now = Of(fd);
    struct stat info {};
    if (now.size() != standing.list.size() || ::fstat(fd, &info) != 0) return false;
    if (standing.list.empty()) return (info.st_mode & 0777) == standing.bits;
    return std::equal(now.begin(), now.end(), standing.list.begin(), [](const Entry& a, const Entry& b) {
        return a.tag == b.tag && a.perm == b.perm && (a.id == b.id || (a.tag != kUser && a.tag != kGroup));
    });
}

bool TAccessList::LetsWrite(const std::vector<Entry>& list, uid_t uid, const struct stat& info,
                            const std::function<bool(gid_t)>& inGroup) {
    if (uid == info.st_uid)
        return std::any_of(list.begin(), list.end(),
                           [](const Entry& e) { return e.tag == kUserObj && (e.perm & kWrite) != 0; });
    for (const Entry& entry : list)
        if (entry.tag == kUser && entry.id == uid) return (Effective(entry, list) & kWrite) != 0;
    bool grouped = false;
    for (const Entry& entry : list) {
        const bool member = (entry.tag == kGroupObj && inGroup(info.st_gid)) ||
                            (entry.tag == kGroup && inGroup(gid_t(entry.id)));
        if (!member) continue;
        if ((Effective(entry, list) & kWrite) != 0) return true;
        grouped = true;
    }
    return !grouped && std::any_of(list.begin(), list.end(),
                                   [](const Entry& e) { return e.tag == kOther && (e.perm & kWrite) != 0; });
}

bool TAccessList::WritesWithin(const std::vector<Entry>& entries, const std::vector<Entry>& file,
                               const struct stat& info) {
    return std::all_of(entries.begin(), entries.end(), [&](const Entry& entry) {
        if (!Named(entry) || (Effective(entry, entries) & kWrite) == 0) return true;
        if (entry.tag == kUser && entry.id == info.st_uid && (info.st_mode & S_IWUSR) != 0) return true;
        if (entry.tag == kGroup && entry.id == info.st_gid && file.empty() && (info.st_mode & S_IWGRP) != 0)
            return true;
        return std::any_of(file.begin(), file.end(), [&](const Entry& of) {
            const bool same = of.tag == entry.tag && of.id == entry.id;
            const bool fileGroup = entry.tag == kGroup && entry.id == info.st_gid && of.tag == kGroupObj;
            return (same || fileGroup) && (Effective(of, file) & kWrite) != 0;
        });
    });
}
