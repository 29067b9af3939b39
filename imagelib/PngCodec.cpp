#include "imagelib/PngCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReadCost.h"
#include "imagelib/ReadStop.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "imagelib/TImgIO.h"
#include "platform/CheckedMath.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace BrvImgUt {

namespace {

// libpng reports errors by a long jump back to the setjmp of the function
// that called it. Nothing with a destructor may live in the frames it jumps
// over, so every buffer belongs to a context owned by the caller of that
// function.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool KeywordIs(const char* keyword, const char* const* list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (::strncasecmp(keyword, list[i], std::strlen(list[i])) == 0) return true;
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::uint8_t> HexDigits(const char* text) {
    std::vector<std::uint8_t> digits;
    for (const char* p = text; *p; ++p) {
        const int v = HexValue(*p);
        if (v >= 0) digits.push_back(std::uint8_t(v));
    }
    return digits;
}

std::vector<std::uint8_t> DigitsToBytes(const std::vector<std::uint8_t>& digits, std::size_t from) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve((digits.size() - from) / 2);
    for (std::size_t i = from; i + 1 < digits.size(); i += 2)
        bytes.push_back(std::uint8_t(digits[i] << 4 | digits[i + 1]));
    return bytes;
}

// An EXIF carrier's bytes start at the first TIFF header its digits spell;
// whatever comes before (an "Exif" prefix, the name, the length) is dropped.
std::vector<std::uint8_t> DecodeExifCarrier(const char* text) {
    static const std::uint8_t kBigEndian[8] = {4, 13, 4, 13, 0, 0, 2, 10};  // 4d4d002a
    static const std::uint8_t kLittleEndian[8] = {4, 9, 4, 9, 2, 10, 0, 0}; // 49492a00
    const std::vector<std::uint8_t> digits = HexDigits(text);
    for (std::size_t k = 0; k + 8 <= digits.size(); ++k) {
        if (std::memcmp(&digits[k], kBigEndian, 8) == 0 || std::memcmp(&digits[k], kLittleEndian, 8) == 0)
            return DigitsToBytes(digits, k);
    }
    return {};
}

// The raw-profile layout: a line with the profile's name, a line with its
// length in decimal, then the bytes as hexadecimal lines.
std::vector<std::uint8_t> DecodeRawProfile(const char* text) {
    const char* p = text;
    while (*p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    while (*p && *p != '\n' && *p != '\r')
        ++p; // the name
    while (*p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    std::size_t length = 0;
    bool anyDigit = false;
    while (*p >= '0' && *p <= '9') {
        length = length * 10 + std::size_t(*p++ - '0');
        anyDigit = true;
        if (length > std::size_t(TDibImg::kMaxBytes)) return {};
    }
    if (!anyDigit) return {};
    std::vector<std::uint8_t> digits = HexDigits(p);
    std::vector<std::uint8_t> bytes = DigitsToBytes(digits, 0);
    if (bytes.size() > length) bytes.resize(length);
    return bytes;
}

void AppendComment(std::vector<std::uint8_t>& comment, const char* keyword, const char* text) {
    const auto append = [&comment](const char* s) { comment.insert(comment.end(), s, s + std::strlen(s)); };
    append(keyword);
    append(" = ");
    append(text);
    comment.push_back('\n');
}

// ---- Reading

constexpr std::uint64_t kMaxDeflateRatio = 1100;
// Metadata chunks larger than this are skipped.
constexpr std::uint64_t kMaxChunkBytes = std::uint64_t(32) << 20;
// libpng's own rows (at most 8 bytes a pixel of the widest picture) always fit.
constexpr std::uint64_t kMinAllocationCap = std::uint64_t(TDibImg::kMaxDimension) * 8 + 4096;
struct ReadContext {
    FileReader reader;
    std::FILE* file = nullptr; // the reader's
    std::int64_t fileSize = 0;
    std::uint64_t allocationCap = 0; // largest block libpng may allocate
    std::uint64_t chunkCap = 0;      // largest metadata chunk libpng may keep
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    const ReadOptions* options = nullptr;
    TDibImg* pic = nullptr;
    bool metadataRead = false;
    bool rowsRead = false;
    ReduceRule rule;
    std::vector<int> rowTargets;
    std::vector<int> columnSources;
    std::vector<std::uint8_t> pixels; // one row, or the whole picture when interlaced
    std::vector<png_bytep> rowPointers;

    ~ReadContext() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
    }
};

// libpng takes a chunk's stated length on trust and allocates (and clears)
// that much before it reads a byte, even for a chunk it has just found too
// large. Its allocations go through here and are refused beyond what the file
// could hold: then libpng skips the chunk and meets the file's end.
png_voidp CappedMalloc(png_structp png, png_alloc_size_t size) {
    const auto* ctx = static_cast<const ReadContext*>(png_get_mem_ptr(png));
    if (ctx && size > ctx->allocationCap) return nullptr;
    return std::malloc(size);
}
void PlainFree(png_structp, png_voidp block) {
    std::free(block);
}

// A read structure for ctx's file, its allocations capped; null when libpng
// cannot make one.
png_structp CreateReader(ReadContext& ctx) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, &ctx,
                                               CappedMalloc, PlainFree);
    if (!png) return nullptr;
    png_set_user_limits(png, TDibImg::kMaxDimension, TDibImg::kMaxDimension);
    png_set_chunk_malloc_max(png, png_alloc_size_t(ctx.chunkCap));
    return png;
}

