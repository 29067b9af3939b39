#include "player/TAudDevices.h"

#include "platform/CdAudioDrive.h"

TAudDevices TAudDevices::Machine() {
    TAudDevices devices;
    devices.makeCdDevice = [] { return std::make_unique<CdAudioDrive>(); };
    return devices;
}
