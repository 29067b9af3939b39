// A process takes a session (and so a scheduling group) of its own only
// where it loses nothing by it: without a terminal and not leading its
// process group. Each case runs in a grandchild of the test, in a session
// set up for it (with or without a terminal), so the test's own session and
// terminal are left alone.
#include "platform/TSchedulingGroup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <stdlib.h>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct GroupCase {
    const char* name;
    bool terminal; // the session has a terminal, which the process shares
    bool leads;    // the process leads its process group
    bool own;      // it ends in a session of its own
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.name;
}

// What the grandchild found, passed back through a pipe.
struct GroupFindings {
    bool ready = false;           // the case was set up as asked
    bool took = false;            // TakeOwn said it started a session
    bool leadsSession = false;    // the process leads its session afterwards
    bool sameGroupLeader = false; // its process group leader is unchanged
    bool groupKnown = false;      // the system lists its scheduling group
    bool groupChanged = false;    // ... and that group changed
};

std::string CurrentSchedulingGroup() {
    std::ifstream file("/proc/self/autogroup");
    std::string line;
    std::getline(file, line);
    // "/autogroup-N nice K": the group's name only.
    return line.substr(0, line.find(' '));
}

// A session leader with no terminal takes a new terminal as its own when
// it opens one.
bool TakeTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* const name = ptsname(master);
    return name && ::open(name, O_RDWR) >= 0;
}

void RunCase(const GroupCase& c, int out) {
    GroupFindings found;
    found.ready = true;
    if (c.leads && ::setpgid(0, 0) != 0) found.ready = false;
    const pid_t groupBefore = ::getpgrp();
    const std::string before = CurrentSchedulingGroup();
    found.took = TSchedulingGroup::TakeOwn();
    found.leadsSession = ::getsid(0) == ::getpid();
    found.sameGroupLeader = ::getpgrp() == groupBefore;
    found.groupKnown = !before.empty();
    found.groupChanged = CurrentSchedulingGroup() != before;
    (void)!::write(out, &found, sizeof found);
}

GroupFindings RunInFreshSession(const GroupCase& c) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // A session of the test's own making, with a terminal when asked.
        if (::setsid() < 0 || (c.terminal && !TakeTerminal())) ::_exit(1);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            RunCase(c, pipeEnds[1]);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(grandchild, &status, 0);
        ::_exit(grandchild > 0 && WIFEXITED(status) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    GroupFindings found;
    const bool read = ::read(pipeEnds[0], &found, sizeof found) == sizeof found;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return read ? found : GroupFindings{};
}

class SchedulingGroupTake : public ::testing::TestWithParam<GroupCase> {};

TEST_P(SchedulingGroupTake, OwnSessionOnlyWithoutTerminalOrGroupToLose) {
    const GroupCase& c = GetParam();
    const GroupFindings found = RunInFreshSession(c);
    ASSERT_TRUE(found.ready) << "the case could not be set up";
    EXPECT_EQ(found.took, c.own);
    EXPECT_EQ(found.leadsSession, c.own);
    EXPECT_EQ(found.sameGroupLeader, !c.own);
    if (found.groupKnown) EXPECT_EQ(found.groupChanged, c.own);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SchedulingGroupTake,
                         ::testing::Values(GroupCase{"NoTerminalNotLeading", false, false, true},
                                           GroupCase{"NoTerminalLeadingItsGroup", false, true, false},
                                           GroupCase{"WithATerminal", true, false, false},
                                           GroupCase{"WithATerminalLeadingItsGroup", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
