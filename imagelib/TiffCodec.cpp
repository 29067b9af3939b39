#include "imagelib/TiffCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TiffClaim.h"
#include "imagelib/TiffExif.h"
#include "imagelib/TiffRaster.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"

#include <tiffio.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace BrvImgUt {

namespace {

// libtiff's messages go nowhere: a damaged file shows as a false result.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Strip and tile buffers that a header asks for are capped, so a small file
// cannot make libtiff allocate without limit.
constexpr tmsize_t kMaxLibtiffAlloc = tmsize_t(256) << 20;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffDeleter>;

// The file open as fd handed to libtiff, which closes it with the TIFF;
// null (fd closed) when libtiff cannot open it.
// The file is read, never mapped: a file cut short by another program while
// it is read then reads as a damaged one, where a mapped one would kill the
// process (SIGBUS).
TiffPtr OpenForReading(int fd, const std::string& path, TIFFOpenOptions* options) {
    TiffPtr tif(TIFFFdOpenExt(fd, path.c_str(), "rm", options));
    // libtiff leaves the descriptor to its caller when the open fails.
    if (!tif) ::close(fd);
    return tif;
}

std::unique_ptr<TIFFOpenOptions, OptionsDeleter> QuietOptions() {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietHandler, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAlloc);
    }
    return options;
}

// ---- Reading

int DpiOf(float resolution, int unit) {
    float dpi;
    if (unit == TiffCodec::kUnitInch)
        dpi = resolution + 0.5f;
    else if (unit == TiffCodec::kUnitCentimetre)
        dpi = resolution * 2.54f + 0.5f;
    else
        return 0;
    return std::max(0, TruncToInt(dpi));
}

void CopyField(TIFF* tif, int tag, std::vector<std::uint8_t>& out) {
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, ttag_t(tag), &count, &data) && data && count > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out.assign(bytes, bytes + count);
    }
}

// The EXIF block and the IPTC field's stored type come from the file's own
// bytes, read through fd, the descriptor the pixels are read through: a
// file put at the picture's name meanwhile lends it nothing.
void ReadMetadata(TIFF* tif, int fd, const ReadOptions& options, TDibImg& pic) {
    if (options.previewMode) return;
    CopyField(tif, TiffCodec::kIccProfile, pic.icc);
    // Unopened, the reader gives no block and no type.
    FileReader file;
    if (options.keepExif || options.keepIptc) file.OpenDuplicate(fd);
    if (options.keepExif) pic.exif = TiffExif::Repack(file);
    if (options.keepIptc) {
        // IPTC is a byte stream that files store as bytes or as 32-bit words.
        // Words come out of libtiff in machine order, which for a file of the
        // other byte order must be undone to get the stream back.
        const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
        const int elementSize = field ? TIFFFieldSetGetSize(field) : 0;
        std::uint32_t count = 0;
        void* data = nullptr;
        if ((elementSize == 1 || elementSize == 4) &&
            TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &data) && data && count > 0 &&
            std::uint64_t(count) * elementSize <= std::uint64_t(TDibImg::kMaxBytes)) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            pic.iptc.assign(bytes, bytes + std::size_t(count) * std::size_t(elementSize));
            const int diskType = TiffExif::Ifd0EntryType(file, TiffCodec::kIptc);
            const bool words = elementSize == 4 || diskType == TIFF_LONG || diskType == TIFF_SLONG;
            if (words && TIFFIsByteSwapped(tif))
                for (std::size_t i = 0; i + 4 <= pic.iptc.size(); i += 4)
                    std::reverse(&pic.iptc[i], &pic.iptc[i] + 4);
        }
        if (pic.iptc.empty()) CopyField(tif, TiffCodec::kPhotoshop, pic.iptc);
    }
    if (options.keepXmp) CopyField(tif, TiffCodec::kXmp, pic.xmp);
}

