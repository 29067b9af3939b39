#pragma once
// Where the audio panel's sound goes and which CD drive it reads: the
// machine's own by default; tests hand in a silent sink and a CD drive of
// their own making.
#include "platform/CdAudioDevice.h"

#include <QString>

#include <functional>
#include <memory>

struct TAudDevices {
    // playbin's audio sink as a launch description; empty for the desktop's.
    QString audioSink;
    std::function<std::unique_ptr<CdAudioDevice>()> makeCdDevice;

    static TAudDevices Machine();
};
