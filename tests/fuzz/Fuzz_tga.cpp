// Fuzz target: the Targa reader.
#include "FuzzInput.h"

#include "imagelib/TgaCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzInput::ScratchFile file(".tga");
    const std::string& path = file.path;
    if (!FuzzInput::Store(path, data, size)) return 0;
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    BrvImgUt::TDibImg pic;
    FuzzInput::CheckPicture(BrvImgUt::TgaCodec::Read(path, maxWidth, maxHeight, pic), pic);
    return 0;
}