// Read unmapped, libtiff (4.5) rounds its own read buffer up to a multiple
// of 1024 bytes, and its RGBA tile read then refuses every uncompressed tile
// whose size is not such a multiple, as if its byte count were wrong. A
// buffer of exactly one tile, handed to it, keeps the size it has.
bool GiveUncompressedTilesTheirBuffer(TIFF* tif, std::vector<std::uint8_t>& buffer) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsTiled(tif) || compression != COMPRESSION_NONE) return true;
    const tmsize_t size = TIFFTileSize(tif);
    if (size <= 0 || size > kMaxLibtiffAlloc) return false;
    buffer.assign(std::size_t(size), 0);
    return TIFFReadBufferSetup(tif, buffer.data(), size) == 1;
}

// libtiff's RGBA reading multiplies the colour of unassociated alpha by the
// alpha; marked as associated, the colour comes through as stored (alpha
// stays in its own plane).
void KeepUnassociatedColor(TIFF* tif) {
    std::uint16_t count = 0;
    std::uint16_t* types = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) || count == 0 || !types) return;
    std::vector<std::uint16_t> marked(types, types + count);
    bool changed = false;
    for (std::uint16_t& type : marked) {
        if (type == EXTRASAMPLE_UNASSALPHA) {
            type = EXTRASAMPLE_ASSOCALPHA;
            changed = true;
        }
    }
    if (changed) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, marked.data());
}

// The blue, green and red bytes of a raster pixel, in that order in memory
// as the low three bytes of the result (little-endian machines).
inline std::uint32_t Bgr(std::uint32_t abgr) {
    return ((abgr & 0xFFu) << 16) | (abgr & 0xFF00u) | ((abgr >> 16) & 0xFFu);
}

#if defined(__x86_64__)
// Four pixels at a time with one byte shuffle: the sixteen raster bytes (red,
// green, blue, alpha each) give the twelve picture bytes (blue, green, red
// each). A store writes sixteen bytes, so it runs only while the row holds
// more pixels after the four; the rest, and the count copied, are left to
// the caller. opaque takes the AND of the pixels.
__attribute__((target("ssse3"))) int CopyPixelsSsse3(const std::uint32_t* in, int width, std::uint8_t* out,
                                                     std::uint32_t& opaque) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    __m128i all = _mm_set1_epi32(-1);
    int column = 0;
    for (; column + 6 <= width; column += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + column));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * column), _mm_shuffle_epi8(pixels, order));
        all = _mm_and_si128(all, pixels);
    }
    std::uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), all);
    opaque &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
    return column;
}
#endif

// A whole raster row into a picture row: with a byte shuffle where the
// processor has one, else four pixels make three 32-bit words. Returns the
// AND of the pixels (its alpha byte is 255 when all are opaque).
std::uint32_t CopyWholeRow(const std::uint32_t* in, int width, std::uint8_t* out) {
    std::uint32_t opaque = 0xFFFFFFFFu;
    int column = 0;
#if defined(__x86_64__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        column = CopyPixelsSsse3(in, width, out, opaque);
        in += column;
        out += 3 * column;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; column + 4 <= width; column += 4, in += 4, out += 12) {
            const std::uint32_t a = Bgr(in[0]), b = Bgr(in[1]), c = Bgr(in[2]), d = Bgr(in[3]);
            // Built in registers: words stored to memory and read back in
            // other widths stall the store buffer.
            const std::uint64_t low = std::uint64_t(a | b << 24) | std::uint64_t(b >> 8 | c << 16) << 32;
            const std::uint32_t high = c >> 16 | d << 8;
            std::memcpy(out, &low, sizeof low);
            std::memcpy(out + sizeof low, &high, sizeof high);
            opaque &= in[0] & in[1] & in[2] & in[3];
        }
    }
    for (; column < width; ++column, ++in, out += 3) {
        out[0] = std::uint8_t(TIFFGetB(*in));
        out[1] = std::uint8_t(TIFFGetG(*in));
        out[2] = std::uint8_t(TIFFGetR(*in));
        opaque &= *in;
    }
    return opaque;
}

