// PNG reading (every colour type and depth, interlaced pictures, metadata
// chunks, damage) and writing (chunks, region, metadata).
#include "CodecFixtures.h"

#include "imagelib/PngCodec.h"
#include "imagelib/TImgIO.h"

#include <QColorSpace>

#include <zlib.h>

#include <gtest/gtest.h>

using BrvImgUt::PngCodec;
using BrvImgUt::ReadOptions;
using BrvImgUt::TDibImg;
using BrvImgUt::WriteOptions;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

class PngTest : public ::testing::Test {
  protected:
    bool Load(const PngRecipe& recipe, TDibImg& pic, const ReadOptions& options = {}) {
        const std::string path = scratch_.Path("p.png");
        return WritePngFixture(path, recipe) && PngCodec::Read(path, options, pic);
    }
    ScratchFolder scratch_;
};

// The chunk of the given type in a PNG file: its data, empty when absent.
Bytes Chunk(const Bytes& file, const char* type) {
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                     std::uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], type, 4) == 0)
            return Bytes(file.begin() + std::ptrdiff_t(at + 8),
                         file.begin() + std::ptrdiff_t(at + 8 + length));
        at += 12 + length;
    }
    return {};
}

struct VariantCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool trns;
    bool interlaced;
};
class PngVariants : public PngTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(PngVariants, LoadAsEightBitRgbWithAlphaWhenTransparent) {
    const VariantCase& c = GetParam();
    PngRecipe s;
    s.colorType = c.colorType;
    s.bitDepth = c.bitDepth;
    s.trns = c.trns;
    s.interlaced = c.interlaced;
    s.width = 13;
    s.height = 11;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) || c.trns;
    ASSERT_EQ(pic.alpha.size(), alpha ? std::size_t(s.width * s.height) : 0u);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            int a = 255;
            ASSERT_EQ(PixelOf(pic, x, y), PngExpected(s, x, y, &a)) << x << "," << y;
            if (alpha) {
                EXPECT_EQ(AlphaOf(pic, x, y), a);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngVariants,
    ::testing::Values(VariantCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      VariantCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      VariantCase{"grey4Interlaced", PNG_COLOR_TYPE_GRAY, 4, false, true},
                      VariantCase{"grey8Trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
                      VariantCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      VariantCase{"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      VariantCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      VariantCase{"rgb16Interlaced", PNG_COLOR_TYPE_RGB, 16, false, true},
                      VariantCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      VariantCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      VariantCase{"rgba8Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
                      VariantCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      VariantCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                      VariantCase{"palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, false},
                      VariantCase{"palette8TrnsInterlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PngTest, InterlacedPicturesEqualTheirPlainTwins) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{37, 29}}) {
        PngRecipe s;
        s.width = w;
        s.height = h;
        TDibImg plain, interlaced;
        ASSERT_TRUE(Load(s, plain));
        s.interlaced = true;
        ASSERT_TRUE(Load(s, interlaced));
        EXPECT_EQ(PixelsOf(interlaced), PixelsOf(plain)) << w << "x" << h;
    }
    // With reduction too.
    PngRecipe s;
    s.width = 200;
    s.height = 100;
    ReadOptions options;
    options.maxWidth = options.maxHeight = 50;
    TDibImg plain, interlaced;
    ASSERT_TRUE(Load(s, plain, options));
    s.interlaced = true;
    ASSERT_TRUE(Load(s, interlaced, options));
    EXPECT_EQ(plain.width, 50);
    EXPECT_EQ(plain.height, 25);
    EXPECT_EQ(PixelsOf(interlaced), PixelsOf(plain));
}

TEST_F(PngTest, LargePicturesAreReducedWhileRead) {
    PngRecipe s;
    s.width = 2000;
    s.height = 1000;
    ReadOptions options;
    options.maxWidth = options.maxHeight = 500;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.width, 500);
    EXPECT_EQ(pic.height, 250);
    EXPECT_EQ(pic.origWidth, 2000);
    EXPECT_EQ(pic.origHeight, 1000);
    EXPECT_EQ(PixelOf(pic, 3, 2), PngExpected(s, 12, 8));
}

// ---- Metadata

TEST_F(PngTest, TextChunksBecomeCommentLinesWhenAsked) {
    PngRecipe s;
    s.texts = {{"Title", "Sunset"}, {"Author", "Somebody"}};
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_TRUE(pic.comment.empty());
    ReadOptions options;
    options.keepComment = true;
    ASSERT_TRUE(Load(s, pic, options));
    const std::string expected = "Title = Sunset\nAuthor = Somebody\n";
    EXPECT_EQ(pic.comment, Bytes(expected.begin(), expected.end()));
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 36 == 0) out += '\n';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out + "\n";
}

TEST_F(PngTest, RawProfilesFillTheirBlocks) {
    const Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes exifPayload{'E', 'x', 'i', 'f', 0, 0};
    exifPayload.insert(exifPayload.end(), tiff.begin(), tiff.end());
    const Bytes iptc{0x1C, 0x02, 0x05, 0x00, 0x03, 'a', 'b', 'c'};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    PngRecipe s;
    s.texts = {{"Raw profile type exif", "\nexif\n" + std::to_string(exifPayload.size()) + Hex(exifPayload)},
               {"Raw profile type iptc", "\niptc\n      8" + Hex(iptc)},
               {"XML:com.adobe.xmp", xmp},
               {"Comment", "kept"}};
    ReadOptions options;
    options.keepExif = options.keepIptc = options.keepXmp = true;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.exif, tiff); // from the TIFF header on; "Exif" and its zeros dropped
    EXPECT_EQ(pic.iptc, iptc);
    EXPECT_EQ(pic.xmp, Bytes(xmp.begin(), xmp.end()));
    EXPECT_TRUE(pic.comment.empty()); // comments not asked for

    // Carriers whose switch is off are comments.
    ReadOptions comments;
    comments.keepComment = true;
    TDibImg other;
    ASSERT_TRUE(Load(s, other, comments));
    EXPECT_NE(std::string(other.comment.begin(), other.comment.end()).find("Raw profile type exif = "),
              std::string::npos);
}

TEST_F(PngTest, ExifChunkIccProfileAndPreviewMode) {
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    ASSERT_FALSE(profile.isEmpty());
    TDibImg meta;
    meta.icc.assign(profile.begin(), profile.end());
    meta.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    auto pic = PatternPicture(6, 5);
    WriteOptions options = WriteOptions::Whole(*pic);
    options.metaSource = &meta;
    const std::string path = scratch_.Path("m.png");

    ASSERT_TRUE(PngCodec::Write(*pic, path, options, false, 0));
    EXPECT_TRUE(Chunk(ReadFile(path), "eXIf").empty()); // the switch is off
    const Bytes iccp = Chunk(ReadFile(path), "iCCP");
    ASSERT_GE(iccp.size(), 4u);
    EXPECT_EQ(std::string(iccp.begin(), iccp.begin() + 4), std::string("ICC\0", 4));

    options.embedExif = true;
    ASSERT_TRUE(PngCodec::Write(*pic, path, options, false, 0));
    EXPECT_EQ(Chunk(ReadFile(path), "eXIf"), meta.exif);

    TDibImg back;
    ASSERT_TRUE(PngCodec::Read(path, {}, back));
    EXPECT_EQ(back.icc, meta.icc); // the profile is always kept
    EXPECT_TRUE(back.exif.empty());
    ReadOptions keep;
    keep.keepExif = true;
    ASSERT_TRUE(PngCodec::Read(path, keep, back));
    EXPECT_EQ(back.exif, meta.exif);
    keep.previewMode = true;
    TDibImg preview;
    ASSERT_TRUE(PngCodec::Read(path, keep, preview));
    EXPECT_TRUE(preview.icc.empty() && preview.exif.empty());
    EXPECT_EQ(MaxDifference(preview, *pic), 0);
}

TEST_F(PngTest, HeaderOnlyReadsMetadataButNoRows) {
    PngRecipe s;
    s.texts = {{"Title", "T"}};
    ReadOptions options;
    options.headerOnly = options.keepComment = true;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.width, 1);
    EXPECT_EQ(pic.comment, (Bytes{'T', 'i', 't', 'l', 'e', ' ', '=', ' ', 'T', '\n'}));
}

// ---- Writing

TEST_F(PngTest, WriterChunksResolutionAndTransparentColor) {
    auto pic = PatternPicture(9, 7, 72);
    WriteOptions options;
    options.x = 2;
    options.y = 1;
    options.w = 5;
    options.h = 4;
    const std::string path = scratch_.Path("w.png");
    ASSERT_TRUE(PngCodec::Write(*pic, path, options, true, RGB(0, 0, 255)));
    const Bytes b = ReadFile(path);
    EXPECT_EQ(Chunk(b, "pHYs"), (Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})); // 2835 per metre
    EXPECT_EQ(Chunk(b, "tRNS"), (Bytes{0, 0, 0, 0, 0, 255}));
    const Bytes ihdr = Chunk(b, "IHDR");
    EXPECT_EQ(ihdr, (Bytes{0, 0, 0, 5, 0, 0, 0, 4, 8, 2, 0, 0, 0}));
    EXPECT_TRUE(Chunk(b, "iCCP").empty());

    TDibImg back;
    ASSERT_TRUE(PngCodec::Read(path, {}, back));
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 4);
    EXPECT_EQ(MaxDifference(back, *pic, 2, 1), 0);
    EXPECT_EQ(back.dpiX, 72);          // pHYs is not read
    EXPECT_EQ(back.alpha.size(), 20u); // the tRNS colour gives an alpha plane
}

