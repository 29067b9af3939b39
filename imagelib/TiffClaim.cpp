#include "imagelib/TiffClaim.h"

#include <algorithm>

namespace BrvImgUt {

namespace {

// The most bytes one stored byte can decode to: a PackBits run packet of two
// bytes gives 128; an LZW code of at least 9 bits gives a string of at most
// 4096 bytes (the size of its table); Deflate gives at most 1032; PixarLog
// inflates to 16-bit values that become at most 4-byte samples.
constexpr std::uint64_t kPackBitsRatio = 64;
constexpr std::uint64_t kLzwRatio = 4096;
constexpr std::uint64_t kDeflateRatio = 1032;
constexpr std::uint64_t kPixarLogRatio = 2 * kDeflateRatio;
// Every row of a fax code takes at least one bit (an unchanged row of the
// two-dimensional codes is a single vertical-mode bit).
constexpr std::uint64_t kFaxRowsPerByte = 8;

std::uint64_t FileLength(TIFF* tif) {
    const TIFFSizeProc size = TIFFGetSizeProc(tif);
    return size ? std::uint64_t(size(TIFFClientdata(tif))) : 0;
}

struct Layout {
    std::uint32_t perPlane = 0;     // strips or tiles of one sample plane
    std::uint32_t rowsPerStrip = 0; // strips only
    std::uint32_t height = 0;
    bool tiled = false;
};

bool ReadLayout(TIFF* tif, Layout& layout) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height) || layout.height == 0) return false;
    layout.tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t all = layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    layout.perPlane = planar == PLANARCONFIG_SEPARATE && samples > 0 ? all / samples : all;
    if (!layout.tiled) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
        layout.rowsPerStrip = std::clamp<std::uint32_t>(layout.rowsPerStrip, 1, layout.height);
    }
    return layout.perPlane > 0;
}

// Rows and decoded bytes of strip or tile i of the first plane.
void StrileSize(TIFF* tif, const Layout& layout, std::uint32_t i, std::uint64_t& rows, std::uint64_t& bytes) {
    if (layout.tiled) {
        std::uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        rows = tileLength;
        bytes = std::uint64_t(TIFFTileSize64(tif));
        return;
    }
    const std::uint64_t first = std::uint64_t(i) * layout.rowsPerStrip;
    rows = first < layout.height ? std::min<std::uint64_t>(layout.rowsPerStrip, layout.height - first) : 0;
    bytes = std::uint64_t(TIFFVStripSize64(tif, std::uint32_t(rows)));
}

} // namespace

std::uint64_t TiffClaim::FewestStoredBytes(int compression, std::uint64_t rows, std::uint64_t bytes) {
    switch (compression) {
    case COMPRESSION_NONE:
        return bytes;
    case COMPRESSION_PACKBITS:
        return bytes / kPackBitsRatio;
    case COMPRESSION_LZW:
        return bytes / kLzwRatio;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return bytes / kDeflateRatio;
    case COMPRESSION_PIXARLOG:
        return bytes / kPixarLogRatio;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return rows / kFaxRowsPerByte;
    default:
        return 0;
    }
}

bool TiffClaim::Fits(TIFF* tif) {
    Layout layout;
    if (!ReadLayout(tif, layout)) return false;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t fileLength = FileLength(tif);
    for (std::uint32_t i = 0; i < layout.perPlane; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t stored = TIFFGetStrileByteCount(tif, i);
        if (stored > fileLength || offset > fileLength - stored) return false;
        std::uint64_t rows = 0, bytes = 0;
        StrileSize(tif, layout, i, rows, bytes);
        // libtiff gives a size of 0 when it overflows.
        if (bytes == 0 || stored < FewestStoredBytes(compression, rows, bytes)) return false;
    }
    return true;
}

} // namespace BrvImgUt
