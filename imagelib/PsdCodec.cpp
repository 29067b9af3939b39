/*
 * Reads a Photoshop document's flattened composite into a B-G-R picture and writes a picture
 * region back as a plain three-channel document. PsdCodec::Read takes the sections strictly in
 * file order, because each starts where the previous one ends, and collects what it learns in one
 * PsdLayout. Once the sizes have been checked, ReadPlanes decodes plane after plane and
 * PlaneWriter merges each kept row into the picture. The writer builds its resource section in
 * memory first, since its length precedes it in the file. The TImgIO methods at the end connect
 * both directions to the current picture and its options.
 */
#include "imagelib/PsdCodec.h"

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

// Filled in stages: ParseHeader sets the sizes and the mode, ReadColorModeData the palette,
// WalkResources the resolution and Read the compression. From then on it is only read.
struct PsdLayout {
    int channels = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;
    int mode = 0;
    int colorPlanes = 0; // planes that make the colour: 3 RGB, 4 CMYK, 1 otherwise
    bool hasAlpha = false;
    int compression = PsdCodec::kRaw;
    std::vector<std::array<std::uint8_t, 3>> palette; // red, green, blue
    int dpiX = 0, dpiY = 0;
};

// Expects kHeaderSize bytes at h. Width and height are only checked for being at least 1 here;
// their upper limits follow in Read, before anything is sized by them.
bool ParseHeader(const std::uint8_t* h, PsdLayout& layout) {
    if (std::memcmp(h + PsdCodec::kSignature, "8BPS", 4) != 0) return false;
    // Large documents use 8-byte section lengths that this reader does not know.
    if (BeGetU16(h, PsdCodec::kVersion) == 2) return false;
    layout.channels = BeGetU16(h, PsdCodec::kChannels);
    layout.height = BeGetU32(h, PsdCodec::kHeight);
    layout.width = BeGetU32(h, PsdCodec::kWidth);
    layout.depth = BeGetU16(h, PsdCodec::kDepth);
    layout.mode = BeGetU16(h, PsdCodec::kMode);
    if (layout.channels < 1 || layout.channels > PsdCodec::kMaxChannels || layout.height < 1 ||
        layout.width < 1)
        return false;
    if (layout.depth != 8 && layout.depth != 16) return false;
    // Alpha is the channel right behind the colour planes. An RGB file with 3 channels has none,
    // with 4 the last is alpha, and with 5 the fifth is never read.
    switch (layout.mode) {
    case PsdCodec::kGreyscale:
        layout.colorPlanes = 1;
        layout.hasAlpha = layout.channels >= 2;
        return true;
    case PsdCodec::kIndexed:
    case PsdCodec::kDuotone:
        layout.colorPlanes = 1;
        return true;
    case PsdCodec::kRgb:
        layout.colorPlanes = 3;
        layout.hasAlpha = layout.channels >= 4;
        return layout.channels >= 3;
    case PsdCodec::kCmyk:
        layout.colorPlanes = 4;
        layout.hasAlpha = layout.channels >= 5;
        return layout.channels >= 4;
    default:
        return false;
    }
}

bool ReadColorModeData(FileReader& file, PsdLayout& layout) {
    std::uint8_t lengthField[4];
    if (!file.Read(lengthField, 4)) return false;
    const std::uint32_t length = BeGetU32(lengthField);
    if (layout.mode == PsdCodec::kIndexed) {
        // The length is checked before the read because planes is a fixed buffer on the stack.
        if (length > PsdCodec::kMaxPaletteBytes || length % 3 != 0) return false;
        std::uint8_t planes[PsdCodec::kMaxPaletteBytes];
        if (!file.Read(planes, length)) return false;
        const std::size_t entries = length / 3;
        layout.palette.resize(entries);
        // The file stores all reds, then all greens, then all blues. With 768 bytes there are 256
        // entries, and entry 1 comes from bytes 1, 257 and 513.
        for (std::size_t i = 0; i < entries; ++i)
            layout.palette[i] = {planes[i], planes[entries + i], planes[2 * entries + i]};
        return true;
    }
    if (!file.Skip(length)) return false;
    // An identity palette lets grey and duotone samples take the same lookup path in PlaneWriter
    // as indexed ones.
    if (layout.mode == PsdCodec::kGreyscale || layout.mode == PsdCodec::kDuotone) {
        layout.palette.resize(256);
        for (int i = 0; i < 256; ++i)
            layout.palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    }
    return true;
}

// A non-empty block is never replaced. An empty one does not count as taken, so a later resource
// of the same kind can still fill it.
void KeepBlock(std::vector<std::uint8_t>& block, const std::uint8_t* data, std::size_t size) {
    if (block.empty()) block.assign(data, data + size);
}

