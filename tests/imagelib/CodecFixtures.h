#pragma once
// Small picture files of every format the codecs read, made here from the
// formats' documented layouts (our own formats) or with the libraries
// themselves (PNG, TIFF, JPEG-2000, JPEG), each with the colours a correct reader
// must give. Shared by the codec tests and the fuzz targets' seed maker.
#include "ImgTestSupport.h"

#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <utility>
#include <vector>

namespace CodecFixtures {

using ImgTest::Bgr;
using ImgTest::Bytes;

// ---- Bytes in a stated order

struct ByteWriter {
    Bytes bytes;
    void U8(unsigned v) { bytes.push_back(std::uint8_t(v)); }
    void Le16(unsigned v) {
        U8(v);
        U8(v >> 8);
    }
    void Le32(std::uint32_t v) {
        Le16(v & 0xFFFF);
        Le16(v >> 16);
    }
    void Be16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    void Be32(std::uint32_t v) {
        Be16(v >> 16);
        Be16(v & 0xFFFF);
    }
    void Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void Raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void Fill(std::size_t n, std::uint8_t v = 0) { bytes.insert(bytes.end(), n, v); }
};

inline void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
inline void PutLe16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Pixels of a picture, top row first, as blue-green-red.
inline std::vector<Bgr> PixelsOf(const BrvImgUt::TDibImg& pic) {
    std::vector<Bgr> out;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            out.push_back(ImgTest::PixelOf(pic, x, y));
    return out;
}

// The largest difference of any channel of any pixel (pictures of one size).
inline int MaxDifference(const BrvImgUt::TDibImg& a, const BrvImgUt::TDibImg& b, int bx = 0, int by = 0) {
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst =
                    std::max(worst, std::abs(int(a.PixelAt(x, y)[c]) - int(b.PixelAt(x + bx, y + by)[c])));
    return worst;
}

// ---- Targa

struct TgaRecipe {
    int width = 5;
    int height = 3;
    int type = 2;  // 1, 2, 3 raw; 9, 10, 11 run-length
    int bits = 24; // 8, 15, 16, 24, 32
    bool topDown = false;
    bool rightToLeft = false; // pixels stored from the right (descriptor bit 4)
    int idLength = 0;
    int mapType = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntryBits = 24;
    int descriptorExtra = 0; // attribute or interleave bits
    int indexModulo = 0;     // colour-mapped indices run below this (0: the map length)
};

// Colour-mapped pictures: map entry i and the index of each pixel.
inline Bgr TgaMapEntry(int i) {
    return {std::uint8_t(i * 3), std::uint8_t(200 - i), std::uint8_t(i ^ 0x5A)};
}
inline int TgaIndexAt(const TgaRecipe& s, int x, int y) {
    return (x * 37 + 2 * y) % (s.indexModulo ? s.indexModulo : std::max(1, s.mapLength));
}
// True-colour pictures repeat colours in runs that cross row ends, so that
// run-length packets do too.
inline Bgr TgaColorAt(const TgaRecipe& s, int x, int y) {
    const int n = (y * s.width + x) / 4;
    return {std::uint8_t(n * 37 + 5), std::uint8_t(250 - n * 11), std::uint8_t(n * 5 + 100)};
}
inline int Widen5(int v) {
    return (v * 255 + 15) / 31;
}

// What a reader must give for pixel (x, y from the top).
inline Bgr TgaExpected(const TgaRecipe& s, int x, int y) {
    const int type = s.type > 8 ? s.type - 8 : s.type;
    if (type == 1) return TgaMapEntry(TgaIndexAt(s, x, y));
    const Bgr c = TgaColorAt(s, x, y);
    if (s.bits == 15 || s.bits == 16)
        return {std::uint8_t(Widen5(c.b >> 3)), std::uint8_t(Widen5(c.g >> 3)),
                std::uint8_t(Widen5(c.r >> 3))};
    return c;
}

inline Bytes TgaPixelValue(const TgaRecipe& s, int x, int y) {
    const int type = s.type > 8 ? s.type - 8 : s.type;
    if (type == 1 || type == 3) return {std::uint8_t(TgaIndexAt(s, x, y))};
    const Bgr c = TgaColorAt(s, x, y);
    if (s.bits == 15 || s.bits == 16) {
        const unsigned v = unsigned(c.b >> 3) | unsigned(c.g >> 3) << 5 | unsigned(c.r >> 3) << 10 | 0x8000u;
        return {std::uint8_t(v), std::uint8_t(v >> 8)};
    }
    if (s.bits == 32) return {c.b, c.g, c.r, 0x55};
    return {c.b, c.g, c.r};
}

// Run-length packets over the whole pixel stream (not cut at row ends):
// repeats for runs of two or more, raw packets otherwise.
inline Bytes TgaRunLength(const std::vector<Bytes>& values) {
    Bytes out;
    std::size_t i = 0;
    while (i < values.size()) {
        std::size_t run = 1;
        while (i + run < values.size() && run < 128 && values[i + run] == values[i])
            ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), values[i].begin(), values[i].end());
            i += run;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < values.size() && raw < 128 &&
               !(i + raw + 1 < values.size() && values[i + raw] == values[i + raw + 1]))
            ++raw;
        out.push_back(std::uint8_t(raw - 1));
        for (std::size_t k = 0; k < raw; ++k)
            out.insert(out.end(), values[i + k].begin(), values[i + k].end());
        i += raw;
    }
    return out;
}

inline Bytes MakeTga(const TgaRecipe& s) {
    ByteWriter w;
    w.U8(s.idLength);
    w.U8(s.mapType);
    w.U8(s.type);
    w.Le16(s.mapFirst);
    w.Le16(s.mapLength);
    w.U8(s.mapEntryBits);
    w.Le16(0);
    w.Le16(0);
    w.Le16(s.width);
    w.Le16(s.height);
    w.U8(s.bits);
    w.U8((s.topDown ? 0x20 : 0) | (s.rightToLeft ? 0x10 : 0) | s.descriptorExtra);
    for (int i = 0; i < s.idLength; ++i)
        w.U8('I');
    for (int i = 0; i < s.mapLength; ++i) {
        const Bgr e = TgaMapEntry(i);
        if (s.mapEntryBits == 24) {
            w.U8(e.b), w.U8(e.g), w.U8(e.r);
        } else {
            w.Fill(std::size_t((s.mapEntryBits + 7) / 8), 0x11);
        }
    }
    std::vector<Bytes> values;
    for (int row = 0; row < s.height; ++row) {
        const int y = s.topDown ? row : s.height - 1 - row;
        for (int column = 0; column < s.width; ++column)
            values.push_back(TgaPixelValue(s, s.rightToLeft ? s.width - 1 - column : column, y));
    }
    if (s.type > 8) {
        w.Raw(TgaRunLength(values));
    } else {
        for (const Bytes& v : values)
            w.Raw(v);
    }
    return w.bytes;
}

// ---- PSD

struct PsdResource {
    int id;
    Bytes data;
    std::string name;
};

