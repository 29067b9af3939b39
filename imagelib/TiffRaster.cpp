#include "imagelib/TiffRaster.h"

#include "imagelib/ReadStop.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace BrvImgUt {

namespace {

// A band is whole strips (or tiles) of at least this many rows, so no strip
// is decoded twice.
constexpr std::uint32_t kBandRows = 64;
// A raster up to this size is made at once. A larger one is made only once
// the first band has decoded into a buffer of its own, of at most
// kFirstBandBytes: a larger band starts with a few rows of its own, which
// the next band decodes again with the rest of their strip (a multiple of
// any chroma subsampling, so the YCbCr conversion never splits a block).
constexpr std::uint64_t kRasterAtOnceBytes = std::uint64_t(16) << 20;
constexpr std::uint64_t kFirstBandBytes = std::uint64_t(4) << 20;
constexpr std::uint32_t kFirstRowsOfABigBand = 16;

std::uint32_t RowsPerBand(TIFF* tif, std::uint32_t height) {
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit >= height) return height;
    const std::uint32_t units = (kBandRows + unit - 1) / unit;
    return unit > height / units ? height : unit * units;
}

std::uint32_t FirstBandRows(std::uint32_t band, std::uint32_t width) {
    if (std::uint64_t(band) * width * sizeof(std::uint32_t) <= kFirstBandBytes) return band;
    return std::min(band, kFirstRowsOfABigBand);
}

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

std::unique_ptr<std::uint32_t[]> Allocate(std::uint32_t width, std::uint32_t rows) {
    return std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[std::size_t(width) * rows]);
}

class BandReader {
  public:
    BandReader(TIFFRGBAImage& image, std::uint32_t width, std::uint32_t height)
        : image_(image), width_(width), height_(height), topFirst_(StoredTopFirst(image.orientation)) {}

    // Rows [row, row + rows) of the file into `into`, bottom-up within the
    // band (libtiff's RGBA reading of that many rows).
    bool Read(std::uint32_t row, std::uint32_t rows, std::uint32_t* into) const {
        if (ReadStopAsked()) return false;
        image_.row_offset = int(row);
        image_.col_offset = 0;
        return TIFFRGBAImageGet(&image_, into, width_, rows) != 0;
    }

    // Where the band of the file's rows [row, row + rows) goes in the whole
    // raster: bands of a file stored top first fill it from its end, those
    // of a file stored bottom first from its start.
    std::uint32_t* Place(std::uint32_t* raster, std::uint32_t row, std::uint32_t rows) const {
        const std::uint32_t firstRasterRow = topFirst_ ? height_ - row - rows : row;
        return raster + std::size_t(firstRasterRow) * width_;
    }

  private:
    TIFFRGBAImage& image_;
    std::uint32_t width_, height_;
    bool topFirst_;
};

// JBIG decodes its one strip whole, never a part of it: before a large
// raster is made for it, the strip is decoded once on its own (into a buffer
// of its stored size, a bit a pixel).
bool WholeStripDecodes(TIFF* tif) {
    const tmsize_t size = TIFFStripSize(tif);
    if (size <= 0) return false;
    std::unique_ptr<std::uint8_t[]> strip(new (std::nothrow) std::uint8_t[std::size_t(size)]);
    return strip && TIFFReadEncodedStrip(tif, 0, strip.get(), size) == size;
}

// The first band: read at once into a raster made at once, or into a buffer
// of its own; its rows, 0 when it fails.
std::uint32_t ReadFirstBand(TIFF* tif, const BandReader& reader, std::uint32_t band, std::uint32_t width,
                            std::uint32_t height, std::unique_ptr<std::uint32_t[]>& raster) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool small = std::uint64_t(width) * height * sizeof(std::uint32_t) <= kRasterAtOnceBytes;
    if (small || compression == COMPRESSION_JBIG) {
        if (!small && !WholeStripDecodes(tif)) return 0;
        raster = Allocate(width, height);
        return raster && reader.Read(0, band, reader.Place(raster.get(), 0, band)) ? band : 0;
    }
    const std::uint32_t first = FirstBandRows(band, width);
    std::unique_ptr<std::uint32_t[]> firstRows = Allocate(width, first);
    if (!firstRows || !reader.Read(0, first, firstRows.get())) return 0;
    raster = Allocate(width, height);
    if (!raster) return 0;
    std::memcpy(reader.Place(raster.get(), 0, first), firstRows.get(),
                std::size_t(width) * first * sizeof(std::uint32_t));
    return first;
}

std::unique_ptr<std::uint32_t[]> ReadBands(TIFF* tif, TIFFRGBAImage& image, std::uint32_t width,
                                           std::uint32_t height) {
    const BandReader reader(image, width, height);
    const std::uint32_t band = RowsPerBand(tif, height);
    std::unique_ptr<std::uint32_t[]> raster;
    const std::uint32_t first = ReadFirstBand(tif, reader, band, width, height, raster);
    if (first == 0) return nullptr;
    // The next band ends where the first whole band would have.
    for (std::uint32_t row = first; row < height;) {
        const auto end =
            std::uint32_t(std::min<std::uint64_t>(height, (std::uint64_t(row) / band + 1) * band));
        if (!reader.Read(row, end - row, reader.Place(raster.get(), row, end - row))) return nullptr;
        row = end;
    }
    return raster;
}

} // namespace

std::unique_ptr<std::uint32_t[]> TiffRaster::Read(TIFF* tif, std::uint32_t width, std::uint32_t height) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message)) return nullptr;
    image.req_orientation = ORIENTATION_BOTLEFT;
    std::unique_ptr<std::uint32_t[]> raster = ReadBands(tif, image, width, height);
    TIFFRGBAImageEnd(&image);
    return raster;
}

} // namespace BrvImgUt
