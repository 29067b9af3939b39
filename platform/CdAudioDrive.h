#pragma once
// The CD audio drive of this machine, read through GStreamer's CD source in
// continuous mode (the whole disc as one stream, so positions run across
// tracks as the panel expects). With no drive, or no audio disc in it, Open
// says so. Its calls wait for the disc (a seek until the disc is read at
// the new place): CdAudioLane carries them away from the window's thread.
#include "platform/CdAudioDevice.h"

#include <string>
#include <vector>

typedef struct _GstElement GstElement;

class CdAudioDrive : public CdAudioDevice {
  public:
    CdAudioDrive() = default;
    ~CdAudioDrive() override;
    CdAudioDrive(const CdAudioDrive&) = delete;
    CdAudioDrive& operator=(const CdAudioDrive&) = delete;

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

    // The block devices that may be CD drives, in the order they are tried.
    static std::vector<std::string> CandidateDrives();

  private:
    struct Track {
        std::uint32_t start;
        std::uint32_t length;
    };
    bool OpenDrive(const std::string& device);
    bool ReadTracks();
    bool Healthy();

    GstElement* pipeline = nullptr;
    bool failed = false;
    bool discEnded = false;
    std::vector<Track> tracks;
};
