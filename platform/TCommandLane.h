#pragma once
// Commands to a device that may be slow to answer (a pipeline's seek or
// change of state, a CD drive reading its disc) run here in the order they
// were given, on a thread of their own, so the thread that gives them never
// waits for the device. A seek given while an older one has not yet begun
// takes that one's place: only the newest place is wanted, and a slider
// dragged over a disc does not leave a queue of reads behind it.
//
// The lane does not wait when it goes either: what is still queued runs to
// its end on the lane's thread. A command that lets go of the device, given
// last, therefore runs after everything asked before it.
#include <functional>
#include <memory>

class TCommandLane {
  public:
    enum class Kind { Command, Seek };

    TCommandLane();
    ~TCommandLane();
    TCommandLane(const TCommandLane&) = delete;
    TCommandLane& operator=(const TCommandLane&) = delete;

    void Post(std::function<void()> command, Kind kind = Kind::Command);
    // A command is queued or running.
    bool Busy() const;
    // A seek is queued or running.
    bool Seeking() const;

  private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};
