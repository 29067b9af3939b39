#include "platform/TFileFaults.h"

#include <utility>

TFileFaults::TFileFaults(Fault fault, int step, std::function<void()> action)
    : fault_(fault), step_(step), action_(std::move(action)) {}

// Counts a step; false when the fault hits it (or, on a full disk, has hit
// an earlier one).
bool TFileFaults::Count() {
    ++steps_;
    if (steps_ < step_) return true;
    if (steps_ == step_) hit_ = true;
    if (fault_ == Fault::Watch) {
        if (action_) action_();
        return true;
    }
    if (fault_ == Fault::Act) {
        if (steps_ == step_ && action_) action_();
        return true;
    }
    if (fault_ == Fault::Stop && action_) action_();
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
