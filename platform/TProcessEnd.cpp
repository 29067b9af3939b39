#include "platform/TProcessEnd.h"

#include <climits>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <unistd.h>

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
    // Only a handle on the file: it is run, never read. Not passed to the
    // programs the process starts.
    if (!program.empty()) program_ = ::open(program.c_str(), O_PATH | O_CLOEXEC);
}

TProcessEnd::~TProcessEnd() {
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
        ::fexecve(program_, arguments, environment);
        // Refused before anything changed (a filter, a file that is not a
        // program): the plain end.
    }
    ::_exit(status);
}
