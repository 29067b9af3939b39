#include "imagelib/TiffClaim.h"

#include "imagelib/JpegScanWork.h"
#include "imagelib/ReadCost.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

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
// Zstandard: a run-length block of a 3-byte header and one byte gives up to
// 2^21 - 1 bytes. The format limits a block to 128 KiB, but libzstd does not
// hold a block to that when the frame states its size and the output has
// room for all of it (as libtiff's strip buffer has); no other block comes
// near that ratio (a compressed block of 98,303 sequences of 34 bytes each,
// coded in no bits at all, takes at least 9 bytes).
constexpr std::uint64_t kZstdRatio = std::uint64_t(1) << 19;
// LZMA (in the xz format libtiff reads): the cheapest output is a repeat of
// the last match at the longest length, 273 bytes, which takes 14 range-coded
// decisions; a decision costs at least -log2(2017/2048) = 0.022 bits, since
// a probability adapts no nearer to certainty than that. That makes at most
// about 7,100 bytes a stored byte (a gigabyte of zeros packs 6,850 to one);
// the bound is twice that.
constexpr std::uint64_t kLzmaRatio = 16384;
// Every row of a fax code takes at least one bit (an unchanged row of the
// two-dimensional codes is a single vertical-mode bit).
constexpr std::uint64_t kFaxRowsPerByte = 8;
// ThunderScan and NeXT: a code byte gives at most 63 pixels (a run), and
// every row starts with a code byte; a NeXT row may instead be a span of no
// bytes at all (5 bytes for a white row).
constexpr std::uint64_t kRunPixelsPerByte = 63;
constexpr std::uint64_t kNextEmptySpan = 5;
// SGILog: each byte plane of a row (at least two) is runs of at most 129
// pixels in two bytes, or literals of a byte a pixel; the 24-bit code stores
// three bytes a pixel.
constexpr std::uint64_t kLogRunPixels = 129;
constexpr std::uint64_t kLogLeastPlaneBytes = 2 * 2;
constexpr std::uint64_t kLog24PixelBytes = 3;

// JBIG: the stream starts with a 20-byte header (T.82 BIH) that gives the
// picture's width and height; the strip decodes to the height's rows of the
// width's bytes, which must be the strip's own size (a larger picture fails,
// a smaller one leaves rows libtiff makes up). With the variable-length
// option the height may later shrink (a NEWLEN marker), so it may exceed the
// strip's rows then.
constexpr std::size_t kJbigHeaderBytes = 20;
constexpr std::size_t kJbigWidthAt = 4, kJbigHeightAt = 8, kJbigOptionsAt = 19;
constexpr std::uint8_t kJbigVariableLength = 0x20;

std::uint64_t CeilDiv(std::uint64_t value, std::uint64_t by) {
    return value / by + (value % by != 0);
}

// Rows times bytes a row; a product beyond 64 bits stays at the largest
// value (no file holds that).
std::uint64_t RowsTimes(std::uint64_t rows, std::uint64_t rowBytes) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(rows, rowBytes, &product) ? ~std::uint64_t(0) : product;
}

// A sum beyond 64 bits stays at the largest value.
std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b) {
    return a > ~b ? ~std::uint64_t(0) : a + b;
}

std::uint64_t FileLength(TIFF* tif) {
    const TIFFSizeProc size = TIFFGetSizeProc(tif);
    return size ? std::uint64_t(size(TIFFClientdata(tif))) : 0;
}

struct Layout {
    std::uint32_t perPlane = 0;     // strips or tiles of one sample plane
    std::uint32_t rowsPerStrip = 0; // strips only
    std::uint32_t width = 0, height = 0;
    std::uint32_t tileWidth = 0, tileLength = 0; // tiles only
    bool tiled = false;
    bool separate = false; // one plane a sample
};

bool ReadLayout(TIFF* tif, Layout& layout) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height) || layout.height == 0) return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
    layout.tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t all = layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    layout.separate = planar == PLANARCONFIG_SEPARATE;
    layout.perPlane = layout.separate && samples > 0 ? all / samples : all;
    if (layout.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &layout.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &layout.tileLength);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
        layout.rowsPerStrip = std::clamp<std::uint32_t>(layout.rowsPerStrip, 1, layout.height);
    }
    return layout.perPlane > 0;
}

