/*
 * Holds registry values that could not yet go into their settings file, in two places: a map in
 * memory, keyed by file path and guarded by one mutex, and small text files on disk beside the
 * settings file. Take removes what it returns, so a caller that then cannot save must hand the
 * values back through Keep. On disk, KeepBeside writes a new file, Beside merges such files by
 * age, and Forget deletes the listed ones, which must wait until their values are in the settings
 * file. Writer and reader both get folder and name prefix from KeptPlace, so they agree on where
 * to look.
 */
#include "platform/RegistryBacklog.h"

#include "platform/TFileBytes.h"
#include "platform/TLinkRule.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// An entry in files has at least one value: Keep ignores an empty map and Take erases the whole
// entry. Holds and Files rely on this, as they look only at the file names.
struct Backlog {
    std::mutex mutex;
    std::map<std::string, RegistryBacklog::Values> files;
};

Backlog& TheBacklog() {
    static Backlog backlog;
    return backlog;
}

// A kept file names the settings file it belongs to: "." + its name + the
// mark; the folder is the one its links lead to.
std::pair<std::string, std::string> KeptPlace(const std::string& file) {
    std::string real;
    // Where the links cannot be followed to an end, the path is used as given.
    if (TLinkRule::Follow(file, real) != TLinkRule::Walk::Followed) real = file;
    const std::string folder = TLinkRule::FolderOf(real).empty() ? "./" : TLinkRule::FolderOf(real);
    const std::size_t cut = real.rfind('/');
    // For a settings file a.ini the prefix is ".a.ini.qss-kept-"; with no slash in the path the
    // name starts at 0.
    return {folder, "." + real.substr(cut == std::string::npos ? 0 : cut + 1) + RegistryBacklog::kKeptMark};
}

// A line a value: its name and its stored text, each percent-encoded, so
// no byte of either can end a field.
std::string KeptText(const RegistryBacklog::Values& values) {
    // Encoding turns "=" into %3D and a newline into %0A, so the first "=" of a line is the
    // separator. A Dword 10 named "a b" becomes "a%20b=dword%3A0000000a".
    std::string text;
    for (const auto& [name, value] : values)
        text +=
            QByteArray::fromStdString(name).toPercentEncoding().toStdString() + "=" +
            QByteArray::fromStdString(RegistryStore::EncodeValue(value)).toPercentEncoding().toStdString() +
            "\n";
    return text;
}

void ReadKeptText(const std::string& text, RegistryBacklog::Values& values) {
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
        const qsizetype cut = line.indexOf('=');
        RegValue value;
        // Skips a line without "=", one with an empty name, the empty piece after the last
        // newline, and a value that does not decode; the other lines still count.
        if (cut <= 0 || !RegistryStore::DecodeValue(
                            QByteArray::fromPercentEncoding(line.mid(cut + 1)).toStdString(), value))
            continue;
        // Overwrites a value from a file read earlier, which is how Beside lets the newer file
        // win.
        values[QByteArray::fromPercentEncoding(line.left(cut)).toStdString()] = value;
    }
}

std::string UniquePart() {
    unsigned char bytes[6] = {};
    // With GRND_NONBLOCK the call fails instead of waiting when the kernel has no random bytes
    // ready; bits of a stack address then fill the array.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes))
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(reinterpret_cast<std::uintptr_t>(&bytes) >> (i * 3));
    return std::to_string(::getpid()) + "-" +
           QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();
}

} // namespace

void RegistryBacklog::Keep(const std::string& file, const Values& values) {
    if (values.empty()) return;
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    Values& kept = backlog.files[file];
    for (const auto& [name, value] : values)
        kept[name] = value;
}

RegistryBacklog::Values RegistryBacklog::Take(const std::string& file) {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    const auto it = backlog.files.find(file);
    if (it == backlog.files.end()) return {};
    // The values are moved out before the erase, which destroys the entry.
    Values values = std::move(it->second);
    backlog.files.erase(it);
    return values;
}

std::vector<std::string> RegistryBacklog::Files() {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    // The names are copied, so a caller can walk them and call Take or Keep meanwhile without
    // holding the mutex.
    std::vector<std::string> files;
    for (const auto& [file, values] : backlog.files)
        files.push_back(file);
    return files;
}

bool RegistryBacklog::Holds(const std::string& file) {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    return backlog.files.count(file) != 0;
}

bool RegistryBacklog::Find(const std::string& file, const std::string& name, RegValue& out) {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    const auto it = backlog.files.find(file);
    if (it == backlog.files.end()) return false;
    const auto value = it->second.find(name);
    if (value == it->second.end()) return false;
    out = value->second;
    return true;
}

// Made private under a name no reader takes (".part"), given the settings
// file's owner, group and mode, synced, and only then given its name.
bool RegistryBacklog::KeepBeside(const std::string& file, const Values& values) {
    if (values.empty()) return true;
    const auto [folder, prefix] = KeptPlace(file);
    const std::string name = folder + prefix + UniquePart();
    const std::string part = name + ".part";
    // O_EXCL and O_NOFOLLOW make the open fail if anything, even a link, already has this name.
    // The file starts readable by its owner alone, until the settings file's mode is known.
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    struct stat settings {};
    if (::stat(file.c_str(), &settings) == 0) {
        // Only root tries to change the owner. If that fails the mode is cleared, so the group
        // bits are not granted to the wrong group. A mode of 0644 ends as 0640, since others get
        // no access.
        if (::geteuid() == 0 && ::fchown(fd, settings.st_uid, settings.st_gid) != 0) settings.st_mode = 0;
        ::fchmod(fd, (settings.st_mode & 0660) | S_IRUSR | S_IWUSR);
    }
    const std::string text = KeptText(values);
    // The sync comes before the rename, so the final name is not given to text that may not have
    // reached the disk.
    const bool written = TFileBytes::WriteAt(fd, 0, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(part.c_str(), name.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    TFileBytes::SyncFolder(folder);
    return true;
}

RegistryBacklog::Values RegistryBacklog::Beside(const std::string& file, std::vector<std::string>& read) {
    read.clear();
    Values values;
    const auto [folder, prefix] = KeptPlace(file);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return values;
    // Oldest first, so a later copy's value of a name wins.
    std::vector<std::pair<struct timespec, std::string>> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // The size test keeps size() - 5 from wrapping below zero. Names ending in ".part" are
        // still being written, and lstat does not follow a link, so links are left out.
        if (name.rfind(prefix, 0) != 0 || name.size() < 5 || name.compare(name.size() - 5, 5, ".part") == 0 ||
            ::lstat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        found.push_back({info.st_mtim, folder + name});
    }
    ::closedir(dir);
    // Seconds decide first, nanoseconds only on a tie.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec
                                                : a.first.tv_nsec < b.first.tv_nsec;
    });
    for (const auto& [when, path] : found) {
        // The entry may have been replaced since it was listed: O_NONBLOCK keeps a pipe from
        // stalling the open, and the type is checked again on the descriptor.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        std::string text;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            text.resize(std::size_t(info.st_size));
            if (!TFileBytes::ReadAt(fd, 0, text.data(), text.size())) text.clear();
        }
        ::close(fd);
        ReadKeptText(text, values);
        read.push_back(path);
    }
    return values;
}

void RegistryBacklog::Forget(const std::vector<std::string>& read) {
    for (const std::string& path : read)
        ::unlink(path.c_str());
}
