/*
 * Loads uncompressed bitmaps into a picture and writes a region of a picture as a 24-bit file. On
 * loading, the headers are reduced to one checked layout before the picture is created, and the
 * row loop relies on its sizes. The reduction rule then picks the file rows and columns to use,
 * and each used row goes through a single row buffer. On saving, the headers are built in a byte
 * buffer and the rows follow them into a replacement file, committed last.
 */
#include "imagelib/BmpCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace BrvImgUt {

namespace {

std::uint16_t U16(const std::uint8_t* p) {
    return LeGetU16(p);
}
std::uint32_t U32(const std::uint8_t* p) {
    return LeGetU32(p);
}
std::int32_t I32(const std::uint8_t* p) {
    return std::int32_t(LeGetU32(p));
}

bool ReadAt(FileReader& file, std::int64_t offset, std::uint8_t* out, std::size_t bytes) {
    return file.SeekTo(offset) && file.Read(out, bytes);
}

// What the headers say, already checked.
struct BmpLayout {
    std::int64_t pixelOffset = 0;
    std::int64_t paletteOffset = 0;
    int width = 0;
    int height = 0;
    bool topDown = false;
    bool core = false;
    int bitCount = 0;
    int paletteEntries = 0;
    int dpiX = 0, dpiY = 0;

    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, and 15 + 3
    // with its two low bits cleared gives 16.
    std::int64_t RowSize() const { return (std::int64_t(bitCount / 8) * width + 3) & ~std::int64_t(3); }
    // Bytes of one row that carry pixels (the last row may lack its padding).
    std::int64_t RowPixelBytes() const { return std::int64_t(bitCount / 8) * width; }
    // The end of the pixel data the header promises.
    std::int64_t PixelDataEnd() const { return pixelOffset + RowSize() * (height - 1) + RowPixelBytes(); }
};

// Rounds positive values to the nearest whole dpi: 2835 per metre gives about 72.009, and adding
// 0.5 before truncating leaves 72.
int DpiFromPelsPerMeter(std::int32_t pelsPerMeter) {
    return TruncToInt(float(pelsPerMeter) * 2.54f / 100.0f + 0.5f);
}

bool ReadHeaders(FileReader& file, BmpLayout& layout) {
    std::uint8_t fileHeader[BmpCodec::kFileHeaderSize];
    if (!file.Read(fileHeader, sizeof fileHeader)) return false;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
    layout.pixelOffset = U32(fileHeader + BmpCodec::kPixelOffset);

    std::uint8_t sizeField[4];
    if (!file.Read(sizeField, 4)) return false;
    const std::uint32_t headerSize = U32(sizeField);
    layout.core = headerSize == BmpCodec::kCoreHeaderSize;
    // Uses the size the header declares, not the 40 bytes read below, so that the palette is found
    // behind longer headers too. The sum is made in 64 bits and cannot wrap.
    layout.paletteOffset = std::int64_t(BmpCodec::kFileHeaderSize) + headerSize;

    std::uint8_t header[BmpCodec::kInfoHeaderSize] = {};
    const std::size_t wanted = layout.core ? BmpCodec::kCoreHeaderSize : BmpCodec::kInfoHeaderSize;
    // Goes back to the start of the header, size field included, because the field offsets are
    // counted from there.
    if (!ReadAt(file, BmpCodec::kFileHeaderSize, header, wanted)) return false;

    std::int64_t width, height;
    std::uint32_t compression = 0;
    if (layout.core) {
        width = U16(header + BmpCodec::kCoreWidth);
        height = U16(header + BmpCodec::kCoreHeight);
        layout.bitCount = U16(header + BmpCodec::kCoreBitCount);
        layout.paletteEntries = 256;
    } else {
        width = I32(header + BmpCodec::kInfoWidth);
        height = I32(header + BmpCodec::kInfoHeight);
        layout.bitCount = U16(header + BmpCodec::kInfoBitCount);
        compression = U32(header + BmpCodec::kInfoCompression);
        const std::uint32_t used = U32(header + BmpCodec::kInfoColorsUsed);
        // A count of 0 or above 256 is taken as a full palette, so there is at least one entry for
        // the fallback to entry 0.
        layout.paletteEntries = (used >= 1 && used <= 256) ? int(used) : 256;
        layout.dpiX = DpiFromPelsPerMeter(I32(header + BmpCodec::kInfoXPelsPerMeter));
        layout.dpiY = DpiFromPelsPerMeter(I32(header + BmpCodec::kInfoYPelsPerMeter));
    }
    if (width < 1 || compression != 0) return false;
    if (layout.bitCount != 8 && layout.bitCount != 24 && layout.bitCount != 32) return false;
    layout.topDown = height < 0;
    if (height < 0) height = -height; // 64 bits: the most negative height stays representable
    if (height < 1 || width > TDibImg::kMaxDimension || height > TDibImg::kMaxDimension) return false;
    if (!SizeFits(width, height, 3, TDibImg::kMaxBytes)) return false;
    layout.width = int(width);
    layout.height = int(height);
    // A header may claim far more rows than the file holds: the picture is
    // only made when the file has every pixel byte the header promises.
    return layout.PixelDataEnd() <= file.Size();
}

// Blue, green, red of each palette entry.
bool ReadPalette(FileReader& file, const BmpLayout& layout,
                 std::vector<std::array<std::uint8_t, 3>>& palette) {
    const std::size_t entryBytes = layout.core ? 3 : 4;
    std::vector<std::uint8_t> raw(entryBytes * std::size_t(layout.paletteEntries));
    if (!ReadAt(file, layout.paletteOffset, raw.data(), raw.size())) return false;
    palette.resize(std::size_t(layout.paletteEntries));
    for (std::size_t i = 0; i < palette.size(); ++i)
        std::memcpy(palette[i].data(), &raw[i * entryBytes], 3);
    return true;
}

} // namespace

