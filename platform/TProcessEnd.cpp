#include "platform/TProcessEnd.h"

#include <climits>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The end program's bytes as they are now, in a sealed file of the
// process's own memory: an update that rewrites the installed file in place
// (a copy over it) changes nothing the end runs, and a half-written one
// cannot fail it. -1 where no such copy can be had.
int SealedCopyOf(const std::string& program) {
    const int file = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return -1;
    struct stat info {};
    int copy = -1;
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode))
        copy = ::memfd_create(TProcessEnd::kProgramName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    off_t from = 0;
    while (copy >= 0 && from < info.st_size) {
        const ssize_t sent = ::sendfile(copy, file, &from, std::size_t(info.st_size - from));
        if (sent <= 0) {
            ::close(copy);
            copy = -1;
        }
    }
    ::close(file);
    if (copy >= 0 &&
        ::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(copy);
        copy = -1;
    }
    return copy;
}

} // namespace

std::string TProcessEnd::BesideExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string self(path, std::size_t(length));
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) return {};
    return self.substr(0, slash + 1) + kProgramName;
}

TProcessEnd::TProcessEnd(const std::string& program) {
    // Neither handle is passed to the programs the process starts.
    if (program.empty()) return;
    program_ = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    if (program_ >= 0) copy_ = SealedCopyOf(program);
}

TProcessEnd::~TProcessEnd() {
    if (copy_ >= 0) ::close(copy_);
    if (program_ >= 0) ::close(program_);
}

void TProcessEnd::End(int code) const {
    const int status = code & 0xff;
    if (program_ >= 0) {
        // The code in decimal, without allocating: this may run in a copy
        // of the process or a signal's handler.
        char digits[4] = {};
        int at = 0;
        if (status >= 100) digits[at++] = char('0' + status / 100);
        if (status >= 10) digits[at++] = char('0' + status / 10 % 10);
        digits[at] = char('0' + status % 10);
        // The system only reads the arguments.
        char* const arguments[] = {const_cast<char*>(kProgramName), digits, nullptr};
        // No environment: nothing of the user's (a preloaded library, a
        // locale) has anything to do in the end program.
        char* const environment[] = {nullptr};
        // The handlers go with this program: a close signal arriving from
        // here on would kill the process instead of leaving it to end with
        // the code. Blocked, it stays pending until the end.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        // The copy where there is one; the installed file where the system
        // runs no program from memory.
        if (copy_ >= 0) ::fexecve(copy_, arguments, environment);
        ::fexecve(program_, arguments, environment);
        // Refused before anything changed (a filter, a file that is not a
        // program): the plain end.
    }
    ::_exit(status);
}
