#pragma once
// PNG pictures through libpng.
//
// Read: every PNG variant becomes 8-bit RGB (palette expanded, grey widened,
// 16-bit samples cut to their high byte, low depths unpacked), interlaced
// pictures read whole through all their passes; an alpha channel or a tRNS
// chunk gives the picture an alpha plane. The ICC profile is kept (unless in
// preview mode); when asked, the eXIf chunk and the text chunks too: "Raw
// profile type" chunks carry IPTC, EXIF or XMP blocks as hexadecimal text,
// "XML:com.adobe.xmp" carries the XMP packet as it is, and every other text
// chunk becomes a comment line "keyword = text\n". A picture that exceeds
// both maxima is reduced by the shared rule while it is read. The pHYs chunk
// is not read (pictures load at 72 dpi). A picture larger than its file
// justifies (ReadCost) is made only once a first pass has decoded all its rows, so a small damaged
// file fails before it costs its picture's memory.
//
// Write: 8-bit RGB, not interlaced, with pHYs from the picture's resolution,
// an optional tRNS colour, and from the metadata source its ICC profile (as
// "ICC") and, when the save options ask for it, its EXIF block as eXIf.
//
// Failure returns false; libpng's messages are not shown. A failed write
// leaves no file behind and an existing file untouched.
#include "imagelib/CodecOptions.h"
#include "imagelib/TDibImg.h"
#include "platform/WinTypes.h"

#include <string>

struct png_text_struct;

namespace BrvImgUt {

class PngCodec {
  public:
    // Text keywords that carry metadata; each is compared over its own
    // length, in any letter case.
    static constexpr const char* kIptcKeywords[] = {"Raw profile type iptc"};
    static constexpr const char* kExifKeywords[] = {"Raw profile type exif", "Raw profile type APP1"};
    static constexpr const char* kXmpKeywords[] = {"Raw profile type xmp", "XML:com.adobe.xmp"};

    static bool Read(const std::string& path, const ReadOptions& options, TDibImg& pic);
    static bool Write(const TDibImg& pic, const std::string& path, const WriteOptions& options,
                      bool transparent, COLORREF transparentColor);

    // Sorts text chunks into the picture's metadata blocks (see above).
    static void ReadPngText(int count, const png_text_struct* texts, const ReadOptions& options,
                            TDibImg& pic);
};

} // namespace BrvImgUt