struct PsdRecipe {
    int width = 6;
    int height = 4;
    int channels = 3;
    int depth = 8;
    int mode = 3;
    int compression = 0;
    int version = 1;
    Bytes colorModeData;
    std::vector<PsdResource> resources;
    Bytes layerSection = {1, 2, 3};
    // Sample of channel c at (x, y), in 0..255 or 0..65535 by depth.
    std::function<unsigned(int c, int x, int y)> sample = [](int c, int x, int y) {
        return unsigned((c * 60 + x * 9 + y * 17) & 0xFF);
    };
};

inline Bytes PackBits(const Bytes& row) {
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < row.size() && literal < 128 &&
               !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
            ++literal;
        out.push_back(std::uint8_t(literal - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + literal));
        i += literal;
    }
    return out;
}

inline Bytes PsdResourceBlock(const PsdResource& r) {
    ByteWriter w;
    w.Text("8BIM");
    w.Be16(unsigned(r.id));
    w.U8(unsigned(r.name.size()));
    w.Text(r.name);
    if ((r.name.size() + 1) % 2) w.U8(0);
    w.Be32(std::uint32_t(r.data.size()));
    w.Raw(r.data);
    if (r.data.size() % 2) w.U8(0);
    return w.bytes;
}

inline Bytes MakePsd(const PsdRecipe& s) {
    ByteWriter w;
    w.Text("8BPS");
    w.Be16(unsigned(s.version));
    w.Fill(6);
    w.Be16(unsigned(s.channels));
    w.Be32(std::uint32_t(s.height));
    w.Be32(std::uint32_t(s.width));
    w.Be16(unsigned(s.depth));
    w.Be16(unsigned(s.mode));
    w.Be32(std::uint32_t(s.colorModeData.size()));
    w.Raw(s.colorModeData);
    Bytes resources;
    for (const PsdResource& r : s.resources) {
        const Bytes block = PsdResourceBlock(r);
        resources.insert(resources.end(), block.begin(), block.end());
    }
    w.Be32(std::uint32_t(resources.size()));
    w.Raw(resources);
    w.Be32(std::uint32_t(s.layerSection.size()));
    w.Raw(s.layerSection);
    w.Be16(unsigned(s.compression));
    std::vector<Bytes> rows;
    for (int c = 0; c < s.channels; ++c)
        for (int y = 0; y < s.height; ++y) {
            Bytes row;
            for (int x = 0; x < s.width; ++x) {
                const unsigned v = s.sample(c, x, y);
                if (s.depth == 16) row.push_back(std::uint8_t(v >> 8));
                row.push_back(std::uint8_t(v));
            }
            rows.push_back(s.compression == 1 ? PackBits(row) : row);
        }
    if (s.compression == 1)
        for (const Bytes& row : rows)
            w.Be16(unsigned(row.size()));
    for (const Bytes& row : rows)
        w.Raw(row);
    return w.bytes;
}

inline Bytes PsdResolution(int dpiX, int dpiY) {
    ByteWriter w;
    w.Be32(std::uint32_t(dpiX) << 16);
    w.Be16(1), w.Be16(1);
    w.Be32(std::uint32_t(dpiY) << 16);
    w.Be16(1), w.Be16(1);
    return w.bytes;
}

// ---- PNM and Sun raster

inline Bytes MakePpm(int width, int height, int maxValue = 255) {
    ByteWriter w;
    w.Text("P6\n# made by a test\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
           std::to_string(maxValue) + "\n");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bgr c = ImgTest::PatternAt(x, y);
            for (const std::uint8_t v : {c.r, c.g, c.b}) {
                const unsigned scaled = unsigned(v) * unsigned(maxValue) / 255;
                if (maxValue > 255)
                    w.Be16(scaled);
                else
                    w.U8(scaled);
            }
        }
    return w.bytes;
}

struct RasRecipe {
    int width = 5;
    int height = 3;
    int depth = 24;
    int type = 1;
    int mapType = 0;
    int mapEntries = 0;
};

inline Bgr RasMapEntry(int i) {
    return {std::uint8_t(i * 5), std::uint8_t(i + 100), std::uint8_t(255 - i)};
}
inline int RasIndexAt(const RasRecipe& s, int x, int y) {
    if (s.depth == 1) return (x + y) & 1;
    return (x * 3 + y * 7) % std::max(1, s.mapEntries ? s.mapEntries : 256);
}
inline Bgr RasExpected(const RasRecipe& s, int x, int y) {
    if (s.depth >= 24) return ImgTest::PatternAt(x, y);
    const int index = RasIndexAt(s, x, y);
    if (s.mapEntries) return RasMapEntry(index);
    if (s.depth == 1) return index ? Bgr{0, 0, 0} : Bgr{255, 255, 255};
    return {std::uint8_t(index), std::uint8_t(index), std::uint8_t(index)};
}

// Sun's byte encoding: 0x80 0 is one 0x80 byte, 0x80 n v is n + 1 bytes v.
inline Bytes RasRunLength(const Bytes& data) {
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 1;
        while (i + run < data.size() && run < 256 && data[i + run] == data[i])
            ++run;
        if (run >= 3 || data[i] == 0x80) {
            if (run == 1) {
                out.push_back(0x80), out.push_back(0);
            } else {
                out.push_back(0x80), out.push_back(std::uint8_t(run - 1)), out.push_back(data[i]);
            }
            i += run;
        } else {
            out.push_back(data[i++]);
        }
    }
    return out;
}

