// TIFF and DNG: reading through the RGBA conversion with resolution and
// metadata, the EXIF block rebuilt from a file, and the writer with every
// compression and the EXIF sub-IFD it appends.
#include "AllocationWatch.h"
#include "CodecFixtures.h"
#include "JpegStreams.h"

#include "imagelib/ReadCost.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TiffCodec.h"
#include "imagelib/TiffExif.h"
#include "platform/LeBytes.h"

#include <QColorSpace>

#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

using BrvImgUt::ReadOptions;
using BrvImgUt::TDibImg;
using BrvImgUt::TiffCodec;
using BrvImgUt::TiffExif;
using BrvImgUt::WriteOptions;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Opens a TIFF for checking what a writer put in it.
struct TiffFile {
    explicit TiffFile(const std::string& path) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
        tif = TIFFOpenExt(path.c_str(), "r", options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
    int Get16(ttag_t tag) {
        std::uint16_t v = 0;
        return TIFFGetField(tif, tag, &v) ? v : -1;
    }
    std::string Text(ttag_t tag) {
        char* text = nullptr;
        return TIFFGetField(tif, tag, &text) && text ? text : "";
    }
    TIFF* tif = nullptr;
};

class TiffTest : public ::testing::Test {
  protected:
    bool Load(const TiffRecipe& recipe, TDibImg& pic, const ReadOptions& options = {}) {
        const std::string path = scratch_.Path("p.tif");
        return WriteTiffFixture(path, recipe) && TiffCodec::Read(path, options, pic);
    }
    ScratchFolder scratch_;
};

// ---- Reading

struct VariantCase {
    const char* name;
    TiffRecipe recipe;
    std::function<Bgr(const TiffRecipe&, int, int)> expected;
};
class TiffVariants : public TiffTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(TiffVariants, LoadAsRgb) {
    const VariantCase& c = GetParam();
    TDibImg pic;
    ASSERT_TRUE(Load(c.recipe, pic));
    ASSERT_EQ(pic.width, c.recipe.width);
    ASSERT_EQ(pic.height, c.recipe.height);
    EXPECT_TRUE(pic.alpha.empty());
    for (int y = 0; y < c.recipe.height; ++y)
        for (int x = 0; x < c.recipe.width; ++x)
            ASSERT_EQ(PixelOf(pic, x, y), c.expected(c.recipe, x, y)) << x << "," << y;
}

Bgr Rgb8(const TiffRecipe& s, int x, int y) {
    return {std::uint8_t(s.sample(2, x, y)), std::uint8_t(s.sample(1, x, y)),
            std::uint8_t(s.sample(0, x, y))};
}
TiffRecipe Rgb16(bool bigEndian) {
    TiffRecipe s;
    s.bits = 16;
    s.bigEndian = bigEndian;
    s.sample = [](int c, int x, int y) { return unsigned(x * 7001 + y * 3001 + c * 20011) % 65536; };
    return s;
}
Bgr Rgb16Expected(const TiffRecipe& s, int x, int y) {
    // libtiff scales each sample to 8 bits, rounding.
    const auto to8 = [&](int c) { return std::uint8_t((s.sample(c, x, y) * 255 + 32767) / 65535); };
    return {to8(2), to8(1), to8(0)};
}
TiffRecipe Palette() {
    TiffRecipe s;
    s.samples = 1;
    s.bits = 8;
    s.photometric = PHOTOMETRIC_PALETTE;
    return s;
}
Bgr PaletteExpected(const TiffRecipe& s, int x, int y) {
    const int i = int(s.sample(0, x, y));
    return {std::uint8_t((i * 1000 % 65536) >> 8), std::uint8_t((65535 - i * 257) >> 8),
            std::uint8_t((i * 4111 % 65536) >> 8)};
}
TiffRecipe Grey(int bits) {
    TiffRecipe s;
    s.samples = 1;
    s.bits = bits;
    s.photometric = PHOTOMETRIC_MINISBLACK;
    s.sample = [bits](int, int x, int y) { return unsigned(x * 3 + y * 5) % (1u << bits); };
    return s;
}
Bgr GreyExpected(const TiffRecipe& s, int x, int y) {
    const unsigned max = (1u << s.bits) - 1;
    const std::uint8_t v = std::uint8_t(s.sample(0, x, y) * 255 / max);
    return {v, v, v};
}
TiffRecipe Cmyk() {
    TiffRecipe s;
    s.samples = 4;
    s.photometric = PHOTOMETRIC_SEPARATED;
    return s;
}
Bgr CmykExpected(const TiffRecipe& s, int x, int y) {
    const auto ink = [&](int c) {
        const unsigned k = 255 - s.sample(3, x, y);
        return std::uint8_t((255 - s.sample(c, x, y)) * k / 255);
    };
    return {ink(2), ink(1), ink(0)};
}
TiffRecipe Compressed(TiffRecipe s, int compression) {
    s.compression = compression;
    return s;
}
// Tiles of 16 over a picture they do not divide.
TiffRecipe Tiled(TiffRecipe s) {
    s.width = 40;
    s.height = 35;
    s.tileSide = 16;
    return s;
}
TiffRecipe Separate(TiffRecipe s) {
    s.separate = true;
    return s;
}
TiffRecipe OneStrip(TiffRecipe s) {
    s.width = 300;
    s.height = 200;
    s.rowsPerStrip = s.height;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TiffVariants,
    ::testing::Values(
        VariantCase{"rgb8", TiffRecipe{}, Rgb8},
        VariantCase{"rgb8BigEndian",
                    [] {
                        TiffRecipe s;
                        s.bigEndian = true;
                        return s;
                    }(),
                    Rgb8},
        VariantCase{"rgb16", Rgb16(false), Rgb16Expected},
        VariantCase{"rgb16BigEndian", Rgb16(true), Rgb16Expected},
        VariantCase{"palette", Palette(), PaletteExpected}, VariantCase{"grey8", Grey(8), GreyExpected},
        VariantCase{"grey1", Grey(1), GreyExpected}, VariantCase{"grey4", Grey(4), GreyExpected},
        VariantCase{"cmyk", Cmyk(), CmykExpected},
        VariantCase{"lzw", Compressed(TiffRecipe{}, COMPRESSION_LZW), Rgb8},
        VariantCase{"packBits", Compressed(TiffRecipe{}, COMPRESSION_PACKBITS), Rgb8},
        VariantCase{"deflate", Compressed(TiffRecipe{}, COMPRESSION_ADOBE_DEFLATE), Rgb8},
        VariantCase{"fax3", Compressed(Grey(1), COMPRESSION_CCITTFAX3), GreyExpected},
        VariantCase{"fax4", Compressed(OneStrip(Grey(1)), COMPRESSION_CCITTFAX4), GreyExpected},
        VariantCase{"faxRle", Compressed(Grey(1), COMPRESSION_CCITTRLE), GreyExpected},
        VariantCase{"oneStripLzw", Compressed(OneStrip(TiffRecipe{}), COMPRESSION_LZW), Rgb8},
        VariantCase{"tiled", Tiled(TiffRecipe{}), Rgb8},
        VariantCase{"tiledDeflate", Compressed(Tiled(TiffRecipe{}), COMPRESSION_ADOBE_DEFLATE), Rgb8},
        VariantCase{"separatePlanes", Separate(TiffRecipe{}), Rgb8},
        VariantCase{"separatePlanesLzw", Compressed(Separate(TiffRecipe{}), COMPRESSION_LZW), Rgb8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Orientation: the reader reads in bands of strips or tiles; every band
// lands where libtiff's own RGBA read of the whole file puts it.

struct OrientationLayout {
    const char* name;
    int tileSide; // 0: strips of 8 rows
    bool separate;
};
void PrintTo(const OrientationLayout& layout, std::ostream* out) {
    *out << layout.name;
}
class TiffOrientations : public TiffTest,
                         public ::testing::WithParamInterface<std::tuple<int, OrientationLayout>> {};

// libtiff's RGBA read of the whole file, bottom-left origin, as the reader
// is documented to give it.
std::vector<std::uint32_t> LibtiffRaster(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    TiffFile file(path);
    if (!file.tif ||
        !TIFFReadRGBAImageOriented(file.tif, width, height, raster.data(), ORIENTATION_BOTLEFT, 1))
        raster.clear();
    return raster;
}

// How many pixels of the picture differ from the raster's (same size, both
// bottom-up).
int PixelsUnlike(const TDibImg& pic, const std::vector<std::uint32_t>& raster) {
    int unlike = 0;
    for (int r = 0; r < pic.height; ++r) {
        const std::uint8_t* row = pic.MemRow(r);
        for (int x = 0; x < pic.width; ++x) {
            const std::uint32_t abgr = raster[std::size_t(r) * std::size_t(pic.width) + std::size_t(x)];
            const Bgr want{std::uint8_t(TIFFGetB(abgr)), std::uint8_t(TIFFGetG(abgr)),
                           std::uint8_t(TIFFGetR(abgr))};
            if (Bgr{row[3 * x], row[3 * x + 1], row[3 * x + 2]} != want) ++unlike;
        }
    }
    return unlike;
}

TEST_P(TiffOrientations, EveryPixelAsLibtiffReadsTheWholeFile) {
    const auto& [orientation, layout] = GetParam();
    // Several bands of 64 rows and a short last one; tiles and strips that
    // divide neither side.
    TiffRecipe s;
    s.width = 301;
    s.height = 300;
    s.rowsPerStrip = 8;
    s.tileSide = layout.tileSide;
    s.separate = layout.separate;
    s.orientation = orientation;
    // No two rows alike, so a row in another's place shows.
    s.sample = [](int c, int x, int y) {
        const std::uint32_t h =
            std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(c) * 83492791u;
        return (h ^ h >> 13) & 0xFFu;
    };
    const std::string path = scratch_.Path("o.tif");
    ASSERT_TRUE(WriteTiffFixture(path, s));
    const std::vector<std::uint32_t> expected = LibtiffRaster(path, 301, 300);
    ASSERT_FALSE(expected.empty());
    TDibImg pic;
    ASSERT_TRUE(TiffCodec::Read(path, {}, pic));
    ASSERT_EQ(pic.width, 301);
    ASSERT_EQ(pic.height, 300);
    EXPECT_TRUE(pic.alpha.empty());
    EXPECT_EQ(PixelsUnlike(pic, expected), 0) << "of " << 301 * 300 << " pixels";
}
INSTANTIATE_TEST_SUITE_P(AllEight, TiffOrientations,
                         ::testing::Combine(::testing::Range(1, 9),
                                            ::testing::Values(OrientationLayout{"strips", 0, false},
                                                              OrientationLayout{"tiles", 16, false},
                                                              OrientationLayout{"separateStrips", 0, true},
                                                              OrientationLayout{"separateTiles", 16, true})),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    std::to_string(std::get<0>(info.param));
                         });

TEST_F(TiffTest, AlphaPlaneOnlyWhenSomethingIsTransparent) {
    TiffRecipe s;
    s.samples = 4;
    s.extraAlpha = true;
    s.sample = [](int c, int x, int y) { return c == 3 ? 255u : unsigned(x * 30 + y * 20 + c * 50) & 0xFF; };
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_TRUE(pic.alpha.empty());
    EXPECT_EQ(PixelOf(pic, 2, 3), Rgb8(s, 2, 3));

    s.sample = [](int c, int x, int y) { return c == 3 ? (x == 1 && y == 1 ? 254u : 255u) : 100u; };
    ASSERT_TRUE(Load(s, pic));
    ASSERT_EQ(pic.alpha.size(), std::size_t(s.width * s.height));
    EXPECT_EQ(AlphaOf(pic, 1, 1), 254);
    EXPECT_EQ(AlphaOf(pic, 0, s.height - 1), 255);

    // Rows are copied several pixels at a time, with the last few alone: a
    // translucent pixel anywhere in a row counts, and the colour beside it
    // is exact.
    s.width = 37;
    for (const int column : {0, 5, 17, 32, 33, 36}) {
        s.sample = [column](int c, int x, int y) {
            return c == 3 ? (x == column && y == 2 ? 7u : 255u) : unsigned(x * 7 + y * 3 + c * 50) & 0xFF;
        };
        ASSERT_TRUE(Load(s, pic));
        ASSERT_EQ(pic.alpha.size(), std::size_t(s.width * s.height)) << column;
        EXPECT_EQ(AlphaOf(pic, column, 2), 7) << column;
        for (int x = 0; x < s.width; ++x)
            ASSERT_EQ(PixelOf(pic, x, 2), Rgb8(s, x, 2)) << column << ": " << x;
    }
}

// Unassociated alpha: the colour is the one stored, not darkened by the
// alpha (a red-to-blue gradient under an alpha fading to 0 keeps its red and
// blue, as the same picture does from PNG).
TEST_F(TiffTest, UnassociatedAlphaKeepsTheColorAsStored) {
    TiffRecipe s;
    s.width = 16;
    s.height = 3;
    s.samples = 4;
    s.extraAlpha = true;
    s.sample = [](int c, int x, int) {
        switch (c) {
        case 0:
            return unsigned(255 - x * 17); // red fades out
        case 1:
            return 0u;
        case 2:
            return unsigned(x * 17); // blue comes in
        default:
            return unsigned(255 - x * 17); // alpha fades to 0
        }
    };
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    ASSERT_EQ(pic.alpha.size(), std::size_t(s.width * s.height));
    for (int x = 0; x < s.width; ++x) {
        EXPECT_EQ(PixelOf(pic, x, 1), (Bgr{std::uint8_t(x * 17), 0, std::uint8_t(255 - x * 17)})) << x;
        EXPECT_EQ(AlphaOf(pic, x, 1), 255 - x * 17) << x;
    }
}

TEST_F(TiffTest, ResolutionFromInchesOrCentimetres) {
    TDibImg pic;
    TiffRecipe s;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(pic.dpiX, 72); // no resolution tags
    s.resolutionUnit = RESUNIT_CENTIMETER;
    s.xResolution = 118.11f;
    s.yResolution = 59.055f;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(pic.dpiX, 300);
    EXPECT_EQ(pic.dpiY, 150);
    s.resolutionUnit = RESUNIT_INCH;
    s.xResolution = 199.6f;
    s.yResolution = 96.0f;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(pic.dpiX, 200);
    EXPECT_EQ(pic.dpiY, 96);
    s.resolutionUnit = RESUNIT_NONE;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(pic.dpiX, 72);
}

// Sets the stored type and count of a tag in the file's first IFD.
void PatchEntry(const std::string& path, std::uint16_t tag, std::uint16_t type, std::uint32_t count) {
    Bytes b = ReadFile(path);
    const bool big = b[0] == 'M';
    const std::uint32_t ifd = GetU32(b.data(), 4, big);
    for (std::uint16_t i = 0; i < GetU16(b.data(), ifd, big); ++i) {
        std::uint8_t* entry = &b[ifd + 2 + 12 * i];
        if (GetU16(entry, 0, big) != tag) continue;
        PutU16(entry, 2, type, big);
        PutU32(entry, 4, count, big);
    }
    WriteFile(path, b);
}

TEST_F(TiffTest, MetadataKeptWhenAsked) {
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    TiffRecipe s;
    s.bigEndian = true;
    Bytes iptc;
    for (int i = 0; i < 40; ++i)
        iptc.push_back(std::uint8_t(i * 7 + 1));
    s.iptc = iptc;
    s.xmp = "<x:xmpmeta/>";
    s.make = "Maker";
    const std::string path = scratch_.Path("m.tif");
    ASSERT_TRUE(WriteTiffFixture(path, s));
    {
        // The ICC profile goes in through libtiff as well.
        TIFF* tif = TIFFOpen(path.c_str(), "r+");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(profile.size()), profile.data());
        TIFFRewriteDirectory(tif);
        TIFFClose(tif);
    }
    TDibImg plain;
    ASSERT_TRUE(TiffCodec::Read(path, {}, plain));
    EXPECT_EQ(plain.icc, Bytes(profile.begin(), profile.end()));
    EXPECT_TRUE(plain.iptc.empty() && plain.xmp.empty() && plain.exif.empty());

    ReadOptions keep;
    keep.keepIptc = keep.keepXmp = keep.keepExif = true;
    TDibImg pic;
    ASSERT_TRUE(TiffCodec::Read(path, keep, pic));
    EXPECT_EQ(pic.iptc, iptc);
    EXPECT_EQ(pic.xmp, Bytes(s.xmp.begin(), s.xmp.end()));
    ASSERT_GE(pic.exif.size(), 8u);
    EXPECT_EQ(pic.exif[0], 'M');

    // The same stream stored as ten 32-bit words of a big-endian file.
    PatchEntry(path, TIFFTAG_RICHTIFFIPTC, TIFF_LONG, 10);
    TDibImg words;
    ASSERT_TRUE(TiffCodec::Read(path, keep, words));
    EXPECT_EQ(words.iptc, iptc);

    keep.previewMode = true;
    TDibImg preview;
    ASSERT_TRUE(TiffCodec::Read(path, keep, preview));
    EXPECT_TRUE(preview.icc.empty() && preview.iptc.empty() && preview.xmp.empty() && preview.exif.empty());
}

TEST_F(TiffTest, PhotoshopBlockStandsInForMissingIptc) {
    TiffRecipe s;
    s.photoshop = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 0};
    ReadOptions keep;
    keep.keepIptc = true;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, keep));
    EXPECT_EQ(pic.iptc, s.photoshop);
}

