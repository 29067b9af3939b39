// Fuzz target: the video frame grabber.
#include "FuzzInput.h"

#include "imagelib/VideoFrameGrabber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput::ReadStored(".avi", data, size, BrvImgUt::VideoFrameGrabber::Grab);
    return 0;
}
