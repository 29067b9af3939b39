#include "imagelib/TiffRaster.h"

#include "imagelib/ReadStop.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace BrvImgUt {

namespace {

// A band is at least this many rows, so no strip is decoded twice and
// libtiff's calls are few; strips taller than this are read in parts of it
// where their compression allows.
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

// Whether it mirrors each row to give a left origin: for the orientations
// whose rows start at the right (2, 3 and, not turned, 6, 7).
bool StoredRightFirst(std::uint16_t orientation) {
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_RIGHTBOT:
        return true;
    default:
        return false;
    }
}

// The compressions whose decoders give a strip a row at a time, holding no
// more than the strip's stored bytes, and give the rows the strip's whole
// decode gives: JBIG decodes its one strip whole, never a row of it; JPEG
// and old JPEG decode in blocks of rows through their own library; WebP and
// LERC decode a strip whole; PixarLog's rows read one by one differ from
// those of its whole strip (libtiff 4.5).
bool DecodesRowByRow(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_THUNDERSCAN:
    case COMPRESSION_NEXT:
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24:
        return true;
    default:
        return false;
    }
}

// Subsampled YCbCr is stored in blocks of several rows, which libtiff's row
// reading does not give whole.
bool Subsampled(TIFF* tif, const TIFFRGBAImage& image) {
    if (image.photometric != PHOTOMETRIC_YCBCR) return false;
    std::uint16_t horizontal = 1, vertical = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
    return horizontal != 1 || vertical != 1;
}

// The fewest whole units (strips or tiles) of `unit` rows that make at
// least a band, or the whole height.
std::uint32_t UnitBandRows(std::uint32_t unit, std::uint32_t height) {
    if (unit == 0 || unit >= height) return height;
    const std::uint32_t units = (kBandRows + unit - 1) / unit;
    return unit > height / units ? height : unit * units;
}

std::int64_t Saturated(std::uint64_t value) {
    return std::int64_t(std::min<std::uint64_t>(value, std::uint64_t(std::numeric_limits<std::int64_t>::max())));
}

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? ~std::uint64_t(0) : product;
}

void MirrorRows(std::uint32_t* band, std::uint32_t width, std::uint32_t rows) {
    for (std::uint32_t r = 0; r < rows; ++r)
        std::reverse(band + std::size_t(r) * width, band + std::size_t(r + 1) * width);
}

} // namespace

TiffRaster::TiffRaster(TIFF* tif, std::uint32_t width, std::uint32_t height)
    : tif_(tif), width_(width), height_(height) {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image_, tif, 1, message)) return;
    begun_ = true;
    image_.req_orientation = ORIENTATION_BOTLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    source_ = SourceOf(tif, image_);
}

TiffRaster::~TiffRaster() {
    if (begun_) TIFFRGBAImageEnd(&image_);
}

TiffRaster::Source TiffRaster::SourceOf(TIFF* tif, const TIFFRGBAImage& image) {
    if (TIFFIsTiled(tif) || !image.isContig || !image.put.contig) return Source::kLibtiffBands;
    std::uint32_t rowsPerStrip = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (rowsPerStrip > kBandRows && DecodesRowByRow(compression) && !Subsampled(tif, image))
        return Source::kRows;
    return Source::kStrips;
}

bool TiffRaster::MayHaveAlpha() const {
    return begun_ && image_.alpha != 0;
}

std::uint32_t TiffRaster::BandRows() const {
    if (source_ == Source::kRows) return std::min(kBandRows, height_);
    std::uint32_t unit = rowsPerStrip_;
    if (TIFFIsTiled(tif_)) TIFFGetField(tif_, TIFFTAG_TILELENGTH, &unit);
    return UnitBandRows(unit, height_);
}

std::int64_t TiffRaster::HeldBytes() const {
    const std::uint64_t band = SaturatedProduct(std::uint64_t(width_) * BandRows(), 4);
    // libtiff's RGBA read of separate planes holds a strip or tile of each
    // colour plane and of alpha.
    const std::uint64_t planes = image_.isContig ? 1 : (image_.alpha ? 4 : 3);
    std::uint64_t decoded = 0;
    switch (source_) {
    case Source::kRows:
        decoded = std::uint64_t(TIFFScanlineSize64(tif_));
        break;
    case Source::kStrips:
        decoded = std::uint64_t(TIFFStripSize64(tif_));
        break;
    case Source::kLibtiffBands:
        decoded = SaturatedProduct(TIFFIsTiled(tif_) ? TIFFTileSize64(tif_) : TIFFStripSize64(tif_), planes);
        break;
    }
    // libtiff reads a strip's or tile's stored bytes whole before it decodes
    // them.
    std::uint64_t stored = 0;
    const std::uint32_t striles = TIFFIsTiled(tif_) ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
    for (std::uint32_t i = 0; i < striles; ++i)
        stored = std::max<std::uint64_t>(stored, TIFFGetStrileByteCount(tif_, i));
    const std::uint64_t total = band + std::min(decoded, ~band);
    return Saturated(total + std::min(stored, ~total));
}

