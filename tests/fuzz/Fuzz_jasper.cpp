// Fuzz target: JPEG-2000, anymaps and Sun raster, chosen by content.
#include "FuzzInput.h"

#include "imagelib/JasPerFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzInput::ScratchFile file(".jp2");
    const std::string& path = file.path;
    if (!FuzzInput::Store(path, data, size)) return 0;
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    BrvImgUt::TDibImg pic;
    FuzzInput::CheckPicture(BrvImgUt::JasPerFormats::Read(path, maxWidth, maxHeight, pic), pic);
    return 0;
}