inline Bytes MakeRas(const RasRecipe& s) {
    const std::size_t rowBytes = (std::size_t(s.width) * std::size_t(s.depth) + 15) / 16 * 2;
    Bytes data;
    for (int y = 0; y < s.height; ++y) {
        Bytes row(rowBytes, 0);
        for (int x = 0; x < s.width; ++x) {
            if (s.depth >= 24) {
                const Bgr c = ImgTest::PatternAt(x, y);
                std::uint8_t* p = &row[std::size_t(x) * std::size_t(s.depth / 8)];
                if (s.depth == 32) *p++ = 0xEE;
                const bool rgb = s.type == 3;
                p[0] = rgb ? c.r : c.b;
                p[1] = c.g;
                p[2] = rgb ? c.b : c.r;
            } else if (s.depth == 8) {
                row[std::size_t(x)] = std::uint8_t(RasIndexAt(s, x, y));
            } else if (RasIndexAt(s, x, y)) {
                row[std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    const Bytes stored = s.type == 2 ? RasRunLength(data) : data;
    ByteWriter w;
    w.Be32(0x59A66A95u);
    w.Be32(std::uint32_t(s.width));
    w.Be32(std::uint32_t(s.height));
    w.Be32(std::uint32_t(s.depth));
    w.Be32(std::uint32_t(stored.size()));
    w.Be32(std::uint32_t(s.type));
    w.Be32(std::uint32_t(s.mapType));
    w.Be32(std::uint32_t(s.mapEntries * 3));
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < s.mapEntries; ++i) {
            const Bgr e = RasMapEntry(i);
            w.U8(plane == 0 ? e.r : plane == 1 ? e.g : e.b);
        }
    w.Raw(stored);
    return w.bytes;
}

// ---- PNG through libpng

struct PngRecipe {
    int width = 9;
    int height = 7;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    bool trns = false; // palette: the first entries get alpha; others: one transparent colour
    std::vector<std::pair<std::string, std::string>> texts; // keyword, text (tEXt); keyword "XML:..." as iTXt
    Bytes exif;                                             // eXIf chunk
};

// Sample of channel c (0 red/grey .. 3 alpha) at (x, y) in 0..2^depth-1.
inline unsigned PngSample(const PngRecipe& s, int c, int x, int y) {
    const unsigned max = (1u << s.bitDepth) - 1;
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) return unsigned(x + y * s.width) % 16 & max;
    if (c == 3 || (c == 1 && s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA))
        return (x + y) % 3 == 0 ? max / 2 : max;
    return unsigned(x * 37 + y * 91 + c * 53) * 2654435761u % (max + 1);
}
inline png_color PngPaletteEntry(int i) {
    return {png_byte(i * 15), png_byte(255 - i * 9), png_byte(i * 7 + 3)};
}

// What a reader must give: colour and alpha (255 when opaque).
inline Bgr PngExpected(const PngRecipe& s, int x, int y, int* alpha = nullptr) {
    const auto to8 = [&s](unsigned v) {
        if (s.bitDepth == 16) return std::uint8_t(v >> 8);
        if (s.bitDepth < 8) return std::uint8_t(v * 255 / ((1u << s.bitDepth) - 1));
        return std::uint8_t(v);
    };
    int a = 255;
    Bgr c{};
    switch (s.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const int i = int(PngSample(s, 0, x, y));
        const png_color e = PngPaletteEntry(i);
        c = {e.blue, e.green, e.red};
        if (s.trns && i < 4) a = i * 60;
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const std::uint8_t g = to8(PngSample(s, 0, x, y));
        c = {g, g, g};
        if (s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            a = to8(PngSample(s, 1, x, y));
        else if (s.trns && PngSample(s, 0, x, y) == 0)
            a = 0;
        break;
    }
    default:
        c = {to8(PngSample(s, 2, x, y)), to8(PngSample(s, 1, x, y)), to8(PngSample(s, 0, x, y))};
        if (s.colorType == PNG_COLOR_TYPE_RGB_ALPHA) a = to8(PngSample(s, 3, x, y));
        break;
    }
    if (alpha) *alpha = a;
    return c;
}

inline bool WritePngFixture(const std::string& path, const PngRecipe& s) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    std::vector<png_text> texts;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = PngPaletteEntry(i);
        png_set_PLTE(png, info, palette, 1 << std::min(s.bitDepth, 4));
        if (s.trns) {
            png_byte alpha[4] = {0, 60, 120, 180};
            png_set_tRNS(png, info, alpha, 4, nullptr);
        }
    } else if (s.trns && s.colorType == PNG_COLOR_TYPE_GRAY) {
        png_color_16 color{};
        color.gray = 0;
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    for (const auto& [keyword, text] : s.texts) {
        png_text t{};
        t.compression = keyword.rfind("XML:", 0) == 0 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(keyword.c_str());
        t.text = const_cast<char*>(text.c_str());
        texts.push_back(t);
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    if (!s.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(s.exif.size()), const_cast<png_bytep>(s.exif.data()));
    png_write_info(png, info);
    const int channels = s.colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : s.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < s.height; ++y) {
            row.assign((std::size_t(s.width) * std::size_t(channels) * std::size_t(s.bitDepth) + 7) / 8, 0);
            std::size_t bit = 0;
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < channels; ++c, bit += std::size_t(s.bitDepth)) {
                    const unsigned v = PngSample(s, c, x, y);
                    if (s.bitDepth == 16) {
                        row[bit / 8] = png_byte(v >> 8);
                        row[bit / 8 + 1] = png_byte(v);
                    } else if (s.bitDepth == 8) {
                        row[bit / 8] = png_byte(v);
                    } else {
                        row[bit / 8] |= png_byte(v << (8 - s.bitDepth - bit % 8));
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// ---- TIFF through libtiff

// The tags every TIFF the cases write through libtiff starts from: the
// picture's size, its samples and their colours; the strips' rows, the
// compression and the planar configuration where a case gives them (0: the
// tag is not set, and libtiff writes its own or none).
struct TiffTags {
    std::uint32_t width = 0, height = 0;
    int samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint32_t rowsPerStrip = 0;
    int compression = 0;
    int planar = 0;
};

// Opens path to write a TIFF with those tags in libtiff's mode ("w": this
// machine's byte order); nullptr when it cannot.
inline TIFF* CreateTiff(const std::string& path, const TiffTags& tags, const char* mode = "w") {
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (!tif) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, tags.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, tags.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, tags.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, tags.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, tags.photometric);
    if (tags.planar) TIFFSetField(tif, TIFFTAG_PLANARCONFIG, tags.planar);
    if (tags.compression) TIFFSetField(tif, TIFFTAG_COMPRESSION, tags.compression);
    if (tags.rowsPerStrip) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tags.rowsPerStrip);
    return tif;
}

struct TiffRecipe {
    int width = 7;
    int height = 5;
    int samples = 3;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    bool extraAlpha = false; // last sample is alpha, unassociated unless associatedAlpha
    bool associatedAlpha = false;
    bool bigEndian = false;
    int compression = COMPRESSION_NONE;
    int resolutionUnit = 0; // 0: no resolution tags
    float xResolution = 0, yResolution = 0;
    Bytes iptc;
    Bytes photoshop;
    std::string xmp;
    std::string make, model;
    int orientation = 0;
    bool separate = false; // one plane a sample
    int tileSide = 0;      // tiles of this side (a multiple of 16) instead of strips
    int rowsPerStrip = 2;
    // JPEG only: the picture stored as YCbCr subsampled this much each way
    // (libtiff converts the RGB rows given), 0: as given.
    int ycbcrSubsampling = 0;
    // Sample s at (x, y) in 0..2^bits-1.
    std::function<unsigned(int s, int x, int y)> sample = [](int s, int x, int y) {
        return unsigned(x * 31 + y * 57 + s * 71) & 0xFF;
    };
};

inline bool WriteTiffFixture(const std::string& path, const TiffRecipe& s) {
    TiffTags tags;
    tags.width = std::uint32_t(s.width);
    tags.height = std::uint32_t(s.height);
    tags.samples = s.samples;
    tags.bits = s.bits;
    tags.photometric = s.photometric;
    tags.planar = s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    tags.compression = s.compression;
    tags.rowsPerStrip = s.tileSide ? 0 : std::uint32_t(s.rowsPerStrip);
    TIFF* tif = CreateTiff(path, tags, s.bigEndian ? "wb" : "wl");
    if (!tif) return false;
    // Zstandard's default level asks for contexts of megabytes, which a
    // sanitizer build clears slowly; its fastest level decodes the same.
    if (s.compression == COMPRESSION_ZSTD) TIFFSetField(tif, TIFFTAG_ZSTD_LEVEL, 1);
    if (s.tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(s.tileSide));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(s.tileSide));
    }
    if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (s.ycbcrSubsampling) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, s.ycbcrSubsampling, s.ycbcrSubsampling);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    }
    if (s.extraAlpha) {
        const std::uint16_t kind = s.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint16_t> map;
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        const int entries = 1 << s.bits;
        map.resize(std::size_t(entries) * 3);
        for (int i = 0; i < entries; ++i) {
            map[std::size_t(i)] = std::uint16_t(i * 4111 % 65536);
            map[std::size_t(entries + i)] = std::uint16_t(65535 - i * 257);
            map[std::size_t(2 * entries + i)] = std::uint16_t(i * 1000 % 65536);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (s.resolutionUnit) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(s.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(s.yResolution));
    }
    if (!s.iptc.empty()) TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, std::uint32_t(s.iptc.size()), s.iptc.data());
    if (!s.photoshop.empty())
        TIFFSetField(tif, TIFFTAG_PHOTOSHOP, std::uint32_t(s.photoshop.size()), s.photoshop.data());
    if (!s.xmp.empty()) TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(s.xmp.size()), s.xmp.data());
    if (!s.make.empty()) TIFFSetField(tif, TIFFTAG_MAKE, s.make.c_str());
    if (!s.model.empty()) TIFFSetField(tif, TIFFTAG_MODEL, s.model.c_str());
    if (s.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    // Rows of all samples, or of one plane a sample.
    const int rowSamples = s.separate ? 1 : s.samples;
    const std::size_t rowBytes =
        (std::size_t(s.width) * std::size_t(rowSamples) * std::size_t(s.bits) + 7) / 8;
    std::vector<std::vector<std::uint8_t>> rows;
    for (int plane = 0; plane < (s.separate ? s.samples : 1); ++plane) {
        for (int y = 0; y < s.height; ++y) {
            std::vector<std::uint8_t> row(rowBytes, 0);
            std::size_t bit = 0;
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < rowSamples; ++c, bit += std::size_t(s.bits)) {
                    const unsigned v = s.sample(s.separate ? plane : c, x, y);
                    if (s.bits == 16) {
                        std::uint16_t v16 = std::uint16_t(v);
                        std::memcpy(&row[bit / 8], &v16, 2); // libtiff swaps to the file's order itself
                    } else if (s.bits == 8) {
                        row[bit / 8] = std::uint8_t(v);
                    } else {
                        row[bit / 8] |= std::uint8_t(v << (8 - s.bits - bit % 8));
                    }
                }
            rows.push_back(std::move(row));
        }
    }
    bool ok = true;
    if (s.tileSide) {
        // Whole bytes a pixel: tile rows are cut from the picture's rows.
        const std::size_t pixelBytes = rowBytes / std::size_t(s.width);
        const std::size_t tileRow = pixelBytes * std::size_t(s.tileSide);
        std::vector<std::uint8_t> tile(tileRow * std::size_t(s.tileSide));
        for (int plane = 0; plane < (s.separate ? s.samples : 1); ++plane)
            for (int ty = 0; ty < s.height && ok; ty += s.tileSide)
                for (int tx = 0; tx < s.width && ok; tx += s.tileSide) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(s.height, ty + s.tileSide); ++y) {
                        const std::size_t columns = std::size_t(std::min(s.width - tx, s.tileSide));
                        const std::size_t row = std::size_t(plane) * std::size_t(s.height) + std::size_t(y);
                        std::memcpy(&tile[std::size_t(y - ty) * tileRow],
                                    &rows[row][std::size_t(tx) * pixelBytes], columns * pixelBytes);
                    }
                    ok = TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0,
                                       std::uint16_t(plane)) >= 0;
                }
    } else {
        for (std::size_t i = 0; i < rows.size() && ok; ++i)
            ok = TIFFWriteScanline(tif, rows[i].data(), std::uint32_t(i % std::size_t(s.height)),
                                   std::uint16_t(i / std::size_t(s.height))) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// ---- JPEG-2000 through OpenJPEG

inline Bytes Le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
// Each value as four little-endian bytes, one after the other.
inline Bytes Le32s(const std::vector<std::uint32_t>& values) {
    Bytes b;
    for (const std::uint32_t v : values) {
        const Bytes v4 = Le32(v);
        b.insert(b.end(), v4.begin(), v4.end());
    }
    return b;
}
inline Bytes Le16(unsigned v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}

// A little TIFF written byte by byte: IFD0 at 8 with the given entries.
struct RawEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes value; // 4 bytes inline, or the out-of-line data
};
inline Bytes RawTiff(bool big, const std::vector<RawEntry>& ifd0, std::uint32_t exifAt = 0,
                     const std::vector<RawEntry>& exif = {}) {
    ByteWriter w;
    const auto u16 = [&](unsigned v) { big ? w.Be16(v) : w.Le16(v); };
    const auto u32 = [&](std::uint32_t v) { big ? w.Be32(v) : w.Le32(v); };
    w.Text(big ? "MM" : "II");
    u16(42);
    u32(8);
    const auto writeIfd = [&](const std::vector<RawEntry>& entries, std::uint32_t at) {
        std::uint32_t dataAt = at + 2 + 12 * std::uint32_t(entries.size()) + 4;
        u16(unsigned(entries.size()));
        for (const RawEntry& e : entries) {
            u16(e.tag);
            u16(e.type);
            u32(e.count);
            if (e.value.size() > 4) {
                u32(dataAt);
                dataAt += std::uint32_t(e.value.size());
            } else {
                Bytes v = e.value;
                v.resize(4, 0);
                w.Raw(v);
            }
        }
        u32(0);
        for (const RawEntry& e : entries)
            if (e.value.size() > 4) w.Raw(e.value);
    };
    writeIfd(ifd0, 8);
    if (!exif.empty()) {
        w.Fill(exifAt - w.bytes.size());
        writeIfd(exif, exifAt);
    }
    return w.bytes;
}