// Walks the resource blocks; nothing outside the section is read. A block
// whose header or data runs past the section's end ends the walk unused.
void WalkResources(const std::vector<std::uint8_t>& section, const ReadOptions& options, PsdLayout& layout,
                   TDibImg& pic) {
    const std::size_t length = section.size();
    std::size_t offset = 0;
    while (offset + 1 < length) {
        // Seven bytes are the signature, the id and the name's length byte, which is the least
        // needed to work out where the size field lies.
        if (length - offset < 7 || std::memcmp(&section[offset], "8BIM", 4) != 0) return;
        const int id = BeGetU16(section.data(), offset + PsdCodec::kResId);
        // Length byte plus name, rounded up to even: an empty name takes 2 bytes, a name of 3
        // takes 4 and a name of 4 takes 6.
        const std::size_t nameField =
            (std::size_t(section[offset + PsdCodec::kResName]) + 2) & ~std::size_t(1);
        const std::size_t sizeAt = offset + PsdCodec::kResName + nameField;
        if (sizeAt + PsdCodec::kResSizeBytes > length) return;
        const std::size_t dataAt = sizeAt + PsdCodec::kResSizeBytes;
        const std::uint64_t size = BeGetU32(section.data(), sizeAt);
        // Computed in 64 bits, so that a size of 0xFFFFFFFF rounds up to 0x100000000 instead of
        // wrapping to 0 and passing the next check.
        const std::uint64_t evenSize = (size + 1) & ~std::uint64_t(1);
        // The check above keeps dataAt at or below length, so this subtraction cannot wrap.
        if (evenSize > length - dataAt) return;
        const std::uint8_t* data = &section[dataAt];
        if (id == PsdCodec::kResolution) {
            // The two resolution values end at byte 12, so a block without the last unit fields is
            // still accepted. The shift keeps the whole part of the 16.16 number: 0x00488000
            // (72.5) gives 72.
            if (size >= PsdCodec::kVResUnit) {
                layout.dpiX = int(BeGetU32(data, PsdCodec::kHRes) >> 16);
                layout.dpiY = int(BeGetU32(data, PsdCodec::kVRes) >> 16);
            }
        } else if (!options.previewMode) {
            if (id == PsdCodec::kIcc) KeepBlock(pic.icc, data, evenSize);
            if (id == PsdCodec::kIptc && options.keepIptc) KeepBlock(pic.iptc, data, evenSize);
            if (id == PsdCodec::kExif && options.keepExif) KeepBlock(pic.exif, data, evenSize);
            if (id == PsdCodec::kXmp && options.keepXmp) KeepBlock(pic.xmp, data, evenSize);
        }
        // Each step moves on by at least 12 bytes (signature, id, empty name, size), so the walk
        // always ends.
        offset = dataAt + evenSize;
    }
}

// The length is compared with what the file still holds before the buffer is made, so a false
// length cannot cause a huge allocation. A malformed block only ends the walk; the section has
// been consumed whole, so the read goes on from the right position.
bool ReadResources(FileReader& file, const ReadOptions& options, PsdLayout& layout, TDibImg& pic) {
    std::uint8_t lengthField[4];
    if (!file.Read(lengthField, 4)) return false;
    const std::uint32_t length = BeGetU32(lengthField);
    if (length == 0) return true;
    if (length > file.Remaining()) return false;
    std::vector<std::uint8_t> section(length);
    if (!file.Read(section.data(), length)) return false;
    WalkResources(section, options, layout, pic);
    return true;
}

// The fewest bytes the planes we read can take; a header that promises more
// than the file holds fails before the picture is made.
std::int64_t LeastImageBytes(const PsdLayout& layout, int planes) {
    // Read calls this after its dimension limits, which keeps these products small enough for 64
    // bits.
    const std::int64_t rowBytes = layout.width * (layout.depth / 8);
    const std::int64_t rows = std::int64_t(planes) * layout.height;
    if (layout.compression == PsdCodec::kRaw) return rows * rowBytes;
    const std::int64_t table = std::int64_t(layout.channels) * layout.height * 2;
    // A PackBits run takes two bytes and gives at most 128, so a row of 300 bytes needs at least 3
    // runs, or 6 bytes. The row length table counts all channels of the file, not just the planes
    // that are read.
    return table + rows * ((rowBytes + 127) / 128) * 2;
}

// Writes one decoded row of one plane into the picture.
class PlaneWriter {
  public:
    // Only references are kept, so the layout, the picture and the column list must outlive the
    // writer.
    PlaneWriter(const PsdLayout& layout, TDibImg& pic, const std::vector<int>& columnSources)
        : layout_(layout), pic_(pic), columnSources_(columnSources) {}

