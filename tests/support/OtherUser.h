#pragma once
// What another user may do with a file, tried in a child process that has
// become that user (the cases run as the superuser): open it, take its
// lock once, or take its lock and stop holding it.
#include "platform/TFileLock.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A user by id, with its group and the groups beside it.
struct OtherUser {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

inline bool Become(const OtherUser& user) {
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0 &&
           ::setuid(user.uid) == 0;
}

// Runs body in a child as user; its exit code, or -1 when the child could
// not become that user (exit code 100).
inline int AsUser(const OtherUser& user, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!Become(user)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 100 ? WEXITSTATUS(status) : -1;
}

// What a lock taken here comes to: 0 held, 1 busy, 10 + error when it could
// not be had at all.
inline int LockOutcome(const std::string& path, int patienceMs) {
    TFileLock lock;
    switch (lock.Lock(path, patienceMs)) {
    case TFileLock::Outcome::Held:
        return 0;
    case TFileLock::Outcome::Busy:
        return 1;
    default:
        return 10 + lock.Error();
    }
}

// The same, taken once as user.
inline int LockAs(const OtherUser& user, const std::string& path, int patienceMs = 0) {
    return AsUser(user, [&] { return LockOutcome(path, patienceMs); });
}

inline bool MayOpenForWriting(const OtherUser& user, const std::string& path) {
    return AsUser(user, [&] {
               const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
               return fd >= 0 ? 0 : 1;
           }) == 0;
}

// A child that runs take (true: it holds a lock) and stops, holding what it
// took; its id, or -1 when it took nothing (the child ended then). End it
// with EndHolder.
inline pid_t StopHolding(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const char held = take() ? 1 : 0;
        if (::write(ready[1], &held, 1) != 1) ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    const bool told = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    if (!told || held != 1 || ::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// The same in a child that has become user first.
inline pid_t StopHolding(const OtherUser& user, const std::function<bool()>& take) {
    return StopHolding([&] { return Become(user) && take(); });
}

// Takes the lock of the file at path, waiting patienceMs for it, and keeps
// it for as long as the process lives (a holder's child is killed).
inline bool TakeAndKeepTheLock(const std::string& path, int patienceMs) {
    static TFileLock lock;
    return lock.Lock(path, patienceMs) == TFileLock::Outcome::Held;
}

// A stopped holder of the lock of the file at path.
inline pid_t HoldTheLock(const std::string& path, int patienceMs = TFileLock::kPatienceMs) {
    return StopHolding([&] { return TakeAndKeepTheLock(path, patienceMs); });
}

// The same as user.
inline pid_t HoldTheLockAs(const OtherUser& user, const std::string& path,
                           int patienceMs = TFileLock::kPatienceMs) {
    return StopHolding(user, [&] { return TakeAndKeepTheLock(path, patienceMs); });
}

inline void EndHolder(pid_t holder) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

} // namespace testsupport
