// The formats of one library entry: JPEG-2000 (JP2 boxes and bare code
// streams), portable anymaps and Sun raster, read by content and written by
// extension.
#include "CodecFixtures.h"

#include "imagelib/JasPerFormats.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/PnmCodec.h"
#include "imagelib/RasCodec.h"
#include "imagelib/TImgIO.h"

#include <gtest/gtest.h>

#include <cstdlib>

using BrvImgUt::JasPerFormats;
using BrvImgUt::Jp2Codec;
using BrvImgUt::PnmCodec;
using BrvImgUt::RasCodec;
using BrvImgUt::TDibImg;
using BrvImgUt::WriteOptions;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

// Tests that write small image files byte by byte, or through the library, and check what the
// reader makes of them and what the writer puts out. FormatsTest gives each test its own scratch
// folder, and the derived fixtures add table-driven cases and JPEG-2000 files. Reading tests build
// a file in memory, load it and compare pixels with a formula or a fixed list. Writing tests check
// the leading bytes or the size first and then read the file back, so a writer and a reader that
// share a mistake do not hide it in those bytes. Damage tests cut or patch a good file and expect
// the read to fail.
class FormatsTest : public ::testing::Test {
  protected:
    // The result joins the write and the read, so true means that the bytes reached the disk and
    // were decoded. Limits of 0 ask for the full size. The name is free to disagree with the
    // bytes, which the detection test uses.
    bool LoadBytes(const std::string& name, const Bytes& bytes, TDibImg& pic, int maxW = 0, int maxH = 0) {
        return WriteFile(scratch_.Path(name), bytes) &&
               JasPerFormats::Read(scratch_.Path(name), maxW, maxH, pic);
    }
    // GoogleTest builds a new fixture object for each test, so file names such as "c.ppm" can
    // repeat between tests without one seeing another's file.
    ScratchFolder scratch_;
};

// Copies by length and not up to a NUL, so raw samples of value 0 survive as long as the string
// was built with its length.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bgr Grey(int v) {
    return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
}

// ---- PNM

