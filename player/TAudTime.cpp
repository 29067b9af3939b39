/*
 * Turns raw millisecond times into the audio panel's texts, slider steps and track places, and
 * recognises audio files by extension; the functions keep no state and don't call one another.
 */
#include "player/TAudTime.h"

#include <array>

namespace {

// IsAudioFile compares these with a lower-cased extension that includes its dot, so a new entry
// needs both, and kAudioPattern needs it too.
constexpr std::array<const char*, 19> kAudioExtensions = {
    ".wav",  ".mp3", ".mp2", ".wma", ".snd",  ".au",  ".aif", ".aifc", ".aiff", ".mid",
    ".midi", ".rmi", ".ac3", ".aac", ".flac", ".mpc", ".mpp", ".asf",  ".ogg"};

} // namespace

const char* const TAudTime::kAudioPattern =
    "*.wav;*.mp3;*.mp2;*.wma;*.snd;*.au;*.aif;*.aifc;*.aiff;*.mid;*.midi;"
    "*.rmi;*.ac3;*.aac;*.flac;*.mpc;*.mpp;*.asf;*.ogg";

QString TAudTime::TimeText(std::uint32_t milliseconds) {
    const std::uint32_t minutes = milliseconds / 60000;
    const std::uint32_t seconds = (milliseconds / 1000) % 60;
    return QString::number(minutes) + (seconds < 10 ? QStringLiteral(":0") : QStringLiteral(":")) +
           QString::number(seconds);
}

int TAudTime::SliderPosition(std::uint32_t elapsed, std::uint32_t length) {
    if (length == 0) return 0;
    // The product needs 64 bits: elapsed * 200 would overflow 32 bits past 21,474,836 ms, just
    // under six hours.
    const std::uint64_t position = std::uint64_t(elapsed) * kSliderMax / length;
    return int(position > kSliderMax ? kSliderMax : position);
}

std::uint32_t TAudTime::ElapsedInTrack(std::uint32_t position, std::uint32_t trackStart) {
    const std::int64_t elapsed = std::int64_t(position) - std::int64_t(trackStart);
    return elapsed > 0 ? std::uint32_t(elapsed) : 0;
}

QString TAudTime::TrackTitle(const QString& itemPath, int track, int trackCount) {
    return itemPath + QStringLiteral(" - Track:  ") + QString::number(track) + QStringLiteral(" of ") +
           QString::number(trackCount);
}

bool TAudTime::IsAudioFile(const QString& name) {
    // The last dot decides, so "mix.wav.MP3" is looked up as ".mp3".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString extension = name.mid(dot).toLower();
    for (const char* known : kAudioExtensions)
        if (extension == QLatin1String(known)) return true;
    return false;
}
