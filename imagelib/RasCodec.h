#pragma once
// Sun raster files (".ras" and whatever the content says is one).
//
// Read: depths 1, 8, 24 and 32; the standard and old types (blue-green-red
// pixel order), the RGB type (red-green-blue) and the byte-encoded
// (run-length) type; rows padded to 16 bits. An 8-bit or 1-bit picture with
// an equal-RGB colour map is looked up in the map (an index beyond it reads
// black); without a map 8 bits are grey and a 1-bit picture's 1 is black.
// A picture that exceeds both maxima is reduced by the shared rule while it
// is read.
//
// Write: a standard 24-bit file without colour map, pixels blue-green-red,
// rows padded to 16 bits, length field = row size x height.
//
// All integers are big-endian. Failure returns false and never writes
// outside the picture; a cut file fails where the cut is reached, except that
// a picture larger than its file justifies (ReadCost) is made only once the
// file is known to hold its data. A failed write leaves no file behind and an existing file
// untouched.
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class RasCodec {
  public:
    // File header, 32 bytes.
    enum Header : int {
        kMagic = 0, // 0x59A66A95
        kWidth = 4,
        kHeight = 8,
        kDepth = 12,  // bits per pixel
        kLength = 16, // bytes of pixel data (0 allowed for the old type)
        kType = 20,
        kMapType = 24,
        kMapLength = 28, // bytes of colour map behind the header
        kHeaderSize = 32,
    };
    enum Type : int { kOld = 0, kStandard = 1, kByteEncoded = 2, kRgbFormat = 3 };
    enum MapType : int { kNoMap = 0, kEqualRgb = 1, kRawMap = 2 };
    static constexpr std::uint32_t kMagicValue = 0x59A66A95u;
    static constexpr std::uint8_t kRunEscape = 0x80;
    static constexpr int kMaxMapBytes = 768;

    static bool Sniff(const std::uint8_t* head, std::size_t size);
    static bool Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic);
    static bool Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h);
};

} // namespace BrvImgUt
