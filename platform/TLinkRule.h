#pragma once
// The rule for symbolic links in shared folders, applied by the program
// itself whatever the system is set to (fs.protected_symlinks): in a folder
// that is sticky and writable by all (/tmp), a link is followed only when it
// belongs to this user or to the folder's owner. Any other user could have
// put it there to lead this program's writes, reads and sweeps into a file
// of this user's; such a link is met as an open that does not follow links
// meets it (ELOOP).
//
// The rule holds for every link on the way, not only the last name: a link
// in the middle of a path (/tmp/shared/link/Show.qfg) leads everything after
// it as far as one at the end does.
#include <string>
#include <sys/stat.h>

class TLinkRule {
  public:
    enum class Walk {
        // The links (if any) were followed to the file they lead to, which
        // need not exist.
        Followed,
        // A link the rule does not let this user follow stands in the way.
        Refused,
        // The links go round, or deeper than the system follows them.
        Circle,
    };

    // Follows path's symbolic links, at every name of it, under the rule.
    // file: the path reached, which holds no link where a link was met (a
    // path without links is given back as it is); the refused link itself
    // when refused; empty when the links go round.
    static Walk Follow(const std::string& path, std::string& file);

    // True when this user may follow the link at path, whose lstat is info.
    static bool MayFollow(const std::string& path, const struct stat& info);

    // The folder part of path, with its trailing '/' (empty for a bare name).
    static std::string FolderOf(const std::string& path);
};