    // Planes must arrive in file order: the black plane of CMYK scales the colours that planes 0
    // to 2 have already stored in the pixel.
    void Put(int plane, const std::uint8_t* row, int targetRow) {
        std::uint8_t* out = pic_.PixelAt(0, targetRow);
        const bool isAlpha = layout_.hasAlpha && plane == layout_.colorPlanes;
        for (int column = 0; column < pic_.width; ++column) {
            const int from = columnSources_[std::size_t(column)];
            // A negative source means nothing is taken for this column, and the pixel keeps its
            // value.
            if (from < 0) continue;
            const int wide = Sample(row, from);
            // A 16-bit sample can come out as 256, which would wrap to 0 in a byte, so the stored
            // value is capped. The black step below uses the uncapped one.
            const std::uint8_t narrow = std::uint8_t(std::min(wide, 255));
            std::uint8_t* pixel = out + 3 * column;
            if (isAlpha) {
                // The alpha plane runs in the opposite row order to targetRow: in a picture 4 rows
                // high, target row 0 goes to alpha row 3.
                pic_.alpha[std::size_t(pic_.height - 1 - targetRow) * std::size_t(pic_.width) + column] =
                    narrow;
            } else if (layout_.colorPlanes == 1) {
                // An indexed file may have fewer than 256 entries; a sample beyond the last one
                // becomes black.
                const auto& entry = narrow < layout_.palette.size() ? layout_.palette[narrow] : kBlack;
                pixel[0] = entry[2];
                pixel[1] = entry[1];
                pixel[2] = entry[0];
            } else if (plane < 3) {
                pixel[2 - plane] = narrow; // red, green, blue (cyan, magenta, yellow) into B-G-R order
            } else {
                // CMYK samples are stored inverted, so a high value means little ink and black
                // works as a brightness factor. A colour of 200 with black 128 gives 200 * 128 /
                // 256 = 100, and a factor of 256 leaves it at 200.
                for (int i = 0; i < 3; ++i)
                    pixel[i] = std::uint8_t(pixel[i] * wide / 256);
            }
        }
    }

  private:
    // The sample at 8 bits: 0 to 255, or 0 to 256 from a 16-bit sample.
    int Sample(const std::uint8_t* row, int column) const {
        if (layout_.depth == 8) return row[column];
        // The byte offset is twice the column. A sample of 128 gives 0, 129 gives 1, 32768 gives
        // 128 and 65535 gives 256.
        return (BeGetU16(row, 2 * column) + 127) / 256;
    }

    static constexpr std::array<std::uint8_t, 3> kBlack{0, 0, 0};
    const PsdLayout& layout_;
    TDibImg& pic_;
    const std::vector<int>& columnSources_;
};

bool ReadPlanes(FileReader& file, const PsdLayout& layout, TDibImg& pic, const ReduceRule& rule) {
    const int planes = layout.colorPlanes + (layout.hasAlpha ? 1 : 0);
    const std::int64_t rowBytes = layout.width * (layout.depth / 8);
    // Zeroed so that a first row that overruns has defined bytes behind its decoded part.
    std::vector<std::uint8_t> row(std::size_t(rowBytes), 0);
    // The table holds a 2-byte length for each row of each channel, for example 800 bytes for 4
    // channels of 100 rows. It is passed over because the decoder finds each row's end by counting
    // output bytes.
    if (layout.compression == PsdCodec::kPackBits &&
        !file.Skip(std::int64_t(layout.channels) * layout.height * 2))
        return false;
    const std::vector<int> rowTargets = rule.RowTargets();
    const std::vector<int> columnSources = rule.ColumnSources();
    PlaneWriter writer(layout, pic, columnSources);
    // Colour planes come first and alpha last, as in the file. Channels behind them are left
    // unread.
    for (int plane = 0; plane < planes; ++plane) {
        for (std::int64_t r = 0; r < layout.height; ++r) {
            const int target = rowTargets[std::size_t(r)];
            if (layout.compression == PsdCodec::kRaw) {
                // A raw row that the reduction drops can be skipped, as its length is known. A
                // PackBits row has to be decoded even when it is dropped, since only that finds
                // the start of the next one.
                if (target < 0 ? !file.Skip(rowBytes) : !file.Read(row.data(), row.size())) return false;
            } else if (PsdCodec::UnpackPackBitsRow(file, row.data(), int(rowBytes)) ==
                       PsdCodec::RowResult::kCut) {
                return false;
            }
            // A row whose runs overran keeps its decoded part and what the buffer held before.
            if (target >= 0) writer.Put(plane, row.data(), target);
        }
    }
    return true;
}

} // namespace

