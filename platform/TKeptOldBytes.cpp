#include "platform/TKeptOldBytes.h"

#include "platform/ShellFolders.h"
#include "platform/TFileBytes.h"
#include "platform/TLinkRule.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// No file should collect this many kept copies; past it the copy stays
// where it is rather than search on.
constexpr int kMostKept = 100;

bool NameLeadsTo(const std::string& name, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string TKeptOldBytes::UserPlace() {
    const std::string data = ShellFolders::AppData();
    return data.empty() ? std::string() : data + "/" + ShellFolders::kProgramFolder + "/";
}

bool TKeptOldBytes::Keep(int copy, const std::string& name, const std::string& path) {
    if (!NameLeadsTo(name, copy)) return false;
    const std::string beside = TLinkRule::FolderOf(path).empty() ? "./" : TLinkRule::FolderOf(path);
    const std::string base = BaseName(path);
    for (const std::string& folder : {beside, UserPlace()}) {
        if (folder.empty()) continue;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        for (int n = 1; n <= kMostKept; ++n) {
            const std::string kept = folder + base + kSuffix + (n > 1 ? "-" + std::to_string(n) : "");
            struct stat info {};
            if (::lstat(kept.c_str(), &info) == 0) continue;
            if (!MoveTo(copy, name, kept)) {
                if (errno == EEXIST) continue;
                break;
            }
            AddNote({path, kept});
            return true;
        }
    }
    return false;
}

// A rename where the copy lies on the file's file system; a copy of its
// bytes, synced before the old name goes, where it does not. The old name
// must go: a copy left in its place would be found, and kept, again.
bool TKeptOldBytes::MoveTo(int copy, const std::string& name, const std::string& kept) {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
        TFileBytes::SyncFolder(TLinkRule::FolderOf(kept));
        TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
        return true;
    }
    if (errno != EXDEV) return false;
    struct stat info {};
    if (::fstat(copy, &info) != 0) return false;
    const int to =
        ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (to < 0) return false;
    const bool copied = TFileBytes::Copy(copy, to, info.st_size, true) && ::fsync(to) == 0;
    const int error = errno;
    ::close(to);
    if (!copied || ::unlink(name.c_str()) != 0) {
        const int failed = copied ? errno : error;
        ::unlink(kept.c_str());
        errno = failed == EEXIST ? EIO : failed;
        return false;
    }
    TFileBytes::SyncFolder(TLinkRule::FolderOf(kept));
    TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
    return true;
}

// One line a note: the kept copy's name, a tab, the file's.
void TKeptOldBytes::AddNote(const Note& note) {
    const std::string place = UserPlace();
    if (place.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(place, ignored);
    const int fd = ::open((place + kNotesName).c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return;
    const std::string line = note.kept + "\t" + note.file + "\n";
    TFileBytes::WriteAt(fd, -1, line.data(), line.size());
    ::fsync(fd);
    ::close(fd);
}

std::vector<TKeptOldBytes::Note> TKeptOldBytes::Take() {
    std::vector<Note> notes;
    const std::string place = UserPlace();
    if (place.empty()) return notes;
    const std::string path = place + kNotesName;
    // Taken by a rename first, so two starts at once do not both tell it.
    const std::string taken = path + "-" + std::to_string(::getpid());
    if (::rename(path.c_str(), taken.c_str()) != 0) return notes;
    std::ifstream in(taken);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        notes.push_back({line.substr(tab + 1), line.substr(0, tab)});
    }
    ::unlink(taken.c_str());
    return notes;
}

std::string TKeptOldBytes::Text(const std::vector<Note>& notes) {
    std::string text;
    for (const Note& note : notes)
        text += "A save of " + note.file +
                " was cut short, and the file was changed since: its old bytes could not go back "
                "and are kept in " +
                note.kept + ".\n";
    return text;
}