// An RGB TIFF of 8-bit samples in Deflate-compressed strips or tiles, some
// of which share their stored bytes, as a writer that stores one blank tile
// for all the blank tiles of a picture makes them: the strips or tiles for
// which `blank` holds all point at one stored white strip or tile; each
// other holds a pattern of its own. Strips all have rowsPerStrip rows (the
// height is a multiple of it).
struct SharedStrilesRecipe {
    std::uint32_t width = 0, height = 0;
    std::uint32_t tileSide = 0;     // 0: strips
    std::uint32_t rowsPerStrip = 0; // strips only
    std::function<bool(std::uint32_t strile)> blank;
};
inline Bytes Deflated(const Bytes& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) return {};
    out.resize(size);
    return out;
}
inline Bytes MakeSharedStrilesTiff(const SharedStrilesRecipe& r) {
    const bool tiled = r.tileSide > 0;
    const std::uint32_t unitWidth = tiled ? r.tileSide : r.width;
    const std::uint32_t unitRows = tiled ? r.tileSide : r.rowsPerStrip;
    const std::uint32_t striles =
        tiled ? ((r.width + r.tileSide - 1) / r.tileSide) * ((r.height + r.tileSide - 1) / r.tileSide)
              : r.height / r.rowsPerStrip;
    const std::size_t unitBytes = std::size_t(unitWidth) * unitRows * 3;
    std::vector<Bytes> stored = {Deflated(Bytes(unitBytes, 0xFF))};
    std::vector<std::uint32_t> storedAs(striles, 0);
    for (std::uint32_t i = 0; i < striles; ++i) {
        if (r.blank(i)) continue;
        Bytes raw(unitBytes);
        for (std::size_t b = 0; b < unitBytes; ++b)
            raw[b] = std::uint8_t(i * 37 + (b / 3) % unitWidth * 3 + (b / 3) / unitWidth * 7 + b % 3 * 50);
        storedAs[i] = std::uint32_t(stored.size());
        stored.push_back(Deflated(raw));
    }
    const auto directory = [&](std::uint32_t dataAt) {
        std::vector<std::uint32_t> at(stored.size()), offsets, counts;
        for (std::size_t k = 0; k < stored.size(); ++k) {
            at[k] = dataAt;
            dataAt += std::uint32_t(stored[k].size());
        }
        for (std::uint32_t i = 0; i < striles; ++i) {
            offsets.push_back(at[storedAs[i]]);
            counts.push_back(std::uint32_t(stored[storedAs[i]].size()));
        }
        std::vector<RawEntry> entries = {{256, 4, 1, Le32(r.width)},
                                         {257, 4, 1, Le32(r.height)},
                                         {258, 3, 3, {8, 0, 8, 0, 8, 0}},
                                         {259, 3, 1, Le16(COMPRESSION_ADOBE_DEFLATE)},
                                         {262, 3, 1, Le16(PHOTOMETRIC_RGB)}};
        if (!tiled) entries.push_back({273, 4, striles, Le32s(offsets)});
        entries.push_back({277, 3, 1, Le16(3)});
        if (!tiled) entries.push_back({278, 4, 1, Le32(r.rowsPerStrip)});
        if (!tiled) entries.push_back({279, 4, striles, Le32s(counts)});
        entries.push_back({284, 3, 1, Le16(PLANARCONFIG_CONTIG)});
        if (tiled) {
            entries.push_back({322, 4, 1, Le32(r.tileSide)});
            entries.push_back({323, 4, 1, Le32(r.tileSide)});
            entries.push_back({324, 4, striles, Le32s(offsets)});
            entries.push_back({325, 4, striles, Le32s(counts)});
        }
        return RawTiff(false, entries);
    };
    // The directory's size does not depend on where the data goes.
    Bytes file = directory(std::uint32_t(directory(0).size()));
    for (const Bytes& s : stored)
        file.insert(file.end(), s.begin(), s.end());
    return file;
}