// Stops as soon as rowBytes bytes are filled, leaving the file at the next row's first control
// byte. Each run's length is compared with the room left before anything is stored in row.
PsdCodec::RowResult PsdCodec::UnpackPackBitsRow(FileReader& file, std::uint8_t* row, int rowBytes) {
    int p = 0;
    while (p < rowBytes) {
        std::uint8_t n;
        if (!file.ReadByte(n)) return RowResult::kCut;
        // A literal run: n = 2 is followed by 3 bytes to copy.
        if (n < 128) {
            const int count = n + 1;
            if (count > rowBytes - p) return RowResult::kOverrun;
            if (!file.Read(row + p, std::size_t(count))) return RowResult::kCut;
            // A repeat run: n = 254 gives 3 copies of the next byte, n = 129 the maximum of 128.
            // The value 128 itself matches neither branch and is passed over without output.
            p += count;
        } else if (n > 128) {
            const int count = 257 - n;
            std::uint8_t value;
            if (!file.ReadByte(value)) return RowResult::kCut;
            if (count > rowBytes - p) return RowResult::kOverrun;
            std::memset(row + p, value, std::size_t(count));
            p += count;
        }
    }
    return RowResult::kComplete;
}

bool PsdCodec::Read(const std::string& path, const ReadOptions& options, TDibImg& pic) {
    FileReader file;
    if (!file.Open(path)) return false;
    std::uint8_t header[kHeaderSize];
    PsdLayout layout;
    bool valid = file.Read(header, sizeof header) && ParseHeader(header, layout);
    valid = valid && ReadColorModeData(file, layout);
    valid = valid && ReadResources(file, options, layout, pic);
    // A header-only read ends here, with any kept metadata blocks in pic but no picture made and
    // the size limits below not applied.
    if (options.headerOnly || !valid) return valid;

    std::uint8_t lengthField[4];
    std::uint8_t compressionField[2];
    // Passes over the layer section by its length to reach the compression field, which stands
    // directly before the image data.
    if (!file.Read(lengthField, 4) || !file.Skip(BeGetU32(lengthField)) || !file.Read(compressionField, 2))
        return false;
    layout.compression = BeGetU16(compressionField);
    if (layout.compression != kRaw && layout.compression != kPackBits) return false;
    // Has to come before the casts to int below and in ReadPlanes, because the header allows
    // 32-bit dimensions.
    if (layout.width > TDibImg::kMaxDimension || layout.height > TDibImg::kMaxDimension ||
        !SizeFits(layout.width, layout.height, 3, TDibImg::kMaxBytes))
        return false;
    const int planes = layout.colorPlanes + (layout.hasAlpha ? 1 : 0);
    if (LeastImageBytes(layout, planes) > file.Remaining()) return false;

    const ReduceRule rule =
        ReduceRule::Plan(int(layout.width), int(layout.height), options.maxWidth, options.maxHeight);
    if (!rule.CreatePicture(pic, layout.dpiX, layout.dpiY)) return false;
    // Only an indexed file can get here without a palette, when its colour section has length 0.
    if (layout.colorPlanes == 1 && layout.palette.empty()) return false;
    // Needs the dimensions that CreatePicture has set. Starting at 255 leaves any pixel that no
    // alpha sample reaches opaque.
    if (layout.hasAlpha) pic.alpha.assign(std::size_t(pic.width) * std::size_t(pic.height), 255);
    return ReadPlanes(file, layout, pic, rule);
}

