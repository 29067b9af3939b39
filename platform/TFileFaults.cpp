#include "platform/TFileFaults.h"

#include <utility>

TFileFaults::TFileFaults(Fault fault, int step, std::function<void()> stop)
    : fault_(fault), step_(step), stop_(std::move(stop)) {}

// Counts a step; false when the fault hits it (or, on a full disk, has hit
// an earlier one).
bool TFileFaults::Count() {
    ++steps_;
    if (steps_ < step_) return true;
    if (steps_ == step_) hit_ = true;
    if (fault_ == Fault::Stop && stop_) stop_();
    return fault_ == Fault::FailOne && steps_ > step_;
}

bool TFileFaults::AllowWrite(bool growing) {
    if (Count()) return true;
    return fault_ == Fault::DiskFull && !growing;
}

bool TFileFaults::AllowChange() {
    if (Count()) return true;
    return fault_ == Fault::DiskFull;
}
