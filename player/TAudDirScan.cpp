/*
 * Walks a play folder breadth first and gathers the relative names of its audio files. Start hands
 * the static Scan to a background job, whose answer comes back as the finished signal. Panel and
 * worker share one atomic flag: Cancel sets it to end the walk early and drops the ticket, and
 * both Start and the destructor go through Cancel first.
 */
#include "player/TAudDirScan.h"

#include "player/TAudTime.h"

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

enum class EntryKind { File, Folder, Other };

// lstat, not stat: a link is never taken for what it points at when it
// names a folder.
EntryKind KindOf(const std::string& path, unsigned char type) {
    if (type == DT_REG) return EntryKind::File;
    if (type == DT_DIR) return EntryKind::Folder;
    struct stat info {};
    if (type == DT_LNK) {
        // A link to a file is listed like the file; a link to a folder is
        // not entered.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return EntryKind::File;
        return EntryKind::Other;
    }
    // Some file systems leave the entry type unknown, so the kind is then asked of the path
    // itself.
    if (lstat(path.c_str(), &info) != 0) return EntryKind::Other;
    if (S_ISREG(info.st_mode)) return EntryKind::File;
    if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

} // namespace

TAudDirScan::~TAudDirScan() {
    Cancel();
}

void TAudDirScan::Cancel() {
    if (cancelled) *cancelled = true;
    cancelled.reset();
    ticket.reset();
}

void TAudDirScan::Start(const QString& folder, bool subfolders) {
    Cancel();
    cancelled = std::make_shared<std::atomic<bool>>(false);
    // The worker holds its own reference to the flag, which therefore outlives Cancel and even
    // this object.
    ticket = TBackgroundJob::Start(
        this, [folder, subfolders, flag = cancelled] { return Scan(folder, subfolders, flag.get()); },
        [this](QStringList files) {
            // Cleared before the signal, so a slot sees Running() as false and can start the next
            // scan.
            ticket.reset();
            cancelled.reset();
            emit finished(files);
        });
}

QStringList TAudDirScan::Scan(const QString& folder, bool subfolders, const std::atomic<bool>* cancel) {
    std::string base = folder.toStdString();
    if (!base.empty() && base.back() != '/') base += '/';
    std::vector<std::string> found;
    // The empty name stands for the base folder itself, which keeps names at the top level free of
    // a leading slash.
    std::deque<std::string> pending{std::string()};
    while (!pending.empty()) {
        if (cancel && *cancel) return {};
        const std::string relative = std::move(pending.front());
        pending.pop_front();
        DIR* dir = opendir((base + relative).c_str());
        // A folder that cannot be opened is passed over and the rest is still listed.
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            // Leaves the loop instead of returning, so that closedir still runs.
            if (cancel && *cancel) break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string relName = relative.empty() ? name : relative + "/" + name;
            const EntryKind kind = KindOf(base + relName, entry->d_type);
            if (kind == EntryKind::Folder) {
                if (subfolders) pending.push_back(relName);
            } else if (kind == EntryKind::File && TAudTime::IsAudioFile(QString::fromStdString(name))) {
                found.push_back(relName);
            }
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    QStringList files;
    files.reserve(qsizetype(found.size()));
    for (const std::string& name : found)
        files.push_back(QString::fromStdString(name));
    return files;
}
