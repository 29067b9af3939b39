/*
 * Reads Sun raster files into a B-G-R picture and writes a picture region as an uncompressed
 * 24-bit one. ReadHeader fills a RasLayout and leaves the file at the first pixel byte. Read then
 * checks the promised size against the file, makes the picture, and passes each kept row through
 * ByteSource and PixelToBgr. Run-length data can stand for far more bytes than it takes, so a
 * large picture from a small file is first decoded without output by RunLengthFills.
 */
#include "imagelib/RasCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReadCost.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace BrvImgUt {

namespace {

// An empty map is meaningful: PixelToBgr then shows 8-bit samples as grey and 1-bit samples as
// black and white.
struct RasLayout {
    int width = 0;
    int height = 0;
    int depth = 0;
    int type = 0;
    std::int64_t rowBytes = 0;                    // padded to 16 bits
    std::vector<std::array<std::uint8_t, 3>> map; // red, green, blue
};

bool ReadHeader(FileReader& file, RasLayout& layout) {
    std::uint8_t h[RasCodec::kHeaderSize];
    if (!file.Read(h, sizeof h) || !RasCodec::Sniff(h, sizeof h)) return false;
    const std::uint32_t width = BeGetU32(h, RasCodec::kWidth);
    const std::uint32_t height = BeGetU32(h, RasCodec::kHeight);
    layout.depth = int(BeGetU32(h, RasCodec::kDepth) & 0xFFFF);
    layout.type = int(BeGetU32(h, RasCodec::kType) & 0xFFFF);
    const std::uint32_t mapType = BeGetU32(h, RasCodec::kMapType);
    const std::uint32_t mapLength = BeGetU32(h, RasCodec::kMapLength);
    if (width < 1 || height < 1 || width > std::uint32_t(TDibImg::kMaxDimension) ||
        height > std::uint32_t(TDibImg::kMaxDimension))
        return false;
    // Tests the full 32-bit fields, because the layout keeps only their low halves: a depth of
    // 0x10008 would otherwise pass as 8.
    if (BeGetU32(h, RasCodec::kDepth) > 32 || BeGetU32(h, RasCodec::kType) > RasCodec::kRgbFormat)
        return false;
    if (layout.depth != 1 && layout.depth != 8 && layout.depth != 24 && layout.depth != 32) return false;
    layout.width = int(width);
    layout.height = int(height);
    // Rounds up to whole 16-bit units: 3 pixels of 24 bits are 72 bits, (72 + 15) / 16 * 2 = 10
    // bytes, one of them padding. The 64-bit product keeps wide rows from overflowing.
    layout.rowBytes = (std::int64_t(layout.width) * layout.depth + 15) / 16 * 2;

    if (mapType == RasCodec::kEqualRgb && mapLength > 0) {
        if (mapLength > RasCodec::kMaxMapBytes || mapLength % 3 != 0) return false;
        std::uint8_t planes[RasCodec::kMaxMapBytes];
        if (!file.Read(planes, mapLength)) return false;
        const std::size_t entries = mapLength / 3;
        layout.map.resize(entries);
        // The map is stored as all reds, all greens, all blues. With 6 bytes there are 2 entries,
        // and entry 1 comes from bytes 1, 3 and 5.
        for (std::size_t i = 0; i < entries; ++i)
            layout.map[i] = {planes[i], planes[entries + i], planes[2 * entries + i]};
        return true;
    }
    // A raw map means nothing to us; a map with a length but no type is skipped too.
    if (mapType > RasCodec::kRawMap) return false;
    return file.Skip(mapLength);
}

// The pixel data as a byte stream, decoding the run-length form when the
// file has it: 0x80 0 stands for one 0x80, 0x80 n v for n + 1 bytes v.
class ByteSource {
  public:
    ByteSource(FileReader& file, bool encoded) : file_(file), encoded_(encoded) {}

