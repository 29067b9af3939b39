#pragma once
// Where the system shares the cores out by session (its automatic groups),
// the threads of a process compete first with the other processes of its
// session. A saver started from a busy session (a build in the desktop's
// session, a program spinning beside it) then has its threads lowered for
// background work (a picture's decode, a table build) weigh a tenth of each
// busy process: killed when the saver ends, each of them waited over a
// second for a core to leave on, and the process outlived its window by as
// long. In a session of its own the process competes with the others as one
// group, and its lowered threads only with its own threads.
//
// A session of its own also leaves the process's terminal and process group:
// the terminal's interrupt and hang-up no longer reach it, nor a signal sent
// to the group it was started in. So it is taken only where neither is
// there to lose: a process that has no terminal and does not lead its group
// (a program that leads its group was put there for its own signals, as a
// shell does with each job).
class TSchedulingGroup {
  public:
    // Starts a session of its own for the calling process where it has no
    // terminal and does not lead its process group; true when it did.
    static bool TakeOwn();
};
