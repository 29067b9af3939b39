#include "engine/THelpPages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

bool THelpPages::IsPlainName(const std::string& topic) {
    if (topic.empty() || topic == "." || topic == "..") return false;
    return topic.find_first_of("/\\:") == std::string::npos;
}

bool THelpPages::Show(const QString& root, const std::string& topic, const QString& tempFolder) {
    if (!IsPlainName(topic)) return false;
    const QString name = QString::fromStdString(topic);
    const QString page = root + name;
    if (!QFile::exists(page)) return false;
    const QString folder =
        QDir(tempFolder.isEmpty() ? QDir::tempPath() : tempFolder).filePath("QuorelSS-help");
    if (!QDir().mkpath(folder)) return false;
    const QString copy = QDir(folder).filePath(name);
    // A page left from an earlier run may be out of date or read-only.
    if (QFile::exists(copy)) {
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        if (!QFile::remove(copy)) return false;
    }
    if (!QFile::copy(page, copy)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(copy));
}
