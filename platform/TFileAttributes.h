#pragma once
// What a user set on a file besides its bytes: its owner, group, permission
// bits, every extended attribute, the access list
// ("system.posix_acl_access") among them, and the inode flags chattr sets.
// A writer that puts a new file in an old one's place reads them from the
// old file and hands them to the new one, so the new file is the old one in
// every respect but its bytes.
//
// The new file is made private (0600) before any byte goes into it. Give
// hands it the owner, the group and every extended attribute, the access
// list with its mask and other entries emptied, so that no one but the file's
// owner can open it while it is written; Finish then widens it to what the
// old file allowed.
#include <string>
#include <sys/types.h>
#include <vector>

class TFileAttributes {
  public:
    // Reads them from the file at path, whose links the caller has followed
    // already. False, with errno set, when any of them cannot be read.
    bool Read(const std::string& path);
    // Hands the owner, the group and every extended attribute to the file
    // open at fd, and makes the file private until Finish. False, with errno
    // set, when any of them cannot be handed over: the file would not be the
    // old one.
    bool Give(int fd) const;
    // The last step before the file takes the old one's place: the access
    // list as it was and the permission bits mode.
    bool Finish(int fd, mode_t mode) const;

    // True when the file's flags keep everyone from changing it, in place or
    // by a rename: append-only or immutable.
    bool Unchangeable() const;
    // Gives the file open at fd the flags a user set on the old file that a
    // rename would drop (no dump, no access time, no copy-on-write, ...),
    // and takes away those it got from its folder that the old one did not
    // have; call while it is still empty. False when the file system does
    // not keep them all.
    bool GiveFlags(int fd) const;

    mode_t Mode() const { return mode_; }
    uid_t Owner() const { return owner_; }
    gid_t Group() const { return group_; }
    // The permission bits that give no one more than the file's access list
    // gives: with a list, the group bits are its mask, which may let the
    // group in where the group's own entry does not. For a copy that cannot
    // carry the list.
    mode_t PlainMode() const;

    // The permission bits an ordinary save gives a new file in folder: those
    // of the folder's default access list when it has one, else 0666 less
    // the process's umask.
    static mode_t NewFileMode(const std::string& folder);

    // The value of the extended attribute name of the file open at fd (or,
    // with fd -1, of the file at path, its links followed), read whole
    // whatever its size (empty where the file has none). False, with errno
    // set, when it cannot be read.
    static bool ReadAttribute(int fd, const char* path, const char* name, std::vector<char>& out);

    // The name of the access list among the extended attributes.
    static constexpr char kAccessList[] = "system.posix_acl_access";
    // The name of a folder's default list, that files made in it get.
    static constexpr char kDefaultList[] = "system.posix_acl_default";

  private:
    struct Attribute {
        std::string name;
        std::string value;
    };

    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    // The inode flags; 0 where the file system has none or the file cannot
    // be opened to read them.
    unsigned flags_ = 0;
    std::vector<Attribute> attributes_;
};
