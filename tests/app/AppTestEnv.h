#pragma once
// What the saver's tests set up alike: the show's folders in a temporary
// place with the install's pictures in the shared one, the environment that
// points the program there (put back after the test), and the window shown
// until its first paint has armed it.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// The configuration window's title.
constexpr char kConfigTitle[] = "Quorella Configuration";

// Polls the condition until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// Runs xdotool with the arguments and gives what it printed.
inline QString Xdotool(const QStringList& args) {
    QProcess tool;
    tool.start("xdotool", args);
    tool.waitForFinished(60000);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// The size of the X window of that id, as xdotool reports it; empty when
// it has none.
inline QSize WindowSize(const QString& window) {
    // "Geometry: 1017x473" is one line of the tool's answer.
    for (const QString& line : Xdotool({"getwindowgeometry", window}).split('\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith("Geometry:")) continue;
        const QStringList sides = trimmed.mid(9).trimmed().split('x');
        if (sides.size() == 2) return QSize(sides[0].toInt(), sides[1].toInt());
    }
    return {};
}

// Copies the install's pictures into root's shared picture folder; false
// when the folder cannot be made.
inline bool CopyDefaultImages(const QString& root) {
    const QString images = root + "/share/QuorelSS/Images";
    if (!QDir().mkpath(images)) return false;
    const QDir source(QStringLiteral(QSS_TEST_DATA "/../../resources/images-default"));
    for (const QString& name : source.entryList({"*.jpg"}, QDir::Files))
        QFile::copy(source.filePath(name), images + "/" + name);
    return !QDir(images).isEmpty();
}

// A picture of root's shared picture folder other than shown (the path of
// the picture a show shows now); empty when the folder has no other.
inline std::string PictureOtherThan(const QString& root, const std::string& shown) {
    const QDir images(root + "/share/QuorelSS/Images");
    for (const QString& name : images.entryList({"*.jpg"}, QDir::Files)) {
        const std::string path = images.filePath(name).toStdString();
        if (path != shown) return path;
    }
    return {};
}

// The variables that put the show's shared, user and settings folders
// below root.
inline std::vector<std::pair<const char*, QString>> FolderVariables(const QString& root) {
    return {{"XDG_DATA_DIRS", root + "/share"},
            {"XDG_DATA_HOME", root + "/data"},
            {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_CONFIG_DIRS", root + "/sysconfig"}};
}

// The environment of a saver started as its own program on the X display.
inline QProcessEnvironment SaverProcessEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (const auto& [name, value] : FolderVariables(root))
        env.insert(name, value);
    // Leaks of the windowing libraries are not these tests' concern.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
}

// Starts the program as a session starts it: a closing signal the test run
// ignores (a run in the background ignores SIGINT, nohup SIGHUP) is not
// inherited. False when it did not start.
inline bool StartProgram(QProcess& process, const QProcessEnvironment& env, const QStringList& args,
                         QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(channels);
    process.setChildProcessModifier([] {
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            std::signal(s, SIG_DFL);
    });
    process.start(QStringLiteral(QSS_SAVER_EXE), args);
    return process.waitForStarted(5000);
}

// Variables set for one test, put back as they were by Restore.
class SavedEnvironment {
  public:
    void Set(const char* name, const QString& value) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value.toUtf8());
    }
    void SetFolders(const QString& root) {
        for (const auto& [name, value] : FolderVariables(root))
            Set(name, value);
    }
    void Restore() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
        saved_.clear();
    }

  private:
    std::vector<std::pair<QByteArray, QByteArray>> saved_;
};

// Shows the window; the first paint arms it and starts the show one turn
// of the event loop later. True when the window is armed and the show's
// first change is done within 20 seconds.
template <class SaverWindow> bool ShowUntilArmed(SaverWindow& window) {
    window.resize(240, 180);
    window.show();
    const auto started = [&window] { return window.Armed() && window.ShowRunning() && !window.Changing(); };
    QElapsedTimer t;
    t.start();
    while (!started() && t.elapsed() < 20000)
        QApplication::processEvents();
    return started();
}

} // namespace apptest