// One raster row into a picture row, as blue, green, red; columns[c] is the
// raster column of picture column c (-1: none reaches it), or null when the
// row is not reduced. Returns the AND of the pixels copied.
std::uint32_t CopyRow(const std::uint32_t* in, const int* columns, int width, std::uint8_t* out) {
    if (!columns) return CopyWholeRow(in, width, out);
    std::uint32_t opaque = 0xFFFFFFFFu;
    for (int column = 0; column < width; ++column) {
        const int from = columns[column];
        if (from < 0) continue;
        const std::uint32_t abgr = in[from];
        out[3 * column] = std::uint8_t(TIFFGetB(abgr));
        out[3 * column + 1] = std::uint8_t(TIFFGetG(abgr));
        out[3 * column + 2] = std::uint8_t(TIFFGetR(abgr));
        opaque &= abgr;
    }
    return opaque;
}

void CopyAlphaRow(const std::uint32_t* in, const int* columns, int width, std::uint8_t* out) {
    for (int column = 0; column < width; ++column) {
        const int from = columns ? columns[column] : column;
        if (from >= 0) out[column] = std::uint8_t(TIFFGetA(in[from]));
    }
}

// Bands of the raster into the picture as they come, by the reduction rule.
// Raster rows run bottom-up like the picture's memory rows; the bands of a
// file stored top first come from the raster's top down, so where several
// raster rows share the picture's last row, the one the rule copies last in
// raster order is the one kept, whatever order the bands come in. The alpha
// plane is made only once a copied pixel is not fully opaque: most pictures
// have none, and clearing and filling a plane for nothing cost as much as
// the colour. Rows copied before then were all opaque, as the plane starts.
class BandPlacement {
  public:
    BandPlacement(const ReduceRule& rule, std::uint32_t width, TDibImg& pic)
        : width_(width), pic_(pic), rowTargets_(rule.RowTargets()), rowSources_(rule.RowSources()),
          columnSources_(rule.reduced ? rule.ColumnSources() : std::vector<int>()),
          columns_(rule.reduced ? columnSources_.data() : nullptr) {
        // A plane left from an earlier picture would stand for this one's.
        pic_.alpha.clear();
    }

    void Place(const std::uint32_t* band, std::uint32_t firstRow, std::uint32_t rows) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::size_t row = std::size_t(firstRow) + i;
            const int target = rowTargets_[row];
            if (target < 0 || std::size_t(rowSources_[std::size_t(target)]) != row) continue;
            const std::uint32_t* in = band + std::size_t(i) * width_;
            const std::uint32_t opaque = CopyRow(in, columns_, pic_.width, pic_.MemRow(target));
            if (TIFFGetA(opaque) != 255 && pic_.alpha.empty())
                pic_.alpha.assign(std::size_t(pic_.width) * std::size_t(pic_.height), 255);
            if (!pic_.alpha.empty())
                CopyAlphaRow(in, columns_, pic_.width,
                             &pic_.alpha[std::size_t(target) * std::size_t(pic_.width)]);
        }
    }

  private:
    std::uint32_t width_;
    TDibImg& pic_;
    std::vector<int> rowTargets_, rowSources_, columnSources_;
    const int* columns_;
};

// What the read holds: the picture at the size planned, with an alpha
// plane where a pixel may be transparent, and what the raster's read holds.
std::int64_t HeldBytes(const ReduceRule& rule, const TiffRaster& raster) {
    const std::int64_t picture = std::int64_t(rule.width) * rule.height * (raster.MayHaveAlpha() ? 4 : 3);
    return picture + raster.HeldBytes();
}

// ---- Writing: libtiff writes through our own FILE, so that every write and
// the close can be checked.

