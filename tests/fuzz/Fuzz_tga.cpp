// Fuzz target: the Targa reader.
#include "FuzzInput.h"

#include "imagelib/TgaCodec.h"

// Takes a refused input as a normal outcome; only a picture reported as read but lacking pixels or
// with a mismatched alpha size traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    FuzzInput::ReadStored(".tga", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::TgaCodec::Read(path, maxWidth, maxHeight, pic);
    });
    return 0;
}
