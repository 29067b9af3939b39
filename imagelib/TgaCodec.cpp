/*
 * Reads TGA pictures, colour-mapped or true colour, raw or run-length packed, into a picture of
 * three-byte pixels, and writes a crop as uncompressed 24-bit TGA. Read checks the header, skips
 * the id field, loads the colour map and only then creates the picture, reduced as ReduceRule
 * plans. Each file row is decoded at full width into a buffer, mirrored if needed, and the wanted
 * columns are copied out. The file is read strictly forward, so the order of these steps follows
 * its layout. The TImgIO methods at the end connect the codec to the library's current picture and
 * crop.
 */
#include "imagelib/TgaCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "imagelib/TImgIO.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace BrvImgUt {

namespace {

struct TgaLayout {
    int width = 0;
    int height = 0;
    int type = 0; // without the run-length flag
    bool runLength = false;
    int pixelBytes = 0; // 1 to 4
    bool topDown = false;
    bool rightToLeft = false;
    int mapLength = 0;
    std::array<std::array<std::uint8_t, 3>, TgaCodec::kMaxMapLength> map{}; // blue, green, red
};

// False for a header this reader does not handle; layout may then be partly filled.
bool ParseHeader(const std::uint8_t* h, TgaLayout& layout) {
    const int mapType = h[TgaCodec::kColorMapType];
    int type = h[TgaCodec::kImageType];
    int bits = h[TgaCodec::kBitsPerPixel];
    const int descriptor = h[TgaCodec::kDescriptor];
    layout.width = LeGetU16(h, TgaCodec::kWidth);
    layout.height = LeGetU16(h, TgaCodec::kHeight);
    // 15-bit pixels also occupy two bytes, so they are treated as 16-bit from here on.
    if (bits == 15) bits = 16;
    if (mapType > 1 || layout.width == 0 || layout.height == 0 || bits % 8 != 0 || bits < 8 || bits > 32 ||
        descriptor > TgaCodec::kMaxDescriptor)
        return false;
    layout.pixelBytes = bits / 8;
    // The flag is taken off the type so that the switch sees one value for both forms: type 10 is
    // true colour, 2, with run-length packets.
    layout.runLength = type > TgaCodec::kRunLengthFlag;
    if (layout.runLength) type -= TgaCodec::kRunLengthFlag;
    layout.type = type;
    layout.topDown = (descriptor & TgaCodec::kTopDownBit) != 0;
    layout.rightToLeft = (descriptor & TgaCodec::kRightToLeftBit) != 0;
    switch (type) {
    case TgaCodec::kColorMapped:
        return mapType == 1 && layout.pixelBytes == 1;
    case TgaCodec::kTrueColor:
        return layout.pixelBytes >= 2;
    case TgaCodec::kGrey:
        return layout.pixelBytes == 1;
    default:
        return false;
    }
}

// Leaves the file at the first pixel byte. A true-colour picture may carry a map too; it is read
// all the same to get past it.
bool ReadColorMap(FileReader& file, const std::uint8_t* h, TgaLayout& layout) {
    const int length = LeGetU16(h, TgaCodec::kMapLength);
    if (length == 0) return h[TgaCodec::kColorMapType] != 1;
    // The length has to be checked before the read, since raw and layout.map have room for
    // kMaxMapLength entries only.
    if (length > TgaCodec::kMaxMapLength || LeGetU16(h, TgaCodec::kMapFirstIndex) != 0 ||
        h[TgaCodec::kMapEntryBits] != 24)
        return false;
    std::uint8_t raw[TgaCodec::kMaxMapLength * 3];
    if (!file.Read(raw, std::size_t(length) * 3)) return false;
    for (int i = 0; i < length; ++i)
        std::memcpy(layout.map[std::size_t(i)].data(), raw + 3 * i, 3);
    layout.mapLength = length;
    return true;
}

// Hands out the file's pixel values one by one, raw or from run-length
// packets; a packet may carry on into the next row.
class PixelSource {
  public:
    PixelSource(FileReader& file, const TgaLayout& layout) : file_(file), layout_(layout) {}