// A blank picture in Deflate-compressed strips or tiles, 1-bit white
// (MinIsWhite) or 8-bit black, every strip or tile stored on its own or all
// pointing at one stored strip or tile: the stored bytes are a few dozen a
// strip or tile, and the picture they claim is as large as TIFF allows.
// Strip offsets and counts are 16-bit values where they fit (as small files
// store them).
struct BlankStrilesRecipe {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1;         // 1 or 8
    std::uint32_t tileSide = 0;     // 0: strips
    std::uint32_t rowsPerStrip = 0; // strips only
    bool shared = true;             // all on one stored strip or tile
};
inline Bytes Le16s(const std::vector<std::uint32_t>& values) {
    Bytes b;
    for (const std::uint32_t v : values) {
        const Bytes v2 = Le16(v);
        b.insert(b.end(), v2.begin(), v2.end());
    }
    return b;
}
inline Bytes MakeBlankStrilesTiff(const BlankStrilesRecipe& r) {
    const bool tiled = r.tileSide > 0;
    const std::uint32_t unitWidth = tiled ? r.tileSide : r.width;
    const std::uint32_t unitRows = tiled ? r.tileSide : r.rowsPerStrip;
    const std::uint32_t striles =
        tiled ? ((r.width + r.tileSide - 1) / r.tileSide) * ((r.height + r.tileSide - 1) / r.tileSide)
              : (r.height + r.rowsPerStrip - 1) / r.rowsPerStrip;
    const Bytes unit = Deflated(Bytes((std::size_t(unitWidth) * r.bits + 7) / 8 * unitRows, 0));
    const std::uint32_t stored = r.shared ? 1 : striles;
    const auto directory = [&](std::uint32_t dataAt) {
        std::vector<std::uint32_t> offsets, counts;
        for (std::uint32_t i = 0; i < striles; ++i) {
            offsets.push_back(dataAt + (r.shared ? 0 : i * std::uint32_t(unit.size())));
            counts.push_back(std::uint32_t(unit.size()));
        }
        const bool narrow = !tiled && offsets.back() <= 0xFFFF;
        const std::uint16_t type = narrow ? 3 : 4;
        const auto values = [&](const std::vector<std::uint32_t>& v) { return narrow ? Le16s(v) : Le32s(v); };
        std::vector<RawEntry> entries = {
            {256, 4, 1, Le32(r.width)},
            {257, 4, 1, Le32(r.height)},
            {258, 3, 1, Le16(r.bits)},
            {259, 3, 1, Le16(COMPRESSION_ADOBE_DEFLATE)},
            {262, 3, 1, Le16(r.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK)}};
        if (!tiled) entries.push_back({273, type, striles, values(offsets)});
        entries.push_back({277, 3, 1, Le16(1)});
        if (!tiled) entries.push_back({278, 4, 1, Le32(r.rowsPerStrip)});
        if (!tiled) entries.push_back({279, type, striles, values(counts)});
        if (tiled) {
            entries.push_back({322, 4, 1, Le32(r.tileSide)});
            entries.push_back({323, 4, 1, Le32(r.tileSide)});
            entries.push_back({324, 4, striles, Le32s(offsets)});
            entries.push_back({325, 4, striles, Le32s(counts)});
        }
        return RawTiff(false, entries);
    };
    // The directory's size does not depend on where the data goes.
    Bytes file = directory(std::uint32_t(directory(0).size()));
    for (std::uint32_t i = 0; i < stored; ++i)
        file.insert(file.end(), unit.begin(), unit.end());
    return file;
}

// A grey TIFF of one strip without StripByteCounts, so libtiff works the
// strip's count out itself; the strip starts after the directory, at
// kUncountedStripAt, and its bytes (a pattern) fill the file to `fileBytes`.
// Fuzzing found such files with a compression code of no decoder (259) and
// a picture of 64,013 rows.
constexpr std::uint32_t kUncountedStripAt = 8 + 2 + 12 * 8 + 4;
inline Bytes MakeUncountedStripTiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                    std::size_t fileBytes) {
    const std::uint32_t dataAt = kUncountedStripAt;
    Bytes file = RawTiff(false, {{256, 4, 1, Le32(width)},
                                 {257, 4, 1, Le32(height)},
                                 {258, 3, 1, Le16(8)},
                                 {259, 3, 1, Le16(compression)},
                                 {262, 3, 1, Le16(PHOTOMETRIC_MINISBLACK)},
                                 {273, 4, 1, Le32(dataAt)},
                                 {277, 3, 1, Le16(1)},
                                 {278, 4, 1, Le32(height)}});
    for (std::size_t i = 0; file.size() < fileBytes; ++i)
        file.push_back(std::uint8_t(i * 151 + 89));
    return file;
}

