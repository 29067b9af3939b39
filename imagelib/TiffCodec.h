#pragma once
// TIFF and DNG pictures through libtiff.
//
// Read: the first image of the file, whatever its variant, through libtiff's
// RGBA conversion; an alpha plane is kept only when some pixel is not fully
// opaque. The resolution (inch or centimetre units), the ICC profile and,
// when asked, the IPTC block (or, without one, the Photoshop block), the XMP
// packet and an EXIF block rebuilt from the first IFD (TiffExif), all read
// through the one descriptor the file was opened with for its pixels;
// preview mode keeps no metadata. The picture comes band by band (a few
// strips, a part of a tall strip or a row of tiles, TiffRaster), each band
// put into the picture as it comes by the shared reduction rule, so a read
// within a box holds the box's picture and one band, not the file's
// picture. What the read will hold and do is judged against the file
// before a strip is read (TiffClaim):
// a file whose strips or tiles cannot hold the picture its header claims,
// or whose read would hold or do more than its bytes justify, is refused.
//
// Write: 8-bit RGB, contiguous, top-left, strips of 8 rows, the resolution
// in inches, the compression of the save options (JPEG for a ".dng" path; a
// compression this libtiff lacks falls back to none), the JPEG quality; from
// the metadata source the ICC profile and, when the save options ask for
// it, the IFD0 texts and orientation of its EXIF block and its EXIF sub-IFD
// appended to the file (with its interoperability IFD).
//
// libtiff's messages are not shown. Failure returns false; a failed write
// (any scanline, the directory, the EXIF append, the close) leaves no file
// behind and an existing file untouched.
#include "imagelib/CodecOptions.h"
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class TiffCodec {
  public:
    enum Tag : int {
        kImageWidth = 256,
        kImageLength = 257,
        kResolutionUnit = 296,
        kXResolution = 282,
        kYResolution = 283,
        kIccProfile = 34675,
        kIptc = 33723,
        kPhotoshop = 34377,
        kXmp = 700,
    };
    enum ResolutionUnit : int { kUnitInch = 2, kUnitCentimetre = 3 };
    static constexpr int kRowsPerStrip = 8;
    static constexpr int kJpegCompression = 7;

    static bool Read(const std::string& path, const ReadOptions& options, TDibImg& pic);
    // dng: the path names a DNG file, which is always written JPEG-compressed.
    static bool Write(const TDibImg& pic, const std::string& path, const WriteOptions& options, bool dng);
    // The EXIF block of the file into pic.exif (replacing any); no block when
    // the file's first IFD has none of the kept tags.
    static void RepackTiffExif(const std::string& path, TDibImg& pic);
};

} // namespace BrvImgUt
