#pragma once
// A CD drive that never makes its caller wait on the disc. Seeks, plays and
// stops go to a command lane (a seek waits there for the disc to be read,
// and a newer seek takes the place of one not yet begun); the mode and the
// position are answered from what the lane last read, or, while a command
// is under way, from what was asked of it; the table of tracks is read once
// when the drive opens. A command that failed on the lane makes every later
// call fail, so the caller learns at its next call that the drive has gone,
// as it would have from the drive itself.
//
// Open reads the disc where it is called (the caller probes the drives away
// from its window's thread); Close leaves letting go of the drive to the
// lane, after what was asked of it. A lane opens its drive once; a drive
// wanted again is a new lane.
#include "platform/CdAudioDevice.h"
#include "platform/TCommandLane.h"

#include <memory>

class CdAudioLane : public CdAudioDevice {
  public:
    explicit CdAudioLane(std::unique_ptr<CdAudioDevice> drive);
    ~CdAudioLane() override;
    CdAudioLane(const CdAudioLane&) = delete;
    CdAudioLane& operator=(const CdAudioLane&) = delete;

    bool Open() override;
    void Close() override;
    bool TrackCount(int& count) override;
    bool TrackStart(int track, std::uint32_t& milliseconds) override;
    bool TrackLength(int track, std::uint32_t& milliseconds) override;
    bool Position(std::uint32_t& milliseconds) override;
    bool GetMode(Mode& mode) override;
    bool Seek(std::uint32_t milliseconds) override;
    bool Play() override;
    bool Stop() override;

    struct Shared;

  private:
    bool AskMode(Mode mode);
    // Has the lane read the drive's mode and position again, unless a read
    // is already waiting there.
    void AskForNews();

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<TCommandLane> lane_;
};