    // A run may cross a row's end, so what is left of it is kept for the next call. After 0x80 4
    // 7, which stands for five bytes of 7, a row with room for three leaves two to the next row.
    // Encoded rows therefore have to be read in order and without gaps.
    bool Read(std::uint8_t* out, std::size_t count) {
        if (!encoded_) return file_.Read(out, count);
        for (std::size_t i = 0; i < count; ++i) {
            if (repeatLeft_ == 0) {
                std::uint8_t c;
                if (!file_.ReadByte(c)) return false;
                if (c != RasCodec::kRunEscape) {
                    out[i] = c;
                    continue;
                }
                std::uint8_t n;
                if (!file_.ReadByte(n)) return false;
                if (n == 0) {
                    out[i] = RasCodec::kRunEscape;
                    continue;
                }
                if (!file_.ReadByte(value_)) return false;
                // Up to 256, which is why the counter is an int and not a byte.
                repeatLeft_ = n + 1;
            }
            out[i] = value_;
            --repeatLeft_;
        }
        return true;
    }

  private:
    FileReader& file_;
    bool encoded_;
    std::uint8_t value_ = 0;
    int repeatLeft_ = 0;
};

// The most bytes run-length data of `fileBytes` bytes can stand for: a run
// (three bytes) gives at most 256, a single byte or an escaped 0x80 no more
// than it takes.
std::int64_t MostRunLengthBytes(std::int64_t fileBytes) {
    // For 10 bytes this gives 3 * 256 + 1 = 769. It is an upper bound that lets Read refuse
    // hopeless files without decoding them.
    return fileBytes / 3 * 256 + fileBytes % 3;
}

// Whether the run-length data from the file's position on gives `needed`
// bytes, decoded as ByteSource does but kept nowhere; the position is put
// back. A few kilobytes of runs may rightly stand for a picture of a hundred
// megabytes, so a picture that large is only made once its data is known to
// fill it.
bool RunLengthFills(FileReader& file, std::int64_t needed) {
    const std::int64_t start = file.Position();
    std::vector<std::uint8_t> block(std::size_t(std::min<std::int64_t>(file.Remaining(), 65536)));
    // The state outlives each block, so a run whose three bytes are split between two blocks is
    // still counted correctly.
    enum class Next { kByte, kCount, kValue } next = Next::kByte;
    std::int64_t given = 0;
    int repeat = 0;
    // Ends as soon as enough bytes are counted, so the rest of a long file is not read.
    while (given < needed && file.Remaining() > 0) {
        const std::size_t size =
            std::size_t(std::min<std::int64_t>(file.Remaining(), std::int64_t(block.size())));
        if (!file.Read(block.data(), size)) return false;
        for (std::size_t i = 0; i < size && given < needed; ++i) {
            const std::uint8_t c = block[i];
            switch (next) {
            case Next::kByte:
                if (c == RasCodec::kRunEscape)
                    next = Next::kCount;
                else
                    ++given;
                break;
            case Next::kCount:
                repeat = c + 1;
                if (c == 0) {
                    ++given;
                    next = Next::kByte;
                } else {
                    next = Next::kValue;
                }
                break;
            case Next::kValue:
                // Counted only once the value byte is there, since ByteSource fails on a run that
                // is cut before it.
                given += repeat;
                next = Next::kByte;
                break;
            }
        }
    }
    // The position is put back only on success; the caller gives up otherwise.
    return given >= needed && file.SeekTo(start);
}

void PixelToBgr(const RasLayout& layout, const std::uint8_t* row, int x, std::uint8_t* bgr) {
    const bool rgbOrder = layout.type == RasCodec::kRgbFormat;
    if (layout.depth >= 24) {
        // At 32 bits the first byte of each pixel is unused and skipped: pixel 2 starts at 2 * 4 +
        // 1 = 9.
        const std::uint8_t* p =
            row + std::size_t(x) * std::size_t(layout.depth / 8) + (layout.depth == 32 ? 1 : 0);
        bgr[0] = rgbOrder ? p[2] : p[0];
        bgr[1] = p[1];
        bgr[2] = rgbOrder ? p[0] : p[2];
        return;
    }
    // For 1-bit rows the highest bit is the leftmost pixel: x = 10 reads bit 5 of byte 1.
    const int index = layout.depth == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
    if (!layout.map.empty()) {
        // An index beyond the map gives black.
        const std::array<std::uint8_t, 3> entry = std::size_t(index) < layout.map.size()
                                                      ? layout.map[std::size_t(index)]
                                                      : std::array<std::uint8_t, 3>{};
        bgr[0] = entry[2];
        bgr[1] = entry[1];
        bgr[2] = entry[0];
        return;
    }
    // Without a map a 1 bit is black and a 0 bit white, while an 8-bit sample is its own grey
    // level.
    const std::uint8_t grey = layout.depth == 8 ? std::uint8_t(index) : (index ? 0 : 255);
    bgr[0] = bgr[1] = bgr[2] = grey;
}

} // namespace

