// Fuzz target: the TIFF reader with every metadata switch on (the EXIF block is rebuilt from the input).
#include "FuzzInput.h"

#include "imagelib/TiffCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BrvImgUt::ReadOptions options = FuzzInput::EveryMetadataOptions(size);
    FuzzInput::ReadStored(".tif", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::TiffCodec::Read(path, options, pic);
    });
    return 0;
}
