/*
 * Sets up the engine's data folders, finds data files whose stored paths no longer hold, lists
 * picture files and formats time stamps. InitDataFolder has to run before LocateDataFile, which
 * passes the folders stored in the engine state to TryDataFolder one by one. Folders and names are
 * joined by plain concatenation, so a folder string must carry its closing separator.
 * CollectImageFiles and the time stamp methods use no engine state.
 */
#include "engine/TDataFolders.h"

#include "engine/TAppSettings.h"
#include "platform/ShellFolders.h"
#include "platform/SystemTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// An empty folder would turn into "/", the root, so callers test for empty first.
std::string WithSeparator(std::string folder) {
    if (folder.empty() || !IsSeparator(folder.back())) folder += '/';
    return folder;
}

// The kind must match too: a folder does not answer for a file, nor a file for a folder.
bool Exists(const std::string& path, bool isFolder) {
    const QFileInfo info(QString::fromStdString(path));
    return isFolder ? info.isDir() : (info.exists() && !info.isDir());
}

std::string LowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    // "a.b.JPG" gives ".jpg". The lambda takes unsigned char because tolower is undefined for
    // negative character values.
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string Joined(const std::string& sub, const std::string& name) {
    return sub.empty() ? name : sub + '/' + name;
}

} // namespace

void TDataFolders::InitDataFolder(TEngineState& engine) {
    const std::string programFolder = TAppSettings::ProgramFolder();
    const std::string common = ShellFolders::CommonAppData();
    const std::string user = ShellFolders::AppData();
    // The program's folder is joined as it comes, so ProgramFolder must supply the separator
    // itself.
    engine.sharedFolder = (common.empty() ? programFolder : WithSeparator(common)) + engine.editionName + "/";
    engine.userFolder = (user.empty() ? programFolder : WithSeparator(user)) + engine.editionName + "/";

    std::string temp = ShellFolders::TempPath();
    if (!temp.empty()) {
        temp = WithSeparator(temp);
        if (!QFileInfo(QString::fromStdString(temp)).isDir()) QDir().mkpath(QString::fromStdString(temp));
    }
    // The folder is tested again because mkpath may have failed. The fallback needs userFolder to
    // be set already.
    engine.tempFolder =
        (!temp.empty() && QFileInfo(QString::fromStdString(temp)).isDir()) ? temp : engine.userFolder;
}

// For "D:\A\B\pic.jpg" the candidates are folder plus "pic.jpg", then "B/pic.jpg", then
// "A/B/pic.jpg". After that the rest is "D:\", whose empty last component ends the search, with
// path unchanged.
bool TDataFolders::TryDataFolder(std::string& path, const std::string& folder, bool isFolder) {
    std::string rest = path;
    std::string tail;
    for (;;) {
        const std::size_t cut = rest.find_last_of("/\\");
        std::string component;
        if (cut == std::string::npos) {
            component = rest;
            rest.clear();
        } else {
            component = rest.substr(cut + 1);
            // The rest keeps no trailing separator, except a root ("/" or
            // "C:\"), whose own last component is empty and ends the walk.
            const bool root = cut == 0 || (cut == 2 && rest[1] == ':');
            // If the root lost its separator, the rest of "/pic.jpg" would be empty and the test
            // below would give up before trying pic.jpg.
            rest.resize(root ? cut + 1 : cut);
        }
        if (rest.empty() || component.empty()) return false;
        tail = tail.empty() ? component : component + '/' + tail;
        const std::string candidate = folder + tail;
        if (Exists(candidate, isFolder)) {
            path = candidate;
            return true;
        }
    }
}

bool TDataFolders::LocateDataFile(const TEngineState& engine, std::string& path, const std::string& hint,
                                  bool isFolder) {
    // False also covers a path that still exists, so it does not tell the caller that the file is
    // missing.
    if (path.empty() || Exists(path, isFolder)) return false;
    std::vector<std::string> folders = {engine.userFolder, engine.sharedFolder};
    // Only the part of hint up to its last separator counts; without a separator the folder is
    // empty and the loop skips it.
    if (!hint.empty()) folders.push_back(FolderWithSeparator(hint));
    folders.push_back(TAppSettings::ProgramFolder());
    for (const std::string& folder : folders) {
        if (!folder.empty() && TryDataFolder(path, folder, isFolder)) return true;
    }
    return false;
}

std::string TDataFolders::FolderWithSeparator(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void TDataFolders::CollectImageFiles(std::vector<std::string>* list, std::int32_t& count,
                                     const std::string& folder, char subfolders,
                                     const std::vector<std::string>& extensions) {
    // Without a list, count keeps its old value too.
    if (!list) return;
    count = 0;
    list->clear();
    if (folder.empty() || extensions.empty() || !QFileInfo(QString::fromStdString(folder)).isDir()) return;

    const std::string base = WithSeparator(folder);
    std::vector<std::string> pending = {std::string()};
    // The queue grows while it is walked, so the loop goes by index and sub is a copy: push_back
    // may move the strings.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const std::string sub = pending[i];
        QDir dir(QString::fromStdString(base + sub));
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const std::string name = entry.fileName().toStdString();
            if (entry.isDir()) {
                // A link to a folder could lead back up the tree: only real
                // subfolders are walked.
                if (subfolders == 'Y' && !entry.isSymLink()) pending.push_back(Joined(sub, name));
                // Folders end here whatever their name, so a folder called "x.jpg" is not listed.
                continue;
            }
            const std::string ext = LowerExtension(name);
            // The extension is already lower case, so an entry such as ".JPG" in extensions would
            // not match.
            if (!ext.empty() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
                list->push_back(Joined(sub, name));
            }
        }
    }
    // Names arrive folder by folder; sorting the whole relative paths gives one order across
    // folders.
    std::sort(list->begin(), list->end());
    count = std::int32_t(list->size());
}

void TDataFolders::MakeTimeStamp(std::string& out) {
    out = FormatTimeStamp(SystemTime::Local());
}

std::string TDataFolders::FormatTimeStamp(const TLocalTime& time) {
    char text[32];
    // The padding restores leading zeros: 09:05:07 makes 90507 and prints as 090507. The date part
    // is not padded and needs a four-digit year to fill eight digits.
    std::snprintf(text, sizeof text, "%d%06d", time.year * 10000 + time.month * 100 + time.day,
                  time.hour * 10000 + time.minute * 100 + time.second);
    return text;
}