// What strip or tile i of the first plane decodes to.
TiffClaim::Strile StrileOf(TIFF* tif, const Layout& layout, std::uint32_t i) {
    TiffClaim::Strile strile;
    if (layout.tiled) {
        strile.rows = layout.tileLength;
        strile.bytes = std::uint64_t(TIFFTileSize64(tif));
        strile.rowPixels = layout.tileWidth;
        return strile;
    }
    const std::uint64_t first = std::uint64_t(i) * layout.rowsPerStrip;
    strile.rows =
        first < layout.height ? std::min<std::uint64_t>(layout.rowsPerStrip, layout.height - first) : 0;
    strile.bytes = std::uint64_t(TIFFVStripSize64(tif, std::uint32_t(strile.rows)));
    strile.rowPixels = layout.width;
    return strile;
}

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The JBIG stream of the (only) strip describes the picture the strip
// decodes to. libtiff hands the decoder the strip's bytes reversed when the
// file's fill order is the usual one (most significant bit first), and as
// stored otherwise; its raw read gives them as stored.
bool JbigHeaderFits(TIFF* tif, const TiffClaim::Strile& strile) {
    std::uint8_t header[kJbigHeaderBytes] = {};
    if (TIFFReadRawStrip(tif, 0, header, tmsize_t(kJbigHeaderBytes)) != tmsize_t(kJbigHeaderBytes))
        return false;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder == FILLORDER_MSB2LSB) TIFFReverseBits(header, tmsize_t(kJbigHeaderBytes));
    const std::uint64_t rowBytes = CeilDiv(Be32(header + kJbigWidthAt), 8);
    const std::uint64_t decoded = rowBytes * Be32(header + kJbigHeightAt);
    return (header[kJbigOptionsAt] & kJbigVariableLength) ? decoded >= strile.bytes : decoded == strile.bytes;
}

// Where a strip or tile of any plane is stored, and the pixels it gives.
struct StoredRange {
    std::uint64_t offset = 0, count = 0;
    std::uint64_t pixels = 0;
};

std::vector<StoredRange> StoredRanges(TIFF* tif, const Layout& layout) {
    const std::uint32_t all = layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<StoredRange> ranges(all);
    for (std::uint32_t i = 0; i < all; ++i) {
        ranges[i].offset = TIFFGetStrileOffset(tif, i);
        ranges[i].count = TIFFGetStrileByteCount(tif, i);
        // Planes after the first repeat the first one's strips or tiles.
        const TiffClaim::Strile strile = StrileOf(tif, layout, i % layout.perPlane);
        ranges[i].pixels = RowsTimes(strile.rows, strile.rowPixels);
    }
    std::sort(ranges.begin(), ranges.end(), [](const StoredRange& a, const StoredRange& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.count < b.count;
    });
    return ranges;
}

// Whether the distinct bytes the strips or tiles are stored in fit in the
// file, and the work of repeating strips or tiles that share stored bytes
// fits what the file allows. A writer may store one blank tile and point
// every blank tile of the picture at it, as scanned pages and maps with
// empty areas have it. The first strip or tile on any stored byte is
// justified by its bytes (each holds at least what its compression needs);
// every further one that shares a byte with those before it is decoded
// again, which the file's bytes no longer justify: its pixels are counted
// into sharedWork at a step for each byte the conversion writes for them
// (and the count stops once it is past what the file allows). Counting its
// decoded bytes alone would let a bilevel strip, an eighth of a byte a
// pixel, repeat thirty-two times as often.
bool SharedBytesFit(TIFF* tif, const Layout& layout, std::uint64_t fileLength, const ReadCost& cost,
                    std::int64_t& sharedWork) {
    sharedWork = 0;
    std::uint64_t distinct = 0, coveredTo = 0;
    for (const StoredRange& range : StoredRanges(tif, layout)) {
        if (range.count == 0) continue;
        const std::uint64_t end =
            range.offset > ~std::uint64_t(0) - range.count ? ~std::uint64_t(0) : range.offset + range.count;
        if (range.offset < coveredTo) {
            const std::uint64_t repeat = RowsTimes(range.pixels, TiffClaim::kRgbaBytes);
            sharedWork = std::int64_t(std::min<std::uint64_t>(
                std::min<std::uint64_t>(repeat, std::uint64_t(INT64_MAX)) + std::uint64_t(sharedWork),
                std::uint64_t(INT64_MAX)));
            if (cost.Outsized(sharedWork)) return false;
        }
        if (end > coveredTo) {
            distinct += end - std::max(range.offset, coveredTo);
            coveredTo = end;
        }
        if (distinct > fileLength) return false;
    }
    return true;
}

} // namespace