TEST_F(TiffTest, ReductionAndDamage) {
    TiffRecipe s;
    s.width = 60;
    s.height = 40;
    s.compression = COMPRESSION_LZW;
    ReadOptions options;
    options.maxWidth = options.maxHeight = 15;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.width, 15);
    EXPECT_EQ(pic.height, 10);
    EXPECT_EQ(pic.origWidth, 60);

    const Bytes good = ReadFile(scratch_.Path("p.tif"));
    for (std::size_t cut :
         {std::size_t(0), std::size_t(4), std::size_t(8), good.size() / 3, good.size() - 1}) {
        ASSERT_TRUE(
            WriteFile(scratch_.Path("c.tif"), Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))));
        TDibImg cutPic;
        EXPECT_FALSE(TiffCodec::Read(scratch_.Path("c.tif"), {}, cutPic)) << cut;
    }
    // Width and height far beyond the limit.
    TiffRecipe huge;
    huge.width = 1;
    huge.height = 1;
    ASSERT_TRUE(WriteTiffFixture(scratch_.Path("h.tif"), huge));
    {
        TIFF* tif = TIFFOpen(scratch_.Path("h.tif").c_str(), "r+");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000u);
        TIFFRewriteDirectory(tif);
        TIFFClose(tif);
    }
    TDibImg hugePic;
    EXPECT_FALSE(TiffCodec::Read(scratch_.Path("h.tif"), {}, hugePic));
    EXPECT_EQ(hugePic.width, 1);
}

// ---- The EXIF block built from a file

// ---- Pictures a file cannot hold

// A file of a few hundred bytes whose directory claims a huge picture in one
// strip (or one tile) of `stored` bytes: each is refused before the raster
// of that picture is asked for, and before libtiff makes a strip buffer for
// it. The data is 140 bytes of noise unless the case makes its own.
struct ClaimCase {
    const char* name;
    std::uint32_t width, height;
    std::uint16_t compression, photometric, samples, bits;
    std::uint32_t tileSide; // 0: strips
    std::uint32_t stored;   // the strip's or tile's byte count (0: the data's length)
    Bytes (*data)() = nullptr;
};
class TiffHugeClaim : public TiffTest, public ::testing::WithParamInterface<ClaimCase> {};

Bytes ClaimingTiff(const ClaimCase& c) {
    const Bytes data = c.data ? c.data() : Bytes(140, 0x5B);
    std::vector<RawEntry> entries = {{256, 4, 1, Le32(c.width)},       {257, 4, 1, Le32(c.height)},
                                     {258, 3, 1, Le16(c.bits)},        {259, 3, 1, Le16(c.compression)},
                                     {262, 3, 1, Le16(c.photometric)}, {277, 3, 1, Le16(c.samples)}};
    // The data follows the directory (and no value lies out of line).
    const std::uint32_t dataAt = 8 + 2 + 12 * (std::uint32_t(entries.size()) + 4) + 4;
    const std::uint32_t stored = c.stored ? c.stored : std::uint32_t(data.size());
    if (c.tileSide) {
        entries.push_back({322, 4, 1, Le32(c.tileSide)});
        entries.push_back({323, 4, 1, Le32(c.tileSide)});
        entries.push_back({324, 4, 1, Le32(dataAt)});
        entries.push_back({325, 4, 1, Le32(stored)});
    } else {
        entries.push_back({273, 4, 1, Le32(dataAt)});
        entries.push_back({278, 4, 1, Le32(c.height)});
        entries.push_back({279, 4, 1, Le32(stored)});
        entries.push_back({284, 3, 1, Le16(PLANARCONFIG_CONTIG)});
    }
    Bytes file = RawTiff(false, entries);
    EXPECT_EQ(file.size(), dataAt);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A Zstandard frame that states a 16384 x 16383 grey picture's size and
// gives as much of it as its 137 bytes can: run-length blocks of the largest
// size libzstd decodes (2^21 - 1 bytes from a 3-byte header and one byte).
Bytes ZstdRunBlocks() {
    ByteWriter w;
    w.Le32(0xFD2FB528u); // magic
    w.Raw({0xA0});       // one segment, content size in 4 bytes
    w.Le32(16384u * 16383u);
    constexpr std::uint32_t kBlock = (1u << 21) - 1;
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t header = (i == 31 ? 1u : 0u) | 1u << 1 | kBlock << 3; // last?, RLE, size
        w.Raw({std::uint8_t(header), std::uint8_t(header >> 8), std::uint8_t(header >> 16), 0x00});
    }
    return w.bytes;
}

// The data of a JBIG stream of a 16384 x 16383 page: its header (bits
// reversed, as libtiff stores them in the usual fill order) and noise.
Bytes JbigHeaderOfTheClaim() {
    ByteWriter w;
    w.Raw({0, 0, 1, 0});
    w.Be32(16384);
    w.Be32(16383);
    w.Be32(128);
    w.Raw({8, 0, 3, 0x08});
    w.Fill(120, 0x5B);
    TIFFReverseBits(w.bytes.data(), tmsize_t(w.bytes.size()));
    return w.bytes;
}

TEST_P(TiffHugeClaim, RefusedBeforeTheRasterIsAskedFor) {
    const std::string path = scratch_.Path("claim.tif");
    ASSERT_TRUE(WriteFile(path, ClaimingTiff(GetParam())));
    ASSERT_LT(ReadFile(path).size(), 400u);
    TDibImg pic;
    bool read = true;
    const std::size_t largest =
        AllocationWatch::LargestDuring([&] { read = TiffCodec::Read(path, {}, pic); });
    EXPECT_FALSE(read);
    EXPECT_LT(largest, std::size_t(16) << 20);
    EXPECT_EQ(pic.width, 1);
}

