// The program's process ends through the end program beside it, whichever
// window it ran (the saver, its preview, the configuration program), when
// the system asks it to close: its last program is the end program, and it
// exits with 0.
#include "AppTestEnv.h"
#include "platform/TProcessEnd.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {
namespace door {

struct EndCase {
    const char* name;
    const char* mode;
    bool preview; // started in a window of the test's, as a preview
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// Whether the process takes the signal with a handler of its own by now.
bool Catches(pid_t pid, int signal) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!status) return false;
    char line[256];
    unsigned long long caught = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "SigCgt:", 7) == 0) caught = std::strtoull(line + 7, nullptr, 16);
    std::fclose(status);
    return (caught >> (signal - 1)) & 1;
}

// The name of a process's program, read while it is gone but not reaped.
std::string LastProgram(pid_t pid) {
    std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
    if (!comm) return {};
    char name[32] = {};
    const bool read = std::fgets(name, sizeof name, comm) != nullptr;
    std::fclose(comm);
    std::string last = read ? name : "";
    if (!last.empty() && last.back() == '\n') last.pop_back();
    return last;
}

class ProgramEnd : public testing::TestWithParam<EndCase> {
  protected:
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (host_ != XCB_NONE) {
            xcb_destroy_window(conn_, host_);
            xcb_flush(conn_);
        }
        if (conn_) xcb_disconnect(conn_);
    }

    // Starts the program as its own child, its closing signals at their
    // defaults as a session starts it.
    bool Spawn(const std::vector<std::string>& args, const QProcessEnvironment& env) {
        std::vector<std::string> variables;
        for (const QString& entry : env.toStringList())
            variables.push_back(entry.toStdString());
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> line = {QSS_SAVER_EXE};
        line.insert(line.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : line)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const int error = ::posix_spawn(&pid_, argv[0], nullptr, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        return error == 0;
    }

    pid_t pid_ = -1;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t host_ = XCB_NONE;
};

// Closed by the system, each program (the saver, its preview, the
// configuration program) ends through the end program, so its threads of
// low priority at work then (a picture's read) never hold its end on a busy
// machine, and a host waiting for its process does not wait for them.
TEST_P(ProgramEnd, ClosedBySignalEndsThroughTheEndProgram) {
    const EndCase& c = GetParam();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(apptest::CopyDefaultImages(dir.path()));
    std::vector<std::string> args = {c.mode};
    if (c.preview) {
        conn_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn_));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        host_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, host_, screen->root, 10, 10, 320, 240, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(conn_, host_);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        args.push_back(std::to_string(host_));
    }
    ASSERT_TRUE(Spawn(args, apptest::SaverProcessEnvironment(dir.path())));
    // Its handler taken: the close is the window's, not the signal's own.
    ASSERT_TRUE(apptest::WaitUntil([&] { return Catches(pid_, SIGTERM); }, 120000))
        << "the program never took the closing signal";
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    siginfo_t info = {};
    const bool gone = apptest::WaitUntil(
        [&] {
            info.si_pid = 0;
            return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
        },
        120000);
    ASSERT_TRUE(gone) << "the program outlived its close by two minutes";
    const std::string last = LastProgram(pid_);
    int status = -1;
    ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(last, TProcessEnd::kProgramName);
}

std::string CaseName(const testing::TestParamInfo<EndCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Windows, ProgramEnd,
                         testing::Values(EndCase{"Saver", "/s", false}, EndCase{"Preview", "/p", true},
                                         EndCase{"Configuration", "/c", false}),
                         CaseName);

} // namespace door
} // namespace
