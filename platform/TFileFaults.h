#pragma once
// A file layer that plays the faults a desktop program must survive: a
// disk that fills up and a process that is killed. The data files' writers
// (TBinFile and the few file calls beside it) ask it before every change
// they make on disk, so a test can run one operation over and over with
// the fault moved to each of its steps in turn.
//
// A step is one write, or one rename or removal of a file. The fault hits
// the step whose number (counted from 1) is the one given:
// - FailOne: that write fails, later ones go ahead (a passing I/O error);
// - DiskFull: from that step on, every write that would make its file
//   longer fails, while writes inside a file, renames and removals go
//   ahead, as on a real full disk;
// - Stop: the steps before it happen and then the process ends, as a kill
//   would end it; the given function ends it (it must not return);
// - Act: the given function runs just before that step, which then goes
//   ahead, as do all others: a test plays what another process does at that
//   moment;
// - Watch: the given function runs just before every step from that one on,
//   and every step goes ahead: a test looks at what the steps leave.
// A writer under a fault layer writes unbuffered, so each write reaches the
// system at once and a kill loses no more than it would lose anyway.
#include <functional>

class TFileFaults {
  public:
    enum class Fault { FailOne, DiskFull, Stop, Act, Watch };

    TFileFaults(Fault fault, int step, std::function<void()> action = {});

    // Counts a write; true when it may go ahead. growing: the write would
    // make its file longer.
    bool AllowWrite(bool growing);
    // Counts a rename or removal; true when it may go ahead.
    bool AllowChange();

    // The steps counted so far.
    int Steps() const { return steps_; }
    // True once the fault has hit a step.
    bool Hit() const { return hit_; }

  private:
    bool Count();

    Fault fault_;
    int step_;
    std::function<void()> action_;
    int steps_ = 0;
    bool hit_ = false;
};
