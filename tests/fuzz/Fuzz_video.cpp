// Fuzz target: the video frame grabber.
#include "FuzzInput.h"

#include "imagelib/VideoFrameGrabber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzInput::ScratchFile file(".avi");
    const std::string& path = file.path;
    if (!FuzzInput::Store(path, data, size)) return 0;
    BrvImgUt::TDibImg pic;
    FuzzInput::CheckPicture(BrvImgUt::VideoFrameGrabber::Grab(path, pic), pic);
    return 0;
}
