#pragma once
// Photoshop documents, read and written by our own code.
//
// Read: the flattened composite image behind the layer section, in the
// colour modes greyscale, indexed, RGB, CMYK and duotone (shown as the grey
// picture of its first channel), at 8 or 16 bits per channel, raw or
// PackBits-coded. RGB takes channels 1-3 and a fourth as the alpha plane;
// CMYK channels 1-4 (stored inverted, as Photoshop does) and a fifth as
// alpha; greyscale channel 1 and a second as alpha; indexed and duotone
// channel 1 only. 16-bit samples become (v + 127) / 256, limited to 255
// (the black factor of CMYK stays unlimited, 0 to 256). From the image
// resources the reader keeps the resolution, the ICC profile and, when asked,
// the IPTC, EXIF and XMP blocks; the first resource of a kind wins, and a
// copied resource keeps its pad byte. Layers are never interpreted. Large
// documents (version 2) are refused. A picture that exceeds both maxima is
// reduced by the shared rule while it is read.
//
// Write: an 8-bit RGB document with three channels, raw rows, the
// resolution resource and, from the metadata source, the ICC profile and (when
// the save options ask for it) the EXIF block.
//
// All integers are big-endian. Failure returns false and never reads outside
// a section or writes outside the picture; a cut file fails where the cut is
// reached. A failed write leaves no file behind and an existing file untouched.
#include "imagelib/CodecOptions.h"
#include "imagelib/FileReader.h"
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class PsdCodec {
  public:
    // File header, 26 bytes.
    enum Header : int {
        kSignature = 0, // "8BPS"
        kVersion = 4,   // 1; 2 marks a large document
        kReserved = 6,  // 6 bytes
        kChannels = 12, // uint16, 1 to 24
        kHeight = 14,   // uint32
        kWidth = 18,    // uint32
        kDepth = 22,    // uint16, bits per channel: 8 or 16
        kMode = 24,     // uint16, colour mode
        kHeaderSize = 26,
    };
    enum ColorMode : int { kBitmap = 0, kGreyscale = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kDuotone = 8 };
    // One image resource block, from its start; the name field is a length
    // byte and the name, made even, the data made even as well.
    enum ResourceBlock : int {
        kResSignature = 0, // "8BIM"
        kResId = 4,        // uint16
        kResName = 6,      // Pascal string, padded to even length
        kResSizeBytes = 4, // uint32 data size behind the name
    };
    enum ResourceId : int { kResolution = 1005, kIptc = 1028, kIcc = 1039, kExif = 1058, kXmp = 1060 };
    // The resolution resource, 16 bytes.
    enum ResolutionInfo : int {
        kHRes = 0,      // 16.16 fixed point
        kHResUnit = 4,  // uint16, 1 = pixels per inch
        kWidthUnit = 6, // uint16, 1 = inches
        kVRes = 8,
        kVResUnit = 12,
        kHeightUnit = 14,
        kResolutionSize = 16,
    };
    enum Compression : int { kRaw = 0, kPackBits = 1 };
    static constexpr int kMaxChannels = 24;
    static constexpr int kMaxPaletteBytes = 768;

    static bool Read(const std::string& path, const ReadOptions& options, TDibImg& pic);
    static bool Write(const TDibImg& pic, const std::string& path, const WriteOptions& options);

    enum class RowResult { kComplete, kOverrun, kCut };
    // Decodes one PackBits-coded row from the file's position into row.
    // kOverrun: a run would pass the row's end (a literal run's bytes stay
    // unread, a repeat's byte has been read); kCut: the file ended first.
    static RowResult UnpackPackBitsRow(FileReader& file, std::uint8_t* row, int rowBytes);
};

} // namespace BrvImgUt
