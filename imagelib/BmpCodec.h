#pragma once
// Windows bitmap files.
//
// Read: uncompressed 8-bit (palette), 24-bit and 32-bit pictures with the
// 12-byte core header or the info header (only its first 40 bytes are used,
// so the longer versions load too), rows bottom-up or top-down (negative
// height). Every other kind fails. Pixels become the picture's blue-green-red
// rows, upright; 32-bit pixels lose their fourth byte; a palette index beyond
// the palette reads entry 0. A picture that exceeds both maxima is reduced by
// the shared rule (ReduceRule) while it is read.
//
// Write: a 24-bit file with the 40-byte info header, rows bottom-up.
//
// Failure returns false: a damaged, cut or unsupported file, or a size beyond
// the picture limits, never writes outside the picture. A failed write leaves
// no file behind (and an existing file untouched).
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class BmpCodec {
  public:
    // File header, at 0.
    static constexpr int kSignature = 0; // "BM"
    static constexpr int kFileSize = 2;  // ignored when read
    static constexpr int kReserved = 6;
    static constexpr int kPixelOffset = 10;
    static constexpr int kFileHeaderSize = 14;
    // Core header (OS/2), at 14.
    static constexpr int kCoreSize = 0;
    static constexpr int kCoreWidth = 4;  // uint16
    static constexpr int kCoreHeight = 6; // uint16, rows always bottom-up
    static constexpr int kCorePlanes = 8;
    static constexpr int kCoreBitCount = 10;
    static constexpr int kCoreHeaderSize = 12;
    // Info header, at 14.
    static constexpr int kInfoSize = 0;
    static constexpr int kInfoWidth = 4;
    static constexpr int kInfoHeight = 8; // negative: rows top-down
    static constexpr int kInfoPlanes = 12;
    static constexpr int kInfoBitCount = 14;
    static constexpr int kInfoCompression = 16;
    static constexpr int kInfoImageSize = 20;
    static constexpr int kInfoXPelsPerMeter = 24;
    static constexpr int kInfoYPelsPerMeter = 28;
    static constexpr int kInfoColorsUsed = 32;
    static constexpr int kInfoColorsImportant = 36;
    static constexpr int kInfoHeaderSize = 40;

    // Fills pic (created at the final size, origWidth/origHeight the file's).
    static bool Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic);
    // Writes the region x, y, w, h of pic, y counted from the top.
    static bool Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h);
};

} // namespace BrvImgUt
