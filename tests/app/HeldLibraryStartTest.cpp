// The configuration program and the saver started while another copy of the
// user's program is stopped holding the effect library (in the middle of
// its merge): the window comes up all the same, the library is left as it
// was, and the merge it owes happens at the next start once the library is
// free.
#include "AppTestEnv.h"

#include "platform/TFileLock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using apptest::Xdotool;

// An empty library as the file layout has it: the 48-byte header with the
// version, the section count 8 and the three switches set, then the eight
// 52-byte section headers holding their family codes.
QByteArray EmptyLibrary(std::int32_t version) {
    QByteArray bytes(48 + 8 * 52, '\0');
    const auto put32 = [&](int at, std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((std::uint32_t(value) >> (8 * i)) & 0xFF);
    };
    put32(0, version);
    put32(4, 8);
    bytes[14] = bytes[15] = bytes[16] = 1;
    const std::int32_t families[] = {1100, 1200, 1300, 1400, 2000, 7000, 8000, 9000};
    for (int s = 0; s < 8; ++s)
        put32(48 + s * 52, families[s]);
    return bytes;
}

class HeldLibraryStart : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/data/QuorelSS"));
        library_ = dir_.path() + "/data/QuorelSS/QuoLib.qlb";
        // A library older than the program and a newer installed one: the
        // start owes a merge.
        ASSERT_TRUE(Write(library_, EmptyLibrary(56)));
        ASSERT_TRUE(Write(dir_.path() + "/share/QuorelSS/BrvLib.qlb", EmptyLibrary(57)));
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
    }

    static bool Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    std::int32_t LibraryVersion() const {
        QFile file(library_);
        if (!file.open(QIODevice::ReadOnly)) return -1;
        const QByteArray head = file.read(4);
        if (head.size() < 4) return -1;
        return std::int32_t(std::uint8_t(head[0]) | std::uint8_t(head[1]) << 8 | std::uint8_t(head[2]) << 16 |
                            std::uint32_t(std::uint8_t(head[3])) << 24);
    }

    // A copy of the program, with the program's folders, that holds the
    // library's lock and stops.
    void HoldTheLibraryStopped() {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const QByteArray dataHome = (dir_.path() + "/data").toUtf8();
        const std::string library = library_.toStdString();
        holder_ = ::fork();
        if (holder_ == 0) {
            ::close(ready[0]);
            ::setenv("XDG_DATA_HOME", dataHome.constData(), 1);
            static TFileLock lock;
            const char held = lock.Lock(library) == TFileLock::Outcome::Held ? 1 : 0;
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        ASSERT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(held, 1);
        int status = 0;
        ASSERT_EQ(::waitpid(holder_, &status, WUNTRACED), holder_);
        ASSERT_TRUE(WIFSTOPPED(status));
    }

    // True once a window of the program shows.
    bool WindowShows(int timeoutMs) {
        const QString pid = QString::number(process_.processId());
        return apptest::WaitUntil(
            [&] {
                return process_.state() == QProcess::Running &&
                       !Xdotool({"search", "--onlyvisible", "--pid", pid}).isEmpty();
            },
            timeoutMs);
    }

    void Start() {
        ASSERT_TRUE(apptest::StartProgram(process_, apptest::SaverProcessEnvironment(dir_.path()),
                                          {QString::fromLatin1(GetParam())}));
    }

    void Stop() {
        process_.kill();
        process_.waitForFinished(30000);
    }

    QTemporaryDir dir_;
    QString library_;
    QProcess process_;
    pid_t holder_ = -1;
};

TEST_P(HeldLibraryStart, TheWindowShowsAndTheMergeWaitsForTheNextStart) {
    HoldTheLibraryStopped();
    Start();
    ASSERT_TRUE(WindowShows(60000)) << "no window while another copy holds the library";
    EXPECT_EQ(LibraryVersion(), 56) << "the library was merged without its lock";
    Stop();

    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
    Start();
    ASSERT_TRUE(WindowShows(60000));
    EXPECT_EQ(LibraryVersion(), 57) << "the start after merges what the held one left";
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldLibraryStart, testing::Values("/c", "/s"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[1] == 'c' ? "Configuration" : "Saver");
                         });

} // namespace