    bool Next(std::uint8_t* value) {
        if (!layout_.runLength) return file_.Read(value, std::size_t(layout_.pixelBytes));
        // What is left of a packet is served first. The counters live in the object, so a packet
        // that crosses the end of a row goes on with the next call.
        if (repeatLeft_ > 0) {
            --repeatLeft_;
            std::memcpy(value, last_, std::size_t(layout_.pixelBytes));
            return true;
        }
        if (rawLeft_ == 0) {
            std::uint8_t packet;
            if (!file_.ReadByte(packet)) return false;
            // The low seven bits hold the count less one. 0x83 means one stored value used 4
            // times, handed out now with 3 repeats left; 0x02 means 3 separate values follow.
            const int count = (packet & 0x7F) + 1;
            if (packet & 0x80) {
                if (!file_.Read(last_, std::size_t(layout_.pixelBytes))) return false;
                repeatLeft_ = count - 1;
                std::memcpy(value, last_, std::size_t(layout_.pixelBytes));
                return true;
            }
            rawLeft_ = count;
        }
        --rawLeft_;
        return file_.Read(value, std::size_t(layout_.pixelBytes));
    }

  private:
    FileReader& file_;
    const TgaLayout& layout_;
    std::uint8_t last_[4] = {};
    int repeatLeft_ = 0;
    int rawLeft_ = 0;
};

std::uint8_t Widen5(int v) {
    // Scales 0..31 to 0..255, rounded to the nearest: 16 gives 4095 / 31 = 132, and 31 gives 255.
    return std::uint8_t((v * 255 + 15) / 31);
}

// One pixel value to blue, green, red; false for an index beyond the map.
bool ToBgr(const TgaLayout& layout, const std::uint8_t* value, std::uint8_t* bgr) {
    if (layout.type == TgaCodec::kColorMapped) {
        if (value[0] >= layout.mapLength) return false;
        std::memcpy(bgr, layout.map[value[0]].data(), 3);
    } else if (layout.pixelBytes == 2) {
        // Five bits each, blue lowest; the top bit is ignored. 0x7C00 becomes blue 0, green 0, red
        // 255.
        const int v = LeGetU16(value);
        bgr[0] = Widen5(v & 31);
        bgr[1] = Widen5((v >> 5) & 31);
        bgr[2] = Widen5((v >> 10) & 31);
    } else {
        // Three- and four-byte pixels already start with blue, green, red; a fourth byte is
        // dropped.
        std::memcpy(bgr, value, 3);
    }
    return true;
}

// A row stored right to left, turned to run left to right.
void MirrorRow(std::vector<std::uint8_t>& row, int width) {
    // With width 5, pixels 0 and 4 and then 1 and 3 change places, and the middle one stays.
    for (int left = 0, right = width - 1; left < right; ++left, --right)
        std::swap_ranges(&row[std::size_t(left) * 3], &row[std::size_t(left) * 3] + 3,
                         &row[std::size_t(right) * 3]);
}

// The pixel data cannot be shorter than this: a header that promises more
// than the file holds fails before the picture is made.
std::int64_t LeastPixelBytes(const TgaLayout& layout) {
    const std::int64_t pixels = std::int64_t(layout.width) * layout.height;
    if (!layout.runLength) return pixels * layout.pixelBytes;
    // The best case is 128 pixels per packet of one count byte and one value: 300 pixels of 3
    // bytes need at least 3 packets, 12 bytes.
    return (pixels + 127) / 128 * (1 + layout.pixelBytes);
}

} // namespace

