#pragma once
// The picture of an open TIFF as libtiff's RGBA reading gives it: one 32-bit
// pixel each (red, green, blue, alpha from the low byte up), rows bottom-up,
// every pixel as TIFFReadRGBAImageOriented with a bottom-left origin and a
// stop at the first error would give it, whatever order the file stores its
// rows in.
//
// The read goes in bands of whole strips or tiles, with a look at the
// reader's stop flag between them. The raster of the whole picture is asked
// for only once the first band has decoded into a buffer of its own (a few
// megabytes at most: when a band is larger, the first is a few rows of it),
// so a file whose data does not even begin the picture its header claims
// fails before that memory is asked for, whatever its compression.
#include <tiffio.h>

#include <cstdint>
#include <memory>

namespace BrvImgUt {

class TiffRaster {
  public:
    // width x height pixels (the file's own size); null when libtiff cannot
    // convert the picture, a band fails, the stop flag is set or memory runs
    // out.
    static std::unique_ptr<std::uint32_t[]> Read(TIFF* tif, std::uint32_t width, std::uint32_t height);
};

} // namespace BrvImgUt
