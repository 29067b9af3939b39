// The configuration program whose start finds a save of its configuration
// file cut short, and the file changed since, keeps the old bytes beside it
// and says so at that same start, once: the warning comes over the window
// and its note is gone from the disk.
#include "AppTestEnv.h"

#include "engine/TEngineState.h"
#include "platform/RegistryStore.h"
#include "platform/TFileFaults.h"
#include "platform/TKeptOldBytes.h"
#include "platform/TReplacingFile.h"
#include "support/SharedCopies.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using apptest::Xdotool;

constexpr int kKilled = 77;
// A name the old warning showed in bold, large red letters, and that the
// old notes split: markup (a name holds no slash, so no closing tags), a
// tab, a line break, a byte that is no character.
constexpr char kHardName[] = "<b>bold <font color=red size=7>BIG\ttab\nline \xE9.qfg";

std::string PatternOf(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251 + std::size_t(seed)) & 0xFF);
    return bytes;
}

std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes into the file's own inode, as cp and a shell redirect do.
void PutBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class KeptOldBytesStart : public testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        fs::create_directories(root_ + "/share/QuorelSS");
        fs::create_directories(UserFolder());
        environment_.SetFolders(dir_.path());
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        environment_.Restore();
        if (root_.empty()) return;
        testsupport::RemoveSharedCopiesUnder(root_);
        // The temporary folder's own removal goes by characters, and misses
        // a name that is no characters.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string UserFolder() const { return root_ + "/data/QuorelSS/"; }

    // A configuration file with a second name (so it is written in place)
    // whose save was killed after its first new bytes went in: the file is
    // neither old nor new, its old bytes wait aside. Its path; empty when no
    // step left it so.
    std::string CutSave(const std::string& old, const std::string& next) {
        for (int step = 1; step < 100; ++step) {
            const std::string folder = root_ + "/try" + std::to_string(step) + "/";
            fs::create_directories(folder);
            const std::string file = folder + kHardName;
            PutBytes(file, old);
            fs::create_hard_link(file, folder + "second name.qfg");
            const pid_t child = ::fork();
            if (child == 0) {
                TFileFaults faults(TFileFaults::Fault::Stop, step, [] { ::_exit(kKilled); });
                TReplacingFile save;
                save.SetFaults(&faults);
                const bool saved =
                    save.Create(file) &&
                    ::write(save.Descriptor(), next.data(), next.size()) == ssize_t(next.size()) &&
                    save.Commit();
                ::_exit(saved ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != kKilled) return {};
            const std::string cut = BytesOf(file);
            if (cut != old && cut != next) return file;
        }
        return {};
    }

    // The visible windows titled as the configuration window: the window
    // itself, and the warning over it.
    QStringList ConfigTitled() {
        const QString ids =
            Xdotool({"search", "--onlyvisible", "--name", "^" + QString(apptest::kConfigTitle) + "$"});
        return ids.isEmpty() ? QStringList() : ids.split('\n');
    }

    std::string root_;
    QProcess process_;

  private:
    QTemporaryDir dir_;
    apptest::SavedEnvironment environment_;
};

TEST_F(KeptOldBytesStart, TheStartThatKeepsTheOldBytesTellsOfThemOnce) {
    const std::string old = PatternOf(200000, 1);
    const std::string file = CutSave(old, PatternOf(150000, 2));
    ASSERT_FALSE(file.empty()) << "no step left the save cut short";
    // The user puts another file in its place since: the old bytes can no
    // longer go back.
    PutBytes(file, PatternOf(5000, 9));
    const std::string config = UserFolder() + "Quorella.qfg";
    fs::create_symlink(file, config);
    ASSERT_TRUE(RegistryStore::WriteString(kSaverKey, "SSQfgFil", config));
    ASSERT_FALSE(fs::exists(file + TKeptOldBytes::kSuffix)) << "nothing kept before the start";

    ASSERT_TRUE(apptest::StartProgram(
        process_, apptest::SaverProcessEnvironment(QString::fromStdString(root_)), {"/c"}));
    // The window and the warning over it.
    EXPECT_TRUE(apptest::WaitUntil([&] { return ConfigTitled().size() == 2; }, 60000))
        << "no warning at the start that kept the old bytes";
    EXPECT_TRUE(fs::exists(file + TKeptOldBytes::kSuffix)) << "the old bytes kept beside the file";
    EXPECT_FALSE(fs::exists(UserFolder() + TKeptOldBytes::kNotesName)) << "told, so not told again";
    ASSERT_EQ(::kill(pid_t(process_.processId()), SIGTERM), 0);
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitCode(), 0);
    EXPECT_TRUE(BytesOf(file) == PatternOf(5000, 9)) << "the user's file as the user left it";
}

} // namespace
