/*
 * Finds the HTML page of a help topic: PageFolder chooses the folder and Locate joins the topic to
 * it, giving an absolute path or an empty string.
 */
#include "engine/THelpPages.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace {

// Both "a/b" and "a/b/" come out as "a/b/".
std::string WithSlash(const QString& folder) {
    QString out = QDir::fromNativeSeparators(folder);
    if (!out.endsWith('/')) out += '/';
    return out.toStdString();
}

} // namespace

bool THelpPages::IsPlainName(const std::string& topic) {
    if (topic.empty() || topic == "." || topic == "..") return false;
    return topic.find_first_of("/\\:") == std::string::npos;
}

std::string THelpPages::PageFolder(const std::string& helpFilePath, const std::string& sharedFolder) {
    const QString helpFile = QString::fromStdString(helpFilePath);
    // The empty check matters because QDir takes an empty path as the working directory, whose own
    // "html" folder would then be picked.
    if (!helpFile.isEmpty() && QFileInfo(QDir(helpFile).filePath("html")).isDir())
        return WithSlash(QDir(helpFile).filePath("html"));
    return WithSlash(QDir(QString::fromStdString(sharedFolder)).filePath("Help/html"));
}

std::string THelpPages::Locate(const std::string& pageFolder, const std::string& topic) {
    if (!IsPlainName(topic) || pageFolder.empty()) return {};
    const QFileInfo page(QDir(QString::fromStdString(pageFolder)).filePath(QString::fromStdString(topic)));
    // A folder bearing the topic's name fails isFile and counts as no page.
    if (!page.isFile() || !page.isReadable()) return {};
    return page.absoluteFilePath().toStdString();
}
