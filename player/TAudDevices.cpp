#include "player/TAudDevices.h"

#include "platform/CdAudioDrive.h"
#include "platform/GstMediaPlayer.h"

TAudDevices TAudDevices::Machine() {
    TAudDevices devices;
    devices.makeCdDevice = [] { return std::make_unique<CdAudioDrive>(); };
    return devices;
}

std::unique_ptr<AudioMediaPlayer> TAudDevices::MakeMediaPlayer() const {
    if (makeMediaPlayer) return makeMediaPlayer();
    return std::make_unique<GstMediaPlayer>(audioSink);
}
