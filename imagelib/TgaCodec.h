#pragma once
// Truevision Targa files.
//
// Read: colour-mapped (8-bit indices into a map of at most 256 24-bit
// entries starting at index 0), true colour of 15/16, 24 and 32 bits, each
// uncompressed or run-length encoded (packets may run across row ends), rows
// bottom-up or top-down (descriptor bit 5), pixels left to right or right to
// left (descriptor bit 4). 16-bit pixels are 5-5-5 with the
// top bit ignored, each 5-bit value widened to round(v x 255 / 31); the
// fourth byte of 32-bit pixels is ignored. Grey pictures, interleaved files,
// maps of another entry size and indices beyond the map fail. A picture that
// exceeds both maxima is reduced by the shared rule while it is read.
//
// Write: an uncompressed 24-bit true-colour file, rows top-down (descriptor
// 0x20), the region x, y, w, h of the picture (y counted from the top).
//
// Failure returns false and never writes outside the picture; a cut file
// fails as soon as the cut is reached. A failed write leaves no file behind
// and an existing file untouched.
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class TgaCodec {
  public:
    // File header, 18 bytes, little-endian.
    enum Header : int {
        kIdLength = 0,      // bytes of the image ID field behind the header
        kColorMapType = 1,  // 0 none, 1 present
        kImageType = 2,     // 1, 2, 3 raw; 9, 10, 11 run-length encoded
        kMapFirstIndex = 3, // uint16, must be 0
        kMapLength = 5,     // uint16, at most 256
        kMapEntryBits = 7,  // must be 24
        kXOrigin = 8,       // uint16, ignored
        kYOrigin = 10,      // uint16, ignored
        kWidth = 12,        // uint16
        kHeight = 14,       // uint16
        kBitsPerPixel = 16, // 8, 15, 16, 24, 32
        kDescriptor =
            17, // bit 4: pixels right to left; bit 5: rows top-down; bits 6, 7: interleaving (refused)
        kHeaderSize = 18,
    };
    enum ImageType : int { kColorMapped = 1, kTrueColor = 2, kGrey = 3, kRunLengthFlag = 8 };
    static constexpr int kRightToLeftBit = 0x10;
    static constexpr int kTopDownBit = 0x20;
    static constexpr int kMaxDescriptor = 63;
    static constexpr int kMaxMapLength = 256;

    static bool Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic);
    static bool Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h);
};

} // namespace BrvImgUt