std::FILE* FileOf(thandle_t handle) {
    return static_cast<std::FILE*>(handle);
}
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    return tmsize_t(std::fread(buffer, 1, std::size_t(size), FileOf(handle)));
}
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    return tmsize_t(std::fwrite(buffer, 1, std::size_t(size), FileOf(handle)));
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    if (::fseeko(FileOf(handle), off_t(offset), whence) != 0) return toff_t(-1);
    return toff_t(::ftello(FileOf(handle)));
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    std::FILE* f = FileOf(handle);
    const off_t here = ::ftello(f);
    if (here < 0 || ::fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t size = ::ftello(f);
    ::fseeko(f, here, SEEK_SET);
    return size < 0 ? 0 : toff_t(size);
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void SetCompression(TIFF* tif, int code, int quality) {
    if (code < 1 || code > 0xFFFF || !TIFFIsCODECConfigured(std::uint16_t(code)) ||
        !TIFFSetField(tif, TIFFTAG_COMPRESSION, code)) {
        code = COMPRESSION_NONE;
        TIFFSetField(tif, TIFFTAG_COMPRESSION, code);
    }
    // The quality pseudo-tag exists only once the JPEG codec is selected.
    if (code == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(quality, 1, 100));
}

// The IFD0 texts and orientation of an EXIF block become tags of the file;
// returns the offset of the block's EXIF sub-IFD, 0 when it has none.
std::uint32_t SetExifTags(TIFF* tif, const std::vector<std::uint8_t>& block) {
    TiffExif::BlockInfo info;
    if (!TiffExif::CheckBlock(block, info)) return 0;
    std::uint32_t subIfd = 0;
    for (std::uint16_t i = 0; i < info.entries; ++i) {
        const std::uint8_t* entry = &block[info.ifd0 + 2 + std::size_t(i) * TiffExif::kEntrySize];
        const std::uint16_t tag = GetU16(entry, TiffExif::kEntryTag, info.bigEndian);
        const std::uint16_t type = GetU16(entry, TiffExif::kEntryType, info.bigEndian);
        const std::uint32_t count = GetU32(entry, TiffExif::kEntryCount, info.bigEndian);
        const std::uint8_t* value = entry + TiffExif::kEntryValue;
        if (type >= TiffExif::kDefinedTypes) continue;
        switch (tag) {
        case TiffExif::kImageDescription:
        case TiffExif::kMake:
        case TiffExif::kModel:
        case TiffExif::kSoftware:
        case TiffExif::kDateTime:
        case TiffExif::kArtist:
        case TiffExif::kCopyright: {
            if (type != 2 && type != 7) break;
            const std::uint32_t at = GetU32(value, 0, info.bigEndian);
            const char* text;
            std::size_t size = count;
            if (count <= 4) {
                text = reinterpret_cast<const char*>(value);
            } else if (std::uint64_t(at) + count <= block.size()) {
                text = reinterpret_cast<const char*>(&block[at]);
            } else {
                break; // the text lies outside the block
            }
            const std::string copy(text, std::find(text, text + size, '\0'));
            TIFFSetField(tif, tag, copy.c_str());
            break;
        }
        case TiffExif::kOrientation:
            if (type == 3 || type == 8)
                TIFFSetField(tif, TIFFTAG_ORIENTATION, int(GetU16(value, 0, info.bigEndian)));
            break;
        case TiffExif::kExifIfd: {
            const std::uint32_t at = GetU32(value, 0, info.bigEndian);
            if (std::uint64_t(at) + 14 <= block.size()) {
                subIfd = at;
                TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t(0));
            }
            break;
        }
        default:
            break;
        }
    }
    return subIfd;
}

bool WriteTags(TIFF* tif, const TDibImg& pic, const WriteOptions& options, bool dng, std::uint32_t& subIfd) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(options.w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(options.h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(std::max(pic.dpiX, 0)));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(std::max(pic.dpiY, 0)));
    SetCompression(tif, dng ? TiffCodec::kJpegCompression : options.tiffCompression, options.quality);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TiffCodec::kRowsPerStrip);
    subIfd = 0;
    if (const TDibImg* meta = options.metaSource) {
        if (!meta->icc.empty() && meta->icc.size() <= 0xFFFFFFFFu)
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(meta->icc.size()), meta->icc.data());
        if (options.embedExif && !meta->exif.empty()) subIfd = SetExifTags(tif, meta->exif);
    }
    return true;
}