TEST_F(FormatsTest, RawPpmLoadsItsColors) {
    TDibImg pic;
    ASSERT_TRUE(LoadBytes("p.ppm", MakePpm(7, 4), pic));
    ASSERT_EQ(pic.width, 7);
    ASSERT_EQ(pic.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(PixelOf(pic, x, y), PatternAt(x, y));
}

// Samples are scaled as v * 255 / maximum with rounding: 32768 * 255 / 65535 is about 127.5 and
// gives 128, and 257 gives exactly 1.
TEST_F(FormatsTest, SixteenBitSamplesAreScaledNotCut) {
    TDibImg pic;
    ASSERT_TRUE(LoadBytes("p.ppm", MakePpm(7, 4, 65535), pic));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(PixelOf(pic, x, y), PatternAt(x, y));
    // A grey file with samples 65535, 32768 and 257.
    ByteWriter w;
    w.Text("P5 3 1 65535\n");
    // A maximum above 255 makes raw samples two bytes wide, high byte first.
    for (unsigned v : {65535u, 32768u, 257u})
        w.Be16(v);
    ASSERT_TRUE(LoadBytes("g.ppm", w.bytes, pic));
    EXPECT_EQ(PixelOf(pic, 0, 0), Grey(255));
    EXPECT_EQ(PixelOf(pic, 1, 0), Grey(128));
    EXPECT_EQ(PixelOf(pic, 2, 0), Grey(1));
}

struct PnmCase {
    const char* name;
    // Held as std::string so that a case can carry zero bytes. A literal with \x00 in it needs its
    // length given, as the 6 and 18 in the raw cases do, or it would end at the first zero.
    std::string file;
    std::vector<Bgr> pixels; // 3 x 2, top row first
};
class PnmVariants : public FormatsTest, public ::testing::WithParamInterface<PnmCase> {};

// Every case is a 3 x 2 picture, which lets one body check them all. The sizes are asserted first
// because the pixel list is only meaningful for that shape.
TEST_P(PnmVariants, Load) {
    Bytes file = Text(GetParam().file);
    TDibImg pic;
    ASSERT_TRUE(LoadBytes("v.ppm", file, pic));
    ASSERT_EQ(pic.width, 3);
    ASSERT_EQ(pic.height, 2);
    EXPECT_EQ(PixelsOf(pic), GetParam().pixels);
}

// Bgr lists blue first, so red is {0, 0, 255}, while the anymap files store red first.
const Bgr kRed{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};
// Expected values follow the scaling: with maximum 15 a sample 5 gives 85, and with maximum 100
// the byte 0x32 (50) gives 127.5, rounded to 128. In bitmaps a 1 is black and raw rows start on a
// new byte, so 0xA0 holds 101 and 0x40 holds 010. The last case sets comments right against the
// header's tokens and ends with 300, which reads as the maximum 255.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PnmVariants,
    ::testing::Values(
        PnmCase{"plainColour",
                "P3\n# comment\n3 2\n255\n255 0 0  0 0 0  255 255 255\n0 0 255 0 255 0 9 9 9\n",
                {kRed, kBlack, kWhite, Bgr{255, 0, 0}, Bgr{0, 255, 0}, Grey(9)}},
        PnmCase{"plainGreyScaled",
                "P2 3 2 15 0 15 5 10 1 14",
                {Grey(0), Grey(255), Grey(85), Grey(170), Grey(17), Grey(238)}},
        PnmCase{
            "plainBitmapNoSpaces", "P1\n3 2\n101\n010\n", {kBlack, kWhite, kBlack, kWhite, kBlack, kWhite}},
        PnmCase{"rawBitmap",
                std::string("P4\n3 2\n") + char(0xA0) + char(0x40),
                {kBlack, kWhite, kBlack, kWhite, kBlack, kWhite}},
        PnmCase{"rawGrey",
                std::string("P5 3 2 255\n") + "\x10\x20\x30\x40\x50\x60",
                {Grey(0x10), Grey(0x20), Grey(0x30), Grey(0x40), Grey(0x50), Grey(0x60)}},
        // Raw samples above the maximum read as the maximum.
        PnmCase{"rawGreyAboveTheMaximum",
                std::string("P5 3 2 100\n") + std::string("\x00\x32\x64\x65\xC8\xFF", 6),
                {Grey(0), Grey(128), Grey(255), Grey(255), Grey(255), Grey(255)}},
        PnmCase{
            "rawColourSmallMaximum",
            std::string("P6 3 2 3\n") +
                std::string("\x03\x00\x00\x00\x03\x00\x00\x00\x03\x01\x01\x01\x02\x02\x02\x09\x00\x00", 18),
            {kRed, Bgr{0, 255, 0}, Bgr{255, 0, 0}, Grey(85), Grey(170), kRed}},
        PnmCase{"commentsEverywhere",
                "P2#a\n3#b\n2 #c\n255 1 2 3 4 5 300",
                {Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(255)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormatsTest, DamagedAnymapsFail) {
    // A 9 x 6 picture that reads well whole, so a failure below comes from the cut alone.
    const Bytes good = MakePpm(9, 6);
    // In order: an unknown kind, a zero width, a zero height, a maximum below and one above the
    // range 1 to 65535, a width too large for 32 bits, a negative width, five samples where six
    // are due, a bitmap digit that is neither 0 nor 1, and a size that would need about 14.7
    // billion bytes.
    const std::vector<std::string> bad = {
        "P7 3 2 255\n",       "P6 0 2 255\n",           "P6 3 0 255\n",  "P6 3 2 0\n",
        "P6 3 2 65536\n",     "P6 99999999999 2 255\n", "P6 -3 2 255\n", "P2 3 2 255 1 2 3 4 5",
        "P1 3 2 1 0 2 1 0 1", "P6 70000 70000 255\n"};
    for (const std::string& text : bad) {
        TDibImg pic;
        EXPECT_FALSE(LoadBytes("b.ppm", Text(text), pic)) << text;
    }
    // The cuts fall inside the magic, inside the header, in the middle of the file and one byte
    // before its end, so even a single absent sample byte has to fail the read.
    for (std::size_t cut : {std::size_t(1), std::size_t(5), good.size() / 2, good.size() - 1}) {
        TDibImg pic;
        EXPECT_FALSE(LoadBytes("c.ppm", Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)), pic)) << cut;
    }
}

TEST_F(FormatsTest, PpmWriterHeaderAndRoundTrip) {
    auto pic = PatternPicture(11, 6);
    // Only the 3 x 2 rectangle whose corner is (2, 1) is to be written, so the header must carry
    // the size of the rectangle and not the picture's 11 x 6.
    WriteOptions options;
    options.x = 2;
    options.y = 1;
    options.w = 3;
    options.h = 2;
    const std::string path = scratch_.Path("w.ppm");
    ASSERT_TRUE(JasPerFormats::Write(*pic, path, BrvImgUt::kFmtPnm, options));
    const Bytes b = ReadFile(path);
    const std::string header = "P6\n3 2\n255\n";
    // 18 is 3 x 2 pixels of 3 bytes; rows have no padding in this format.
    ASSERT_EQ(b.size(), header.size() + 18);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + std::ptrdiff_t(header.size())), Text(header));
    // The first pixel written is the rectangle's corner, which the pattern makes b = 15, g = 14, r
    // = 43. The file holds it as 43, 14, 15, red first.
    const Bgr first = PatternAt(2, 1);
    EXPECT_EQ((Bytes{b[header.size()], b[header.size() + 1], b[header.size() + 2]}),
              (Bytes{first.r, first.g, first.b}));
    TDibImg back;
    ASSERT_TRUE(JasPerFormats::Read(path, 0, 0, back));
    // The offset 2, 1 matches pixel (0, 0) of the file read back with (2, 1) of the source.
    EXPECT_EQ(MaxDifference(back, *pic, 2, 1), 0);
}

