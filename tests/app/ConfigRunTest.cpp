// The real executable opens the configuration window for "/c", "/w" and no
// switch at all, and its Cancel button ends it without writing a file. The
// system's signal to end it (a logout) closes it with exit code 0, also
// while its About box is open.
#include "AppTestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <string>
#include <sys/types.h>

namespace {

using apptest::WindowSize;
using apptest::Xdotool;

class ConfigProcess : public testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/share/QuorelSS"));
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void Start(const QStringList& args) {
        ASSERT_TRUE(apptest::StartProgram(process_, apptest::SaverProcessEnvironment(dir_.path()), args));
    }

    // The id of the shown window of that title (the configuration window by
    // default), empty when it did not come.
    QString WaitForWindow(int timeoutMs, const QString& title = apptest::kConfigTitle) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
            const QString ids = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!ids.isEmpty()) return ids.split('\n').front();
            QThread::msleep(100);
        }
        return {};
    }

    // Clicks the window at a point of its design layout (844 x 398); the
    // window scales everything by the user's interface size.
    static void ClickAt(const QString& window, int designX, int designY) {
        const QSize size = WindowSize(window);
        ASSERT_TRUE(size.isValid());
        const int x = designX * size.width() / 844;
        const int y = designY * size.height() / 398;
        Xdotool({"mousemove", "--window", window, "--sync", QString::number(x), QString::number(y)});
        Xdotool({"click", "1"});
    }

    QTemporaryDir dir_;
    QProcess process_;
};

class ConfigRun : public ConfigProcess, public testing::WithParamInterface<const char*> {};

TEST_P(ConfigRun, OpensTheWindowAndCancelEndsIt) {
    const QString argument = QString::fromLatin1(GetParam());
    Start(argument.isEmpty() ? QStringList() : QStringList{argument});
    const QString window = WaitForWindow(60000);
    ASSERT_FALSE(window.isEmpty()) << "no configuration window for '" << GetParam() << "'";
    EXPECT_EQ(Xdotool({"getwindowname", window}), "Quorella Configuration");
    // The Cancel button: at the design size the bottom panel sits at
    // (514, 353) with the button at (80, 0) in it, 60 x 22, in a window of
    // 844 x 398; the window scales everything by the user's interface size.
    const QSize size = WindowSize(window);
    ASSERT_TRUE(size.isValid());
    const int x = 624 * size.width() / 844;
    const int y = 364 * size.height() / 398;
    Xdotool({"mousemove", "--window", window, "--sync", QString::number(x), QString::number(y)});
    Xdotool({"click", "1"});
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir_.path() + "/data/QuorelSS/Quorella.qfg")) << "Cancel writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Switches, ConfigRun, testing::Values("/c", "/w", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name.empty() ? std::string("NoSwitch")
                                                 : std::string("Switch") + name.substr(1);
                         });

class ConfigRunSignal : public ConfigProcess, public testing::WithParamInterface<int> {};

TEST_P(ConfigRunSignal, EndsWithZeroWhileTheAboutBoxIsOpen) {
    const int signal = GetParam();
    Start({"/c"});
    const QString window = WaitForWindow(60000);
    ASSERT_FALSE(window.isEmpty());
    // The About button: (160, 0) in the bottom panel at (514, 353), 60 x 22.
    ClickAt(window, 704, 364);
    ASSERT_FALSE(WaitForWindow(60000, QStringLiteral("About Quorella Screensaver")).isEmpty());
    ASSERT_EQ(::kill(pid_t(process_.processId()), signal), 0);
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConfigRunSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGINT ? "Interrupt"
                                                                       : "HangUp");
                         });

} // namespace
