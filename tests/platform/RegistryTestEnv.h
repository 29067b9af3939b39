#pragma once
// The registry's user and machine settings in a temporary folder for one
// test; the variables that point there are put back after it.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace registrytest {

class RegistryEnv : public ::testing::Test {
  protected:
    // machine may list several folders, separated by ':'.
    void UseSettingsFolders(const QString& user, const QString& machine) {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", user.toUtf8());
        qputenv("XDG_CONFIG_DIRS", machine.toUtf8());
    }
    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.had)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    QTemporaryDir dir_;

  private:
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

} // namespace registrytest