// Every compression this libtiff reads, with a bound (the stored bytes a
// strip needs), a header to check or neither (then the strip buffer is
// judged on its own, and the data is decoded before the picture is made).
const ClaimCase kClaimCases[] = {
    {"uncompressed", 16384, 16383, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"manySamples", 65535, 900, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 65535, 8, 0, 0},
    // The count is that of the whole picture, but the file ends long before.
    {"stripBeyondTheFile", 16384, 16383, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 16384u * 16383u},
    {"lzw", 16384, 16383, COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8, 0, 0},
    {"packBits", 16384, 16383, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"deflate", 16384, 16383, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 8, 0, 0},
    {"deflateOldCode", 16384, 16383, COMPRESSION_DEFLATE, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"pixarLog", 16384, 16383, COMPRESSION_PIXARLOG, PHOTOMETRIC_RGB, 3, 8, 0, 0},
    // libtiff makes up the rows a fax strip runs short of.
    {"fax4", 16384, 16383, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, 0, 0},
    {"fax3", 16384, 16383, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1, 1, 0, 0},
    {"faxRle", 16384, 16383, COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 1, 1, 0, 0},
    {"faxRleWord", 16384, 16383, COMPRESSION_CCITTRLEW, PHOTOMETRIC_MINISWHITE, 1, 1, 0, 0},
    {"tiledDeflate", 16384, 16383, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 8, 16384, 0},
    {"tiledUncompressed", 16384, 16383, COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, 16384, 0},
    {"zstd", 16384, 16383, COMPRESSION_ZSTD, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"zstdRgb", 16000, 16000, COMPRESSION_ZSTD, PHOTOMETRIC_RGB, 3, 8, 0, 0},
    {"zstdRunBlocks", 16384, 16383, COMPRESSION_ZSTD, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0, ZstdRunBlocks},
    {"lzma", 16384, 16383, COMPRESSION_LZMA, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"lzmaRgb", 16000, 16000, COMPRESSION_LZMA, PHOTOMETRIC_RGB, 3, 8, 0, 0},
    {"thunderScan", 16384, 16383, COMPRESSION_THUNDERSCAN, PHOTOMETRIC_MINISBLACK, 1, 4, 0, 0},
    // libtiff leaves white the rows a NeXT strip runs short of.
    {"next", 16384, 16383, COMPRESSION_NEXT, PHOTOMETRIC_MINISBLACK, 1, 2, 0, 0},
    {"sgiLog", 16384, 16383, COMPRESSION_SGILOG, PHOTOMETRIC_LOGLUV, 3, 16, 0, 0},
    {"sgiLogGrey", 16384, 16383, COMPRESSION_SGILOG, PHOTOMETRIC_LOGL, 1, 16, 0, 0},
    {"sgiLog24", 16384, 16383, COMPRESSION_SGILOG24, PHOTOMETRIC_LOGLUV, 3, 8, 0, 0},
    {"jbig", 16384, 16383, COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, 1, 1, 0, 0},
    {"jpeg", 16384, 16383, COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"oldJpeg", 16384, 16383, COMPRESSION_OJPEG, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
    {"webp", 16383, 16383, COMPRESSION_WEBP, PHOTOMETRIC_RGB, 3, 8, 0, 0},
    {"lerc", 16384, 16383, COMPRESSION_LERC, PHOTOMETRIC_MINISBLACK, 1, 8, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Claims, TiffHugeClaim, ::testing::ValuesIn(kClaimCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffHugeClaims, EveryCompressionThisLibtiffReadsHasACase) {
    TIFFCodec* codecs = TIFFGetConfiguredCODECs();
    ASSERT_NE(codecs, nullptr);
    for (const TIFFCodec* codec = codecs; codec->name; ++codec) {
        const bool covered = std::any_of(std::begin(kClaimCases), std::end(kClaimCases),
                                         [&](const ClaimCase& c) { return c.compression == codec->scheme; });
        EXPECT_TRUE(covered) << codec->name << " (" << codec->scheme << ")";
    }
    _TIFFfree(codecs);
}

// A JBIG stream whose header describes the claimed page passes the check;
// its noise fails in the decoder, which libtiff hands a buffer of the strip's
// 1-bit size, but the raster of the picture (32 times that) is never asked
// for.
TEST_F(TiffTest, JbigPageOfNoiseFailsBeforeTheRaster) {
    const std::string path = scratch_.Path("claim.tif");
    const ClaimCase c{"jbigHeader",        16384, 16383, COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, 1, 1, 0, 0,
                      JbigHeaderOfTheClaim};
    ASSERT_TRUE(WriteFile(path, ClaimingTiff(c)));
    TDibImg pic;
    bool read = true;
    const std::size_t largest =
        AllocationWatch::LargestDuring([&] { read = TiffCodec::Read(path, {}, pic); });
    EXPECT_FALSE(read);
    const std::size_t stripBytes = std::size_t(16384 / 8) * 16383;
    EXPECT_LE(largest, stripBytes);
}

// ---- One strip of a picture: the band is the whole strip, decoded once
// with every compression libtiff writes.

struct BigStripCase {
    const char* name;
    int compression, photometric, samples, bits;
    int subsampling = 0; // YCbCr subsampling of a JPEG (0: none)
};
class TiffBigStrip : public TiffTest, public ::testing::WithParamInterface<BigStripCase> {};

bool WriteBigStrip(const std::string& path, const BigStripCase& c, std::uint32_t side) {
    TIFF* tif = CreateTiff(
        path, {side, side, c.samples, c.bits, c.photometric, side, c.compression, PLANARCONFIG_CONTIG});
    if (!tif) return false;
    const bool logLuv = c.photometric == PHOTOMETRIC_LOGL || c.photometric == PHOTOMETRIC_LOGLUV;
    if (c.subsampling) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, c.subsampling, c.subsampling);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    }
    if (c.compression == COMPRESSION_WEBP) TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, 1);
    if (logLuv) {
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    }
    // Smooth enough for every coding, with no two rows alike.
    const std::size_t samples = std::size_t(side) * std::size_t(side) * std::size_t(c.samples);
    std::vector<std::uint8_t> strip;
    if (logLuv) {
        std::vector<float> values(samples);
        for (std::size_t i = 0; i < samples; ++i)
            values[i] = 0.05f + float((i / std::size_t(c.samples)) % 997) / 1200.0f + float(i % 3) * 0.01f;
        strip.resize(samples * sizeof(float));
        std::memcpy(strip.data(), values.data(), strip.size());
    } else if (c.bits == 1) {
        strip.assign((std::size_t(side) + 7) / 8 * side, 0);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                if ((x / 16 + y / 16 + y / 700) % 3 == 0)
                    strip[y * ((side + 7) / 8) + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    } else {
        strip.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const std::size_t pixel = i / std::size_t(c.samples), x = pixel % side, y = pixel / side;
            strip[i] = std::uint8_t((x / 4 + y / 3 + (i % std::size_t(c.samples)) * 40) & 0xFF);
        }
    }
    const tmsize_t written = TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(tif);
    return written >= 0;
}