bool BmpCodec::Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic) {
    FileReader file;
    if (!file.Open(path)) return false;
    BmpLayout layout;
    if (!ReadHeaders(file, layout)) return false;

    std::vector<std::array<std::uint8_t, 3>> palette;
    if (layout.bitCount == 8 && !ReadPalette(file, layout, palette)) return false;

    const ReduceRule rule = ReduceRule::Plan(layout.width, layout.height, maxWidth, maxHeight);
    // A failure after this point returns false with pic already created and perhaps only partly
    // filled, so callers must go by the result.
    if (!rule.CreatePicture(pic, layout.dpiX, layout.dpiY)) return false;

    const int pixelBytes = layout.bitCount / 8;
    const std::int64_t rowSize = layout.RowSize();
    // Leaves out the padding, so that a file ending at its last pixel still loads; PixelDataEnd
    // makes the same allowance.
    const std::size_t rowBytes = std::size_t(layout.RowPixelBytes());
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[rowBytes]);
    if (!row) return false;
    const std::vector<int> rowTargets = rule.RowTargets();
    const std::vector<int> columnSources = rule.ColumnSources();

    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const int target = rowTargets[std::size_t(fileRow)];
        // A negative target marks a file row that the reduction drops. It is not even read, which
        // is why each row is fetched by its own offset and not in sequence.
        if (target < 0) continue;
        if (!ReadAt(file, layout.pixelOffset + fileRow * rowSize, row.get(), rowBytes)) return false;
        // Bottom-up files fill memory rows in file order; top-down files from the top.
        const int memoryRow = layout.topDown ? pic.height - 1 - target : target;
        // With a picture 100 rows high, target 0 of a top-down file lands in memory row 99, the
        // top of the picture; target 0 of a bottom-up file lands in memory row 0, the bottom.
        std::uint8_t* out = pic.MemRow(memoryRow);
        for (int column = 0; column < pic.width; ++column) {
            const int source = columnSources[std::size_t(column)];
            if (source < 0) continue;
            const std::uint8_t* in;
            if (layout.bitCount == 8) {
                // The index can be as high as 255 while the palette holds fewer entries, hence the
                // bounds check before the lookup.
                const std::size_t index = row[std::size_t(source)];
                in = palette[index < palette.size() ? index : 0].data();
            } else {
                in = row.get() + std::size_t(source) * std::size_t(pixelBytes);
            }
            std::memcpy(out + 3 * column, in, 3);
        }
    }
    return true;
}

bool BmpCodec::Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h) {
    // Compares x with pic.width - w instead of adding x and w, a sum that could overflow for large
    // arguments.
    if (!pic.HasPixels() || x < 0 || y < 0 || w < 1 || h < 1 || x > pic.width - w || y > pic.height - h)
        return false;
    const std::uint32_t rowSize = (std::uint32_t(w) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = rowSize * std::uint32_t(h);

    std::uint8_t headers[kFileHeaderSize + kInfoHeaderSize] = {};
    headers[kSignature] = 'B';
    headers[kSignature + 1] = 'M';
    LePut32(headers, kFileSize, kFileHeaderSize + kInfoHeaderSize + imageSize);
    LePut32(headers, kPixelOffset, kFileHeaderSize + kInfoHeaderSize);
    std::uint8_t* info = headers + kFileHeaderSize;
    LePut32(info, kInfoSize, kInfoHeaderSize);
    LePut32(info, kInfoWidth, std::uint32_t(w));
    LePut32(info, kInfoHeight, std::uint32_t(h));
    LePut16(info, kInfoPlanes, 1);
    LePut16(info, kInfoBitCount, 24);
    LePut32(info, kInfoImageSize, imageSize);
    // The inverse of DpiFromPelsPerMeter: 72 dpi gives about 2834.6, rounded to 2835, which reads
    // back as 72.
    LePut32(info, kInfoXPelsPerMeter, std::uint32_t(TruncToInt(float(pic.dpiX) * 10000.0f / 254.0f + 0.5f)));
    LePut32(info, kInfoYPelsPerMeter, std::uint32_t(TruncToInt(float(pic.dpiY) * 10000.0f / 254.0f + 0.5f)));

    ReplaceFile out(path);
    std::FILE* f = out.Open();
    if (!f) return false;
    if (std::fwrite(headers, 1, sizeof headers, f) != sizeof headers) return false;
    // Zeroed once and reused: each pass overwrites only the w * 3 pixel bytes, so the padding at
    // the end stays zero.
    std::vector<std::uint8_t> row(rowSize, 0);
    // The region's bottom row goes first; y counts from the top like every other writer's.
    for (int i = h - 1; i >= 0; --i) {
        std::memcpy(row.data(), pic.PixelAt(x, y + i), std::size_t(w) * 3);
        if (std::fwrite(row.data(), 1, rowSize, f) != rowSize) return false;
    }
    // Reached only when every write has succeeded; the earlier returns skip it, so a partial file
    // does not replace an existing one.
    return out.Commit();
}

} // namespace BrvImgUt