std::uint64_t TiffClaim::FewestStoredBytes(int compression, const Strile& strile) {
    switch (compression) {
    case COMPRESSION_NONE:
        return strile.bytes;
    case COMPRESSION_PACKBITS:
        return strile.bytes / kPackBitsRatio;
    case COMPRESSION_LZW:
        return strile.bytes / kLzwRatio;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return strile.bytes / kDeflateRatio;
    case COMPRESSION_PIXARLOG:
        return strile.bytes / kPixarLogRatio;
    case COMPRESSION_ZSTD:
        return strile.bytes / kZstdRatio;
    case COMPRESSION_LZMA:
        return strile.bytes / kLzmaRatio;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return strile.rows / kFaxRowsPerByte;
    case COMPRESSION_THUNDERSCAN:
        return RowsTimes(strile.rows,
                         std::max<std::uint64_t>(1, CeilDiv(strile.rowPixels, kRunPixelsPerByte)));
    case COMPRESSION_NEXT:
        return RowsTimes(strile.rows, std::clamp<std::uint64_t>(CeilDiv(strile.rowPixels, kRunPixelsPerByte),
                                                                1, kNextEmptySpan));
    case COMPRESSION_SGILOG:
        return RowsTimes(strile.rows, kLogLeastPlaneBytes * std::max<std::uint64_t>(
                                                                1, CeilDiv(strile.rowPixels, kLogRunPixels)));
    case COMPRESSION_JBIG:
        return kJbigHeaderBytes;
    case COMPRESSION_SGILOG24:
        return RowsTimes(strile.rows, RowsTimes(kLog24PixelBytes, strile.rowPixels));
    default:
        return 0;
    }
}

std::int64_t TiffClaim::JpegSteps(TIFF* tif) {
    const std::uint32_t all = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < all; ++i)
        largest = std::max<std::uint64_t>(largest, TIFFGetStrileByteCount(tif, i));
    std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow)
                                            std::uint8_t[std::size_t(std::max<std::uint64_t>(largest, 1))]);
    if (!raw) return -1;
    std::int64_t steps = 0;
    for (std::uint32_t i = 0; i < all; ++i) {
        const tmsize_t stored = tmsize_t(TIFFGetStrileByteCount(tif, i));
        const tmsize_t got = TIFFIsTiled(tif) ? TIFFReadRawTile(tif, i, raw.get(), stored)
                                              : TIFFReadRawStrip(tif, i, raw.get(), stored);
        if (got < 0) return -1;
        steps += JpegScanWork::Steps(raw.get(), std::size_t(got));
    }
    return steps;
}

bool TiffClaim::Fits(TIFF* tif, std::int64_t held) {
    Layout layout;
    if (!ReadLayout(tif, layout)) return false;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // libtiff fails on the first strip of a compression it has no decoder
    // for, after it made that strip's buffer.
    if (!TIFFIsCODECConfigured(compression)) return false;
    const std::uint64_t fileLength = FileLength(tif);
    const ReadCost cost{std::int64_t(std::min<std::uint64_t>(fileLength, INT64_MAX))};
    std::uint64_t decoded = 0;
    for (std::uint32_t i = 0; i < layout.perPlane; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t stored = TIFFGetStrileByteCount(tif, i);
        if (stored > fileLength || offset > fileLength - stored) return false;
        const Strile strile = StrileOf(tif, layout, i);
        // libtiff gives a size of 0 when it overflows.
        if (strile.bytes == 0 || stored < FewestStoredBytes(compression, strile)) return false;
        if (compression == COMPRESSION_JBIG && (i > 0 || !JbigHeaderFits(tif, strile))) return false;
        decoded = SaturatedSum(decoded, strile.bytes);
    }
    // Every pixel is converted once, whatever box it is read into, and every
    // strip or tile of every plane is decoded: a step for each kRgbaBytes
    // decoded, so that a pixel of many samples costs what it decodes to.
    const std::uint64_t planes =
        (layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) / layout.perPlane;
    std::uint64_t steps = RowsTimes(layout.width, layout.height);
    steps = SaturatedSum(steps, RowsTimes(decoded / std::uint64_t(kRgbaBytes), planes));
    std::int64_t sharedWork = 0;
    if (!SharedBytesFit(tif, layout, fileLength, cost, sharedWork)) return false;
    steps = SaturatedSum(steps, std::uint64_t(sharedWork));
    if (compression == COMPRESSION_JPEG) {
        const std::int64_t jpeg = JpegSteps(tif);
        if (jpeg < 0) return false;
        steps = SaturatedSum(steps, std::uint64_t(jpeg));
    }
    const std::int64_t judged = std::int64_t(std::min<std::uint64_t>(steps, std::uint64_t(INT64_MAX)));
    return cost.Judge(held, judged) == ReadCost::Reason::kNone;
}

} // namespace BrvImgUt
