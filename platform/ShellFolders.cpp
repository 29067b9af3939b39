/*
 * Finds folders and the usable screen area, keeping no state between calls. Folder lookups take an
 * environment variable or Qt's answer, else a built-in default, and return UTF-8. The screen
 * lookup overwrites a default rectangle only on success.
 */
#include "platform/ShellFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>

namespace {
QString EnvOr(const char* name, const QString& fallback) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return (value && *value) ? QString::fromLocal8Bit(value) : fallback;
}

std::string Trimmed(QString path) {
    // The size check keeps the root: "/data//" becomes "/data", but "/" stays.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path.toStdString();
}
} // namespace

std::string ShellFolders::CommonAppData() {
    const QStringList dirs =
        EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share").split(':', Qt::SkipEmptyParts);
    for (const QString& dir : dirs) {
        if (QFileInfo(dir + "/" + kProgramFolder).isDir()) return Trimmed(dir);
    }
    // A value of nothing but colons leaves no entries, hence this second default.
    return Trimmed(dirs.isEmpty() ? QString("/usr/share") : dirs.front());
}

std::string ShellFolders::AppData() {
    return Trimmed(EnvOr("XDG_DATA_HOME", QDir::homePath() + "/.local/share"));
}

std::string ShellFolders::MyPictures() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return Trimmed(pictures.isEmpty() ? QDir::homePath() + "/Pictures" : pictures);
}

std::string ShellFolders::TempPath() {
    // Like the Windows call, this names the configured folder whether or not
    // it exists (QDir::tempPath would give "/" for a missing one); the caller
    // creates it or picks another.
    QString temp = QDir::cleanPath(EnvOr("TMPDIR", "/tmp"));
    // After cleanPath only the root still ends in a slash.
    if (!temp.endsWith('/')) temp += '/';
    return temp.toStdString();
}

TRect ShellFolders::WorkArea() {
    TRect area{0, 0, 1024, 768};
    ReadWorkArea(area);
    return area;
}

bool ShellFolders::ReadWorkArea(TRect& area) {
    if (!qGuiApp) return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect r = screen->availableGeometry();
    if (r.width() <= 0 || r.height() <= 0) return false;
    // QRect's right() is left + width - 1: a 1920-wide area at 0 gives 1919, stored as the
    // exclusive edge 1920.
    area = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return true;
}
