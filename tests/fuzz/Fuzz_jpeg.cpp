// Fuzz target: the JPEG reader with every metadata switch on; every third
// input is decoded with DCT scaling to a few pixels, and a few stop after the
// header.
//
// The rest are read with a maximum of 2048 x 2048, so pictures up to 4095
// pixels a side come out at full size and larger ones at a half to an
// eighth: a valid arithmetic-coded file of a few hundred bytes may hold a
// flat picture of a gigabyte, which libjpeg rightly decodes. Scaled, such a
// picture takes at most 17 MB, and the run's memory limits meet only what a
// read asks for before its data has held (libjpeg's coefficient buffers for
// a file of several scans, which are made at full size whatever the scale).
#include "FuzzInput.h"

#include "imagelib/JpegCodec.h"

namespace {
constexpr int kLargestUnscaled = 2048;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BrvImgUt::JpegCodec::ReadOptions options;
    FuzzInput::Limits(size, options.maxWidth, options.maxHeight);
    if (options.maxWidth == 0) options.maxWidth = options.maxHeight = kLargestUnscaled;
    options.keepExif = options.keepXmp = options.keepIptc = options.keepComment = true;
    options.headerOnly = size % 11 == 0;
    FuzzInput::ReadStored(".jpg", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::JpegCodec::Read(path, options, pic);
    });
    return 0;
}
