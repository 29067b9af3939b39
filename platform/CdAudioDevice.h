#pragma once
// What the audio panel asks of a CD audio drive: open the first drive that
// holds an audio disc, read the table of tracks, seek, play on to the end of
// the disc, stop, and tell the mode and position. Positions are milliseconds
// from the start of the disc. Every command answers whether it worked, so a
// drive that goes away while playing is noticed.
#include <cstdint>

class CdAudioDevice {
  public:
    enum class Mode { Other, Stopped, Paused, Playing };

    virtual ~CdAudioDevice() = default;

    // False when no drive holds a disc with audio tracks.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool TrackCount(int& count) = 0;
    // Start and length of a track, 1 to the track count.
    virtual bool TrackStart(int track, std::uint32_t& milliseconds) = 0;
    virtual bool TrackLength(int track, std::uint32_t& milliseconds) = 0;
    virtual bool Position(std::uint32_t& milliseconds) = 0;
    virtual bool GetMode(Mode& mode) = 0;
    virtual bool Seek(std::uint32_t milliseconds) = 0;
    // Plays from the current position to the end of the disc.
    virtual bool Play() = 0;
    virtual bool Stop() = 0;
};
