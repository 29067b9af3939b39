#include "platform/TProcessEnd.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above the end program's size: anything larger at its name is not it.
constexpr off_t kLargestProgram = off_t(16) << 20;

// What is at the end program's name, open to read, when it is a plain file
// of a program's size that a copy of fits under the process's file size
// limit (beyond it, the copy's write would kill the process); -1 otherwise.
// Never waits: a pipe put there is opened without a writer and passed by.
int OpenToCopy(const std::string& program, off_t& size) {
    const int file = ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return -1;
    struct stat info {};
    rlimit limit {};
    const bool fits = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                      info.st_size <= kLargestProgram && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                      (limit.rlim_cur == RLIM_INFINITY || rlim_t(info.st_size) <= limit.rlim_cur);
    if (!fits) {
        ::close(file);
        return -1;
    }
    size = info.st_size;
    return file;
}

// A file of the process's memory that the system may run: asked for
// where the system makes such files unrunnable unless asked, and made
// without asking where it knows no such request.
int MemoryFile() {
#ifndef MFD_EXEC
    constexpr unsigned MFD_EXEC = 0x0010U;
#endif
    const int file = ::memfd_create(TProcessEnd::kProgramName, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (file >= 0 || errno != EINVAL) return file;
    return ::memfd_create(TProcessEnd::kProgramName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

bool ReadAt(int file, void* into, std::size_t size, off_t at) {
    return ::pread(file, into, size, at) == ssize_t(size);
}

// True when copy (size bytes) is a whole program of this machine's kind:
// every part the system loads from it lies inside the file. A program cut
// short (a copy caught half-written) would be run and die of a fault
// rather than end with the code.
bool WholeProgram(int copy, off_t size) {
    ElfW(Ehdr) head {};
    if (!ReadAt(copy, &head, sizeof head, 0) || std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0 ||
        head.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        head.e_phentsize != sizeof(ElfW(Phdr)) || head.e_phnum == 0)
        return false;
    const std::uint64_t table = head.e_phoff;
    if (table > std::uint64_t(size) || std::uint64_t(head.e_phnum) * sizeof(ElfW(Phdr)) > std::uint64_t(size) - table)
        return false;
    for (int at = 0; at < head.e_phnum; ++at) {
        ElfW(Phdr) part {};
        if (!ReadAt(copy, &part, sizeof part, off_t(table + at * sizeof part))) return false;
        if ((part.p_type == PT_LOAD || part.p_type == PT_INTERP) &&
            (part.p_offset > std::uint64_t(size) || part.p_filesz > std::uint64_t(size) - part.p_offset))
            return false;
    }
    return true;
}

// The end program's bytes as they are now, in a sealed file of the
// process's own memory: an update that rewrites the installed file in place
// (a copy over it) changes nothing the end runs. -1 where no copy can be
// had; broken set where the file is no whole program (nothing at its name
// can then be trusted to end the process with its code).
int SealedCopyOf(const std::string& program, bool& broken) {
    broken = false;
    off_t size = 0;
    const int file = OpenToCopy(program, size);
    if (file < 0) return -1;
    int copy = MemoryFile();
    off_t from = 0;
    while (copy >= 0 && from < size) {
        const ssize_t sent = ::sendfile(copy, file, &from, std::size_t(size - from));
        if (sent <= 0) {
            // Shrunk while copied: caught in the middle of a rewrite.
            broken = sent == 0;
            ::close(copy);
            copy = -1;
        }
    }
    ::close(file);
    if (copy >= 0 && !WholeProgram(copy, size)) {
        broken = true;
        ::close(copy);
        copy = -1;
    }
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
    if (program_ < 0) return;
    bool broken = false;
    copy_ = SealedCopyOf(program, broken);
    if (broken) {
        ::close(program_);
        program_ = -1;
    }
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
        // Except the one a sandbox refusing the exec may answer through a
        // handler of its own: blocked, it would kill the process instead.
        sigdelset(&all, SIGSYS);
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
