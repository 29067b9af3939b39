// Fuzz target: the TIFF reader with every metadata switch on (the EXIF block is rebuilt from the input).
#include "FuzzInput.h"

#include "imagelib/TiffCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzInput::ScratchFile file(".tif");
    const std::string& path = file.path;
    if (!FuzzInput::Store(path, data, size)) return 0;
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    BrvImgUt::TDibImg pic;
    BrvImgUt::ReadOptions options;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    options.keepIptc = options.keepXmp = options.keepExif = options.keepComment = true;
    FuzzInput::CheckPicture(BrvImgUt::TiffCodec::Read(path, options, pic), pic);
    return 0;
}
