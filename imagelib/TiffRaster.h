#pragma once
// The picture of an open TIFF as libtiff's RGBA reading gives it: one 32-bit
// pixel each (red, green, blue, alpha from the low byte up), rows bottom-up,
// every pixel as TIFFReadRGBAImageOriented with a bottom-left origin and a
// stop at the first error would give it, whatever order the file stores its
// rows in.
//
// The read goes in bands and hands each band on as it comes, with a look at
// the reader's stop flag between bands: what the read holds is one band and
// libtiff's buffers for it, never the whole picture, unless one strip or
// tile row that cannot be read in parts is the whole picture. A band is
//  - for strips taller than a band, of a compression that decodes a row at
//    a time (contiguous samples, YCbCr not subsampled): 64 rows, decoded
//    row by row and converted by libtiff's own routine for the picture, so
//    a strip is never held whole;
//  - for other contiguous strips: whole strips of at least 64 rows, each
//    decoded with the size libtiff's RGBA read decodes it with into one
//    buffer kept for the whole read, and converted by the same routine.
//    libtiff's RGBA read keeps its strip buffer from strip to strip too,
//    and a YCbCr strip whose rows are not whole subsampling blocks takes
//    the last bytes of its last block from the strip before: kept, the band
//    read gives those pixels as the whole read does;
//  - for tiles and separate sample planes: libtiff's RGBA read of whole
//    tile rows or strips of at least 64 rows.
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

    // Begins libtiff's RGBA conversion of tif's width x height picture (the
    // file's own size); reads no strip.
    TiffRaster(TIFF* tif, std::uint32_t width, std::uint32_t height);
    ~TiffRaster();
    TiffRaster(const TiffRaster&) = delete;
    TiffRaster& operator=(const TiffRaster&) = delete;

    // Whether libtiff can convert the picture.
    bool Begun() const { return begun_; }
    // Whether a converted pixel may be less than opaque (the picture has an
    // alpha sample).
    bool MayHaveAlpha() const;
    // What the read holds at most: one band of RGBA rows, libtiff's buffer
    // for the decoded rows of a band, and its buffer for one stored strip or
    // tile.
    std::int64_t HeldBytes() const;

    // Every band, in the order of the file's rows; false when the raster
    // was not begun, a band fails, the sink or the stop flag stops the read,
    // or memory runs out.
    bool Read(const BandSink& take);

    // The rows of a band.
    std::uint32_t BandRows() const;

  private:
    enum class Source {
        kRows,         // strips decoded row by row
        kStrips,       // contiguous strips decoded whole
        kLibtiffBands, // tiles or separate planes, through libtiff's RGBA read
    };
    static Source SourceOf(TIFF* tif, const TIFFRGBAImage& image);

    bool ReadLibtiffBands(const BandSink& take);
    bool ReadContigBands(const BandSink& take);
    // The file's rows [row, row + rows) converted into band, bottom-up.
    bool ConvertRows(std::uint32_t row, std::uint32_t rows, std::uint8_t* data, std::uint32_t* band);
    bool ConvertStrips(std::uint32_t row, std::uint32_t rows, std::uint8_t* data, std::uint32_t* band);
    // Where the band's file row i lands, and the skew that takes the
    // conversion from one row to the next.
    std::uint32_t* RowTarget(std::uint32_t* band, std::uint32_t i, std::uint32_t rows) const;
    std::int32_t ToSkew() const;

    TIFF* tif_;
    std::uint32_t width_, height_;
    TIFFRGBAImage image_{};
    bool begun_ = false;
    Source source_ = Source::kLibtiffBands;
    std::uint32_t rowsPerStrip_ = 0;
};

} // namespace BrvImgUt
