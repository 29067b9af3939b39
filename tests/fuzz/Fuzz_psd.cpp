// Fuzz target: the PSD reader with every metadata switch on (header-only for inputs whose size is a multiple
// of 7).
#include "FuzzInput.h"

#include "imagelib/PsdCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BrvImgUt::ReadOptions options = FuzzInput::EveryMetadataOptions(size);
    options.headerOnly = size % 7 == 0;
    FuzzInput::ReadStored(".psd", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::PsdCodec::Read(path, options, pic);
    });
    return 0;
}
