#pragma once
// The picture of an open TIFF as libtiff's RGBA reading gives it: one 32-bit
// pixel each (red, green, blue, alpha from the low byte up), rows bottom-up,
// every pixel as TIFFReadRGBAImageOriented with a bottom-left origin and a
// stop at the first error would give it, whatever order the file stores its
// rows in.
//
// The read goes in bands of whole strips or tiles (libtiff decodes a strip
// or a tile whole, so a band never starts inside one) and hands each band on
// as it comes, with a look at the reader's stop flag between bands: what the
// read holds is one band, never the whole picture, unless one strip is the
// whole picture.
#include <tiffio.h>

#include <cstdint>
#include <functional>

namespace BrvImgUt {

class TiffRaster {
  public:
    // Takes `rows` rows of the raster from its row `firstRow` on (counted
    // from the bottom), held bottom-up at `band`, `width` pixels a row;
    // false stops the read.
    using BandSink =
        std::function<bool(const std::uint32_t* band, std::uint32_t firstRow, std::uint32_t rows)>;

    // The rows of the largest band of a width x height picture.
    static std::uint32_t BandRows(TIFF* tif, std::uint32_t height);

    // Every band of the width x height picture (the file's own size), in
    // the order of the file's rows; false when libtiff cannot convert the
    // picture, a band fails, the sink or the stop flag stops the read, or
    // memory runs out.
    static bool Read(TIFF* tif, std::uint32_t width, std::uint32_t height, const BandSink& take);
};

} // namespace BrvImgUt
