// Faults found in the process's end and the copy of the end program it
// makes at the start. Each case shows what the fault did and now holds.
#include "platform/TProcessEnd.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace endbreak {

using Clock = std::chrono::steady_clock;

// Generous: only a fault reaches it.
constexpr auto kDeadline = std::chrono::seconds(20);

// A copy's exit code when what the case needs is not there (no namespaces
// of its own, a kernel without the setting).
constexpr int kNoSetUp = 99;

// The wait status of a copy of this process that runs `body`.
template <typename Body>
int StatusOfACopy(Body body) {
    const pid_t copy = ::fork();
    if (copy == 0) {
        body();
        ::_exit(kNoSetUp);
    }
    int status = -1;
    ::waitpid(copy, &status, 0);
    return status;
}

std::string Described(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// The size of the copy of the end program this process holds, -1 for none.
long long SizeOfTheHeldCopy() {
    long long size = -1;
    DIR* const handles = ::opendir("/proc/self/fd");
    if (!handles) return size;
    while (const dirent* entry = ::readdir(handles)) {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        char target[512] = {};
        if (::readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
        struct stat info {};
        if (std::strstr(target, "memfd:") && std::strstr(target, TProcessEnd::kProgramName) &&
            ::stat(path.c_str(), &info) == 0)
            size = std::max<long long>(size, info.st_size);
    }
    ::closedir(handles);
    return size;
}

// A named pipe where the end program belongs (a broken install, a user's
// mistake) makes the saver wait at its start for someone to write into it:
// opening the pipe to copy it waits for a writer, for ever, before the
// window is made. Nothing at that name should hold the start; a pipe is no
// program and the end goes without it.
TEST(ProcessEndBreak, APipeAtTheNameDoesNotHoldTheStart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string pipe = folder.filePath(TProcessEnd::kProgramName).toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0755), 0);
    std::atomic<bool> made{false};
    std::thread start([&] {
        const TProcessEnd end(pipe);
        made = true;
    });
    const auto until = Clock::now() + kDeadline;
    while (!made && Clock::now() < until) std::this_thread::yield();
    const bool madeInTime = made;
    // Lets a waiting start go, so the case ends either way.
    if (!madeInTime) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    start.join();
    EXPECT_TRUE(madeInTime) << "the start waits on the pipe at the end program's name";
}

// A file far larger than any end program at its name (a sparse file of
// many gigabytes, a wrong file installed there) is copied whole into the
// process's memory at the start: the saver takes that much memory, and
// seconds to fill it, before it shows anything; ten gigabytes can push a
// machine out of memory. Half a gigabyte here (sparse, so it costs no disk);
// the end program itself is under a megabyte.
TEST(ProcessEndBreak, AHugeFileAtTheNameIsNotCopiedWhole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string huge = folder.filePath(TProcessEnd::kProgramName).toStdString();
    const long long hugeSize = 512LL << 20;
    {
        const int file = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::ftruncate(file, off_t(hugeSize)), 0);
        ::close(file);
    }
    const TProcessEnd end(huge);
    EXPECT_LT(SizeOfTheHeldCopy(), 64LL << 20) << "the whole file is held in memory";
}

// A host that starts the saver under a file size limit (a shell's ulimit
// -f, a sandbox's limits) below the end program's size: the copy written
// into the process's memory counts against that limit, and the system kills
// the process for it (SIGXFSZ) at the start, before the window is made.
// Without the copy, the end should still come with the code.
TEST(ProcessEndBreak, AFileSizeLimitDoesNotKillTheStart) {
    const int status = StatusOfACopy([] {
        const rlimit small{64 << 10, 64 << 10};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(kNoSetUp);
        const TProcessEnd end(QSS_END_EXE);
        end.End(6);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << Described(status);
}

std::vector<char> BytesOf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the system runs a memory file only when it was made runnable
// (vm.memfd_noexec set to 1, a hardened system's setting, here in a process
// namespace of the case's own), the copy is made without asking for that,
// so running it is refused and the end runs the installed file instead:
// bytes an update wrote over it since the start are what runs, and here
// another program's, which ends with its own code, not the one asked for.
TEST(ProcessEndBreak, MemoryFilesRunOnlyWhenAskedForStillRunTheCopy) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string installed = folder.filePath(TProcessEnd::kProgramName).toStdString();
    std::filesystem::copy_file(QSS_END_EXE, installed);
    const std::vector<char> other = BytesOf("/bin/false");
    ASSERT_FALSE(other.empty());
    const int status = StatusOfACopy([&] {
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNoSetUp);
        const pid_t inside = ::fork();
        if (inside == 0) {
            const int setting = ::open("/proc/sys/vm/memfd_noexec", O_WRONLY);
            if (setting < 0 || ::write(setting, "1", 1) != 1) ::_exit(kNoSetUp);
            ::close(setting);
            const TProcessEnd end(installed);
            // An update writes another program over the installed file.
            const int file = ::open(installed.c_str(), O_WRONLY | O_TRUNC);
            if (file < 0 || ::write(file, other.data(), other.size()) != ssize_t(other.size())) ::_exit(kNoSetUp);
            ::close(file);
            end.End(4);
        }
        int insideStatus = -1;
        ::waitpid(inside, &insideStatus, 0);
        ::_exit(WIFEXITED(insideStatus) ? WEXITSTATUS(insideStatus) : 128 + WTERMSIG(insideStatus));
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSetUp)
        GTEST_SKIP() << "no process namespace of its own, or no memory file setting";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << Described(status);
}

// An end program cut short (an update copying over it in place when the
// saver started, a broken install): its headers are whole, its code is not.
// The system takes it as a program and runs it past the point where the
// old program could go on; the process then dies of a fault (SIGSEGV), and
// the host sees a crash, with a core dump where those are kept, instead of
// the code. An end program that cannot be run whole should leave the plain
// end with the code.
TEST(ProcessEndBreak, AnEndProgramCutShortStillEndsWithTheCode) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string installed = folder.filePath(TProcessEnd::kProgramName).toStdString();
    std::vector<char> bytes = BytesOf(QSS_END_EXE);
    ASSERT_GT(bytes.size(), 4096u);
    bytes.resize(4096);
    {
        std::ofstream out(installed, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::filesystem::permissions(installed, std::filesystem::perms(0755));
    const int status = StatusOfACopy([&] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const TProcessEnd end(installed);
        end.End(7);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << Described(status);
}

// The sandbox's side: a refused call returns its error, as the sandbox's
// handler of SIGSYS makes it.
void ReturnRefused(int, siginfo_t*, void* context) {
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -EPERM;
}

// A filter that traps every call running a program, as sandboxes do that
// answer such calls in a handler of SIGSYS (returning an error, or running
// the call through a broker) rather than in the filter.
bool TrapRuns() {
    struct sigaction action = {};
    action.sa_sigaction = ReturnRefused;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A sandbox that refuses running a program through a handler of SIGSYS: the
// end blocks every signal before it tries the end program, so the sandbox's
// handler cannot run, and the system then kills the process with SIGSYS
// instead of letting the refusal come back. The host sees a crash, not the
// code; the plain end with the code is what a refusal should leave.
TEST(ProcessEndBreak, ARefusalThroughTheSandboxesHandlerStillEndsWithTheCode) {
    const int status = StatusOfACopy([] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const TProcessEnd end(QSS_END_EXE);
        if (!TrapRuns()) ::_exit(kNoSetUp);
        end.End(5);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSetUp) GTEST_SKIP() << "no filter could be set";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << Described(status);
}

} // namespace endbreak
} // namespace