struct Jp2Recipe {
    int width = 12;
    int height = 9;
    int components = 3;
    int precision = 8;
    bool sgnd = false;
    bool codeStream = false; // bare code stream instead of JP2 boxes
    int chromaStep = 1;      // sampling step of components 1 and 2
    // Each component's sampling steps (dx, dy), in place of chromaStep.
    std::vector<std::pair<int, int>> steps;
    int x0 = 0, y0 = 0;         // the image's origin on the reference grid
    int tileX0 = 0, tileY0 = 0; // the tile grid's, at or before the image's
    std::function<int(int c, int x, int y)> sample = [](int c, int x, int y) {
        return (x * 19 + y * 7 + c * 90) & 0xFF;
    };
    // The encoder's layout; lossless in every case.
    int resolutions = 2;
    int tileWidth = 0, tileHeight = 0; // 0: one tile
    int blockSize = 64;
    int precinctExponent = 0; // 0: the largest precincts
    int layers = 1;
    bool sop = false; // a start marker before every packet
    OPJ_PROG_ORDER order = OPJ_LRCP;
    bool tileParts = false;         // a tile-part for each resolution
    bool progressionChange = false; // a POC: the lowest resolution first, then the rest
};

inline bool WriteJp2Fixture(const std::string& path, const Jp2Recipe& s) {
    std::vector<opj_image_cmptparm_t> parameters(std::size_t(s.components));
    const auto ceilDiv = [](int value, int by) { return (value + by - 1) / by; };
    bool subsampled = false;
    for (int c = 0; c < s.components; ++c) {
        opj_image_cmptparm_t& p = parameters[std::size_t(c)];
        std::memset(&p, 0, sizeof p);
        const int chroma = (c == 1 || c == 2) ? s.chromaStep : 1;
        const auto [dx, dy] = s.steps.empty() ? std::pair{chroma, chroma} : s.steps[std::size_t(c)];
        subsampled = subsampled || dx > 1 || dy > 1;
        p.dx = OPJ_UINT32(dx);
        p.dy = OPJ_UINT32(dy);
        p.x0 = OPJ_UINT32(ceilDiv(s.x0, dx));
        p.y0 = OPJ_UINT32(ceilDiv(s.y0, dy));
        p.w = OPJ_UINT32(ceilDiv(s.x0 + s.width, dx)) - p.x0;
        p.h = OPJ_UINT32(ceilDiv(s.y0 + s.height, dy)) - p.y0;
        p.prec = OPJ_UINT32(s.precision);
        p.sgnd = s.sgnd ? 1 : 0;
    }
    const OPJ_COLOR_SPACE space = s.components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
    opj_image_t* image = opj_image_create(OPJ_UINT32(s.components), parameters.data(), space);
    if (!image) return false;
    image->x0 = OPJ_UINT32(s.x0);
    image->y0 = OPJ_UINT32(s.y0);
    image->x1 = OPJ_UINT32(s.x0 + s.width);
    image->y1 = OPJ_UINT32(s.y0 + s.height);
    for (int c = 0; c < s.components; ++c) {
        opj_image_comp_t& comp = image->comps[c];
        for (OPJ_UINT32 y = 0; y < comp.h; ++y)
            for (OPJ_UINT32 x = 0; x < comp.w; ++x)
                comp.data[y * comp.w + x] = s.sample(c, int(x), int(y));
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = s.layers;
    // Layers of rising rate, the last one lossless.
    for (int i = 0; i < s.layers; ++i)
        cp.tcp_rates[i] = i + 1 == s.layers ? 0.0f : float(40 >> i);
    cp.cp_disto_alloc = 1;
    cp.numresolution = s.resolutions;
    cp.tcp_mct = s.components >= 3 && !subsampled ? 1 : 0;
    cp.image_offset_x0 = s.x0;
    cp.image_offset_y0 = s.y0;
    cp.cp_tx0 = s.tileX0;
    cp.cp_ty0 = s.tileY0;
    if (s.tileWidth > 0) {
        cp.tile_size_on = OPJ_TRUE;
        cp.cp_tdx = s.tileWidth;
        cp.cp_tdy = s.tileHeight;
    }
    cp.cblockw_init = cp.cblockh_init = s.blockSize;
    if (s.precinctExponent > 0) {
        cp.csty |= 0x01;
        cp.res_spec = s.resolutions;
        for (int r = 0; r < s.resolutions; ++r)
            cp.prcw_init[r] = cp.prch_init[r] = 1 << s.precinctExponent;
    }
    if (s.sop) cp.csty |= 0x02;
    cp.prog_order = s.order;
    if (s.tileParts) {
        cp.tp_on = 1;
        cp.tp_flag = 'R';
    }
    if (s.progressionChange) {
        cp.numpocs = 2;
        cp.POC[0] = {};
        cp.POC[0].resno1 = 1;
        cp.POC[0].compno1 = OPJ_UINT32(s.components);
        cp.POC[0].layno1 = OPJ_UINT32(s.layers);
        cp.POC[0].prg1 = OPJ_LRCP;
        cp.POC[0].tile = 1;
        cp.POC[1] = {};
        cp.POC[1].resno0 = 1;
        cp.POC[1].resno1 = OPJ_UINT32(s.resolutions);
        cp.POC[1].compno1 = OPJ_UINT32(s.components);
        cp.POC[1].layno1 = OPJ_UINT32(s.layers);
        cp.POC[1].prg1 = OPJ_RLCP;
        cp.POC[1].tile = 1;
    }
    opj_codec_t* codec = opj_create_compress(s.codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    const bool ok = codec && stream && opj_setup_encoder(codec, &cp, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

// ---- JPEG through libjpeg

struct JpegRecipe {
    int width = 33; // not whole blocks, so the edge blocks are partial
    int height = 21;
    bool grey = false;
    bool fullChroma = false; // 4:4:4 rather than 4:2:0
    bool progressive = false;
    bool arithmetic = false;
    int restartInterval = 0; // MCUs between restart markers (0: none)
    bool markers = false;    // an ICC chunk, an EXIF block and a comment
};

inline Bytes MakeJpegFixture(const JpegRecipe& s) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(s.width);
    cinfo.image_height = JDIMENSION(s.height);
    cinfo.input_components = s.grey ? 1 : 3;
    cinfo.in_color_space = s.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (s.fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (s.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
    cinfo.restart_interval = unsigned(s.restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    if (s.markers) {
        const std::string icc = std::string("ICC_PROFILE") + '\0' + '\1' + '\1' + "profile bytes";
        const std::string exif =
            std::string("Exif") + '\0' + '\0' + "II*" + '\0' + '\10' + std::string(3, '\0');
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(icc.data()),
                          unsigned(icc.size()));
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          unsigned(exif.size()));
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>("note"), 4);
    }
    std::vector<JSAMPLE> row(std::size_t(s.width) * std::size_t(cinfo.input_components));
    for (int y = 0; y < s.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE((i * 7 + std::size_t(y) * 13) % 251);
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// ---- A write that fails part way

// While alive, files of this process cannot grow beyond `bytes`: a write past
// it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

} // namespace CodecFixtures

namespace CodecFixtures {

// ---- Good files of every reader, as seeds for damage and fuzzing

// A small uncompressed BMP from the documented layout: the 12-byte core
// header or the 40-byte info header, 8 bits with a palette of `entries`, 24
// or 32 bits; negative height for top-down rows.
inline Bytes MakeBmpSeed(int width, int height, int bits, bool core, int entries = 0) {
    const int rows = height < 0 ? -height : height;
    const std::size_t headerSize = core ? 12 : 40;
    const std::size_t entryBytes = core ? 3 : 4;
    const std::size_t pixelOffset = 14 + headerSize + std::size_t(entries) * entryBytes;
    const std::size_t rowSize = (std::size_t(width) * std::size_t(bits) / 8 + 3) & ~std::size_t(3);
    Bytes b(pixelOffset + rowSize * std::size_t(rows), 0);
    const auto put = [&b](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, std::uint32_t(b.size()), 4);
    put(10, std::uint32_t(pixelOffset), 4);
    put(14, std::uint32_t(headerSize), 4);
    if (core) {
        put(18, std::uint32_t(width), 2);
        put(20, std::uint32_t(rows), 2);
        put(22, 1, 2);
        put(24, std::uint32_t(bits), 2);
    } else {
        put(18, std::uint32_t(width), 4);
        put(22, std::uint32_t(height), 4);
        put(26, 1, 2);
        put(28, std::uint32_t(bits), 2);
        put(38, 3780, 4);
        put(42, 3780, 4);
        put(46, std::uint32_t(entries), 4);
    }
    for (std::size_t i = 14 + headerSize; i < pixelOffset; ++i)
        b[i] = std::uint8_t(i * 7);
    for (std::size_t i = pixelOffset; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 13);
    return b;
}

struct Seed {
    std::string reader; // "tga", "psd", "jasper", "png", "tiff", "bmp", "jpeg"
    std::string name;   // a file name with the format's extension
    Bytes bytes;
};

// folder: where the library-made files are written on the way.
// Files a reader must refuse, cheaply, that a fuzzer's mutations of good
// files reach only by luck: blank pictures as large as TIFF allows whose
// strips or tiles all share one stored strip or tile, from a kilobyte to a
// few (the shapes of the good seeds sharedBilevelStrips and
// sharedGreyTiles at full size), and the same bilevel page in one strip of
// its own, whose rows truly decode.
inline std::vector<Seed> HostileTiffSeeds() {
    return {{"tiff", "sharedBilevelStripsHuge.tif", MakeBlankStrilesTiff({16384, 16383, 1, 0, 64, true})},
            {"tiff", "sharedBilevelTilesHuge.tif", MakeBlankStrilesTiff({16384, 16383, 1, 256, 0, true})},
            {"tiff", "sharedGreyTilesHuge.tif", MakeBlankStrilesTiff({8192, 8192, 8, 256, 0, true})},
            {"tiff", "ownBilevelOneStripHuge.tif", MakeBlankStrilesTiff({16384, 16383, 1, 0, 16383, false})}};
}

inline std::vector<Seed> ReaderSeeds(const std::string& folder) {
    std::vector<Seed> seeds;
    const auto fromFile = [&](const std::string& reader, const std::string& name, bool made) {
        if (made) seeds.push_back({reader, name, ImgTest::ReadFile(folder + "/" + name)});
    };
    for (int type : {2, 10}) {
        for (int bits : {16, 24, 32}) {
            TgaRecipe s;
            s.type = type;
            s.bits = bits;
            s.topDown = bits == 32;
            seeds.push_back(
                {"tga", "t" + std::to_string(type) + "_" + std::to_string(bits) + ".tga", MakeTga(s)});
        }
        TgaRecipe mapped;
        mapped.type = type - 1;
        mapped.bits = 8;
        mapped.mapType = 1;
        mapped.mapLength = 12;
        seeds.push_back({"tga", "t" + std::to_string(type) + "_mapped.tga", MakeTga(mapped)});
    }
    seeds.push_back({"bmp", "b24.bmp", MakeBmpSeed(7, 5, 24, false)});
    seeds.push_back({"bmp", "b24_topdown.bmp", MakeBmpSeed(6, -4, 24, false)});
    seeds.push_back({"bmp", "b32.bmp", MakeBmpSeed(5, 3, 32, false)});
    seeds.push_back({"bmp", "b8_16.bmp", MakeBmpSeed(9, 4, 8, false, 16)});
    seeds.push_back({"bmp", "b8_core.bmp", MakeBmpSeed(6, 6, 8, true, 256)});
    for (int compression : {0, 1}) {
        for (int mode : {1, 2, 3, 4}) {
            PsdRecipe s;
            s.mode = mode;
            s.channels = mode == 4 ? 5 : mode == 3 ? 4 : mode == 1 ? 2 : 1;
            s.compression = compression;
            s.depth = mode == 1 ? 16 : 8;
            if (mode == 2) s.colorModeData.assign(30, 0x40);
            s.resources = {{1005, PsdResolution(300, 300), ""},
                           {1039, Bytes(7, 0x11), ""},
                           {1058, {'I', 'I', 42, 0, 8, 0, 0, 0}, "exif"},
                           {1060, {'<', 'x', '/', '>'}, ""}};
            seeds.push_back(
                {"psd", "p" + std::to_string(compression) + "_" + std::to_string(mode) + ".psd", MakePsd(s)});
        }
    }
    seeds.push_back({"jasper", "p6.ppm", MakePpm(6, 5)});
    seeds.push_back({"jasper", "p6wide.ppm", MakePpm(4, 3, 1000)});
    const std::string plain = "P3\n# c\n2 2\n255\n1 2 3 4 5 6\n7 8 9 10 11 12\n";
    seeds.push_back({"jasper", "p3.ppm", Bytes(plain.begin(), plain.end())});
    const std::string bitmap = "P1 4 2 1010 0101";
    seeds.push_back({"jasper", "p1.ppm", Bytes(bitmap.begin(), bitmap.end())});
    for (const auto& [depth, type, entries] :
         {std::tuple{24, 1, 0}, std::tuple{32, 3, 0}, std::tuple{8, 2, 20}, std::tuple{1, 1, 0},
          std::tuple{24, 2, 0}}) {
        RasRecipe s;
        s.depth = depth;
        s.type = type;
        s.mapType = entries ? 1 : 0;
        s.mapEntries = entries;
        seeds.push_back(
            {"jasper", "r" + std::to_string(depth) + "_" + std::to_string(type) + ".ras", MakeRas(s)});
    }
    for (bool codeStream : {false, true}) {
        for (int components : {1, 3, 4}) {
            Jp2Recipe s;
            s.codeStream = codeStream;
            s.components = components;
            s.precision = components == 1 ? 12 : 8;
            s.width = 9;
            s.height = 7;
            const std::string name = std::string(codeStream ? "c" : "b") + std::to_string(components) +
                                     (codeStream ? ".j2k" : ".jp2");
            fromFile("jasper", name, WriteJp2Fixture(folder + "/" + name, s));
        }
    }
    // Layouts of more parts: tiles in tile-parts, precincts with packet
    // markers and layers, a progression change.
    Jp2Recipe tiled;
    tiled.width = 11;
    tiled.height = 9;
    tiled.tileWidth = tiled.tileHeight = 4;
    tiled.tileParts = true;
    fromFile("jasper", "t3.jp2", WriteJp2Fixture(folder + "/t3.jp2", tiled));
    Jp2Recipe packets;
    packets.codeStream = true;
    packets.width = 17;
    packets.height = 13;
    packets.resolutions = 3;
    packets.precinctExponent = 2;
    packets.sop = true;
    packets.layers = 2;
    fromFile("jasper", "s3.j2k", WriteJp2Fixture(folder + "/s3.j2k", packets));
    Jp2Recipe changed;
    changed.width = 10;
    changed.height = 6;
    changed.progressionChange = true;
    fromFile("jasper", "o3.jp2", WriteJp2Fixture(folder + "/o3.jp2", changed));
    // Images from odd origins, read at a level as within small maxima: with
    // progression changes, in tiles offset from the grid's origin too, and
    // with components sampled unlike, which some levels leave no sample.
    Jp2Recipe shifted = changed;
    shifted.width = 41;
    shifted.height = 31;
    shifted.x0 = 3;
    shifted.y0 = 5;
    shifted.tileX0 = 1;
    shifted.tileY0 = 2;
    shifted.tileWidth = shifted.tileHeight = 16;
    shifted.resolutions = 4;
    shifted.codeStream = true;
    fromFile("jasper", "o3tiles.j2k", WriteJp2Fixture(folder + "/o3tiles.j2k", shifted));
    Jp2Recipe oddOrigin = changed;
    oddOrigin.components = 1;
    oddOrigin.width = 65;
    oddOrigin.height = 33;
    oddOrigin.x0 = 161;
    oddOrigin.y0 = 119;
    oddOrigin.resolutions = 3;
    oddOrigin.codeStream = true;
    fromFile("jasper", "o1origin.j2k", WriteJp2Fixture(folder + "/o1origin.j2k", oddOrigin));
    Jp2Recipe unlike;
    unlike.components = 4;
    unlike.steps = {{1, 1}, {2, 2}, {2, 3}, {4, 3}};
    unlike.width = 17;
    unlike.height = 257;
    unlike.x0 = 26;
    unlike.y0 = 279;
    unlike.resolutions = 6;
    unlike.codeStream = true;
    fromFile("jasper", "u4.j2k", WriteJp2Fixture(folder + "/u4.j2k", unlike));
    const std::vector<std::tuple<int, int, bool>> pngKinds = {{PNG_COLOR_TYPE_RGB, 8, false},
                                                              {PNG_COLOR_TYPE_PALETTE, 4, true},
                                                              {PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
                                                              {PNG_COLOR_TYPE_GRAY, 1, false},
                                                              {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true}};
    for (const auto& [colorType, depth, interlaced] : pngKinds) {
        PngRecipe s;
        s.colorType = colorType;
        s.bitDepth = depth;
        s.interlaced = interlaced;
        s.trns = colorType == PNG_COLOR_TYPE_PALETTE;
        s.texts = {{"Title", "t"}, {"Raw profile type exif", "\nexif\n14\n4d4d002a000000080000000000"}};
        s.exif = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const std::string name = "g" + std::to_string(colorType) + "_" + std::to_string(depth) + ".png";
        fromFile("png", name, WritePngFixture(folder + "/" + name, s));
    }
    for (const auto& [bits, samples, photometric, compression] :
         {std::tuple{8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW},
          std::tuple{16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE},
          std::tuple{8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS},
          std::tuple{8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_ADOBE_DEFLATE},
          std::tuple{1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE}}) {
        TiffRecipe s;
        s.bits = bits;
        s.samples = samples;
        s.photometric = photometric;
        s.compression = compression;
        s.make = "Maker";
        s.model = "Model 1";
        s.orientation = 6;
        s.xmp = "<x/>";
        s.bigEndian = bits == 16;
        s.resolutionUnit = RESUNIT_CENTIMETER;
        s.xResolution = s.yResolution = 40;
        const std::string name = "f" + std::to_string(bits) + "_" + std::to_string(photometric) + ".tif";
        fromFile("tiff", name, WriteTiffFixture(folder + "/" + name, s));
    }
    // Strips and tiles that share their stored bytes, and a strip whose
    // byte count libtiff works out itself.
    const auto everyOther = [](std::uint32_t i) { return i % 2 == 1; };
    seeds.push_back({"tiff", "sharedTiles.tif", MakeSharedStrilesTiff({40, 24, 16, 0, everyOther})});
    seeds.push_back({"tiff", "sharedStrips.tif", MakeSharedStrilesTiff({33, 24, 0, 4, everyOther})});
    // Blank pictures whose strips or tiles all share one stored strip or
    // tile, small enough to read (as large as TIFF allows they are refused:
    // HostileTiffSeeds).
    seeds.push_back({"tiff", "sharedBilevelStrips.tif", MakeBlankStrilesTiff({2048, 2047, 1, 0, 64, true})});
    seeds.push_back({"tiff", "sharedGreyTiles.tif", MakeBlankStrilesTiff({1024, 1024, 8, 256, 0, true})});
    seeds.push_back({"tiff", "uncounted.tif",
                     MakeUncountedStripTiff(40, 30, COMPRESSION_NONE, kUncountedStripAt + 40 * 30)});
    const auto jpeg = [&](const std::string& name, JpegRecipe r) {
        seeds.push_back({"jpeg", name + ".jpg", MakeJpegFixture(r)});
    };
    jpeg("baseline", {});
    jpeg("fullChroma", {.fullChroma = true});
    jpeg("grey", {.grey = true});
    jpeg("progressive", {.progressive = true});
    jpeg("greyProgressive", {.grey = true, .progressive = true});
    jpeg("restarts", {.restartInterval = 2});
    jpeg("arithmetic", {.arithmetic = true});
    jpeg("arithmeticProgressive", {.progressive = true, .arithmetic = true});
    jpeg("arithmeticRestarts", {.arithmetic = true, .restartInterval = 3});
    jpeg("markers", {.markers = true});
    return seeds;
}

} // namespace CodecFixtures