// ---- Sun raster

struct RasCase {
    const char* name;
    RasRecipe recipe;
};
class RasVariants : public FormatsTest, public ::testing::WithParamInterface<RasCase> {};

// The same recipe makes the file and gives the expected pixels, so a new variant needs just a line
// in the table below.
TEST_P(RasVariants, Load) {
    const RasRecipe& s = GetParam().recipe;
    TDibImg pic;
    ASSERT_TRUE(LoadBytes("v.ras", MakeRas(s), pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            EXPECT_EQ(PixelOf(pic, x, y), RasExpected(s, x, y)) << x << "," << y;
}

// The map type follows from the entry count: no entries means no map. The default width of 5 makes
// a 24-bit row 15 bytes long, an odd number, so the reader has to step over a pad byte.
RasRecipe Ras(int depth, int type, int mapEntries = 0, int width = 5) {
    RasRecipe s;
    s.depth = depth;
    s.type = type;
    s.mapType = mapEntries ? 1 : 0;
    s.mapEntries = mapEntries;
    s.width = width;
    return s;
}

// Widths are picked for their row ends: 6 gives 18 bytes at 24 bits and needs no pad, while 11 and
// 9 leave part of a byte unused in the bitmaps. The run-length rows of 300 are longer than the 256
// pixels that one run can hold.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RasVariants,
    ::testing::Values(RasCase{"standard24", Ras(24, 1)}, RasCase{"old24", Ras(24, 0)},
                      RasCase{"rgbOrder24", Ras(24, 3)}, RasCase{"standard32", Ras(32, 1)},
                      RasCase{"rgbOrder32", Ras(32, 3)}, RasCase{"evenWidth24", Ras(24, 1, 0, 6)},
                      RasCase{"grey8", Ras(8, 1)}, RasCase{"mapped8", Ras(8, 1, 40)},
                      RasCase{"mapped8RunLength", Ras(8, 2, 40, 300)},
                      RasCase{"runLength24", Ras(24, 2, 0, 200)}, RasCase{"bitmap", Ras(1, 1, 0, 11)},
                      RasCase{"bitmapMapped", Ras(1, 1, 2, 9)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormatsTest, RunLengthEscapesAreDecoded) {
    // One row of 8-bit grey: 0x80 0 is a single 0x80; 0x80 3 0x22 is four 0x22.
    ByteWriter w;
    // Header words after the magic: width 6, height 1, depth 8, data length 6, type 2 for
    // run-length, then no map. The length counts encoded bytes and only happens to equal the width
    // here.
    for (std::uint32_t v : {0x59A66A95u, 6u, 1u, 8u, 6u, 2u, 0u, 0u})
        w.Be32(v);
    // The six bytes decode to 1 + 4 + 1 pixels. The count byte is one less than the run, so 3
    // stands for four.
    w.Raw({0x80, 0x00, 0x80, 0x03, 0x22, 0x07});
    TDibImg pic;
    ASSERT_TRUE(LoadBytes("e.ras", w.bytes, pic));
    EXPECT_EQ(PixelsOf(pic),
              (std::vector<Bgr>{Grey(0x80), Grey(0x22), Grey(0x22), Grey(0x22), Grey(0x22), Grey(7)}));
}

TEST_F(FormatsTest, DamagedSunRastersFail) {
    const Bytes good = MakeRas(Ras(8, 2, 40, 300));
    // 3 ends inside the magic, 31 is one short of the 32-byte header, and 40 ends inside the
    // 120-byte colour map that follows it.
    for (std::size_t cut :
         {std::size_t(3), std::size_t(31), std::size_t(40), good.size() / 2, good.size() - 1}) {
        TDibImg pic;
        EXPECT_FALSE(LoadBytes("c.ras", Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)), pic)) << cut;
    }
    struct Patch {
        std::size_t at;
        std::uint32_t value;
    };
    // 0x10018 and 0x10001 have a valid depth 24 and type 1 in their low 16 bits, so a reader that
    // narrowed the field would accept them. Map length 121 is not a multiple of 3, and 771 is 257
    // entries, one more than 8 bits can address.
    for (const Patch p :
         {Patch{RasCodec::kWidth, 0}, Patch{RasCodec::kHeight, 0}, Patch{RasCodec::kDepth, 4},
          Patch{RasCodec::kDepth, 0x10018}, Patch{RasCodec::kType, 4}, Patch{RasCodec::kType, 0x10001},
          Patch{RasCodec::kMapType, 3}, Patch{RasCodec::kMapLength, 121}, Patch{RasCodec::kMapLength, 771},
          Patch{RasCodec::kWidth, 0xFFFFFFFFu}, Patch{RasCodec::kWidth, 60000}}) {
        Bytes bad = good;
        PutBe32(bad, p.at, p.value);
        // The size patch needs both sides: 60000 x 60000 is 3.6 billion pixels, whereas one side
        // alone would be a plausible picture.
        if (p.value == 60000) PutBe32(bad, RasCodec::kHeight, 60000);
        TDibImg pic;
        EXPECT_FALSE(LoadBytes("b.ras", bad, pic)) << p.at << "=" << p.value;
        // A refused file must not leave its own size behind: the picture still reports width 1,
        // not the header's 300.
        EXPECT_EQ(pic.width, 1);
    }
}

TEST_F(FormatsTest, SunRasterWriterLayoutAndRoundTrip) {
    auto pic = PatternPicture(3, 2);
    const std::string path = scratch_.Path("w.ras");
    ASSERT_TRUE(JasPerFormats::Write(*pic, path, BrvImgUt::kFmtRas, WriteOptions::Whole(*pic)));
    const Bytes b = ReadFile(path);
    // Rows of 9 pixel bytes padded to 10; a standard 24-bit file without a map.
    ByteWriter header;
    // The length field is 20, two rows of 10 with their padding counted, and type 1 is the
    // standard layout.
    for (std::uint32_t v : {0x59A66A95u, 3u, 2u, 24u, 20u, 1u, 0u, 0u})
        header.Be32(v);
    ASSERT_EQ(b.size(), 32u + 20u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 32), header.bytes);
    const Bgr c = PatternAt(0, 0);
    // Type 1 stores blue first, so the pattern's first pixel appears as 0, 11, 40.
    EXPECT_EQ((Bytes{b[32], b[33], b[34]}), (Bytes{c.b, c.g, c.r}));
    EXPECT_EQ(b[41], 0); // the pad byte
    TDibImg back;
    ASSERT_TRUE(JasPerFormats::Read(path, 0, 0, back));
    EXPECT_EQ(MaxDifference(back, *pic), 0);
}

