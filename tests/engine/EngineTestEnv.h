#pragma once
// Points every XDG folder the engine touches (registry INI files, data
// folders) into a temporary folder for the life of one test.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

// Keeps one environment variable as it was (set or not) and puts it back
// when it goes; the second form sets it meanwhile.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    EnvGuard(const char* name, const QByteArray& value) : EnvGuard(name) { qputenv(name, value); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class ScopedXdgFolders {
  public:
    ScopedXdgFolders() {
        const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "user-config"},
                                                               {"XDG_CONFIG_DIRS", "machine-config"},
                                                               {"XDG_DATA_HOME", "user-data"},
                                                               {"XDG_DATA_DIRS", "shared-data"}};
        for (const auto& [name, folder] : folders)
            saved_.push_back(std::make_unique<EnvGuard>(name, Path(folder).toUtf8()));
        QDir().mkpath(Path("shared-data/QuorelSS"));
    }
    QString Path(const QString& rel) const { return dir_.filePath(rel); }
    std::string SharedFolder() const { return Path("shared-data").toStdString() + "/QuorelSS/"; }

  private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<EnvGuard>> saved_;
};
