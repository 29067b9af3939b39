// The process's end through the end program, watched where timing cannot
// show it: a tracer stops the copy as its last program begins, and does
// there what a host may do at any moment of the end (a close signal), or
// the end program is changed between the copy's start and its end.
#include "platform/TProcessEnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace traced {

// The copy's handler of the close signals, as the saver's: it takes the
// request and lets the window close.
void TakeCloseRequest(int) {}

// What the tracer saw of the copy.
struct Traced {
    int status = -1;       // the copy's wait status
    bool execSeen = false; // the copy began a new program
};

// Forks a copy that takes the close signal with a handler and ends with
// code through the end program; a tracer stops it as the end program
// begins and sends it the close signal there, passing on whatever the copy
// then receives, as an untraced process would.
Traced EndWithASignalAtTheExec(const std::string& program, int closeSignal, int code) {
    const TProcessEnd end(program);
    const pid_t copy = ::fork();
    if (copy == 0) {
        struct sigaction action = {};
        action.sa_handler = TakeCloseRequest;
        sigemptyset(&action.sa_mask);
        ::sigaction(closeSignal, &action, nullptr);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(100);
        ::raise(SIGSTOP);
        end.End(code);
    }
    Traced seen;
    int status = 0;
    if (::waitpid(copy, &status, 0) != copy || !WIFSTOPPED(status)) return seen;
    ::ptrace(PTRACE_SETOPTIONS, copy, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, copy, nullptr, nullptr);
    while (::waitpid(copy, &status, 0) == copy) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            seen.status = status;
            break;
        }
        int pass = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            seen.execSeen = true;
            ::kill(copy, closeSignal);
        } else if (WSTOPSIG(status) != SIGTRAP) {
            pass = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, copy, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    }
    return seen;
}

class ProcessEndCloseSignal : public testing::TestWithParam<int> {};

// A close signal that reaches the process while its end runs (a screen
// locker sends SIGTERM on the same mouse move the saver ends on; the end on
// a busy machine takes a while) leaves the code the end asked for: the
// process is never reported killed by the signal.
TEST_P(ProcessEndCloseSignal, AtTheEndProgramsStartKeepsTheCode) {
    const Traced seen = EndWithASignalAtTheExec(QSS_END_EXE, GetParam(), 3);
    ASSERT_TRUE(seen.execSeen) << "the end program never began";
    EXPECT_TRUE(WIFEXITED(seen.status) && WEXITSTATUS(seen.status) == 3)
        << "wait status " << seen.status
        << (WIFSIGNALED(seen.status) ? std::string(", killed by ") + ::strsignal(WTERMSIG(seen.status)) : "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessEndCloseSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(::sigabbrev_np(info.param));
                         });

// How the end program beside the executable is changed after the start.
enum class Change { kRenamedOver, kLinkedOver, kWrittenInPlace };

struct ChangeCase {
    const char* name;
    Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

std::string ReadAll(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

bool WriteAll(const std::string& path, const std::string& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0755);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

// Another program: one that ignores its arguments and exits with 0.
constexpr char kOther[] = "/bin/true";

bool ChangeProgram(const std::string& program, Change change) {
    switch (change) {
    case Change::kRenamedOver:
        return WriteAll(program + ".new", ReadAll(kOther), O_CREAT | O_EXCL) &&
               ::rename((program + ".new").c_str(), program.c_str()) == 0;
    case Change::kLinkedOver:
        return ::unlink(program.c_str()) == 0 && ::symlink(kOther, program.c_str()) == 0;
    case Change::kWrittenInPlace:
        return WriteAll(program, ReadAll(kOther), O_TRUNC);
    }
    return false;
}

class ProcessEndChangedProgram : public testing::TestWithParam<ChangeCase> {};

// The end runs the end program as it was at the start, whatever is put at
// its name meanwhile: a new file renamed over it, a link, or new bytes
// written into the same file (a copy over it, as some installers make,
// which a handle on the file alone would follow).
TEST_P(ProcessEndChangedProgram, RunsTheOneOpenedAtTheStart) {
    ASSERT_EQ(::access(kOther, X_OK), 0);
    char folder[] = "/tmp/qss-end-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string program = std::string(folder) + "/" + TProcessEnd::kProgramName;
    ASSERT_TRUE(WriteAll(program, ReadAll(QSS_END_EXE), O_CREAT | O_EXCL));
    int status = -1;
    {
        const TProcessEnd end(program);
        ASSERT_TRUE(end.Ready());
        ASSERT_TRUE(ChangeProgram(program, GetParam().change));
        const pid_t copy = ::fork();
        if (copy == 0) end.End(3);
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
    }
    ::unlink(program.c_str());
    ::rmdir(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "wait status " << status;
}

std::string ChangeName(const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Changes, ProcessEndChangedProgram,
                         testing::Values(ChangeCase{"RenamedOver", Change::kRenamedOver},
                                         ChangeCase{"LinkedOver", Change::kLinkedOver},
                                         ChangeCase{"WrittenInPlace", Change::kWrittenInPlace}),
                         ChangeName);

} // namespace traced
} // namespace
