#pragma once
// JPEG pictures through libjpeg.
//
// Read: decodes straight into the picture's rows; when a maximum size is
// given, DCT scaling decodes at a half, a quarter or an eighth (the smallest
// whose deciding side is still at least the maximum). Keeps the ICC profile
// (reassembled from its APP2 chunks) and, on request, the EXIF, XMP,
// Photoshop/IPTC and comment markers; preview loads keep nothing. A damaged,
// cut or oversized file, or one libjpeg cannot turn into colour, returns false:
// reading stops where the data runs out or makes no sense (libjpeg itself
// would only warn and pad the rest with grey), and a file too short to hold
// the first scan of the picture its header claims, one cut before its
// end-of-image marker, or a progressive one whose first scan is not a DC
// scan is refused before that picture is made. A file of several scans is
// decoded whole into libjpeg's coefficients before its picture is made, and
// refused before they are asked for when they would be more than the file
// justifies (ReadCost); when the picture would not fit beside them, it is
// decoded at the largest of half, a quarter and an eighth of its size at
// which it does. A small single-scan file claiming a large arithmetic-coded
// picture is decoded once at an eighth of its size before its picture is
// made. The work is counted as libjpeg does it, a step for every block of
// every scan and of the output pass, and the read fails once it is more than
// the file justifies: a scan of a few bytes may pass over every block of a
// large picture, and nothing bounds how many scans a file has.
//
// Write: the region of a picture at the saved quality and the picture's
// resolution, with the EXIF block (when asked) and the ICC profile of a
// metadata source. A block that cannot be stored whole (EXIF beyond one APP1
// segment, a profile beyond 255 chunks) is left out rather than cut.
//
// libjpeg reports errors by long-jumping out of its own frames; that work is
// kept in plain functions that own no C++ objects, so nothing is skipped that
// needed destroying, and the file is closed by the caller.
#include "imagelib/ReadCost.h"
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BrvImgUt {

class JpegCodec {
  public:
    // Signatures of the marker payloads we keep.
    static constexpr int kExifSignatureSize = 6; // "Exif", two zero bytes
    static constexpr int kIccHeaderSize = 14;    // "ICC_PROFILE", zero, sequence, count
    static constexpr int kIccSequenceAt = 12;
    static constexpr int kIccCountAt = 13;
    static constexpr int kIccChunkBytes = 65519;       // profile bytes per APP2 segment
    static constexpr int kXmpSignatureSize = 29;       // the XMP namespace URI and its zero
    static constexpr int kPhotoshopSignatureSize = 14; // "Photoshop 3.0" and its zero
    static constexpr int kMaxPayload = 65533;          // a segment's length field counts itself

    struct ReadOptions {
        int maxWidth = 0;
        int maxHeight = 0;
        bool headerOnly = false;
        bool previewMode = false;
        bool keepExif = false;
        bool keepXmp = false;
        bool keepIptc = false;
        bool keepComment = false;
    };
    struct WriteOptions {
        int x = 0, y = 0, w = 0, h = 0; // region, y from the top
        int quality = 92;
        bool embedExif = false;
    };
    // One saved marker segment: its code (0xE1 for APP1, 0xFE for COM, ...)
    // and payload.
    struct Marker {
        int code = 0;
        const std::uint8_t* data = nullptr;
        unsigned length = 0;
    };

    // What a read was judged to cost (ReadCost): the memory it held or was
    // about to (the picture, and libjpeg's coefficients for a file of several
    // scans), the steps counted up to its end or its refusal, and which of
    // them refused it.
    struct Costs {
        std::int64_t bytes = 0;
        std::int64_t steps = 0;
        ReadCost::Reason refused = ReadCost::Reason::kNone;
    };

    // costs, when given, tells what the read cost.
    static bool Read(const std::string& path, const ReadOptions& options, TDibImg& pic,
                     Costs* costs = nullptr);
    static bool Write(const TDibImg& pic, const std::string& path, const WriteOptions& options,
                      const TDibImg* metaSource);

    // Scale numerator over 8 for decoding a width x height picture for the
    // given maxima: 8 (full size), 4, 2 or 1.
    static int ScaleNumerator(int width, int height, int maxWidth, int maxHeight);
    // Sorts the saved markers, in file order, into the picture's metadata
    // blocks. A block already present is never replaced.
    static void ReadMetadata(const std::vector<Marker>& markers, const ReadOptions& options, TDibImg& pic);
};

} // namespace BrvImgUt
