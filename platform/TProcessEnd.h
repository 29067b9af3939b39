#pragma once
// A process that ends while threads of low priority are still at work (a
// picture's decode, a table build) is gone only once each of those threads
// has been given a core to die on, and the last of them to go tears the
// whole address space down, hundreds of megabytes, at its own low priority:
// on a busy machine that takes seconds, and a host waiting for the process
// waits as long. An unprivileged thread cannot be raised again once
// lowered, so the end is made by the thread that ends the process instead:
// it replaces the process's program with a tiny one (the end program,
// installed beside the executable) that only exits with the given code.
// The system ends every other thread for that, as for an exit, waits only
// until each has left (which costs a killed thread next to nothing, since
// the memory is not its to free), and then frees the old memory in the
// ending thread, at its priority. Nothing outlives the process: no helper
// is started, so a host that never reaps children it does not know finds
// none, and no file of the process stays open once the end program exits.
//
// Where the end program is missing, cannot be run (a filter refusing it) or
// is no whole program (a broken install, one caught half-written), the
// process just exits with the code, only slower.
#include <string>

class TProcessEnd {
  public:
    // The end program's file name, beside the executable.
    static constexpr char kProgramName[] = "quorelss-end";
    // The end program beside the running executable.
    static std::string BesideExecutable();

    // Opens the end program now and copies it into the process's memory, so
    // what the end runs is the program that came with this executable,
    // whatever an update installs or rewrites meanwhile.
    explicit TProcessEnd(const std::string& program);
    ~TProcessEnd();
    TProcessEnd(const TProcessEnd&) = delete;
    TProcessEnd& operator=(const TProcessEnd&) = delete;

    // The end program was found.
    bool Ready() const { return program_ >= 0; }
    // Ends the process with code (0 to 255), through the end program where
    // it is there. Async-signal-safe.
    [[noreturn]] void End(int code) const;

  private:
    int program_ = -1;
    int copy_ = -1;
};