bool RasCodec::Sniff(const std::uint8_t* head, std::size_t size) {
    // The size test comes first, so that fewer than four bytes are never read as a number.
    return size >= 4 && BeGetU32(head) == kMagicValue;
}

bool RasCodec::Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic) {
    FileReader file;
    if (!file.Open(path)) return false;
    RasLayout layout;
    if (!ReadHeader(file, layout)) return false;
    if (!SizeFits(layout.width, layout.height, 3, TDibImg::kMaxBytes)) return false;
    const bool encoded = layout.type == kByteEncoded;
    const std::int64_t dataBytes = layout.rowBytes * layout.height;
    // Raw data must be present in full, while encoded data is only held to the most it could stand
    // for.
    if (dataBytes > (encoded ? MostRunLengthBytes(file.Remaining()) : file.Remaining())) return false;

    const ReduceRule rule = ReduceRule::Plan(layout.width, layout.height, maxWidth, maxHeight);
    // Uses the size after reduction, because that is what will be allocated.
    const std::int64_t pictureBytes = std::int64_t(rule.width) * rule.height * 3;
    // A picture larger than its file justifies is made only once the data is known
    // to fill it.
    if (encoded && ReadCost(file.Size()).Outsized(pictureBytes) && !RunLengthFills(file, dataBytes))
        return false;
    if (!rule.CreatePicture(pic)) return false;
    const std::vector<int> rowTargets = rule.RowTargets();
    const std::vector<int> columnSources = rule.ColumnSources();

    ByteSource source(file, encoded);
    std::vector<std::uint8_t> row(std::size_t(layout.rowBytes));
    for (int r = 0; r < layout.height; ++r) {
        const int target = rowTargets[std::size_t(r)];
        // Only raw rows can be skipped by length. An encoded row is decoded even when it is
        // dropped, so that ByteSource stays in step with the data.
        if (target < 0 && !encoded) {
            if (!file.Skip(layout.rowBytes)) return false;
            continue;
        }
        if (!source.Read(row.data(), row.size())) return false;
        if (target < 0) continue;
        std::uint8_t* out = pic.PixelAt(0, target);
        for (int column = 0; column < pic.width; ++column) {
            const int from = columnSources[std::size_t(column)];
            if (from >= 0) PixelToBgr(layout, row.data(), from, out + 3 * column);
        }
    }
    return true;
}

bool RasCodec::Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h) {
    // Comparing x with width - w instead of adding x + w avoids an integer overflow for large
    // arguments.
    if (!pic.HasPixels() || x < 0 || y < 0 || w < 1 || h < 1 || x > pic.width - w || y > pic.height - h)
        return false;
    const std::uint32_t rowBytes = (std::uint32_t(w) * 24 + 15) / 16 * 2;
    const std::uint64_t length = std::uint64_t(rowBytes) * std::uint64_t(h);
    // The header's length field has 32 bits.
    if (length > 0xFFFFFFFFu) return false;
    // Fields that are not set below stay 0, among them the map length.
    std::uint8_t header[kHeaderSize] = {};
    BePut32(header, kMagic, kMagicValue);
    BePut32(header, kWidth, std::uint32_t(w));
    BePut32(header, kHeight, std::uint32_t(h));
    BePut32(header, kDepth, 24);
    BePut32(header, kLength, std::uint32_t(length));
    BePut32(header, kType, kStandard);
    BePut32(header, kMapType, kNoMap);

    ReplaceFile out(path);
    std::FILE* f = out.Open();
    if (!f || std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
    // Zeroed once for the pad byte that an odd width needs: with w = 3 the copy fills 9 of 10
    // bytes and never touches the last.
    std::vector<std::uint8_t> row(rowBytes, 0);
    for (int i = 0; i < h; ++i) {
        // The standard type stores blue, green, red, the picture's own order, so the pixels are
        // copied unchanged.
        std::memcpy(row.data(), pic.PixelAt(x, y + i), std::size_t(w) * 3);
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return false;
    }
    return out.Commit();
}

} // namespace BrvImgUt