TEST_P(TiffBigStrip, EveryPixelAsLibtiffReadsTheWholeFile) {
    constexpr std::uint32_t kSide = 2100; // a raster of 17.6 MB
    const std::string path = scratch_.Path("big.tif");
    ASSERT_TRUE(WriteBigStrip(path, GetParam(), kSide));
    const std::vector<std::uint32_t> expected = LibtiffRaster(path, kSide, kSide);
    ASSERT_FALSE(expected.empty());
    TDibImg pic;
    ASSERT_TRUE(TiffCodec::Read(path, {}, pic));
    ASSERT_EQ(pic.width, int(kSide));
    ASSERT_EQ(pic.height, int(kSide));
    EXPECT_EQ(PixelsUnlike(pic, expected), 0);
}
INSTANTIATE_TEST_SUITE_P(
    EveryCodingLibtiffWrites, TiffBigStrip,
    ::testing::Values(BigStripCase{"none", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8},
                      BigStripCase{"lzw", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8},
                      BigStripCase{"packBits", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 1, 8},
                      BigStripCase{"deflate", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 8},
                      BigStripCase{"pixarLog", COMPRESSION_PIXARLOG, PHOTOMETRIC_MINISBLACK, 1, 8},
                      BigStripCase{"lzma", COMPRESSION_LZMA, PHOTOMETRIC_MINISBLACK, 1, 8},
                      BigStripCase{"zstd", COMPRESSION_ZSTD, PHOTOMETRIC_RGB, 3, 8},
                      BigStripCase{"jpeg", COMPRESSION_JPEG, PHOTOMETRIC_RGB, 3, 8},
                      BigStripCase{"jpegYCbCr", COMPRESSION_JPEG, PHOTOMETRIC_RGB, 3, 8, 2},
                      BigStripCase{"jpegGrey", COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1, 8},
                      BigStripCase{"webp", COMPRESSION_WEBP, PHOTOMETRIC_RGB, 3, 8},
                      BigStripCase{"lerc", COMPRESSION_LERC, PHOTOMETRIC_MINISBLACK, 1, 8},
                      BigStripCase{"fax3", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1, 1},
                      BigStripCase{"fax4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1},
                      BigStripCase{"jbig", COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, 1, 1},
                      BigStripCase{"sgiLogGrey", COMPRESSION_SGILOG, PHOTOMETRIC_LOGL, 1, 32},
                      BigStripCase{"sgiLog", COMPRESSION_SGILOG, PHOTOMETRIC_LOGLUV, 3, 32},
                      BigStripCase{"sgiLog24", COMPRESSION_SGILOG24, PHOTOMETRIC_LOGLUV, 3, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files that hold their pictures with the fewest bytes still read

// One strip of a width x height picture, written by libtiff: every sample
// 0, 1 or 8 bits, the compression's own coding of it.
struct FlatStrip {
    std::uint32_t width, height;
    int compression, photometric, bits;
};
bool WriteFlatStrip(const std::string& path, const FlatStrip& f) {
    TIFF* tif = CreateTiff(path, {f.width, f.height, 1, f.bits, f.photometric, f.height, f.compression});
    if (!tif) return false;
    if (f.compression == COMPRESSION_ZSTD) TIFFSetField(tif, TIFFTAG_ZSTD_LEVEL, 19);
    if (f.compression == COMPRESSION_LZMA) TIFFSetField(tif, TIFFTAG_LZMAPRESET, 9);
    if (f.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
    const std::vector<std::uint8_t> strip(std::size_t(f.height) * ((std::size_t(f.width) * f.bits + 7) / 8),
                                          0);
    const bool ok =
        TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(strip.data()), tmsize_t(strip.size())) >= 0;
    TIFFClose(tif);
    return ok;
}

// A grey picture of one strip that libtiff reads but does not write: its
// stored rows given byte by byte.
Bytes HandCodedStrip(std::uint16_t compression, std::uint16_t bits, std::uint32_t width, std::uint32_t height,
                     const Bytes& row) {
    Bytes data;
    for (std::uint32_t y = 0; y < height; ++y)
        data.insert(data.end(), row.begin(), row.end());
    const std::uint32_t dataAt = 8 + 2 + 12 * 10 + 4;
    Bytes file = RawTiff(false, {{256, 4, 1, Le32(width)},
                                 {257, 4, 1, Le32(height)},
                                 {258, 3, 1, Le16(bits)},
                                 {259, 3, 1, Le16(compression)},
                                 {262, 3, 1, Le16(PHOTOMETRIC_MINISBLACK)},
                                 {273, 4, 1, Le32(dataAt)},
                                 {277, 3, 1, Le16(1)},
                                 {278, 4, 1, Le32(height)},
                                 {279, 4, 1, Le32(std::uint32_t(data.size()))},
                                 {284, 3, 1, Le16(PLANARCONFIG_CONTIG)}});
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

struct LeanCase {
    const char* name;
    std::function<bool(const std::string& path)> write;
    std::uint8_t grey;    // every pixel
    int maxSide = 0;      // reduce to this (0: full size)
    std::uint64_t stored; // the strip's byte count where the case is written for it (0: not checked)
};
class TiffLeanFiles : public TiffTest, public ::testing::WithParamInterface<LeanCase> {};

TEST_P(TiffLeanFiles, Read) {
    const LeanCase& c = GetParam();
    const std::string path = scratch_.Path("lean.tif");
    ASSERT_TRUE(c.write(path));
    if (c.stored) {
        TiffFile file(path);
        ASSERT_NE(file.tif, nullptr);
        EXPECT_EQ(TIFFGetStrileByteCount(file.tif, 0), c.stored);
    }
    ReadOptions options;
    options.maxWidth = options.maxHeight = c.maxSide;
    TDibImg pic;
    ASSERT_TRUE(TiffCodec::Read(path, options, pic));
    const Bgr want{c.grey, c.grey, c.grey};
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            ASSERT_EQ(PixelOf(pic, x, y), want) << x << "," << y;
}

LeanCase Flat(const char* name, FlatStrip f, std::uint8_t grey, int maxSide = 0) {
    return {name, [f](const std::string& path) { return WriteFlatStrip(path, f); }, grey, maxSide, 0};
}
LeanCase HandCoded(const char* name, std::uint16_t compression, std::uint16_t bits, std::uint32_t width,
                   const Bytes& row, std::uint8_t grey) {
    constexpr std::uint32_t kRows = 200;
    return {name,
            [=](const std::string& path) {
                return WriteFile(path, HandCodedStrip(compression, bits, width, kRows, row));
            },
            grey, 0, std::uint64_t(kRows) * row.size()};
}

INSTANTIATE_TEST_SUITE_P(
    AtTheirBounds, TiffLeanFiles,
    ::testing::Values(
        // A blank page of A4 at 600 dpi: one bit a row.
        Flat("blankG4Page", {4960, 7016, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1}, 255, 1000),
        Flat("oneColumnG4Page", {1, 10000, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1}, 255),
        Flat("zeroDeflate", {3000, 3000, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 8}, 0),
        Flat("zeroLzw", {3000, 3000, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8}, 0),
        Flat("zeroPackBits", {3000, 3000, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 8}, 0),
        Flat("zeroLzma", {3000, 3000, COMPRESSION_LZMA, PHOTOMETRIC_MINISBLACK, 8}, 0),
        Flat("zeroZstd", {3000, 3000, COMPRESSION_ZSTD, PHOTOMETRIC_MINISBLACK, 8}, 0),
        Flat("blankJbigPage", {2000, 3000, COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, 1}, 255),
        // Two runs of 63 pixels a row (each row starts from pixel value 0).
        HandCoded("thunderScanRuns", COMPRESSION_THUNDERSCAN, 4, 126, {0x3F, 0x3F}, 0),
        // Two runs of 63 pixels of grey 1 of 3.
        HandCoded("nextRuns", COMPRESSION_NEXT, 2, 126, {0x7F, 0x7F}, 85),
        // A span of no bytes leaves the row white, however wide.
        HandCoded("nextEmptySpans", COMPRESSION_NEXT, 2, 1000, {0x40, 0, 0, 0, 0}, 255)),
    [](const auto& info) { return std::string(info.param.name); });

// The strips of a picture the file does hold pass, whatever their count.
TEST_F(TiffTest, ManyStripsOfAWholeFileRead) {
    TiffRecipe s = Grey(8);
    s.width = 64;
    s.height = 3000;
    s.rowsPerStrip = 1;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(PixelOf(pic, 63, 2999), GreyExpected(s, 63, 2999));
}

TEST(TiffExifRepack, MakeAloneGivesTheSmallestBlock) {
    ScratchFolder scratch;
    const Bytes make{'C', 'a', 'n', 'o', 'n', 0};
    ASSERT_TRUE(WriteFile(scratch.Path("m.tif"),
                          RawTiff(false, {{256, 3, 1, {9, 0}}, {271, 2, 6, make}, {999, 2, 3, {'x', 0}}})));
    const Bytes block = TiffExif::Repack(scratch.Path("m.tif"));
    ByteWriter expected;
    expected.Text("II");
    expected.Le16(42);
    expected.Le32(8);
    expected.Le16(1);
    expected.Le16(271);
    expected.Le16(2);
    expected.Le32(6);
    expected.Le32(26);
    expected.Le32(0);
    expected.Raw(make);
    EXPECT_EQ(block, expected.bytes);
    EXPECT_EQ(block.size(), 32u);
}

TEST(TiffExifRepack, NoKeptTagNoBlock) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Path("n.tif"), RawTiff(true, {{256, 3, 1, {0, 9}}, {257, 3, 1, {0, 9}}})));
    EXPECT_TRUE(TiffExif::Repack(scratch.Path("n.tif")).empty());
    TDibImg pic;
    pic.exif = {1, 2, 3};
    TiffCodec::RepackTiffExif(scratch.Path("n.tif"), pic);
    EXPECT_TRUE(pic.exif.empty()); // the old block is gone
    ASSERT_TRUE(WriteFile(scratch.Path("bad.tif"), Bytes{'X', 'X', 42, 0}));
    EXPECT_TRUE(TiffExif::Repack(scratch.Path("bad.tif")).empty());
}

TEST(TiffExifRepack, LargeEntriesAreCopiedWhole) {
    ScratchFolder scratch;
    Bytes description(70000, 'd');
    description.back() = 0;
    ASSERT_TRUE(WriteFile(scratch.Path("l.tif"), RawTiff(true, {{270, 2, 70000, description}})));
    const Bytes block = TiffExif::Repack(scratch.Path("l.tif"));
    ASSERT_EQ(block.size(), 26u + 70000u);
    EXPECT_EQ(GetU32(block.data(), 14, true), 70000u);
    EXPECT_EQ(Bytes(block.begin() + 26, block.end()), description);
}

TEST(TiffExifRepack, EntriesPointingOutsideTheFileAreDropped) {
    ScratchFolder scratch;
    Bytes file =
        RawTiff(false, {{271, 2, 6, {'M', 'a', 'k', 'e', 'r', 0}}, {272, 2, 5, {'M', 'o', 'd', 'l', 0}}});
    PutLe16(file, 8 + 2 + 8, 0xFF00); // Make's data offset moves far past the end
    ASSERT_TRUE(WriteFile(scratch.Path("o.tif"), file));
    const Bytes block = TiffExif::Repack(scratch.Path("o.tif"));
    ASSERT_GE(block.size(), 10u);
    EXPECT_EQ(GetU16(block.data(), 8, false), 1u);
    EXPECT_EQ(GetU16(block.data(), 10, false), 272u);
}

// The EXIF and interoperability IFDs a camera would write.
Bytes CameraTiff(bool big) {
    const auto value32 = [big](std::uint32_t v) {
        Bytes b(4);
        PutU32(b.data(), 0, v, big);
        return b;
    };
    const auto rational = [&](std::uint32_t n, std::uint32_t d) {
        Bytes b = value32(n), b2 = value32(d);
        b.insert(b.end(), b2.begin(), b2.end());
        return b;
    };
    const std::uint32_t exifAt = 200, interopAt = 300;
    Bytes file = RawTiff(big,
                         {{271, 2, 6, {'M', 'a', 'k', 'e', 'r', 0}},
                          {274, 3, 1, big ? Bytes{0, 6, 0, 0} : Bytes{6, 0, 0, 0}},
                          {34665, 4, 1, value32(exifAt)}},
                         exifAt,
                         {{33434, 5, 1, rational(1, 250)},
                          {34855, 3, 1, big ? Bytes{0, 100, 0, 0} : Bytes{100, 0, 0, 0}},
                          {40965, 4, 1, value32(interopAt)}});
    file.resize(interopAt, 0);
    ByteWriter w;
    const auto u16 = [&](unsigned v) { big ? w.Be16(v) : w.Le16(v); };
    const auto u32 = [&](std::uint32_t v) { big ? w.Be32(v) : w.Le32(v); };
    u16(1);
    u16(1); // InteroperabilityIndex
    u16(2);
    u32(4);
    w.Text(std::string("R98\0", 4));
    u32(0);
    file.insert(file.end(), w.bytes.begin(), w.bytes.end());
    return file;
}

// Reads the IFD at `at` of a TIFF-structured buffer: tag -> entry offset.
std::map<std::uint16_t, std::size_t> IfdEntries(const Bytes& b, std::uint32_t at, bool big) {
    std::map<std::uint16_t, std::size_t> entries;
    if (at + 2 > b.size()) return entries;
    const std::uint16_t n = GetU16(b.data(), at, big);
    for (std::uint16_t i = 0; i < n && at + 2 + 12 * (i + 1) <= b.size(); ++i)
        entries[GetU16(b.data(), at + 2 + 12 * i, big)] = at + 2 + 12 * i;
    return entries;
}

TEST(TiffExifRepack, SubIfdsAreCopiedAndPointersRelocated) {
    ScratchFolder scratch;
    for (bool big : {false, true}) {
        ASSERT_TRUE(WriteFile(scratch.Path("cam.tif"), CameraTiff(big)));
        const Bytes block = TiffExif::Repack(scratch.Path("cam.tif"));
        ASSERT_FALSE(block.empty());
        TiffExif::BlockInfo info;
        ASSERT_TRUE(TiffExif::CheckBlock(block, info));
        EXPECT_EQ(info.bigEndian, big);
        auto ifd0 = IfdEntries(block, info.ifd0, big);
        ASSERT_EQ(ifd0.size(), 3u);
        const std::uint32_t l0 = GetU32(&block[ifd0[34665] + 8], 0, big);
        auto exif = IfdEntries(block, l0, big);
        ASSERT_EQ(exif.size(), 3u);
        const std::uint32_t exposureAt = GetU32(&block[exif[33434] + 8], 0, big);
        ASSERT_LE(exposureAt + 8, block.size());
        EXPECT_EQ(GetU32(block.data(), exposureAt, big), 1u);
        EXPECT_EQ(GetU32(block.data(), exposureAt + 4, big), 250u);
        const std::uint32_t l1 = GetU32(&block[exif[40965] + 8], 0, big);
        auto interop = IfdEntries(block, l1, big);
        ASSERT_EQ(interop.size(), 1u);
        EXPECT_EQ(std::string(block.begin() + std::ptrdiff_t(interop[1] + 8),
                              block.begin() + std::ptrdiff_t(interop[1] + 11)),
                  "R98");
    }
}

// ---- Writing

struct CompressionCase {
    int code;
    int tolerance; // largest channel difference after the round trip
};
class TiffCompressions : public TiffTest, public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(TiffCompressions, RoundTripAndTag) {
    const CompressionCase& c = GetParam();
    auto pic = PatternPicture(23, 17, 150);
    WriteOptions options;
    options.x = 3;
    options.y = 2;
    options.w = 16;
    options.h = 11;
    options.tiffCompression = c.code;
    options.quality = 95;
    const std::string path = scratch_.Path("w.tif");
    ASSERT_TRUE(TiffCodec::Write(*pic, path, options, false));
    {
        TiffFile file(path);
        ASSERT_NE(file.tif, nullptr);
        EXPECT_EQ(file.Get16(TIFFTAG_COMPRESSION), c.code);
        EXPECT_EQ(file.Get16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
        EXPECT_EQ(file.Get16(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
        std::uint32_t rows = 0;
        TIFFGetField(file.tif, TIFFTAG_ROWSPERSTRIP, &rows);
        EXPECT_EQ(rows, 8u);
    }
    TDibImg back;
    ASSERT_TRUE(TiffCodec::Read(path, {}, back));
    ASSERT_EQ(back.width, 16);
    ASSERT_EQ(back.height, 11);
    EXPECT_EQ(back.dpiX, 150);
    EXPECT_TRUE(back.alpha.empty());
    EXPECT_LE(MaxDifference(back, *pic, 3, 2), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Codes, TiffCompressions,
                         ::testing::Values(CompressionCase{COMPRESSION_NONE, 0},
                                           CompressionCase{COMPRESSION_LZW, 0},
                                           CompressionCase{COMPRESSION_JPEG, 24},
                                           CompressionCase{COMPRESSION_PACKBITS, 0},
                                           CompressionCase{COMPRESSION_PIXARLOG, 2},
                                           CompressionCase{COMPRESSION_ADOBE_DEFLATE, 0}),
                         [](const auto& info) { return std::to_string(info.param.code); });

TEST_F(TiffTest, DngIsAlwaysJpegAndUnknownCodesFallBackToNone) {
    auto pic = PatternPicture(16, 16);
    WriteOptions options = WriteOptions::Whole(*pic);
    options.tiffCompression = COMPRESSION_LZW;
    ASSERT_TRUE(TiffCodec::Write(*pic, scratch_.Path("w.dng"), options, true));
    EXPECT_EQ(TiffFile(scratch_.Path("w.dng")).Get16(TIFFTAG_COMPRESSION), COMPRESSION_JPEG);

    options.tiffCompression = 12345;
    ASSERT_TRUE(TiffCodec::Write(*pic, scratch_.Path("u.tif"), options, false));
    EXPECT_EQ(TiffFile(scratch_.Path("u.tif")).Get16(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
    TDibImg back;
    ASSERT_TRUE(TiffCodec::Read(scratch_.Path("u.tif"), {}, back));
    EXPECT_EQ(MaxDifference(back, *pic), 0);
}

TEST_F(TiffTest, ExifBlockIsEmbeddedWhenAsked) {
    auto pic = PatternPicture(8, 6);
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    for (bool big : {false, true}) {
        ASSERT_TRUE(WriteFile(scratch_.Path("cam.tif"), CameraTiff(big)));
        TDibImg meta;
        meta.exif = TiffExif::Repack(scratch_.Path("cam.tif"));
        meta.icc.assign(profile.begin(), profile.end());
        WriteOptions options = WriteOptions::Whole(*pic);
        options.metaSource = &meta;
        const std::string path = scratch_.Path("e.tif");

        ASSERT_TRUE(TiffCodec::Write(*pic, path, options, false));
        {
            TiffFile file(path);
            EXPECT_EQ(file.Get16(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT); // not asked to embed
            std::uint64_t exifOffset = 0;
            EXPECT_FALSE(TIFFGetField(file.tif, TIFFTAG_EXIFIFD, &exifOffset));
        }
        TDibImg plain;
        ASSERT_TRUE(TiffCodec::Read(path, {}, plain));
        EXPECT_EQ(plain.icc, meta.icc);

        options.embedExif = true;
        ASSERT_TRUE(TiffCodec::Write(*pic, path, options, false));
        TiffFile file(path);
        ASSERT_NE(file.tif, nullptr);
        EXPECT_EQ(file.Get16(TIFFTAG_ORIENTATION), 6);
        EXPECT_EQ(file.Text(TIFFTAG_MAKE), "Maker");
        std::uint64_t exifOffset = 0;
        ASSERT_TRUE(TIFFGetField(file.tif, TIFFTAG_EXIFIFD, &exifOffset));
        ASSERT_NE(exifOffset, 0u);
        // libtiff reads the appended sub-IFD, values in the file's byte order.
        ASSERT_TRUE(TIFFReadEXIFDirectory(file.tif, toff_t(exifOffset)));
        const TIFFField* field = TIFFFieldWithTag(file.tif, EXIFTAG_EXPOSURETIME);
        ASSERT_NE(field, nullptr);
        double exposure = 0;
        if (TIFFFieldSetGetSize(field) == 4) {
            float narrow = 0;
            ASSERT_TRUE(TIFFGetField(file.tif, EXIFTAG_EXPOSURETIME, &narrow));
            exposure = narrow;
        } else {
            ASSERT_TRUE(TIFFGetField(file.tif, EXIFTAG_EXPOSURETIME, &exposure));
        }
        EXPECT_NEAR(exposure, 1.0 / 250.0, 1e-6);

        // The interoperability IFD moved with it.
        ReadOptions keep;
        keep.keepExif = true;
        TDibImg back;
        ASSERT_TRUE(TiffCodec::Read(path, keep, back));
        TiffExif::BlockInfo info;
        ASSERT_TRUE(TiffExif::CheckBlock(back.exif, info));
        auto ifd0 = IfdEntries(back.exif, info.ifd0, info.bigEndian);
        ASSERT_TRUE(ifd0.count(34665));
        auto exif =
            IfdEntries(back.exif, GetU32(&back.exif[ifd0[34665] + 8], 0, info.bigEndian), info.bigEndian);
        ASSERT_TRUE(exif.count(40965)) << big;
        auto interop =
            IfdEntries(back.exif, GetU32(&back.exif[exif[40965] + 8], 0, info.bigEndian), info.bigEndian);
        ASSERT_EQ(interop.size(), 1u);
        const std::size_t text = interop[1] + 8;
        EXPECT_EQ(std::string(back.exif.begin() + std::ptrdiff_t(text),
                              back.exif.begin() + std::ptrdiff_t(text + 3)),
                  "R98");
    }
}

TEST_F(TiffTest, BlocksThatDoNotHoldTheirIfdAreIgnored) {
    auto pic = PatternPicture(4, 4);
    TDibImg meta;
    WriteOptions options = WriteOptions::Whole(*pic);
    options.metaSource = &meta;
    options.embedExif = true;
    // IFD0 says 50 entries in a 20-byte block; a sub-IFD pointer past the end.
    meta.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(TiffCodec::Write(*pic, scratch_.Path("a.tif"), options, false));
    meta.exif = RawTiff(false, {{34665, 4, 1, {200, 0, 0, 0}}});
    ASSERT_TRUE(TiffCodec::Write(*pic, scratch_.Path("b.tif"), options, false));
    std::uint64_t exifOffset = 0;
    EXPECT_FALSE(TIFFGetField(TiffFile(scratch_.Path("b.tif")).tif, TIFFTAG_EXIFIFD, &exifOffset));
    TDibImg back;
    ASSERT_TRUE(TiffCodec::Read(scratch_.Path("b.tif"), {}, back));
    EXPECT_EQ(MaxDifference(back, *pic), 0);
}

// ---- Work the strips or tiles do beyond their file's bytes

// A grey 8-bit picture in strips of `rowsPerStrip` rows, each strip's data
// given by `stripData`; `shared`: every strip points at the first one's
// bytes, which alone are in the file.
struct StripsRecipe {
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    bool shared = false;
};
Bytes StripsTiff(const StripsRecipe& r, const std::function<Bytes(std::uint32_t strip)>& stripData) {
    const std::uint32_t strips = (r.height + r.rowsPerStrip - 1) / r.rowsPerStrip;
    std::vector<Bytes> data;
    for (std::uint32_t i = 0; i < (r.shared ? 1 : strips); ++i)
        data.push_back(stripData(i));
    const auto directory = [&](std::uint32_t dataAt) {
        std::vector<std::uint32_t> offsets, counts;
        for (std::uint32_t i = 0, at = dataAt; i < strips; ++i) {
            const Bytes& d = data[r.shared ? 0 : i];
            offsets.push_back(r.shared ? dataAt : at);
            counts.push_back(std::uint32_t(d.size()));
            if (!r.shared) at += std::uint32_t(d.size());
        }
        return RawTiff(false, {{256, 4, 1, Le32(r.width)},
                               {257, 4, 1, Le32(r.height)},
                               {258, 3, 1, Le16(8)},
                               {259, 3, 1, Le16(r.compression)},
                               {262, 3, 1, Le16(PHOTOMETRIC_MINISBLACK)},
                               {273, 4, strips, Le32s(offsets)},
                               {277, 3, 1, Le16(1)},
                               {278, 4, 1, Le32(r.rowsPerStrip)},
                               {279, 4, strips, Le32s(counts)},
                               {284, 3, 1, Le16(PLANARCONFIG_CONTIG)}});
    };
    // The directory's size does not depend on where the data goes.
    Bytes file = directory(std::uint32_t(directory(0).size()));
    for (const Bytes& d : data)
        file.insert(file.end(), d.begin(), d.end());
    return file;
}

// Strips that decode far more than their bytes: JPEG strips of many scans
// of end-of-band runs (JpegStreams), each scan passing over every block of
// its strip, are refused before the raster is asked for, whether they hold
// their own bytes or share them; JPEG strips of a few scans read, and so do
// Deflate strips that share their bytes a few times (TiffSharedBytes has
// more).
struct StripWorkCase {
    const char* name;
    StripsRecipe recipe;
    int emptyScans; // JPEG strips: the AC scans after the DC scan
    bool reads;
    std::uint8_t grey; // every pixel, when read
};
class TiffStripWork : public TiffTest, public ::testing::WithParamInterface<StripWorkCase> {};
TEST_P(TiffStripWork, WorkBeyondTheFilesBytesIsRefusedBeforeTheRaster) {
    const StripWorkCase& c = GetParam();
    const Bytes b = StripsTiff(c.recipe, [&](std::uint32_t) {
        if (c.recipe.compression != COMPRESSION_JPEG)
            return Deflated(Bytes(std::size_t(c.recipe.width) * c.recipe.rowsPerStrip, 0));
        JpegStreams::EmptyScansRecipe jpeg;
        jpeg.width = int(c.recipe.width);
        jpeg.height = int(c.recipe.rowsPerStrip);
        jpeg.arithmetic = true;
        jpeg.emptyScans = c.emptyScans;
        return JpegStreams::MakeEmptyScans(jpeg);
    });
    const std::string path = scratch_.Path("work.tif");
    ASSERT_TRUE(WriteFile(path, b));
    TDibImg pic;
    bool read = false;
    const std::size_t largest =
        AllocationWatch::LargestDuring([&] { read = TiffCodec::Read(path, {}, pic); });
    ASSERT_EQ(read, c.reads) << b.size() << " bytes";
    if (!read) {
        EXPECT_LT(largest, std::size_t(16) << 20);
        EXPECT_EQ(pic.width, 1);
        return;
    }
    ASSERT_EQ(pic.width, int(c.recipe.width));
    ASSERT_EQ(pic.height, int(c.recipe.height));
    const Bgr want{c.grey, c.grey, c.grey};
    for (int y = 0; y < pic.height; y += 7)
        for (int x = 0; x < pic.width; x += 5)
            ASSERT_EQ(PixelOf(pic, x, y), want) << x << "," << y;
}
StripsRecipe Strips(std::uint32_t width, std::uint32_t strips, std::uint32_t rowsPerStrip,
                    std::uint16_t compression, bool shared) {
    return {width, strips * rowsPerStrip, rowsPerStrip, compression, shared};
}
INSTANTIATE_TEST_SUITE_P(
    Files, TiffStripWork,
    ::testing::Values(
        // 32 strips of 128 KB of zeros, each deflated to 150 bytes: the file
        // holds one.
        StripWorkCase{"sharedDeflate", Strips(2048, 32, 64, COMPRESSION_ADOBE_DEFLATE, true), 0, true, 0},
        StripWorkCase{"ownDeflate", Strips(2048, 32, 64, COMPRESSION_ADOBE_DEFLATE, false), 0, true, 0},
        // Six strips of 2800 x 2800, each of 98 scans over 122,500 blocks
        // (libtiff's most) in 1.3 KB: 73 million steps in 8 KB.
        StripWorkCase{"jpegEmptyScans", Strips(2800, 6, 2800, COMPRESSION_JPEG, false), 98, false, 0},
        StripWorkCase{"jpegEmptyScansShared", Strips(2800, 6, 2800, COMPRESSION_JPEG, true), 98, false, 0},
        StripWorkCase{"jpegFewScans", Strips(1024, 3, 512, COMPRESSION_JPEG, false), 10, true, 128}),
    [](const ::testing::TestParamInfo<StripWorkCase>& info) { return std::string(info.param.name); });

// ---- Strips and tiles that share their stored bytes

// A writer may store one blank tile (or strip) and point every blank one of
// the picture at it: scanned pages and maps with blank areas are such
// files, and libtiff reads them. They read exactly as libtiff's own RGBA
// reading gives them. Sharing decodes the shared bytes again for each
// strip or tile, work the file's bytes do not justify: a small file that
// shares its bytes thousands of times over a large picture is refused
// before the raster is asked for.
struct SharedBytesCase {
    const char* name;
    SharedStrilesRecipe recipe;
    bool reads;
};
void PrintTo(const SharedBytesCase& c, std::ostream* out) {
    *out << c.name;
}
class TiffSharedBytes : public TiffTest, public ::testing::WithParamInterface<SharedBytesCase> {};

TEST_P(TiffSharedBytes, ReadAsLibtiffReadsThemUnlessTheWorkOutgrowsTheFile) {
    const SharedBytesCase& c = GetParam();
    const std::string path = scratch_.Path("shared.tif");
    ASSERT_TRUE(WriteFile(path, MakeSharedStrilesTiff(c.recipe)));
    TDibImg pic;
    bool read = false;
    const std::size_t largest =
        AllocationWatch::LargestDuring([&] { read = TiffCodec::Read(path, {}, pic); });
    ASSERT_EQ(read, c.reads) << ReadFile(path).size() << " bytes";
    if (!read) {
        EXPECT_LT(largest, std::size_t(16) << 20);
        EXPECT_EQ(pic.width, 1);
        return;
    }
    const std::vector<std::uint32_t> expected = LibtiffRaster(path, c.recipe.width, c.recipe.height);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(pic.width, int(c.recipe.width));
    ASSERT_EQ(pic.height, int(c.recipe.height));
    EXPECT_EQ(PixelsUnlike(pic, expected), 0);
}

SharedStrilesRecipe Tiles(std::uint32_t width, std::uint32_t height, std::uint32_t side,
                          std::function<bool(std::uint32_t)> blank) {
    return {width, height, side, 0, std::move(blank)};
}
SharedStrilesRecipe StripsOf(std::uint32_t width, std::uint32_t height, std::uint32_t rows,
                             std::function<bool(std::uint32_t)> blank) {
    return {width, height, 0, rows, std::move(blank)};
}
INSTANTIATE_TEST_SUITE_P(
    Files, TiffSharedBytes,
    ::testing::Values(
        // 15 white tiles of 16 share one stored tile.
        SharedBytesCase{"blankTilesShareOne", Tiles(1024, 1024, 256, [](std::uint32_t i) { return i != 5; }),
                        true},
        // A page 2480 wide whose white strips of 16 rows share one, between
        // strips of print.
        SharedBytesCase{"blankStripsShareOne",
                        StripsOf(2480, 1024, 16, [](std::uint32_t i) { return i % 5 != 2; }), true},
        // Every tile of a picture of 8192 x 8192 in 4,096 tiles of 128 x 128
        // points at the one stored tile: 200 MB decoded from 33 KB.
        SharedBytesCase{"oneTileForThousands", Tiles(8192, 8192, 128, [](std::uint32_t) { return true; }),
                        false},
        // 512 strips of 16 rows 8192 wide likewise, from under 5 KB.
        SharedBytesCase{"oneStripForHundreds", StripsOf(8192, 8192, 16, [](std::uint32_t) { return true; }),
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Strips whose byte count libtiff works out itself

// A strip without a byte count is given one by libtiff from the file's
// length; with a compression that has no decoder, libtiff makes the buffer
// of the whole decoded strip before it finds that out. Such files (found by
// fuzzing, a few hundred bytes claiming strips of 148 and 230 MB) are
// refused before any strip is read.
struct UncountedCase {
    const char* name;
    std::uint32_t width;
    std::uint16_t compression;
    std::size_t fileBytes;
};
void PrintTo(const UncountedCase& c, std::ostream* out) {
    *out << c.name;
}
class TiffUncountedStrip : public TiffTest, public ::testing::WithParamInterface<UncountedCase> {};

TEST_P(TiffUncountedStrip, RefusedBeforeTheStripBufferIsAskedFor) {
    const UncountedCase& c = GetParam();
    const std::string path = scratch_.Path("uncounted.tif");
    ASSERT_TRUE(WriteFile(path, MakeUncountedStripTiff(c.width, 64013, c.compression, c.fileBytes)));
    TDibImg pic;
    bool read = true;
    const std::size_t largest =
        AllocationWatch::LargestDuring([&] { read = TiffCodec::Read(path, {}, pic); });
    EXPECT_FALSE(read);
    EXPECT_LT(largest, std::size_t(4) << 20);
    EXPECT_EQ(pic.width, 1);
}
INSTANTIATE_TEST_SUITE_P(Files, TiffUncountedStrip,
                         ::testing::Values(UncountedCase{"noDecoderNarrow", 2311, 259, 330},
                                           UncountedCase{"noDecoderWide", 3591, 259, 452}),
                         [](const auto& info) { return std::string(info.param.name); });


// ---- Reads within a box: band by band, holding the box

// libtiff's RGBA read of the whole file reduced by the shared rule, as the
// reader documents a read within a box: each pixel of the box is the raster
// pixel the rule leaves there (the last it copies to it).
struct ReducedRaster {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // bottom-up, -1 where no source reaches
};
ReducedRaster ReduceRaster(const std::vector<std::uint32_t>& raster, int width, int height, int maxWidth,
                           int maxHeight) {
    const BrvImgUt::ReduceRule rule = BrvImgUt::ReduceRule::Plan(width, height, maxWidth, maxHeight);
    const std::vector<int> rows = rule.RowSources(), columns = rule.ColumnSources();
    ReducedRaster out{rule.width, rule.height, {}};
    for (int r = 0; r < rule.height; ++r)
        for (int c = 0; c < rule.width; ++c)
            out.pixels.push_back(rows[std::size_t(r)] < 0 || columns[std::size_t(c)] < 0
                                     ? 0u
                                     : raster[std::size_t(rows[std::size_t(r)]) * std::size_t(width) +
                                              std::size_t(columns[std::size_t(c)])]);
    return out;
}

// Reads path within maxWidth x maxHeight and checks every pixel of the
// picture, alpha included, against `whole` (libtiff's whole read of the
// width x height file) reduced by the rule; peak: what the read held.
void ExpectReadEqualsWholeReduced(const std::string& path, const std::vector<std::uint32_t>& whole, int width,
                                  int height, int maxWidth, int maxHeight, std::size_t* peak = nullptr) {
    SCOPED_TRACE(std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
    const ReducedRaster want = ReduceRaster(whole, width, height, maxWidth, maxHeight);
    ReadOptions options;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    TDibImg pic;
    bool read = false;
    const std::size_t held = AllocationWatch::During([&] { read = TiffCodec::Read(path, options, pic); }).peak;
    if (peak) *peak = held;
    ASSERT_TRUE(read);
    ASSERT_EQ(pic.width, want.width);
    ASSERT_EQ(pic.height, want.height);
    EXPECT_EQ(pic.origWidth, width);
    bool transparent = false;
    int unlike = 0;
    for (int r = 0; r < pic.height; ++r)
        for (int x = 0; x < pic.width; ++x) {
            const std::size_t at = std::size_t(r) * std::size_t(pic.width) + std::size_t(x);
            const std::uint32_t abgr = want.pixels[at];
            const std::uint8_t* p = pic.MemRow(r) + 3 * x;
            transparent |= TIFFGetA(abgr) != 255;
            if (p[0] != TIFFGetB(abgr) || p[1] != TIFFGetG(abgr) || p[2] != TIFFGetR(abgr) ||
                (!pic.alpha.empty() && pic.alpha[at] != TIFFGetA(abgr)))
                ++unlike;
        }
    EXPECT_EQ(unlike, 0) << "of " << pic.width * pic.height;
    EXPECT_EQ(pic.alpha.empty(), !transparent);
}

struct BandCase {
    const char* name;
    TiffRecipe recipe;
};
void PrintTo(const BandCase& c, std::ostream* out) {
    *out << c.name;
}
class TiffBandRead : public TiffTest, public ::testing::WithParamInterface<BandCase> {};

// A picture of 1000 x 700 (bands of 64 rows and a short last one; tiles of
// 48 divide neither side) read within a small box and within one that
// barely reduces it equals libtiff's whole read reduced, byte for byte,
// alpha included; and the small box's read holds far less than the
// picture's raster.
TEST_P(TiffBandRead, EqualsTheWholeReadReduced) {
    const TiffRecipe& recipe = GetParam().recipe;
    const std::string path = scratch_.Path("band.tif");
    ASSERT_TRUE(WriteTiffFixture(path, recipe));
    const std::vector<std::uint32_t> whole = LibtiffRaster(path, std::uint32_t(recipe.width),
                                                           std::uint32_t(recipe.height));
    ASSERT_FALSE(whole.empty());
    for (const auto& [maxWidth, maxHeight] : {std::pair{97, 61}, std::pair{990, 690}}) {
        std::size_t peak = 0;
        ExpectReadEqualsWholeReduced(path, whole, recipe.width, recipe.height, maxWidth, maxHeight, &peak);
        if (maxWidth < 100 && AllocationWatch::Available()) {
            const std::size_t raster = std::size_t(recipe.width) * std::size_t(recipe.height) * 4;
            EXPECT_LT(peak, raster / 2) << "held " << peak << " bytes for a raster of " << raster;
        }
    }
}

// Writes the recipe's picture at path and reads it within each box (0 x 0:
// at full size): every read equals libtiff's whole read, reduced.
void ExpectRecipeReadsEqualWholeReduced(const std::string& path, const TiffRecipe& recipe,
                                        std::initializer_list<std::pair<int, int>> boxes) {
    ASSERT_TRUE(WriteTiffFixture(path, recipe));
    const std::vector<std::uint32_t> whole =
        LibtiffRaster(path, std::uint32_t(recipe.width), std::uint32_t(recipe.height));
    ASSERT_FALSE(whole.empty());
    for (const auto& [maxWidth, maxHeight] : boxes)
        ExpectReadEqualsWholeReduced(path, whole, recipe.width, recipe.height, maxWidth, maxHeight);
}

TiffRecipe BandPicture(int orientation = 1) {
    TiffRecipe s;
    s.width = 1000;
    s.height = 700;
    s.rowsPerStrip = 8;
    s.orientation = orientation;
    // No two rows or columns alike, so a row in another's place shows.
    s.sample = [](int c, int x, int y) {
        const std::uint32_t h =
            std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(c) * 83492791u;
        return (h ^ h >> 13) & 0xFFu;
    };
    return s;
}
TiffRecipe BandTiles(TiffRecipe s) {
    s.tileSide = 48;
    return s;
}
std::vector<BandCase> BandCases() {
    static const char* const kOrientations[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                                "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    static std::vector<std::string> names;
    std::vector<std::pair<std::string, TiffRecipe>> cases;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cases.emplace_back(std::string("strips") + kOrientations[orientation], BandPicture(orientation));
        cases.emplace_back(std::string("tiles") + kOrientations[orientation],
                           BandTiles(BandPicture(orientation)));
    }
    TiffRecipe separate = BandPicture(3);
    separate.separate = true;
    cases.emplace_back("separateStrips", separate);
    cases.emplace_back("separateTiles", BandTiles(separate));
    TiffRecipe rgb16 = BandPicture(2);
    rgb16.bits = 16;
    rgb16.sample = [](int c, int x, int y) { return unsigned(x * 7001 + y * 3001 + c * 20011) % 65536; };
    cases.emplace_back("rgb16", rgb16);
    TiffRecipe palette = BandPicture();
    palette.samples = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    cases.emplace_back("palette", palette);
    TiffRecipe bilevel = BandPicture(4);
    bilevel.samples = 1;
    bilevel.bits = 1;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    bilevel.sample = [](int, int x, int y) { return unsigned((x / 3 + y / 5 + x * y % 7) % 2); };
    cases.emplace_back("bilevelFax", bilevel);
    TiffRecipe ycbcr = BandPicture();
    ycbcr.compression = COMPRESSION_JPEG;
    ycbcr.ycbcrSubsampling = 2;
    ycbcr.rowsPerStrip = 16;
    ycbcr.sample = [](int c, int x, int y) { return unsigned(x / 3 + y / 2 + c * 60) & 0xFFu; };
    cases.emplace_back("jpegYCbCr", ycbcr);
    cases.emplace_back("jpegYCbCrTiles", BandTiles(ycbcr));
    TiffRecipe alpha = BandPicture(1);
    alpha.samples = 4;
    alpha.extraAlpha = true;
    alpha.associatedAlpha = true;
    // Opaque but for a few rows near the bottom: the alpha plane is made
    // late in the read.
    alpha.sample = [](int c, int x, int y) { return c == 3 ? (y > 650 && y < 660 ? 0u : 255u) : unsigned(x + y) & 0xFFu; };
    cases.emplace_back("associatedAlpha", alpha);
    std::vector<BandCase> out;
    names.clear();
    names.reserve(cases.size());
    for (auto& [name, recipe] : cases) {
        names.push_back(name);
        out.push_back({names.back().c_str(), recipe});
    }
    return out;
}
INSTANTIATE_TEST_SUITE_P(Layouts, TiffBandRead, ::testing::ValuesIn(BandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Blank pictures as large as TIFF allows in a file of a few kilobytes

// Strips or tiles that all point at one stored blank strip or tile repeat
// it at the bytes the read gives each pixel, which the file does not
// justify: they are refused, within a box as at full size, before the read
// holds more than a strip's buffer. The same pictures with every strip or
// tile stored on their own are refused where converting their pixels is
// more work than the file justifies (a bilevel page of 268 megapixels) or
// their picture more memory (a grey one of 67 megapixels at full size), and
// read within the saver's screen holding what the rule allows a file of
// their size.
// A read of path within a box of maxSide x maxSide * 9 / 16 (0: full
// size) into pic: whether it read, and the most it held meanwhile.
struct WatchedRead {
    bool read = false;
    std::size_t peak = 0;
};
WatchedRead ReadWithinBox(const std::string& path, int maxSide, TDibImg& pic) {
    ReadOptions options;
    options.maxWidth = maxSide;
    options.maxHeight = maxSide * 9 / 16;
    WatchedRead got;
    got.peak = AllocationWatch::During([&] { got.read = TiffCodec::Read(path, options, pic); }).peak;
    return got;
}

struct BlankCase {
    const char* name;
    BlankStrilesRecipe recipe;
    int maxSide; // a box of maxSide x maxSide * 9 / 16 (0: full size)
    bool reads;
};
void PrintTo(const BlankCase& c, std::ostream* out) {
    *out << c.name;
}
class TiffBlankClaims : public TiffTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(TiffBlankClaims, RefusedOrReadWithinWhatTheFileJustifies) {
    const BlankCase& c = GetParam();
    const std::string path = scratch_.Path("blank.tif");
    const Bytes file = MakeBlankStrilesTiff(c.recipe);
    ASSERT_TRUE(WriteFile(path, file));
    TDibImg pic;
    const WatchedRead used = ReadWithinBox(path, c.maxSide, pic);
    ASSERT_EQ(used.read, c.reads) << file.size() << " bytes";
    if (!AllocationWatch::Available()) return;
    if (!used.read) {
        EXPECT_LT(used.peak, std::size_t(1) << 20);
        EXPECT_EQ(pic.width, 1);
        return;
    }
    EXPECT_LE(std::int64_t(used.peak), BrvImgUt::ReadCost(std::int64_t(file.size())).Allowance());
    // White bilevel, black grey.
    const std::uint8_t blank = c.recipe.bits == 1 ? 255 : 0;
    for (int y = 0; y < pic.height; y += 97)
        for (int x = 0; x < pic.width; x += 89)
            ASSERT_EQ(PixelOf(pic, x, y), (Bgr{blank, blank, blank})) << x << "," << y;
}
INSTANTIATE_TEST_SUITE_P(
    Files, TiffBlankClaims,
    ::testing::Values(
        // 1.3 KB: 256 strips of 64 rows on one stored strip of about 150 bytes.
        BlankCase{"sharedBilevelStrips", {16384, 16383, 1, 0, 64, true}, 0, false},
        BlankCase{"sharedBilevelStripsOnScreen", {16384, 16383, 1, 0, 64, true}, 1920, false},
        // 33 KB: 4,096 tiles of 256 on one.
        BlankCase{"sharedBilevelTiles", {16384, 16383, 1, 256, 0, true}, 0, false},
        BlankCase{"sharedBilevelTilesOnScreen", {16384, 16383, 1, 256, 0, true}, 1920, false},
        // 8 KB: 1,024 grey tiles of 256 on one.
        BlankCase{"sharedGreyTiles", {8192, 8192, 8, 256, 0, true}, 0, false},
        BlankCase{"sharedGreyTilesOnScreen", {8192, 8192, 8, 256, 0, true}, 1920, false},
        // 160 KB: every one of the 4,096 tiles stored; 38 KB: every one of
        // 256 strips of 64 rows; one strip of all the rows.
        BlankCase{"ownBilevelTiles", {16384, 16383, 1, 256, 0, false}, 0, false},
        BlankCase{"ownBilevelTilesOnScreen", {16384, 16383, 1, 256, 0, false}, 1920, false},
        BlankCase{"ownBilevelStrips", {16384, 16383, 1, 0, 64, false}, 0, false},
        BlankCase{"ownBilevelStripsOnScreen", {16384, 16383, 1, 0, 64, false}, 1920, false},
        BlankCase{"ownBilevelStripsPreview", {16384, 16383, 1, 0, 64, false}, 160, false},
        BlankCase{"ownBilevelOneStrip", {16384, 16383, 1, 0, 16383, false}, 0, false},
        BlankCase{"ownBilevelOneStripOnScreen", {16384, 16383, 1, 0, 16383, false}, 1920, false},
        // 8192 x 8192 grey in 1,024 tiles of 256 or 32 strips of 256 rows,
        // each stored.
        BlankCase{"ownGreyTiles", {8192, 8192, 8, 256, 0, false}, 0, false},
        BlankCase{"ownGreyTilesOnScreen", {8192, 8192, 8, 256, 0, false}, 1920, true},
        BlankCase{"ownGreyStrips", {8192, 8192, 8, 0, 256, false}, 0, false},
        BlankCase{"ownGreyStripsOnScreen", {8192, 8192, 8, 0, 256, false}, 1920, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A near-blank scan of 24 megapixels in one Zstandard or LZMA strip, 72 MB
// decoded from a few kilobytes: the compression's own bound vouches for the
// strip, and within the saver's screen the read holds the screen's picture
// and a band, within what the file justifies; it reads as libtiff reads it,
// reduced. At full size its picture alone is more than the file justifies.
TEST_F(TiffTest, NearBlankScanReadsWithinAScreen) {
    constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
    for (const int compression : {COMPRESSION_ZSTD, COMPRESSION_LZMA}) {
        SCOPED_TRACE(compression);
        const std::string path = scratch_.Path("scan.tif");
        {
            TIFF* tif = CreateTiff(
                path, {kWidth, kHeight, 3, 8, PHOTOMETRIC_RGB, kHeight, compression, PLANARCONFIG_CONTIG});
            ASSERT_NE(tif, nullptr);
            if (compression == COMPRESSION_ZSTD) TIFFSetField(tif, TIFFTAG_ZSTD_LEVEL, 19);
            std::vector<std::uint8_t> strip(std::size_t(kWidth) * kHeight * 3, 0xFF);
            // A few specks of dust.
            for (std::size_t i = 0; i < 40; ++i)
                strip[(i * 2654435761u) % strip.size()] = 0x20;
            ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())), 0);
            TIFFClose(tif);
        }
        const std::size_t fileBytes = ReadFile(path).size();
        const std::int64_t allowance = BrvImgUt::ReadCost(std::int64_t(fileBytes)).Allowance();
        // The strip alone decodes to more than a file of this size justifies.
        ASSERT_LT(allowance, std::int64_t(kWidth) * kHeight * 3) << fileBytes;
        const std::vector<std::uint32_t> whole = LibtiffRaster(path, kWidth, kHeight);
        ASSERT_FALSE(whole.empty());
        std::size_t peak = 0;
        ExpectReadEqualsWholeReduced(path, whole, int(kWidth), int(kHeight), 1920, 1080, &peak);
        if (AllocationWatch::Available()) {
            EXPECT_LE(std::int64_t(peak), allowance);
        }
        TDibImg pic;
        EXPECT_FALSE(TiffCodec::Read(path, {}, pic)) << fileBytes << " bytes";
    }
}

// ---- One open of a picture serves its pixels and its metadata

// Every read of the picture, its EXIF block and its IPTC field's stored
// type included, goes through the one descriptor it was opened with: the
// file is opened once, so a file put at its name between the reads lends
// the picture nothing.
TEST_F(TiffTest, PixelsAndMetadataComeFromOneOpen) {
    TiffRecipe s;
    s.make = "Maker";
    s.model = "Model 1";
    s.bigEndian = true;
    s.iptc = {0x1C, 0x02, 0x05, 0x00, 0x02, 'h', 'i', 0x00};
    const std::string path = scratch_.Path("meta.tif");
    ASSERT_TRUE(WriteTiffFixture(path, s));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Reads between the opens keep the kernel from folding two opens into
    // one event.
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_ACCESS), 0);
    ReadOptions options;
    options.keepExif = options.keepIptc = options.keepXmp = true;
    TDibImg pic;
    ASSERT_TRUE(TiffCodec::Read(path, options, pic));
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(pic.exif, TiffExif::Repack(path));
    EXPECT_FALSE(pic.exif.empty());
    EXPECT_EQ(pic.iptc, s.iptc);
}

// A file cut short after it was written (as by another program rewriting
// it in place while it is read): its strip lies partly past the file's end,
// and the read fails as for a damaged file. The file is read, not mapped, so
// a cut while the strips are read meets a short read, not a SIGBUS.
TEST_F(TiffTest, StripPastTheFilesEndReadsAsDamaged) {
    const Bytes whole = HandCodedStrip(COMPRESSION_NONE, 8, 64, 64, Bytes(64, 0x5A));
    const std::string path = scratch_.Path("cut.tif");
    ASSERT_TRUE(WriteFile(path, whole));
    TDibImg pic;
    ASSERT_TRUE(TiffCodec::Read(path, {}, pic));
    Bytes cut = whole;
    cut.resize(whole.size() - 64 * 32);
    ASSERT_TRUE(WriteFile(path, cut));
    TDibImg damaged;
    EXPECT_FALSE(TiffCodec::Read(path, {}, damaged));
}

// The metadata is read through a second descriptor of the same open file,
// which shares its offset with libtiff's: the pixels read after it are
// still those of the file, for strips and tiles, stored and compressed.
TEST_F(TiffTest, MetadataReadLeavesThePixelsAsStored) {
    TiffRecipe strips;
    strips.width = 40;
    strips.height = 35;
    strips.make = "Maker";
    strips.model = "Model";
    for (const TiffRecipe& s : {strips, Tiled(strips), Compressed(Tiled(strips), COMPRESSION_LZW),
                                Separate(Tiled(strips))}) {
        const std::string path = scratch_.Path("meta.tif");
        ASSERT_TRUE(WriteTiffFixture(path, s));
        ReadOptions keep;
        keep.keepExif = keep.keepIptc = keep.keepXmp = true;
        TDibImg pic;
        ASSERT_TRUE(TiffCodec::Read(path, keep, pic)) << s.tileSide << " " << s.compression;
        EXPECT_FALSE(pic.exif.empty());
        ASSERT_EQ(pic.width, s.width);
        ASSERT_EQ(pic.height, s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(PixelOf(pic, x, y), Rgb8(s, x, y)) << x << "," << y << " tiles " << s.tileSide;
    }
}

// ---- Strips taller than a band: read in parts, equal to the whole read

// Named cases kept alive for the test names.
std::vector<BandCase> Named(std::vector<std::pair<std::string, TiffRecipe>> cases,
                            std::vector<std::string>& names) {
    std::vector<BandCase> out;
    names.clear();
    names.reserve(cases.size());
    for (auto& [name, recipe] : cases) {
        names.push_back(name);
        out.push_back({names.back().c_str(), recipe});
    }
    return out;
}

// No two rows or columns alike, in 0..2^bits-1.
unsigned Scattered(int c, int x, int y, int bits) {
    const std::uint32_t h =
        std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(c) * 83492791u;
    return (h ^ h >> 13) & ((1u << bits) - 1);
}

// One strip of 203 x 300 (four bands of 64 rows and a short one), of every
// kind of sample the RGBA conversion has a routine for, with every
// compression whose rows decode one by one, in every orientation.
std::vector<BandCase> TallStripCases() {
    struct Kind {
        const char* name;
        int samples, bits, photometric;
    };
    const Kind kinds[] = {{"Bilevel", 1, 1, PHOTOMETRIC_MINISWHITE}, {"Grey8", 1, 8, PHOTOMETRIC_MINISBLACK},
                          {"Grey16", 1, 16, PHOTOMETRIC_MINISBLACK}, {"Palette", 1, 8, PHOTOMETRIC_PALETTE},
                          {"Rgb", 3, 8, PHOTOMETRIC_RGB},           {"Rgba", 4, 8, PHOTOMETRIC_RGB}};
    const std::pair<const char*, int> compressions[] = {
        {"none", COMPRESSION_NONE},      {"lzw", COMPRESSION_LZW},         {"deflate", COMPRESSION_ADOBE_DEFLATE},
        {"packBits", COMPRESSION_PACKBITS}, {"zstd", COMPRESSION_ZSTD},     {"fax3", COMPRESSION_CCITTFAX3},
        {"fax4", COMPRESSION_CCITTFAX4}};
    static std::vector<std::string> names;
    std::vector<std::pair<std::string, TiffRecipe>> cases;
    for (const auto& [codeName, code] : compressions)
        for (const Kind& kind : kinds) {
            const bool fax = code == COMPRESSION_CCITTFAX3 || code == COMPRESSION_CCITTFAX4;
            if (fax && kind.bits != 1) continue;
            for (int orientation = 1; orientation <= 8; ++orientation) {
                TiffRecipe s;
                s.width = 203;
                s.height = 300;
                s.rowsPerStrip = 300;
                s.samples = kind.samples;
                s.bits = kind.bits;
                s.photometric = kind.photometric;
                s.compression = code;
                s.orientation = orientation;
                // Associated, so libtiff's whole read takes the colour as
                // stored too.
                s.extraAlpha = s.associatedAlpha = kind.samples == 4;
                const int bits = kind.bits;
                s.sample = [bits](int c, int x, int y) { return Scattered(c, x, y, bits); };
                cases.emplace_back(codeName + std::string(kind.name) + "O" + std::to_string(orientation), s);
            }
        }
    return Named(std::move(cases), names);
}

class TiffTallStrip : public TiffTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(TiffTallStrip, EqualsTheWholeReadReduced) {
    ExpectRecipeReadsEqualWholeReduced(scratch_.Path("tall.tif"), GetParam().recipe, {{0, 0}, {97, 61}});
}
INSTANTIATE_TEST_SUITE_P(Layouts, TiffTallStrip, ::testing::ValuesIn(TallStripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture of 3000 x 3000 in one strip read within a preview holds a band
// of its rows, not the strip nor its raster.
struct TallHoldCase {
    const char* name;
    int compression, bits;
};
void PrintTo(const TallHoldCase& c, std::ostream* out) {
    *out << c.name;
}
class TiffTallStripHolds : public TiffTest, public ::testing::WithParamInterface<TallHoldCase> {};

TEST_P(TiffTallStripHolds, ABandNotTheStrip) {
    const TallHoldCase& c = GetParam();
    TiffRecipe s;
    s.width = s.height = s.rowsPerStrip = 3000;
    s.samples = 1;
    s.bits = c.bits;
    s.photometric = c.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    s.compression = c.compression;
    s.sample = [](int, int x, int y) { return unsigned(x / 7 + y / 5) & 0xFFu; };
    if (c.bits == 1) s.sample = [](int, int x, int y) { return unsigned((x / 16 + y / 16) % 3 == 0); };
    const std::string path = scratch_.Path("tall.tif");
    ASSERT_TRUE(WriteTiffFixture(path, s));
    ReadOptions options;
    options.maxWidth = 160;
    options.maxHeight = 120;
    TDibImg pic;
    bool read = false;
    const std::size_t peak = AllocationWatch::During([&] { read = TiffCodec::Read(path, options, pic); }).peak;
    ASSERT_TRUE(read);
    EXPECT_EQ(pic.width, 120);
    if (!AllocationWatch::Available()) return;
    const std::size_t raster = std::size_t(s.width) * std::size_t(s.height) * 4;
    EXPECT_LT(peak, raster / 4) << "held " << peak << " bytes for a raster of " << raster;
}
INSTANTIATE_TEST_SUITE_P(Codes, TiffTallStripHolds,
                         ::testing::Values(TallHoldCase{"lzw", COMPRESSION_LZW, 8},
                                           TallHoldCase{"deflate", COMPRESSION_ADOBE_DEFLATE, 8},
                                           TallHoldCase{"packBits", COMPRESSION_PACKBITS, 8},
                                           TallHoldCase{"zstd", COMPRESSION_ZSTD, 8},
                                           TallHoldCase{"fax4", COMPRESSION_CCITTFAX4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- White pages in Group 4: a row of one bit

// A file of a few kilobytes whose data truly decodes to a page of 268
// megapixels is refused, within a box as at full size and whether the page
// is one strip or many: converting its pixels is more work than the file
// justifies. A page of A4 at 600 dpi in one strip reads within a screen or a
// preview, holding what the rule allows; at full size its picture alone is
// more than that.
struct PageCase {
    const char* name;
    std::uint32_t width, height, rowsPerStrip;
    int maxSide; // a box of maxSide x maxSide * 9 / 16 (0: full size)
    bool reads;
};
void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}
class TiffWhitePage : public TiffTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(TiffWhitePage, RefusedOrReadWithinWhatTheFileJustifies) {
    const PageCase& c = GetParam();
    const std::string path = scratch_.Path("page.tif");
    {
        TIFF* tif = CreateTiff(
            path, {c.width, c.height, 1, 1, PHOTOMETRIC_MINISWHITE, c.rowsPerStrip, COMPRESSION_CCITTFAX4});
        ASSERT_NE(tif, nullptr);
        std::vector<std::uint8_t> row((c.width + 7) / 8, 0);
        for (std::uint32_t y = 0; y < c.height; ++y)
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
        TIFFClose(tif);
    }
    const std::size_t fileBytes = ReadFile(path).size();
    TDibImg pic;
    const WatchedRead used = ReadWithinBox(path, c.maxSide, pic);
    ASSERT_EQ(used.read, c.reads) << fileBytes << " bytes";
    if (!used.read) {
        if (AllocationWatch::Available()) {
            EXPECT_LT(used.peak, std::size_t(1) << 20);
        }
        EXPECT_EQ(pic.width, 1);
        return;
    }
    if (AllocationWatch::Available()) {
        EXPECT_LE(std::int64_t(used.peak), BrvImgUt::ReadCost(std::int64_t(fileBytes)).Allowance());
    }
    const Bgr white{255, 255, 255};
    for (int y = 0; y < pic.height; y += 7)
        for (int x = 0; x < pic.width; x += 5)
            ASSERT_EQ(PixelOf(pic, x, y), white) << x << "," << y;
}
INSTANTIATE_TEST_SUITE_P(Pages, TiffWhitePage,
                         ::testing::Values(PageCase{"stripsFull", 16384, 16383, 64, 0, false},
                                           PageCase{"stripsOnScreen", 16384, 16383, 64, 1920, false},
                                           PageCase{"stripsPreview", 16384, 16383, 64, 160, false},
                                           PageCase{"oneStripOnScreen", 16384, 16383, 16383, 1920, false},
                                           PageCase{"oneStripPreview", 16384, 16383, 16383, 160, false},
                                           PageCase{"wideOnScreen", 65536, 4095, 64, 1920, false},
                                           PageCase{"a4Full", 4960, 7016, 7016, 0, false},
                                           PageCase{"a4OnScreen", 4960, 7016, 7016, 1920, true},
                                           PageCase{"a4Preview", 4960, 7016, 7016, 160, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture of 2048 x 2048 pixels of 240 samples each (colour and 237
// extra ones) in one Zstandard strip of 32 KB that truly decodes, to a
// gigabyte: its pixels alone are work the file justifies, but decoding its
// strip is not, and the read is refused before the strip is decoded,
// within a preview as at full size.
TEST_F(TiffTest, DecodingBeyondThePixelsIsRefused) {
    ClaimCase c{"manySamples", 2048, 2048, COMPRESSION_ZSTD, PHOTOMETRIC_RGB, 240, 8, 0, 0};
    c.data = [] {
        // A frame of the strip's size in run-length blocks of the largest
        // size the format allows (128 KB from a 3-byte header and a byte).
        const std::uint32_t bytes = 2048u * 2048u * 240u;
        ByteWriter w;
        w.Le32(0xFD2FB528u); // magic
        w.Raw({0xA0});       // one segment, content size in 4 bytes
        w.Le32(bytes);
        for (std::uint32_t left = bytes; left > 0;) {
            const std::uint32_t size = std::min(left, 1u << 17);
            left -= size;
            const std::uint32_t header = (left == 0 ? 1u : 0u) | 1u << 1 | size << 3; // last?, RLE, size
            w.Raw({std::uint8_t(header), std::uint8_t(header >> 8), std::uint8_t(header >> 16), 0x00});
        }
        return w.bytes;
    };
    const std::string path = scratch_.Path("samples.tif");
    ASSERT_TRUE(WriteFile(path, ClaimingTiff(c)));
    for (const int maxSide : {0, 160}) {
        ReadOptions options;
        options.maxWidth = options.maxHeight = maxSide;
        TDibImg pic;
        bool read = true;
        const std::size_t peak = AllocationWatch::During([&] { read = TiffCodec::Read(path, options, pic); }).peak;
        EXPECT_FALSE(read) << maxSide;
        if (AllocationWatch::Available()) {
            EXPECT_LT(peak, std::size_t(1) << 20) << maxSide;
        }
    }
}

// ---- Uncompressed YCbCr in subsampled strips

// libtiff reads a row of such strips as a whole number of bytes, the
// subsampling blocks' bytes divided by their rows: where that division has
// a remainder, a strip of fewer rows than its neighbours (the last) is
// decoded a few bytes short, and its last block takes them from the strip
// decoded before it in libtiff's own buffer. The band read keeps one buffer
// for all its strips as libtiff does, and gives every pixel as libtiff's
// whole read does, whatever the strip's rows, the band's edges and the
// orientation.
struct YccCase {
    std::uint32_t width, height, rowsPerStrip;
    int subsampling, orientation;
};
void PrintTo(const YccCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " rows " << c.rowsPerStrip << " sub " << c.subsampling << " o"
         << c.orientation;
}
class TiffRawYCbCr : public TiffTest, public ::testing::WithParamInterface<YccCase> {};

TEST_P(TiffRawYCbCr, EqualsTheWholeRead) {
    const YccCase& c = GetParam();
    const std::string path = scratch_.Path("ycc.tif");
    {
        TIFF* tif = CreateTiff(
            path, {c.width, c.height, 3, 8, PHOTOMETRIC_YCBCR, c.rowsPerStrip, 0, PLANARCONFIG_CONTIG});
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, c.subsampling, c.subsampling);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
        const tmsize_t size = TIFFStripSize(tif);
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(size));
        std::uint32_t seed = 12345;
        for (std::uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i) {
            for (auto& b : strip)
                b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
            ASSERT_GE(TIFFWriteEncodedStrip(tif, i, strip.data(), size), 0);
        }
        TIFFClose(tif);
    }
    const std::vector<std::uint32_t> whole = LibtiffRaster(path, c.width, c.height);
    ASSERT_FALSE(whole.empty());
    for (const auto& [maxWidth, maxHeight] : {std::pair{0, 0}, std::pair{40, 30}})
        ExpectReadEqualsWholeReduced(path, whole, int(c.width), int(c.height), maxWidth, maxHeight);
}
INSTANTIATE_TEST_SUITE_P(Strips, TiffRawYCbCr,
                         ::testing::Values(YccCase{1, 65, 64, 4, 1}, YccCase{3, 66, 5, 4, 1},
                                           YccCase{99, 129, 65, 4, 8}, YccCase{99, 131, 64, 4, 3},
                                           YccCase{99, 131, 64, 2, 1}, YccCase{99, 131, 5, 2, 6},
                                           YccCase{99, 300, 300, 4, 1}, YccCase{101, 300, 16, 4, 2}));

// ---- Band edges against strip, tile and picture edges

// Strips of 1 to 5000 rows and tiles of 16 to 1024 against bands of 64
// rows, pictures of one row or one column, samples of fewer bits than a
// byte, 16-bit alpha, separate planes and JPEG whose subsampling blocks
// overhang the picture: read within boxes from one pixel to larger than
// the picture, each equal to libtiff's whole read reduced.
std::vector<BandCase> OddBandCases() {
    static std::vector<std::string> names;
    std::vector<std::pair<std::string, TiffRecipe>> cases;
    // Bands of 64 rows: three and a short one.
    const auto picture = [](int orientation) {
        TiffRecipe s = BandPicture(orientation);
        s.width = 301;
        s.height = 211;
        return s;
    };
    for (int rows : {1, 3, 5, 63, 64, 65, 127, 210, 211, 5000})
        for (int o : {1, 3, 6, 8}) {
            TiffRecipe s = picture(o);
            s.rowsPerStrip = rows;
            cases.emplace_back("rows" + std::to_string(rows) + "O" + std::to_string(o), s);
        }
    for (int side : {16, 32, 64, 80, 1024})
        for (int o = 1; o <= 8; ++o) {
            TiffRecipe s = BandTiles(picture(o));
            s.tileSide = side;
            cases.emplace_back("tile" + std::to_string(side) + "O" + std::to_string(o), s);
        }
    for (auto [w, h] : {std::pair{1, 700}, std::pair{1000, 1}, std::pair{1, 1}, std::pair{3, 129}})
        for (int o : {1, 5, 7}) {
            TiffRecipe s = picture(o);
            s.width = w;
            s.height = h;
            s.rowsPerStrip = 1;
            const std::string size = std::to_string(w) + "x" + std::to_string(h) + "O" + std::to_string(o);
            cases.emplace_back("size" + size, s);
            TiffRecipe t = BandTiles(s);
            t.tileSide = 16;
            cases.emplace_back("tiledSize" + size, t);
        }
    for (int bits : {1, 2, 4}) {
        TiffRecipe s = picture(6);
        s.samples = 1;
        s.bits = bits;
        s.rowsPerStrip = 3;
        s.photometric = PHOTOMETRIC_PALETTE;
        s.sample = [bits](int, int x, int y) { return unsigned(x * 7 + y * 13 + x * y) % (1u << bits); };
        cases.emplace_back("palette" + std::to_string(bits), s);
        s.photometric = PHOTOMETRIC_MINISBLACK;
        cases.emplace_back("grey" + std::to_string(bits), s);
    }
    TiffRecipe rgba16 = picture(7);
    rgba16.bits = 16;
    rgba16.samples = 4;
    rgba16.extraAlpha = rgba16.associatedAlpha = true;
    rgba16.rowsPerStrip = 5;
    rgba16.sample = [](int c, int x, int y) {
        return c == 3 ? unsigned(x * 131 + y * 17) % 65536 : unsigned(x * 7001 + y * 3001 + c * 20011) % 65536;
    };
    cases.emplace_back("rgba16", rgba16);
    TiffRecipe separateAlpha = rgba16;
    separateAlpha.bits = 8;
    separateAlpha.separate = true;
    separateAlpha.sample = [](int c, int x, int y) { return unsigned(x * 31 + y * 57 + c * 71) & 0xFF; };
    cases.emplace_back("separateAlpha", separateAlpha);
    cases.emplace_back("separateAlphaTiles", BandTiles(separateAlpha));
    for (int o : {1, 5, 6, 7, 8}) {
        TiffRecipe y = picture(o);
        y.width = 299;
        y.height = 209;
        y.compression = COMPRESSION_JPEG;
        y.ycbcrSubsampling = 2;
        y.rowsPerStrip = 16;
        y.sample = [](int c, int x, int yy) { return unsigned(x / 3 + yy / 2 + c * 60) & 0xFFu; };
        cases.emplace_back("jpegOdd" + std::to_string(o), y);
        cases.emplace_back("jpegOddTiles" + std::to_string(o), BandTiles(y));
        y.width = 300;
        y.height = 210;
        cases.emplace_back("jpegEven" + std::to_string(o), y);
    }
    return Named(std::move(cases), names);
}

class TiffOddBands : public TiffTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(TiffOddBands, EqualsTheWholeReadReduced) {
    ExpectRecipeReadsEqualWholeReduced(scratch_.Path("odd.tif"), GetParam().recipe,
                                       {{1, 1}, {97, 61}, {0, 0}, {5000, 5000}, {3, 700}});
}
INSTANTIATE_TEST_SUITE_P(Layouts, TiffOddBands, ::testing::ValuesIn(OddBandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
