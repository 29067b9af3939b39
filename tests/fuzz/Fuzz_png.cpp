// Fuzz target: the PNG reader with every metadata switch on.
#include "FuzzInput.h"

#include "imagelib/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BrvImgUt::ReadOptions options = FuzzInput::EveryMetadataOptions(size);
    FuzzInput::ReadStored(".png", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::PngCodec::Read(path, options, pic);
    });
    return 0;
}
