#include "imagelib/TiffRaster.h"

#include "imagelib/ReadStop.h"

#include <algorithm>
#include <memory>
#include <new>

namespace BrvImgUt {

namespace {

// A band is whole strips (or tiles) of at least this many rows, so no strip
// is decoded twice and libtiff's calls are few.
constexpr std::uint32_t kBandRows = 64;

// Whether libtiff's RGBA reading turns the file's rows upside down to give a
// bottom-left origin: it does for the orientations whose first stored row is
// the top one (1, 2 and, read without turning the picture, 5, 6), and not
// for those that store the bottom row first (3, 4, 7, 8).
bool StoredTopFirst(std::uint16_t orientation) {
    switch (orientation) {
    case ORIENTATION_TOPLEFT:
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
        return true;
    default:
        return false;
    }
}

bool ReadBands(TIFF* tif, TIFFRGBAImage& image, std::uint32_t width, std::uint32_t height,
               const TiffRaster::BandSink& take) {
    const std::uint32_t band = TiffRaster::BandRows(tif, height);
    const std::unique_ptr<std::uint32_t[]> buffer(new (std::nothrow)
                                                      std::uint32_t[std::size_t(width) * band]);
    if (!buffer) return false;
    const bool topFirst = StoredTopFirst(image.orientation);
    for (std::uint32_t row = 0; row < height; row += band) {
        if (ReadStopAsked()) return false;
        const std::uint32_t rows = std::min(band, height - row);
        // The band of the file's rows [row, row + rows), bottom-up within
        // the band: that of a file stored top first lands from the raster's
        // end, that of a file stored bottom first from its start.
        image.row_offset = int(row);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, buffer.get(), width, rows)) return false;
        if (!take(buffer.get(), topFirst ? height - row - rows : row, rows)) return false;
    }
    return true;
}

} // namespace

std::uint32_t TiffRaster::BandRows(TIFF* tif, std::uint32_t height) {
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit >= height) return height;
    const std::uint32_t units = (kBandRows + unit - 1) / unit;
    return unit > height / units ? height : unit * units;
}

bool TiffRaster::Read(TIFF* tif, std::uint32_t width, std::uint32_t height, const BandSink& take) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message)) return false;
    image.req_orientation = ORIENTATION_BOTLEFT;
    const bool read = ReadBands(tif, image, width, height, take);
    TIFFRGBAImageEnd(&image);
    return read;
}

} // namespace BrvImgUt
