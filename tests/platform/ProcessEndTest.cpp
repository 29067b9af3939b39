// The process's end: a copy ends with its code through the end program, and
// leaves nothing behind with a host that is a child subreaper and reaps
// only the process it started: no child, alive or dead, and no file the
// host reads from held open. Where the end program is missing or a filter
// refuses running it, or the system lacks the call that runs a program by
// its handle, the copy still ends with its code.
#include "platform/TProcessEnd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the copy's filter refuses, and with which error.
enum class Refused { kNothing, kRunByHandle, kEveryRun };

// The host's findings, passed back through a pipe.
struct Findings {
    int status = -1;           // the copy's wait status
    char lastProgram[16] = {}; // the name of the copy's last program
    bool childLeft = true;     // the host still had a child, alive or dead
    bool outputHeld = true;    // the copy's output pipe was still open
};

// A filter returning error for the calls that run a program: execveat
// alone (a kernel without it), or execve too (a sandbox refusing both).
bool RefuseRuns(Refused refused, int error) {
    if (refused == Refused::kNothing) return true;
    const unsigned char both = refused == Refused::kEveryRun ? 1 : 0;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, both, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The copy: the output pipe's write end open (as a host's pipe on its
// output), then the end. It makes no thread and allocates nothing: it is a
// copy of a process whose other threads may hold locks at the copy (the
// saver's own cases end it with its threads at work).
[[noreturn]] void RunCopy(const std::string& program, Refused refused, int error, int code) {
    const TProcessEnd end(program);
    if (!RefuseRuns(refused, error)) ::_exit(100);
    end.End(code);
}

// The host: a child subreaper that starts the copy and waits for it by its
// id only, as a screen locker does.
[[noreturn]] void RunHost(int results, const std::string& program, Refused refused, int error, int code) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    int output[2];
    if (::pipe(output) != 0) ::_exit(1);
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::close(output[0]);
        RunCopy(program, refused, error, code);
    }
    ::close(output[1]);
    Findings found;
    siginfo_t info = {};
    // Gone but not yet reaped: its last program's name is still there.
    if (::waitid(P_PID, id_t(copy), &info, WEXITED | WNOWAIT) == 0) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/comm", int(copy));
        const int comm = ::open(path, O_RDONLY);
        const ssize_t got = comm >= 0 ? ::read(comm, found.lastProgram, sizeof found.lastProgram - 1) : 0;
        if (got > 0 && found.lastProgram[got - 1] == '\n') found.lastProgram[got - 1] = '\0';
        if (comm >= 0) ::close(comm);
    }
    ::waitpid(copy, &found.status, 0);
    // Any child left, alive or dead, would be one of the copy's.
    found.childLeft = !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
    char byte;
    found.outputHeld = ::read(output[0], &byte, 1) != 0;
    (void)!::write(results, &found, sizeof found);
    ::_exit(0);
}

Findings EndACopy(const std::string& program, Refused refused, int error, int code) {
    int results[2];
    EXPECT_EQ(::pipe(results), 0);
    const pid_t host = ::fork();
    if (host == 0) {
        ::close(results[0]);
        RunHost(results[1], program, refused, error, code);
    }
    ::close(results[1]);
    Findings found;
    EXPECT_EQ(::read(results[0], &found, sizeof found), ssize_t(sizeof found));
    ::close(results[0]);
    int status = -1;
    ::waitpid(host, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return found;
}

struct EndCase {
    const char* name;
    const char* program; // null: the built end program
    Refused refused;
    int error;
    int code;
    bool throughEndProgram;
};

class ProcessEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ProcessEnd, EndsWithItsCodeAndLeavesNothingBehind) {
    const EndCase& c = GetParam();
    const Findings found = EndACopy(c.program ? c.program : QSS_END_EXE, c.refused, c.error, c.code);
    ASSERT_TRUE(WIFEXITED(found.status)) << "wait status " << found.status;
    EXPECT_EQ(WEXITSTATUS(found.status), c.code);
    EXPECT_EQ(std::string(found.lastProgram) == TProcessEnd::kProgramName, c.throughEndProgram)
        << "last program " << found.lastProgram;
    EXPECT_FALSE(found.childLeft);
    EXPECT_FALSE(found.outputHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEnd,
    testing::Values(EndCase{"EndProgram", nullptr, Refused::kNothing, 0, 0, true},
                    EndCase{"EndProgramWithACode", nullptr, Refused::kNothing, 0, 3, true},
                    EndCase{"NoEndProgram", "/nonexistent/quorelss-end", Refused::kNothing, 0, 0, false},
                    EndCase{"NoRunByHandle", nullptr, Refused::kRunByHandle, ENOSYS, 0, true},
                    EndCase{"EveryRunRefused", nullptr, Refused::kEveryRun, EPERM, 5, false},
                    EndCase{"EveryRunMissing", nullptr, Refused::kEveryRun, ENOSYS, 0, false}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(ProcessEndProgram, LiesBesideTheExecutable) {
    const std::string beside = TProcessEnd::BesideExecutable();
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string folder(self, std::strrchr(self, '/') + 1);
    EXPECT_EQ(beside, folder + TProcessEnd::kProgramName);
}

} // namespace
