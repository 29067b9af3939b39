#pragma once
// Points every XDG folder the engine touches (registry INI files, data
// folders) into a temporary folder for the life of one test.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

class ScopedXdgFolders {
  public:
    ScopedXdgFolders() {
        for (const char* name : kNames) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
        qputenv("XDG_CONFIG_HOME", Path("user-config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", Path("machine-config").toUtf8());
        qputenv("XDG_DATA_HOME", Path("user-data").toUtf8());
        qputenv("XDG_DATA_DIRS", Path("shared-data").toUtf8());
        QDir().mkpath(Path("shared-data/QuorelSS"));
    }
    ~ScopedXdgFolders() {
        for (const Saved& s : saved_) {
            if (s.had)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    QString Path(const QString& rel) const { return dir_.filePath(rel); }
    std::string SharedFolder() const { return Path("shared-data").toStdString() + "/QuorelSS/"; }

  private:
    static constexpr const char* kNames[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                             "XDG_DATA_DIRS"};
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    QTemporaryDir dir_;
    std::vector<Saved> saved_;
};
