#pragma once
// A save in place cut short where it leaves the file half done: the new
// bytes in, the journal with the old ones still there for the next read to
// put back. Which step of the save that is depends on the file (its size,
// where its journal goes), so each step is tried in turn.
#include "platform/TFileFaults.h"
#include "platform/TReplacingFile.h"
#include "support/OtherUser.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Saves next in place of the file at path as user, stopped before one step
// of the save after another and killed there, until a cut leaves next in
// the file and a journal at journalOf() (asked after the cut); that
// journal's path, or empty when no step does. prepare makes the file anew
// before each try; the journal of a try that does not fit is removed.
inline std::string CutSaveLeavingItsJournal(const OtherUser& user, const std::string& path,
                                            const std::string& next, const std::function<void()>& prepare,
                                            const std::function<std::string()>& journalOf) {
    for (int step = 1; step < 30; ++step) {
        prepare();
        if (::testing::Test::HasFatalFailure()) return {};
        const pid_t writer = ::fork();
        if (writer == 0) {
            if (!Become(user)) ::_exit(3);
            TFileFaults faults(TFileFaults::Fault::Act, step, [] { ::raise(SIGSTOP); });
            TReplacingFile file;
            file.SetFaults(&faults);
            const int fd = file.Create(path) ? file.Descriptor() : -1;
            const bool saved = fd >= 0 && file.InPlace() &&
                               ::pwrite(fd, next.data(), next.size(), 0) == ssize_t(next.size()) &&
                               ::ftruncate(fd, off_t(next.size())) == 0 && file.Commit();
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        ::waitpid(writer, &status, WUNTRACED);
        // The save ended before this step: there are no more.
        if (!WIFSTOPPED(status)) return {};
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
        const std::string journal = journalOf();
        std::ifstream in(path, std::ios::binary);
        const std::string now(std::istreambuf_iterator<char>(in), {});
        struct stat info {};
        if (now == next && ::lstat(journal.c_str(), &info) == 0) return journal;
        ::unlink(journal.c_str());
    }
    return {};
}

} // namespace testsupport
