#pragma once
// Small pure steps of the audio panel: time texts, slider positions, the
// place within a CD track and the audio file types.
#include <QString>

#include <cstdint>

class TAudTime {
  public:
    static constexpr int kSliderMax = 200;

    // "m:ss": minutes unpadded and not limited to 59 ("62:05").
    static QString TimeText(std::uint32_t milliseconds);
    // 0 .. 200 along a track of `length` ms; 0 for a track of no length.
    static int SliderPosition(std::uint32_t elapsed, std::uint32_t length);
    // The place within a track that starts at trackStart. A position read
    // before the track's start (the drive still settling after a seek)
    // counts as the start, never as a huge unsigned value.
    static std::uint32_t ElapsedInTrack(std::uint32_t position, std::uint32_t trackStart);
    // "CD - Track:  3 of 12"
    static QString TrackTitle(const QString& itemPath, int track, int trackCount);
    // The extension, in any case, is one of the audio file types.
    static bool IsAudioFile(const QString& name);
    // The file dialog's pattern of the same types.
    static const char* const kAudioPattern;
};
