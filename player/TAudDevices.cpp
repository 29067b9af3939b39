#include "player/TAudDevices.h"

#include "platform/CdAudioDrive.h"
#include "platform/CdAudioLane.h"
#include "platform/GstMediaPlayer.h"

TAudDevices TAudDevices::Machine() {
    TAudDevices devices;
    // The drive answers the panel from its lane: a seek waits for the disc
    // there, not on the window's thread.
    devices.makeCdDevice = [] { return std::make_unique<CdAudioLane>(std::make_unique<CdAudioDrive>()); };
    return devices;
}

std::unique_ptr<AudioMediaPlayer> TAudDevices::MakeMediaPlayer() const {
    if (makeMediaPlayer) return makeMediaPlayer();
    return std::make_unique<GstMediaPlayer>(audioSink);
}