// ---- Detection by content

TEST_F(FormatsTest, ContentDecidesWhateverTheName) {
    TDibImg pic;
    EXPECT_TRUE(LoadBytes("anymap.ras", MakePpm(3, 3), pic));
    EXPECT_TRUE(LoadBytes("raster.ppm", MakeRas(Ras(24, 1)), pic));
    EXPECT_FALSE(LoadBytes("text.ppm", Text("hello"), pic));
    EXPECT_FALSE(LoadBytes("empty.jp2", {}, pic));
    EXPECT_EQ(JasPerFormats::Detect(scratch_.Path("missing.jp2")), JasPerFormats::Kind::kUnknown);
}

// ---- JPEG-2000

class Jp2Test : public FormatsTest {
  protected:
    // Returns false when the fixture could not be made, so callers assert on it before they read
    // the file.
    bool WriteFixture(const std::string& name, const Jp2Recipe& recipe) {
        return WriteJp2Fixture(scratch_.Path(name), recipe);
    }
};

// Detection has to see the code stream under each of the three names, ".jp2" included, and then
// the reverse: a boxed file named ".jpc" is still reported as JP2.
TEST_F(Jp2Test, BareCodeStreamLoadsUnderEveryName) {
    Jp2Recipe s;
    s.codeStream = true;
    for (const char* name : {"c.j2k", "c.jpc", "c.jp2"}) {
        ASSERT_TRUE(WriteFixture(name, s));
        EXPECT_EQ(JasPerFormats::Detect(scratch_.Path(name)), JasPerFormats::Kind::kCodeStream);
        TDibImg pic;
        ASSERT_TRUE(JasPerFormats::Read(scratch_.Path(name), 0, 0, pic)) << name;
        EXPECT_EQ(pic.width, s.width);
        // Channels 0, 1 and 2 are red, green and blue, so they are taken in reverse to fill a Bgr.
        EXPECT_EQ(PixelOf(pic, 5, 4), (Bgr{std::uint8_t(s.sample(2, 5, 4)), std::uint8_t(s.sample(1, 5, 4)),
                                           std::uint8_t(s.sample(0, 5, 4))}));
    }
    s.codeStream = false;
    ASSERT_TRUE(WriteFixture("boxes.jpc", s));
    EXPECT_EQ(JasPerFormats::Detect(scratch_.Path("boxes.jpc")), JasPerFormats::Kind::kJp2);
    TDibImg pic;
    EXPECT_TRUE(JasPerFormats::Read(scratch_.Path("boxes.jpc"), 0, 0, pic));
}