bool TiffRaster::Read(const BandSink& take) {
    if (!begun_) return false;
    return source_ == Source::kLibtiffBands ? ReadLibtiffBands(take) : ReadContigBands(take);
}

bool TiffRaster::ReadLibtiffBands(const BandSink& take) {
    const std::uint32_t band = BandRows();
    const std::unique_ptr<std::uint32_t[]> buffer(new (std::nothrow)
                                                      std::uint32_t[std::size_t(width_) * band]);
    if (!buffer) return false;
    const bool topFirst = StoredTopFirst(image_.orientation);
    for (std::uint32_t row = 0; row < height_; row += band) {
        if (ReadStopAsked()) return false;
        const std::uint32_t rows = std::min(band, height_ - row);
        // The band of the file's rows [row, row + rows), bottom-up within
        // the band: that of a file stored top first lands from the raster's
        // end, that of a file stored bottom first from its start.
        image_.row_offset = int(row);
        image_.col_offset = 0;
        if (!TIFFRGBAImageGet(&image_, buffer.get(), width_, rows)) return false;
        if (!take(buffer.get(), topFirst ? height_ - row - rows : row, rows)) return false;
    }
    return true;
}

bool TiffRaster::ReadContigBands(const BandSink& take) {
    const std::uint32_t band = BandRows();
    const std::unique_ptr<std::uint32_t[]> buffer(new (std::nothrow)
                                                      std::uint32_t[std::size_t(width_) * band]);
    const tmsize_t dataBytes = source_ == Source::kRows ? TIFFScanlineSize(tif_) : TIFFStripSize(tif_);
    if (!buffer || dataBytes <= 0) return false;
    // Cleared, as libtiff clears its own strip buffer: bytes no strip gives
    // read as zeros there too.
    const std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[std::size_t(dataBytes)]());
    if (!data) return false;
    const bool topFirst = StoredTopFirst(image_.orientation);
    for (std::uint32_t row = 0; row < height_; row += band) {
        if (ReadStopAsked()) return false;
        const std::uint32_t rows = std::min(band, height_ - row);
        const bool converted = source_ == Source::kRows ? ConvertRows(row, rows, data.get(), buffer.get())
                                                        : ConvertStrips(row, rows, data.get(), buffer.get());
        if (!converted) return false;
        if (StoredRightFirst(image_.orientation)) MirrorRows(buffer.get(), width_, rows);
        if (!take(buffer.get(), topFirst ? height_ - row - rows : row, rows)) return false;
    }
    return true;
}

std::uint32_t* TiffRaster::RowTarget(std::uint32_t* band, std::uint32_t i, std::uint32_t rows) const {
    const std::uint32_t at = StoredTopFirst(image_.orientation) ? rows - 1 - i : i;
    return band + std::size_t(at) * width_;
}

std::int32_t TiffRaster::ToSkew() const {
    // The conversion steps a row's width on by itself; a file stored top
    // first fills the band from its last row up.
    return StoredTopFirst(image_.orientation) ? -2 * std::int32_t(width_) : 0;
}

bool TiffRaster::ConvertRows(std::uint32_t row, std::uint32_t rows, std::uint8_t* data, std::uint32_t* band) {
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (TIFFReadScanline(tif_, data, row + i, 0) < 0) return false;
        (*image_.put.contig)(&image_, RowTarget(band, i, rows), 0, row + i, width_, 1, 0, ToSkew(), data);
    }
    return true;
}

// As libtiff's RGBA read of contiguous strips decodes them: the strip's rows
// rounded up to whole YCbCr subsampling blocks (the default 2 x 2 for any
// picture, which a strip's own size then cuts back), of libtiff's size of a
// row.
bool TiffRaster::ConvertStrips(std::uint32_t row, std::uint32_t rows, std::uint8_t* data,
                               std::uint32_t* band) {
    std::uint16_t horizontal = 0, vertical = 0;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
    const tmsize_t rowBytes = TIFFScanlineSize(tif_);
    if (vertical == 0 || rowsPerStrip_ == 0 || rowBytes <= 0) return false;
    for (std::uint32_t i = 0; i < rows;) {
        const std::uint32_t strip = (row + i) / rowsPerStrip_;
        const std::uint32_t stripRows = std::min(rowsPerStrip_, rows - i);
        const std::uint64_t decodedRows = (std::uint64_t(stripRows) + vertical - 1) / vertical * vertical;
        const std::uint64_t size = decodedRows * std::uint64_t(rowBytes);
        if (size > std::uint64_t(std::numeric_limits<tmsize_t>::max())) return false;
        if (TIFFReadEncodedStrip(tif_, strip, data, tmsize_t(size)) == tmsize_t(-1)) return false;
        (*image_.put.contig)(&image_, RowTarget(band, i, rows), 0, row + i, width_, stripRows, 0, ToSkew(),
                             data);
        i += stripRows;
    }
    return true;
}

} // namespace BrvImgUt