TEST_F(PngTest, DamagedFilesFail) {
    PngRecipe s;
    s.width = 40;
    s.height = 30;
    ASSERT_TRUE(WritePngFixture(scratch_.Path("g.png"), s));
    const Bytes good = ReadFile(scratch_.Path("g.png"));
    const std::size_t iend = good.size() - 12;
    for (std::size_t cut :
         {std::size_t(0), std::size_t(7), std::size_t(20), std::size_t(40), iend / 2, iend - 1}) {
        ASSERT_TRUE(
            WriteFile(scratch_.Path("c.png"), Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))));
        TDibImg pic;
        EXPECT_FALSE(PngCodec::Read(scratch_.Path("c.png"), {}, pic)) << cut;
    }
    // A file cut in its end chunk still has every row.
    ASSERT_TRUE(WriteFile(scratch_.Path("e.png"), Bytes(good.begin(), good.end() - 2)));
    TDibImg pic;
    EXPECT_TRUE(PngCodec::Read(scratch_.Path("e.png"), {}, pic));

    // Sizes beyond the picture limit, with the header's check value made right.
    // 16000 x 16000 fits the limit but not the few bytes of data behind the header.
    for (std::uint32_t size : {0x10001u, 0x7FFFFFFFu, 16000u}) {
        Bytes huge = good;
        PutBe32(huge, 16, size);
        PutBe32(huge, 20, size);
        const std::uint32_t crc = std::uint32_t(crc32(crc32(0, nullptr, 0), &huge[12], 17));
        PutBe32(huge, 29, crc);
        ASSERT_TRUE(WriteFile(scratch_.Path("h.png"), huge));
        TDibImg hugePic;
        EXPECT_FALSE(PngCodec::Read(scratch_.Path("h.png"), {}, hugePic)) << size;
        EXPECT_EQ(hugePic.width, 1);
    }
}

} // namespace