// A failure after CreatePicture, such as a map index out of range, returns false with pic only
// partly filled.
bool TgaCodec::Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic) {
    FileReader file;
    if (!file.Open(path)) return false;
    std::uint8_t header[kHeaderSize];
    TgaLayout layout;
    if (!file.Read(header, sizeof header) || !ParseHeader(header, layout)) return false;
    if (!file.Skip(header[kIdLength]) || !ReadColorMap(file, header, layout)) return false;
    // Grey pictures are not loaded.
    if (layout.type == kGrey) return false;
    // The full size must fit even when the picture will be reduced.
    if (!SizeFits(layout.width, layout.height, 3, TDibImg::kMaxBytes)) return false;
    if (LeastPixelBytes(layout) > file.Remaining()) return false;

    const ReduceRule rule = ReduceRule::Plan(layout.width, layout.height, maxWidth, maxHeight);
    if (!rule.CreatePicture(pic)) return false;
    const std::vector<int> rowTargets = rule.RowTargets();
    const std::vector<int> columnSources = rule.ColumnSources();

    PixelSource source(file, layout);
    std::vector<std::uint8_t> row(std::size_t(layout.width) * 3);
    // Uncompressed rows are read whole, not value by value.
    std::vector<std::uint8_t> fileRowBytes(layout.runLength ? 0
                                                            : std::size_t(layout.width) * layout.pixelBytes);
    std::uint8_t value[4];
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        // Without the top-down bit the file starts with the bottom row: at height 10, file row 0
        // is picture row 9.
        const int rowFromTop = layout.topDown ? fileRow : layout.height - 1 - fileRow;
        const int target = rowTargets[std::size_t(rowFromTop)];
        // A negative target marks a row that the reduction leaves out. Raw rows can be skipped by
        // size, but packed ones must be decoded, as only that shows where the next row starts.
        if (target < 0 && !layout.runLength) {
            if (!file.Skip(std::int64_t(layout.width) * layout.pixelBytes)) return false;
            continue;
        }
        if (layout.runLength) {
            for (int x = 0; x < layout.width; ++x)
                if (!source.Next(value) || !ToBgr(layout, value, &row[std::size_t(x) * 3])) return false;
        } else {
            if (!file.Read(fileRowBytes.data(), fileRowBytes.size())) return false;
            for (int x = 0; x < layout.width; ++x) {
                const std::uint8_t* in = &fileRowBytes[std::size_t(x) * std::size_t(layout.pixelBytes)];
                if (!ToBgr(layout, in, &row[std::size_t(x) * 3])) return false;
            }
        }
        if (target < 0) continue;
        if (layout.rightToLeft) MirrorRow(row, layout.width);
        std::uint8_t* out = pic.PixelAt(0, target);
        for (int column = 0; column < pic.width; ++column) {
            const int from = columnSources[std::size_t(column)];
            // A column with a negative source is not written and keeps what CreatePicture left
            // there.
            if (from >= 0) std::memcpy(out + 3 * column, &row[std::size_t(from) * 3], 3);
        }
    }
    return true;
}

bool TgaCodec::Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h) {
    // Comparing with pic.width - w instead of adding x + w keeps large values from overflowing.
    // The header stores each side in 16 bits, hence the limit 0xFFFF.
    if (!pic.HasPixels() || x < 0 || y < 0 || w < 1 || h < 1 || x > pic.width - w || y > pic.height - h ||
        w > 0xFFFF || h > 0xFFFF)
        return false;
    std::uint8_t header[kHeaderSize] = {};
    header[kImageType] = kTrueColor;
    LePut16(header, kWidth, std::uint16_t(w));
    LePut16(header, kHeight, std::uint16_t(h));
    header[kBitsPerPixel] = 24;
    // Marks the rows as running from the top, so the loop can write them in picture order.
    header[kDescriptor] = kTopDownBit;

    ReplaceFile out(path);
    std::FILE* f = out.Open();
    if (!f || std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
    const std::size_t rowBytes = std::size_t(w) * 3;
    for (int i = 0; i < h; ++i)
        if (std::fwrite(pic.PixelAt(x, y + i), 1, rowBytes, f) != rowBytes) return false;
    // Reached only when the header and all rows were written in full; each earlier return leaves
    // the file uncommitted.
    return out.Commit();
}

bool TImgIO::ReadTga(const std::string& path, int maxWidth, int maxHeight) {
    return DecodeIntoCurrent([&](TDibImg& pic) { return TgaCodec::Read(path, maxWidth, maxHeight, pic); });
}

bool TImgIO::WriteTga(const TDibImg* pic, const std::string& path) {
    // Writes the library's crop rectangle, which has to fit this picture, not necessarily the
    // current one.
    if (!pic || !CropFits(*pic)) return false;
    return TgaCodec::Write(*pic, path, cropX, cropY, cropW, cropH);
}

} // namespace BrvImgUt
