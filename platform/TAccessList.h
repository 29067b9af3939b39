#pragma once
// A file's access list ("system.posix_acl_access") in the kernel's form, for
// the files the program makes beside a user's file (its lock, its journal):
// they are given an access list of their own, made from the file's, never
// the one their folder's default list would hand them, which may let in
// users the file keeps to reading.
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

class TAccessList {
  public:
    struct Entry {
        std::uint16_t tag = 0;
        std::uint16_t perm = 0;
        std::uint32_t id = 0;
    };
    static constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                                   kMask = 0x10, kOther = 0x20;
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
    static constexpr std::uint16_t kWrite = 2;

    // The list of the file open at fd; empty when it has none beyond its
    // permission bits (or the file system keeps none).
    static std::vector<Entry> Of(int fd);
    // The same for the file at path (its links followed already).
    static std::vector<Entry> At(const char* path);
    // The list a file made in folder with permission bits mode gets from
    // the folder's default list, as the system hands it out; empty when
    // the folder has none.
    static std::vector<Entry> ForNewFile(const std::string& folder, mode_t mode);
    // The list entries stands for: the permission bits alone when it names
    // no user or group (any list the file had is taken off), else the list
    // with a mask that lets every named entry have its permissions, no more
    // than a mask among entries lets (the file's). False
    // when it could not be given.
    static bool Give(int fd, std::vector<Entry> entries);
    // True when the file open at fd has what Give(fd, entries) would give.
    static bool Has(int fd, const std::vector<Entry>& entries);
    // True when list (a file's, not empty) lets uid write the file of
    // status info, by the system's rule: the owner's entry for its owner, a
    // named user's entry, else the entries of the groups inGroup says the
    // user is in (the named ones and the owning group's masked), else the
    // others' entry.
    static bool LetsWrite(const std::vector<Entry>& list, uid_t uid, const struct stat& info,
                          const std::function<bool(gid_t)>& inGroup);
    // True when every user and group entries names and lets write (its mask
    // applied) may write the file of status info and list file too: its
    // owner or group by the file's bits, or named in file with write.
    static bool WritesWithin(const std::vector<Entry>& entries, const std::vector<Entry>& file,
                             const struct stat& info);
};
