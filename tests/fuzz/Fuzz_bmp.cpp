// Fuzz target: the BMP reader.
#include "FuzzInput.h"

#include "imagelib/BmpCodec.h"

// Passes the input through a scratch file to the reader, with maxima 17 x 13 for an 18-byte input,
// 0 x 0 for 19 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    FuzzInput::ReadStored(".bmp", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::BmpCodec::Read(path, maxWidth, maxHeight, pic);
    });
    return 0;
}