bool WriteRows(TIFF* tif, const TDibImg& pic, const WriteOptions& options) {
    std::vector<std::uint8_t> row(std::size_t(options.w) * 3);
    for (int i = 0; i < options.h; ++i) {
        const std::uint8_t* in = pic.PixelAt(options.x, options.y + i);
        for (int column = 0; column < options.w; ++column) {
            row[3 * std::size_t(column)] = in[3 * column + 2];
            row[3 * std::size_t(column) + 1] = in[3 * column + 1];
            row[3 * std::size_t(column) + 2] = in[3 * column];
        }
        if (TIFFWriteScanline(tif, row.data(), std::uint32_t(i), 0) < 0) return false;
    }
    return TIFFFlush(tif) == 1;
}

} // namespace

void TiffCodec::RepackTiffExif(const std::string& path, TDibImg& pic) {
    pic.exif = TiffExif::Repack(path);
}

bool TiffCodec::Read(const std::string& path, const ReadOptions& options, TDibImg& pic) {
    auto openOptions = QuietOptions();
    if (!openOptions) return false;
    // The one open of the picture: its pixels and its metadata are read
    // through this descriptor.
    const int fd = FileReader::OpenDescriptor(path);
    if (fd < 0) return false;
    // Declared before the TIFF, which reads into it until it is closed.
    std::vector<std::uint8_t> tileBuffer;
    TiffPtr tif = OpenForReading(fd, path, openOptions.get());
    if (!tif) return false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t unit = 0;
    float xResolution = 0.0f, yResolution = 0.0f;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yResolution);
    ReadMetadata(tif.get(), fd, options, pic);

    if (width == 0 || height == 0 || width > std::uint32_t(TDibImg::kMaxDimension) ||
        height > std::uint32_t(TDibImg::kMaxDimension) || !SizeFits(width, height, 4, TDibImg::kMaxBytes))
        return false;
    const ReduceRule rule = ReduceRule::Plan(int(width), int(height), options.maxWidth, options.maxHeight);
    KeepUnassociatedColor(tif.get());
    // Begun, the conversion knows how the picture will be read; no strip is
    // read before the read is judged, and the picture is only made for a
    // file that justifies it.
    TiffRaster raster(tif.get(), width, height);
    if (!raster.Begun() || !TiffClaim::Fits(tif.get(), HeldBytes(rule, raster))) return false;
    if (!GiveUncompressedTilesTheirBuffer(tif.get(), tileBuffer)) return false;
    if (!rule.CreatePicture(pic, DpiOf(xResolution, unit), DpiOf(yResolution, unit))) return false;
    BandPlacement placement(rule, width, pic);
    return raster.Read([&](const std::uint32_t* band, std::uint32_t firstRow, std::uint32_t rows) {
        placement.Place(band, firstRow, rows);
        return true;
    });
}

bool TiffCodec::Write(const TDibImg& pic, const std::string& path, const WriteOptions& options, bool dng) {
    if (!options.RegionFits(pic)) return false;
    ReplaceFile out(path);
    const std::string temp = out.PrepareTemp();
    if (temp.empty()) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temp.c_str(), "w+b"));
    if (!file) return false;
    auto openOptions = QuietOptions();
    if (!openOptions) return false;
    TiffPtr tif(TIFFClientOpenExt(path.c_str(), "w", file.get(), ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, openOptions.get()));
    if (!tif) return false;
    std::uint32_t subIfd = 0;
    if (!WriteTags(tif.get(), pic, options, dng, subIfd) || !WriteRows(tif.get(), pic, options)) return false;
    tif.reset();
    if (subIfd != 0 && !TiffExif::AppendSubIfd(file.get(), options.metaSource->exif, subIfd)) return false;
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return false;
    if (std::fclose(file.release()) != 0) return false;
    return out.Commit();
}

bool TImgIO::ReadTiff(const std::string& path, int maxWidth, int maxHeight) {
    const ReadOptions options = ReadOptions::From(*this, maxWidth, maxHeight);
    return DecodeIntoCurrent([&](TDibImg& pic) { return TiffCodec::Read(path, options, pic); });
}

bool TImgIO::WriteTiff(const TDibImg* pic, const std::string& path, const TDibImg* metaSource) {
    if (!pic || !CropFits(*pic)) return false;
    return TiffCodec::Write(*pic, path, WriteOptions::From(*this, metaSource),
                            LowerExtension(path) == ".dng");
}

} // namespace BrvImgUt
