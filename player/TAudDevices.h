#pragma once
// Where the audio panel's sound goes, what plays its files and which CD
// drive it reads: the machine's own by default; tests hand in a silent sink,
// or media players and CD drives of their own making.
#include "platform/AudioMediaPlayer.h"
#include "platform/CdAudioDevice.h"

#include <QString>

#include <functional>
#include <memory>

struct TAudDevices {
    // playbin's audio sink as a launch description; empty for the desktop's.
    QString audioSink;
    // The player of one file; empty for GStreamer's, playing into audioSink.
    std::function<std::unique_ptr<AudioMediaPlayer>()> makeMediaPlayer;
    std::function<std::unique_ptr<CdAudioDevice>()> makeCdDevice;

    static TAudDevices Machine();
    // A player of the kind these devices make.
    std::unique_ptr<AudioMediaPlayer> MakeMediaPlayer() const;
};