struct Jp2Case {
    const char* name;
    int components;
    int precision;
    bool sgnd;
    // Channels 1 and 2 keep one sample per chromaStep pixels in both directions; 1 means full
    // resolution.
    int chromaStep;
};
class Jp2Components : public Jp2Test, public ::testing::WithParamInterface<Jp2Case> {};

TEST_P(Jp2Components, ChannelsAndPrecision) {
    const Jp2Case& c = GetParam();
    Jp2Recipe s;
    s.components = c.components;
    s.precision = c.precision;
    s.sgnd = c.sgnd;
    s.chromaStep = c.chromaStep;
    // For 12 bits this is 4095. The offset moves signed samples, -128 to 127 at 8 bits, to start
    // at 0.
    const int maxValue = (1 << c.precision) - 1;
    const int offset = c.sgnd ? 1 << (c.precision - 1) : 0;
    // The multipliers make neighbouring pixels and channels differ, so swapped axes or channels
    // show up. For signed 8 bits, x = 1 in channel 0 gives 977 % 256 = 209, stored as 81.
    s.sample = [maxValue, offset](int ch, int x, int y) {
        return (x * 977 + y * 331 + ch * 4093) % (maxValue + 1) - offset;
    };
    ASSERT_TRUE(WriteFixture("p.jp2", s));
    TDibImg pic;
    ASSERT_TRUE(JasPerFormats::Read(scratch_.Path("p.jp2"), 0, 0, pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    // Holds for the two- and four-channel cases as well: their last channel does not turn into an
    // alpha plane here.
    EXPECT_TRUE(pic.alpha.empty());
    // Mirrors the conversion expected of the reader: undo the sign offset, then scale to 255 with
    // rounding. At 12 bits a sample of 977 becomes 61. With a step of 2, pixel (5, 4) takes chroma
    // sample (2, 2), so chroma is repeated and not interpolated.
    const auto to8 = [&](int ch, int x, int y) {
        const int step = (ch == 1 || ch == 2) ? c.chromaStep : 1;
        const long v = long(s.sample(ch, x / step, y / step)) + offset;
        return std::uint8_t((v * 255 + maxValue / 2) / maxValue);
    };
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // With fewer than three channels, channel 0 supplies all three colours.
            const Bgr expected = c.components >= 3 ? Bgr{to8(2, x, y), to8(1, x, y), to8(0, x, y)}
                                                   : Bgr{to8(0, x, y), to8(0, x, y), to8(0, x, y)};
            ASSERT_EQ(PixelOf(pic, x, y), expected) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Jp2Components,
    ::testing::Values(Jp2Case{"rgb8", 3, 8, false, 1}, Jp2Case{"grey8", 1, 8, false, 1},
                      Jp2Case{"greyAlpha", 2, 8, false, 1}, Jp2Case{"rgba8", 4, 8, false, 1},
                      Jp2Case{"rgb16", 3, 16, false, 1}, Jp2Case{"grey12", 1, 12, false, 1},
                      Jp2Case{"grey4", 1, 4, false, 1}, Jp2Case{"signed8", 3, 8, true, 1},
                      Jp2Case{"subsampledChroma", 3, 8, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jp2Test, LosslessWritesRoundTripInEveryContainer) {
    auto pic = PatternPicture(21, 13);
    WriteOptions options = WriteOptions::Whole(*pic);
    struct Case {
        const char* name;
        int code;
        Bytes start;
    };
    // The format code picks the container, not the name: "w.j2k" written with the JP2 code starts
    // with the JP2 signature. The expected bytes are just enough to tell the containers apart.
    const Case cases[] = {{"w.jp2", BrvImgUt::kFmtJp2, {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20}},
                          {"w.j2k", BrvImgUt::kFmtJp2, {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20}},
                          {"w.jpc", BrvImgUt::kFmtJpc, {0xFF, 0x4F, 0xFF, 0x51}}};
    for (const Case& c : cases) {
        const std::string path = scratch_.Path(c.name);
        ASSERT_TRUE(JasPerFormats::Write(*pic, path, c.code, options)) << c.name;
        const Bytes b = ReadFile(path);
        ASSERT_GE(b.size(), c.start.size());
        EXPECT_EQ(Bytes(b.begin(), b.begin() + std::ptrdiff_t(c.start.size())), c.start) << c.name;
        TDibImg back;
        ASSERT_TRUE(JasPerFormats::Read(path, 0, 0, back)) << c.name;
        EXPECT_EQ(MaxDifference(back, *pic), 0) << c.name;
    }
    // A one-pixel picture cannot take the default resolution levels; the writer copes.
    auto dot = PatternPicture(1, 1);
    ASSERT_TRUE(
        JasPerFormats::Write(*dot, scratch_.Path("dot.jp2"), BrvImgUt::kFmtJp2, WriteOptions::Whole(*dot)));
    TDibImg back;
    ASSERT_TRUE(JasPerFormats::Read(scratch_.Path("dot.jp2"), 0, 0, back));
    EXPECT_EQ(PixelOf(back, 0, 0), PatternAt(0, 0));
}

// A picture with fine detail, so that a rate limit shows in the file size.
std::unique_ptr<TDibImg> NoisyPicture(int w, int h) {
    auto pic = std::make_unique<TDibImg>();
    pic->Create(w, h, 0, 0);
    // A fixed seed gives the same picture on each run, which keeps the file sizes checked below
    // repeatable.
    std::uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                // A diagonal ramp plus noise of 0 to 31 from the top five bits of the state; sums
                // above 255 wrap round and add hard edges.
                pic->PixelAt(x, y)[c] = std::uint8_t(((x + y) * 4 + c * 60) + (state >> 27));
            }
    return pic;
}

TEST_F(Jp2Test, QualityIsTheShareOfTheUncompressedSize) {
    auto pic = NoisyPicture(128, 96);
    // Three bytes a pixel give 36864 bytes, the base of the percentages.
    const double raw = 128.0 * 96.0 * 3.0;
    WriteOptions options = WriteOptions::Whole(*pic);
    // Needed for the quality to count, since the lossless switch would override it.
    options.jp2Lossless = false;
    for (int quality : {5, 20, 50}) {
        options.quality = quality;
        const std::string path = scratch_.Path("q" + std::to_string(quality) + ".jp2");
        ASSERT_TRUE(JasPerFormats::Write(*pic, path, BrvImgUt::kFmtJp2, options));
        const double size = double(ReadFile(path).size());
        // The fixed 400 bytes leave room for headers, which weigh most in small files: at quality
        // 5 the target is about 1843 bytes and the limit about 2335.
        EXPECT_LE(size, raw * quality / 100.0 * 1.05 + 400) << quality;
        // The lower bound catches a writer that spends far less than the quality allows, under 921
        // bytes at quality 5.
        EXPECT_GE(size, raw * quality / 100.0 * 0.5) << quality;
        TDibImg back;
        ASSERT_TRUE(JasPerFormats::Read(path, 0, 0, back));
        EXPECT_EQ(back.width, 128);
    }
    // Quality 100 and the lossless switch both mean no rate at all.
    options.quality = 100;
    // The lossless switch is still off here, so the exact round trip below rests on the quality
    // alone.
    ASSERT_TRUE(JasPerFormats::Write(*pic, scratch_.Path("q100.jp2"), BrvImgUt::kFmtJp2, options));
    TDibImg back;
    ASSERT_TRUE(JasPerFormats::Read(scratch_.Path("q100.jp2"), 0, 0, back));
    EXPECT_EQ(MaxDifference(back, *pic), 0);
}

TEST_F(Jp2Test, ReductionAndDamage) {
    Jp2Recipe s;
    s.width = 64;
    s.height = 40;
    ASSERT_TRUE(WriteFixture("r.jp2", s));
    TDibImg pic;
    // The longer side decides: 64 has to shrink by 4 to fit 16, which takes 40 to 10. The stored
    // width stays available in origWidth.
    ASSERT_TRUE(JasPerFormats::Read(scratch_.Path("r.jp2"), 16, 16, pic));
    EXPECT_EQ(pic.width, 16);
    EXPECT_EQ(pic.height, 10);
    EXPECT_EQ(pic.origWidth, 64);

    const Bytes good = ReadFile(scratch_.Path("r.jp2"));
    // Early cuts, from inside the first box on; 12 leaves the signature box and nothing after it.
    for (std::size_t cut : {std::size_t(4), std::size_t(12), std::size_t(40), std::size_t(90)}) {
        TDibImg cutPic;
        EXPECT_FALSE(LoadBytes("c.jp2", Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)), cutPic))
            << cut;
    }
    // A cut inside the code blocks is damage too.
    for (std::size_t cut = 100; cut < good.size(); cut += good.size() / 7) {
        TDibImg cutPic;
        EXPECT_FALSE(LoadBytes("c.jp2", Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)), cutPic))
            << cut;
    }
}