void ReadMetadata(ReadContext& ctx) {
    const ReadOptions& options = *ctx.options;
    if (options.previewMode ||
        !(options.keepIptc || options.keepXmp || options.keepExif || options.keepComment))
        return;
    ctx.metadataRead = true;
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (options.keepExif && ctx.pic->exif.empty() && png_get_eXIf_1(ctx.png, ctx.info, &exifLength, &exif) &&
        exif && exifLength > 0)
        ctx.pic->exif.assign(exif, exif + exifLength);
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(ctx.png, ctx.info, &texts, &count) > 0)
        PngCodec::ReadPngText(count, texts, options, *ctx.pic);
    png_free_data(ctx.png, ctx.info, PNG_FREE_TEXT, -1);
}

// Asks libpng for 8-bit RGB or RGBA rows; returns the number of passes.
int SetTransforms(ReadContext& ctx) {
    const int colorType = png_get_color_type(ctx.png, ctx.info);
    const int bitDepth = png_get_bit_depth(ctx.png, ctx.info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(ctx.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(ctx.png);
    if (bitDepth == 16) png_set_strip_16(ctx.png);
    if (bitDepth < 8) png_set_packing(ctx.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(ctx.png);
    if (png_get_valid(ctx.png, ctx.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(ctx.png);
    return png_set_interlace_handling(ctx.png);
}

void KeepIcc(ReadContext& ctx) {
    if (ctx.options->previewMode) return;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(ctx.png, ctx.info, &name, &compression, &profile, &length) && profile && length > 0)
        ctx.pic->icc.assign(profile, profile + length);
}

void PlaceRow(ReadContext& ctx, const std::uint8_t* row, int pixelBytes, int target) {
    TDibImg& pic = *ctx.pic;
    std::uint8_t* out = pic.PixelAt(0, target);
    std::uint8_t* alpha = pic.alpha.empty()
                              ? nullptr
                              : &pic.alpha[std::size_t(pic.height - 1 - target) * std::size_t(pic.width)];
    for (int column = 0; column < pic.width; ++column) {
        const int from = ctx.columnSources[std::size_t(column)];
        if (from < 0) continue;
        const std::uint8_t* in = row + std::size_t(from) * std::size_t(pixelBytes);
        out[3 * column] = in[2];
        out[3 * column + 1] = in[1];
        out[3 * column + 2] = in[0];
        if (alpha) alpha[column] = in[3];
    }
}

// The rows as the transforms deliver them.
struct RowLayout {
    png_uint_32 width = 0, height = 0;
    int pixelBytes = 3; // 4 with alpha
    std::size_t rowBytes = 0;
    int passes = 1;
    // Rows held at once: the whole picture when interlaced.
    std::int64_t heldRows = 1;
};

// Sets the transforms and lays out the rows. False when the header claims a
// picture the file cannot hold or memory cannot take. libpng may jump out of
// here: nothing here needs destroying.
bool LayOutRows(ReadContext& ctx, RowLayout& rows) {
    rows.width = png_get_image_width(ctx.png, ctx.info);
    rows.height = png_get_image_height(ctx.png, ctx.info);
    const png_uint_32 width = rows.width, height = rows.height;
    const int colorType = png_get_color_type(ctx.png, ctx.info);
    const bool trns = png_get_valid(ctx.png, ctx.info, PNG_INFO_tRNS) != 0;
    // Deflate packs at most about 1032 bytes into one: a picture whose rows
    // need more than that many times the file cannot be in it, and fails
    // before any memory is spent on it.
    const std::uint64_t storedRows = (std::uint64_t(png_get_rowbytes(ctx.png, ctx.info)) + 1) * height;
    if (storedRows > std::uint64_t(ctx.fileSize) * kMaxDeflateRatio + 65536) return false;
    rows.passes = SetTransforms(ctx);
    KeepIcc(ctx);
    png_read_update_info(ctx.png, ctx.info);
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) || png_get_channels(ctx.png, ctx.info) == 4 || trns;
    rows.pixelBytes = hasAlpha ? 4 : 3;
    rows.rowBytes = png_get_rowbytes(ctx.png, ctx.info);
    if (width < 1 || height < 1 || rows.rowBytes != std::size_t(rows.pixelBytes) * width) return false;
    if (!SizeFits(width, height, 3, TDibImg::kMaxBytes)) return false;
    // Interlaced rows only come out whole after the last pass: hold the picture.
    rows.heldRows = rows.passes > 1 ? std::int64_t(height) : 1;
    ctx.rule = ReduceRule::Plan(int(width), int(height), ctx.options->maxWidth, ctx.options->maxHeight);
    return SizeFits(std::int64_t(rows.rowBytes), rows.heldRows, 1, TDibImg::kMaxBytes);
}

// The first pass's own reader, released however the pass ends.
struct CheckContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> row;

    ~CheckContext() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Reads the file from its start through its last row into one row, the
// rows as stored (no transforms but de-interlacing), every ancillary chunk
// skipped. False on any libpng error, which jumps back to here.
bool DecodeRowsOnce(CheckContext& check, std::FILE* file) {
    if (setjmp(png_jmpbuf(check.png))) return false;
    png_init_io(check.png, file);
    png_set_keep_unknown_chunks(check.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(check.png, check.info);
    const int passes = png_set_interlace_handling(check.png);
    png_read_update_info(check.png, check.info);
    check.row.resize(png_get_rowbytes(check.png, check.info));
    const png_uint_32 height = png_get_image_height(check.png, check.info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 r = 0; r < height; ++r) {
            if (ReadStopAsked()) return false;
            png_read_row(check.png, check.row.data(), nullptr);
        }
    return true;
}

// Deflate packs a blank picture about 1000:1, so a file of a few kilobytes
// may rightly hold a picture of hundreds of megabytes; but libpng finds
// damaged data only at the row where it breaks, after the picture was made
// for it. So when the read would hold more than the file justifies
// (ReadCost), a first pass decodes every row into one row's buffer, and the
// picture is made only when that pass succeeds: then the real read's rows
// decode too, being the same bytes through the same library with the same
// limits. Photographs, which deflate far less, never take this path.
bool RowsDecodeWhenLarge(ReadContext& ctx, const RowLayout& rows) {
    const std::int64_t held = std::int64_t(ctx.rule.width) * ctx.rule.height * rows.pixelBytes +
                              std::int64_t(rows.rowBytes) * rows.heldRows;
    if (!ReadCost(ctx.fileSize).Outsized(held)) return true;
    // The main reader has read up to the first image data; it goes on from
    // there afterwards.
    const off_t resume = ::ftello(ctx.file);
    if (resume < 0 || ::fseeko(ctx.file, 0, SEEK_SET) != 0) return false;
    bool decoded = false;
    {
        CheckContext check;
        check.png = CreateReader(ctx);
        if (check.png) check.info = png_create_info_struct(check.png);
        if (check.info) decoded = DecodeRowsOnce(check, ctx.file);
    }
    return ::fseeko(ctx.file, resume, SEEK_SET) == 0 && decoded;
}

// Makes the picture, reduced as the rule plans, and reads every row into
// it; false when the picture cannot be made.
bool ReadRows(ReadContext& ctx, const RowLayout& rows) {
    const png_uint_32 height = rows.height;
    TDibImg& pic = *ctx.pic;
    if (!ctx.rule.CreatePicture(pic)) return false;
    if (rows.pixelBytes == 4) pic.alpha.assign(std::size_t(pic.width) * std::size_t(pic.height), 255);
    ctx.rowTargets = ctx.rule.RowTargets();
    ctx.columnSources = ctx.rule.ColumnSources();
    ctx.pixels.resize(rows.rowBytes * std::size_t(rows.heldRows));

    if (rows.passes > 1) {
        ctx.rowPointers.resize(height);
        for (png_uint_32 r = 0; r < height; ++r)
            ctx.rowPointers[r] = &ctx.pixels[std::size_t(r) * rows.rowBytes];
        // png_read_image's own loop, with a look at the stop flag
        // between rows.
        for (int pass = 0; pass < rows.passes; ++pass)
            for (png_uint_32 r = 0; r < height; ++r) {
                if (ReadStopAsked()) return false;
                png_read_row(ctx.png, ctx.rowPointers[r], nullptr);
            }
        for (png_uint_32 r = 0; r < height; ++r)
            if (ctx.rowTargets[r] >= 0) PlaceRow(ctx, ctx.rowPointers[r], rows.pixelBytes, ctx.rowTargets[r]);
    } else {
        for (png_uint_32 r = 0; r < height; ++r) {
            if (ReadStopAsked()) return false;
            png_read_row(ctx.png, ctx.pixels.data(), nullptr);
            if (ctx.rowTargets[r] >= 0) PlaceRow(ctx, ctx.pixels.data(), rows.pixelBytes, ctx.rowTargets[r]);
        }
    }
    return true;
}

// Text chunks behind the picture data.
void ReadEndText(ReadContext& ctx) {
    png_read_end(ctx.png, ctx.metadataRead ? ctx.endInfo : nullptr);
    if (!ctx.metadataRead) return;
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(ctx.png, ctx.endInfo, &texts, &count) > 0)
        PngCodec::ReadPngText(count, texts, *ctx.options, *ctx.pic);
}

// The part that talks to libpng; false on any libpng error before the rows
// were all read. libpng's errors jump back to here, past the steps, which
// hold nothing that needs destroying.
bool ReadWithLibpng(ReadContext& ctx) {
    if (setjmp(png_jmpbuf(ctx.png))) return ctx.rowsRead;
    png_init_io(ctx.png, ctx.file);
    png_read_info(ctx.png, ctx.info);
    ReadMetadata(ctx);
    if (!ctx.options->headerOnly) {
        RowLayout rows;
        if (!LayOutRows(ctx, rows) || !RowsDecodeWhenLarge(ctx, rows) || !ReadRows(ctx, rows)) return false;
    }
    ctx.rowsRead = true;
    ReadEndText(ctx);
    return true;
}

// ---- Writing

struct WriteContext {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    const TDibImg* pic = nullptr;
    const WriteOptions* options = nullptr;
    bool transparent = false;
    COLORREF transparentColor = 0;
    std::vector<std::uint8_t> row;

    ~WriteContext() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

png_uint_32 PixelsPerMetre(int dpi) {
    return png_uint_32(std::max(0, TruncToInt(float(dpi) * 10000.0f / 254.0f + 0.5f)));
}

bool WriteWithLibpng(WriteContext& ctx) {
    if (setjmp(png_jmpbuf(ctx.png))) return false;
    const WriteOptions& options = *ctx.options;
    const TDibImg& pic = *ctx.pic;
    png_init_io(ctx.png, ctx.file);
    png_set_IHDR(ctx.png, ctx.info, png_uint_32(options.w), png_uint_32(options.h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (ctx.transparent) {
        png_color_16 color{};
        color.red = png_uint_16(GetRValue(ctx.transparentColor));
        color.green = png_uint_16(GetGValue(ctx.transparentColor));
        color.blue = png_uint_16(GetBValue(ctx.transparentColor));
        png_set_tRNS(ctx.png, ctx.info, nullptr, 0, &color);
    }
    png_set_pHYs(ctx.png, ctx.info, PixelsPerMetre(pic.dpiX), PixelsPerMetre(pic.dpiY), PNG_RESOLUTION_METER);
    if (const TDibImg* meta = options.metaSource) {
        if (!meta->icc.empty() && meta->icc.size() <= PNG_UINT_31_MAX)
            png_set_iCCP(ctx.png, ctx.info, "ICC", PNG_COMPRESSION_TYPE_BASE, meta->icc.data(),
                         png_uint_32(meta->icc.size()));
        if (options.embedExif && meta->exif.size() > 1 && meta->exif.size() <= PNG_UINT_31_MAX)
            png_set_eXIf_1(ctx.png, ctx.info, png_uint_32(meta->exif.size()),
                           const_cast<png_bytep>(meta->exif.data()));
    }
    png_write_info(ctx.png, ctx.info);
    for (int i = 0; i < options.h; ++i) {
        const std::uint8_t* in = pic.PixelAt(options.x, options.y + i);
        for (int column = 0; column < options.w; ++column) {
            ctx.row[3 * std::size_t(column)] = in[3 * column + 2];
            ctx.row[3 * std::size_t(column) + 1] = in[3 * column + 1];
            ctx.row[3 * std::size_t(column) + 2] = in[3 * column];
        }
        png_write_row(ctx.png, ctx.row.data());
    }
    png_write_end(ctx.png, ctx.info);
    return true;
}

} // namespace

void PngCodec::ReadPngText(int count, const png_text_struct* texts, const ReadOptions& options,
                           TDibImg& pic) {
    for (int i = 0; i < count; ++i) {
        const char* keyword = texts[i].key ? texts[i].key : "";
        const char* text = texts[i].text ? texts[i].text : "";
        const auto matches = [keyword](const auto& list) {
            return KeywordIs(keyword, list, std::size(list));
        };
        if (options.keepIptc && pic.iptc.empty() && matches(kIptcKeywords)) {
            if (*text) pic.iptc = DecodeRawProfile(text);
        } else if (options.keepExif && pic.exif.empty() && matches(kExifKeywords)) {
            if (*text) pic.exif = DecodeExifCarrier(text);
        } else if (options.keepXmp && pic.xmp.empty() && matches(kXmpKeywords)) {
            if (!*text) continue;
            if (::strncasecmp(keyword, "Raw profile type", 16) == 0)
                pic.xmp = DecodeRawProfile(text);
            else
                pic.xmp.assign(text, text + std::strlen(text));
        } else if (options.keepComment) {
            AppendComment(pic.comment, keyword, text);
        }
    }
}

bool PngCodec::Read(const std::string& path, const ReadOptions& options, TDibImg& pic) {
    ReadContext ctx;
    ctx.options = &options;
    ctx.pic = &pic;
    if (!ctx.reader.Open(path)) return false;
    ctx.file = ctx.reader.Handle();
    ctx.fileSize = ctx.reader.Size();
    // A chunk cannot hold more than its file, or, compressed, than deflate can pack into it.
    ctx.chunkCap = std::min(kMaxChunkBytes, std::uint64_t(ctx.fileSize) * kMaxDeflateRatio + 65536);
    ctx.allocationCap = std::max(kMinAllocationCap, ctx.chunkCap);
    ctx.png = CreateReader(ctx);
    if (!ctx.png) return false;
    ctx.info = png_create_info_struct(ctx.png);
    ctx.endInfo = png_create_info_struct(ctx.png);
    if (!ctx.info || !ctx.endInfo) return false;
    return ReadWithLibpng(ctx);
}

bool PngCodec::Write(const TDibImg& pic, const std::string& path, const WriteOptions& options,
                     bool transparent, COLORREF transparentColor) {
    if (!options.RegionFits(pic)) return false;
    ReplaceFile out(path);
    WriteContext ctx;
    ctx.pic = &pic;
    ctx.options = &options;
    ctx.transparent = transparent;
    ctx.transparentColor = transparentColor;
    ctx.row.resize(std::size_t(options.w) * 3);
    ctx.file = out.Open();
    if (!ctx.file) return false;
    ctx.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!ctx.png) return false;
    png_set_benign_errors(ctx.png, 1);
    ctx.info = png_create_info_struct(ctx.png);
    if (!ctx.info || !WriteWithLibpng(ctx)) return false;
    return out.Commit();
}

bool TImgIO::ReadPng(const std::string& path, int maxWidth, int maxHeight) {
    const ReadOptions options = ReadOptions::From(*this, maxWidth, maxHeight);
    return DecodeIntoCurrent([&](TDibImg& pic) { return PngCodec::Read(path, options, pic); });
}

bool TImgIO::WritePng(const TDibImg* pic, const std::string& path, const TDibImg* metaSource,
                      bool pngTransparent, COLORREF pngTransparentColor) {
    if (!pic || !CropFits(*pic)) return false;
    return PngCodec::Write(*pic, path, WriteOptions::From(*this, metaSource), pngTransparent,
                           pngTransparentColor);
}

} // namespace BrvImgUt
