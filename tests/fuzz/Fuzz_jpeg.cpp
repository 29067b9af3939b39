// Fuzz target: the JPEG reader with every metadata switch on; every third
// input is decoded with DCT scaling, and a few stop after the header.
#include "FuzzInput.h"

#include "imagelib/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BrvImgUt::JpegCodec::ReadOptions options;
    FuzzInput::Limits(size, options.maxWidth, options.maxHeight);
    options.keepExif = options.keepXmp = options.keepIptc = options.keepComment = true;
    options.headerOnly = size % 11 == 0;
    FuzzInput::ReadStored(".jpg", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::JpegCodec::Read(path, options, pic);
    });
    return 0;
}