TEST_F(Jp2Test, HugeSizesInTheHeaderAreRefused) {
    Jp2Recipe s;
    s.codeStream = true;
    ASSERT_TRUE(WriteFixture("h.j2k", s));
    Bytes bad = ReadFile(scratch_.Path("h.j2k"));
    // SIZ follows SOC: marker 2, length 2, capabilities 2, then Xsiz and Ysiz.
    ASSERT_EQ(bad[2], 0xFF);
    ASSERT_EQ(bad[3], 0x51);
    // 16777215 on each side means some 280 trillion pixels, which must be refused from the header.
    PutBe32(bad, 8, 0x00FFFFFF);
    PutBe32(bad, 12, 0x00FFFFFF);
    TDibImg pic;
    EXPECT_FALSE(LoadBytes("h2.j2k", bad, pic));
    EXPECT_EQ(pic.width, 1);
}

// Saved by name through the library: ".j2k" and ".jp2" are JP2 files, only
// ".jpc" a bare code stream; every one reads back by its content.
TEST_F(Jp2Test, SavingByNameWritesJp2ForJ2kAndJp2) {
    BrvImgUt::TImgIO io;
    auto pic = PatternPicture(9, 6);
    const Bytes jp2Signature = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    const Bytes codeStream = {0xFF, 0x4F, 0xFF, 0x51};
    // The entries refer to the two signatures above and do not copy them, so those must outlive
    // the table. "s.J2K" checks that the extension is matched without regard to case.
    const struct {
        const char* name;
        const Bytes& start;
    } cases[] = {
        {"s.j2k", jp2Signature}, {"s.J2K", jp2Signature}, {"s.jp2", jp2Signature}, {"s.jpc", codeStream}};
    for (const auto& c : cases) {
        const std::string path = scratch_.Path(c.name);
        ASSERT_TRUE(io.SaveImageFile(pic.get(), path, nullptr, 0, 0, 0, 0, false, 0)) << c.name;
        const Bytes b = ReadFile(path);
        ASSERT_GE(b.size(), c.start.size());
        EXPECT_EQ(Bytes(b.begin(), b.begin() + std::ptrdiff_t(c.start.size())), c.start) << c.name;
        std::unique_ptr<TDibImg> back;
        ASSERT_TRUE(io.LoadImageFile(back, path, 0, 0, false)) << c.name;
        EXPECT_EQ(back->width, 9);
    }
}

} // namespace
