#pragma once
// The four formats that share one entry of the image library: JPEG-2000 as
// JP2 file or bare code stream (".jp2", ".j2k", ".jpc"), portable anymaps
// (".ppm") and Sun raster (".ras"). A file is read by what its first bytes
// say it is, whatever its extension; a file of none of these kinds fails.
// A save picks the format by the extension's format code, and for ".j2k"
// (which names a bare code stream) writes the code stream.
#include "imagelib/CodecOptions.h"
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class JasPerFormats {
  public:
    enum class Kind { kUnknown, kJp2, kCodeStream, kPnm, kSunRaster };

    // The kind of the file's content; kUnknown when it cannot be read.
    static Kind Detect(const std::string& path);
    static bool Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic);
    // formatCode: the extension table's code (5 PNM, 7 JP2, 8 code stream, 9 Sun raster).
    static bool Write(const TDibImg& pic, const std::string& path, int formatCode,
                      const WriteOptions& options);
};

} // namespace BrvImgUt
