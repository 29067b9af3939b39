// Fuzz target: the PSD reader with every metadata switch on (header-only for inputs whose size is a multiple
// of 7).
#include "FuzzInput.h"

#include "imagelib/PsdCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzInput::ScratchFile file(".psd");
    const std::string& path = file.path;
    if (!FuzzInput::Store(path, data, size)) return 0;
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    BrvImgUt::TDibImg pic;
    BrvImgUt::ReadOptions options;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    options.keepIptc = options.keepXmp = options.keepExif = options.keepComment = true;
    options.headerOnly = size % 7 == 0;
    FuzzInput::CheckPicture(BrvImgUt::PsdCodec::Read(path, options, pic), pic);
    return 0;
}