namespace {

// Collects resource blocks one behind the other in bytes, which then forms the whole section
// without its length field.
class ResourceWriter {
  public:
    void Add(int id, const std::uint8_t* data, std::size_t size) {
        // The size field holds the even size, so the pad byte counts as data: 5 bytes are stored
        // as 6, the last one 0.
        const std::size_t evenSize = (size + 1) & ~std::size_t(1);
        std::uint8_t head[12] = {'8', 'B', 'I', 'M'};
        BePut16(head, PsdCodec::kResId, std::uint16_t(id));
        // Empty name: length byte and its pad.
        BePut32(head, 8, std::uint32_t(evenSize));
        bytes.insert(bytes.end(), head, head + sizeof head);
        bytes.insert(bytes.end(), data, data + size);
        bytes.resize(bytes.size() + (evenSize - size), 0);
    }
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> BuildResources(const TDibImg& pic, const WriteOptions& options) {
    ResourceWriter writer;
    std::uint8_t resolution[PsdCodec::kResolutionSize] = {};
    // Clamped to 16 bits so that the shift into the whole part of the 16.16 number loses nothing:
    // 72 becomes 0x00480000.
    BePut32(resolution, PsdCodec::kHRes, std::uint32_t(std::clamp(pic.dpiX, 0, 0xFFFF)) << 16);
    BePut16(resolution, PsdCodec::kHResUnit, 1);
    BePut16(resolution, PsdCodec::kWidthUnit, 1);
    BePut32(resolution, PsdCodec::kVRes, std::uint32_t(std::clamp(pic.dpiY, 0, 0xFFFF)) << 16);
    BePut16(resolution, PsdCodec::kVResUnit, 1);
    BePut16(resolution, PsdCodec::kHeightUnit, 1);
    writer.Add(PsdCodec::kResolution, resolution, sizeof resolution);
    // Without a metadata source the section holds the resolution alone. The profile is copied
    // whenever there is one, EXIF only on request.
    if (const TDibImg* meta = options.metaSource) {
        if (!meta->icc.empty()) writer.Add(PsdCodec::kIcc, meta->icc.data(), meta->icc.size());
        if (options.embedExif && !meta->exif.empty())
            writer.Add(PsdCodec::kExif, meta->exif.data(), meta->exif.size());
    }
    // bytes is a member, not a local variable, so without the move the return would copy it.
    return std::move(writer.bytes);
}

// A short count is a failure. Size 0 succeeds, as both sides are then 0.
bool WriteAll(std::FILE* f, const std::uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, f) == size;
}

} // namespace

bool PsdCodec::Write(const TDibImg& pic, const std::string& path, const WriteOptions& options) {
    if (!options.RegionFits(pic)) return false;
    const std::vector<std::uint8_t> resources = BuildResources(pic, options);
    // Section lengths are 32 bits.
    if (resources.size() > 0xFFFFFFFFu) return false;

    std::uint8_t header[kHeaderSize] = {'8', 'B', 'P', 'S'};
    BePut16(header, kVersion, 1);
    BePut16(header, kChannels, 3);
    BePut32(header, kHeight, std::uint32_t(options.h));
    BePut32(header, kWidth, std::uint32_t(options.w));
    BePut16(header, kDepth, 8);
    BePut16(header, kMode, kRgb);
    // A zero length: an RGB document has no colour mode data.
    std::uint8_t colorModeLength[4] = {};
    std::uint8_t resourcesLength[4];
    BePut32(resourcesLength, 0, std::uint32_t(resources.size()));
    // Four zero bytes say that the layer section is empty; the last two are the big-endian
    // compression field.
    const std::uint8_t layersAndCompression[6] = {0, 0, 0, 0, 0, kRaw};

    // Every return before Commit abandons the new file, which is how a failed write leaves an
    // existing one as it was.
    ReplaceFile out(path);
    std::FILE* f = out.Open();
    if (!f || !WriteAll(f, header, sizeof header) || !WriteAll(f, colorModeLength, 4) ||
        !WriteAll(f, resourcesLength, 4) || !WriteAll(f, resources.data(), resources.size()) ||
        !WriteAll(f, layersAndCompression, sizeof layersAndCompression))
        return false;
    std::vector<std::uint8_t> row(std::size_t(options.w));
    // The format stores whole planes, so the region is walked three times, once for each colour.
    for (int channel = 0; channel < 3; ++channel) {
        const int byteInPixel = 2 - channel; // red, green, blue from blue-green-red pixels
        for (int i = 0; i < options.h; ++i) {
            const std::uint8_t* in = pic.PixelAt(options.x, options.y + i);
            for (int column = 0; column < options.w; ++column)
                row[std::size_t(column)] = in[3 * column + byteInPixel];
            if (!WriteAll(f, row.data(), row.size())) return false;
        }
    }
    return out.Commit();
}

// The options are taken from this object before decoding starts; the lambda hands them to the
// codec together with the picture that DecodeIntoCurrent supplies.
bool TImgIO::ReadPsd(const std::string& path, int maxWidth, int maxHeight) {
    const ReadOptions options = ReadOptions::From(*this, maxWidth, maxHeight);
    return DecodeIntoCurrent([&](TDibImg& pic) { return PsdCodec::Read(path, options, pic); });
}

// A null picture or a crop that does not fit is refused before any file is touched. metaSource may
// be null.
bool TImgIO::WritePsd(const TDibImg* pic, const std::string& path, const TDibImg* metaSource) {
    if (!pic || !CropFits(*pic)) return false;
    return PsdCodec::Write(*pic, path, WriteOptions::From(*this, metaSource));
}

} // namespace BrvImgUt
