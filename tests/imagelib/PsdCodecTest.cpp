// Photoshop documents: the composite image in every colour mode, depth and
// compression, the image resources, refusals, damage, and the writer.
#include "CodecFixtures.h"

#include "imagelib/FileReader.h"
#include "imagelib/PsdCodec.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"

#include <gtest/gtest.h>

using BrvImgUt::FileReader;
using BrvImgUt::PsdCodec;
using BrvImgUt::ReadOptions;
using BrvImgUt::TDibImg;
using BrvImgUt::WriteOptions;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

// Checks the Photoshop codec with documents that MakePsd builds from a PsdRecipe, mostly written
// and read through Load. Pixel tests work out the expected colours from the recipe's own sample
// function, and refusal tests alter either the recipe or the finished bytes. The row decoder for
// PackBits is also called directly, since a whole read does not tell its results apart. Writer
// tests compare the file with a layout built field by field, or read it back and compare it with
// the source picture.
class PsdTest : public ::testing::Test {
  protected:
    // A failed write gives false just as a refused document does, so a test that expects false
    // from here needs a second sign that the read took place.
    bool Load(const PsdRecipe& recipe, TDibImg& pic, const ReadOptions& options = {}) {
        const std::string path = scratch_.Path("p.psd");
        return WriteFile(path, MakePsd(recipe)) && PsdCodec::Read(path, options, pic);
    }
    ScratchFolder scratch_;
};

// The 8-bit value a reader takes from a sample.
unsigned Narrow(const PsdRecipe& s, unsigned v) {
    // Samples of 16 bits are rounded and limited to 255, those of 8 bits pass unchanged. The
    // expected black of CMYK pictures is worked out without this limit.
    return s.depth == 16 ? std::min(255u, (v + 127) / 256) : v;
}

// The numbers go into the document as they stand: modes 1 grey, 2 indexed, 3 RGB, 4 CMYK and 8
// duotone; compression 0 raw and 1 PackBits.
struct ModeCase {
    const char* name;
    int mode;
    int channels;
    int depth;
    int compression;
};
class PsdModes : public PsdTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PsdModes, CompositeImageLoads) {
    const ModeCase& c = GetParam();
    PsdRecipe s;
    s.mode = c.mode;
    s.channels = c.channels;
    s.depth = c.depth;
    s.compression = c.compression;
    s.width = 37; // rows long enough for literal and repeat runs
    s.height = 5;
    // Spreads the samples over the 16-bit range, so both bytes of each matter. Channel 1 at (2, 1)
    // gives 9000 + 3000 + 700 = 12700, which narrows to 12827 / 256 = 50.
    if (c.depth == 16)
        s.sample = [](int ch, int x, int y) { return unsigned((ch * 9000 + x * 1500 + y * 700) % 65536); };
    // The palette is stored as planes: 256 reds, then 256 greens, then 256 blues. Entry 100 is red
    // 100, green 250 and blue 400, which wraps to 144.
    if (c.mode == PsdCodec::kIndexed) {
        for (int plane = 0; plane < 3; ++plane)
            for (int i = 0; i < 256; ++i)
                s.colorModeData.push_back(std::uint8_t(i * (plane + 1) + plane * 50));
    }
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    // The first channel behind the mode's colour channels is the alpha. Further channels, as in
    // rgbSpareChannels, are ignored, and so is a second channel in indexed and duotone pictures.
    const bool alpha = (c.mode == 3 && c.channels >= 4) || (c.mode == 4 && c.channels >= 5) ||
                       (c.mode == 1 && c.channels >= 2);
    EXPECT_EQ(pic.alpha.size(), alpha ? std::size_t(s.width * s.height) : 0u);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            Bgr expected{};
            const auto n = [&](int ch) { return Narrow(s, s.sample(ch, x, y)); };
            if (c.mode == PsdCodec::kRgb) {
                expected = {std::uint8_t(n(2)), std::uint8_t(n(1)), std::uint8_t(n(0))};
            } else if (c.mode == PsdCodec::kCmyk) {
                // Black is a factor out of 256 and is not limited to 255: a full 16-bit sample
                // gives 256 and leaves the inks as they are, while a full 8-bit one gives 255 and
                // darkens them slightly.
                const unsigned k = c.depth == 16 ? (s.sample(3, x, y) + 127) / 256 : s.sample(3, x, y);
                expected = {std::uint8_t(n(2) * k / 256), std::uint8_t(n(1) * k / 256),
                            std::uint8_t(n(0) * k / 256)};
            } else if (c.mode == PsdCodec::kIndexed) {
                const unsigned i = n(0);
                // Mirrors the palette built above for index i; the casts wrap at 256 in the same
                // way as there.
                expected = {std::uint8_t(i * 3 + 100), std::uint8_t(i * 2 + 50), std::uint8_t(i)};
            } else {
                // Grey and duotone show their first channel in all three colours; the inks of a
                // duotone are not applied.
                expected = {std::uint8_t(n(0)), std::uint8_t(n(0)), std::uint8_t(n(0))};
            }
            ASSERT_EQ(PixelOf(pic, x, y), expected) << x << "," << y;
            if (alpha) {
                // Channels count from 0, so the alpha's index equals the number of colour channels
                // in front of it.
                const int alphaChannel = c.mode == 4 ? 4 : c.mode == 3 ? 3 : 1;
                EXPECT_EQ(AlphaOf(pic, x, y), n(alphaChannel));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PsdModes,
    ::testing::Values(ModeCase{"rgb8Raw", 3, 3, 8, 0}, ModeCase{"rgb8PackBits", 3, 3, 8, 1},
                      ModeCase{"rgb16Raw", 3, 3, 16, 0}, ModeCase{"rgb16PackBits", 3, 3, 16, 1},
                      ModeCase{"rgbAlpha", 3, 4, 8, 1}, ModeCase{"rgbSpareChannels", 3, 6, 8, 0},
                      ModeCase{"cmyk8", 4, 4, 8, 0}, ModeCase{"cmyk16PackBits", 4, 4, 16, 1},
                      ModeCase{"cmykAlpha", 4, 5, 8, 0}, ModeCase{"grey8", 1, 1, 8, 0},
                      ModeCase{"grey16", 1, 1, 16, 1}, ModeCase{"greyAlpha", 1, 2, 8, 1},
                      ModeCase{"indexed", 2, 1, 8, 1}, ModeCase{"indexedNoAlpha", 2, 2, 8, 0},
                      ModeCase{"duotone", 8, 1, 8, 0}, ModeCase{"duotoneTwoChannels", 8, 2, 16, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PsdTest, SixteenBitSamplesRoundAndAreLimited) {
    PsdRecipe s;
    s.mode = PsdCodec::kGreyscale;
    s.channels = 1;
    s.depth = 16;
    s.width = 3;
    s.height = 1;
    // These values sit at the edges of the rounding: (129 + 127) / 256 is 1, (128 + 127) / 256 is
    // still 0, and (65535 + 127) / 256 is 256, one more than a byte holds.
    s.sample = [](int, int x, int) { return x == 0 ? 65535u : x == 1 ? 129u : 128u; };
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(PixelOf(pic, 0, 0).r, 255); // the division alone gives 256
    EXPECT_EQ(PixelOf(pic, 1, 0).r, 1);
    EXPECT_EQ(PixelOf(pic, 2, 0).r, 0);
}

TEST_F(PsdTest, CmykBlackScalesTheOtherInks) {
    PsdRecipe s;
    s.mode = PsdCodec::kCmyk;
    s.channels = 4;
    s.width = 2;
    s.height = 1;
    // Pixel 0: (0, 255, 255, 255); pixel 1: black sample 0.
    s.sample = [](int ch, int x, int) { return ch == 0 ? 0u : (x == 1 && ch == 3) ? 0u : 255u; };
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    // Ink 255 times black 255 over 256 is 254, so a full sample loses one step. Bgr lists blue
    // first, so the 0 of channel 0 comes last.
    EXPECT_EQ(PixelOf(pic, 0, 0), (Bgr{254, 254, 0}));
    EXPECT_EQ(PixelOf(pic, 1, 0), (Bgr{0, 0, 0}));

    s.depth = 16;
    // Full black has to count as 256 here: 40000 narrows to 156, and a factor limited to 255 would
    // turn that into 156 * 255 / 256 = 155.
    s.sample = [](int ch, int, int) { return ch == 3 ? 65535u : 40000u; };
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(PixelOf(pic, 0, 0), (Bgr{156, 156, 156})); // factor 256 leaves (40000 + 127) / 256
}

// The function runs twice in each test, first with empty bytes to change the recipe and then with
// the finished file to change its bytes. Each case acts in one of the two calls and leaves the
// other alone.
struct RefusalCase {
    const char* name;
    std::function<void(PsdRecipe&, Bytes&)> damage;
};
class PsdRefused : public PsdTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PsdRefused, Fails) {
    PsdRecipe s;
    // Being empty, it tells the case that no file has been built yet.
    Bytes unused;
    GetParam().damage(s, unused);
    Bytes file = MakePsd(s);
    // The second call sees the finished file; cases that changed the recipe do nothing now.
    GetParam().damage(s, file);
    ASSERT_TRUE(WriteFile(scratch_.Path("r.psd"), file));
    TDibImg pic;
    EXPECT_FALSE(PsdCodec::Read(scratch_.Path("r.psd"), {}, pic));
    // Reading the header alone must refuse the document as well, so these faults are found before
    // any image data is reached.
    ReadOptions headerOnly;
    headerOnly.headerOnly = true;
    if (std::string(GetParam().name) != "compression2") // found only behind the header
        EXPECT_FALSE(PsdCodec::Read(scratch_.Path("r.psd"), headerOnly, pic));
}

// Makes a case that changes the recipe, so MakePsd builds a whole document around the unwanted
// value.
template <typename F> RefusalCase Recipe(const char* name, F change) {
    return {name, [change](PsdRecipe& s, Bytes& file) {
                if (file.empty()) change(s);
            }};
}
// Makes a case that overwrites one byte of the finished file, for damage that a recipe does not
// describe.
RefusalCase Bytes_(const char* name, std::size_t at, std::uint8_t value) {
    return {name, [at, value](PsdRecipe&, Bytes& file) {
                if (!file.empty()) file[at] = value;
            }};
}

// Apart from the fields a case sets, the recipe keeps its defaults, so the refusal can be put down
// to those fields. cmykThreeChannels changes the mode alone and so keeps the default number of
// channels.
INSTANTIATE_TEST_SUITE_P(Cases, PsdRefused,
                         ::testing::Values(Bytes_("signature", 3, 'X'),
                                           Recipe("channels0", [](PsdRecipe& s) { s.channels = 0; }),
                                           Recipe("channels25", [](PsdRecipe& s) { s.channels = 25; }),
                                           Recipe("width0", [](PsdRecipe& s) { s.width = 0; }),
                                           Recipe("height0", [](PsdRecipe& s) { s.height = 0; }),
                                           Recipe("depth1", [](PsdRecipe& s) { s.depth = 1; }),
                                           Recipe("depth4", [](PsdRecipe& s) { s.depth = 4; }),
                                           Recipe("depth32", [](PsdRecipe& s) { s.depth = 32; }),
                                           Recipe("bitmapMode", [](PsdRecipe& s) { s.mode = 0; }),
                                           Recipe("multichannel", [](PsdRecipe& s) { s.mode = 7; }),
                                           Recipe("lab", [](PsdRecipe& s) { s.mode = 9; }),
                                           Recipe("rgbTwoChannels", [](PsdRecipe& s) { s.channels = 2; }),
                                           Recipe("cmykThreeChannels", [](PsdRecipe& s) { s.mode = 4; }),
                                           Recipe("largeDocument", [](PsdRecipe& s) { s.version = 2; }),
                                           Recipe("indexed770",
                                                  [](PsdRecipe& s) {
                                                      s.mode = 2;
                                                      s.channels = 1;
                                                      // Three planes of 256 entries take 768 bytes. Two
                                                      // bytes more are refused, not cut off.
                                                      s.colorModeData.assign(770, 1);
                                                  }),
                                           Recipe("indexed767",
                                                  [](PsdRecipe& s) {
                                                      s.mode = 2;
                                                      s.channels = 1;
                                                      // One byte short of 768: the last blue value is
                                                      // missing.
                                                      s.colorModeData.assign(767, 1);
                                                  }),
                                           Recipe("compression2", [](PsdRecipe& s) { s.compression = 2; })),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PsdTest, IndexedWithoutPaletteFailsAfterThePictureIsMade) {
    PsdRecipe s;
    s.mode = PsdCodec::kIndexed;
    s.channels = 1;
    TDibImg pic;
    EXPECT_FALSE(Load(s, pic));
    // The picture already has its full size, which shows that the missing palette is noticed later
    // than a palette of the wrong length, and that Load did reach the codec.
    EXPECT_EQ(pic.width, s.width);
    ReadOptions headerOnly;
    headerOnly.headerOnly = true;
    // A header-only read ends before the palette is needed, so the same document passes.
    EXPECT_TRUE(Load(s, pic, headerOnly));
}

TEST_F(PsdTest, ReductionFollowsTheSharedRule) {
    PsdRecipe s;
    s.width = 400;
    s.height = 200;
    s.compression = 1;
    TDibImg pic;
    ReadOptions options;
    // 400 / 100 makes the reduction factor 4, and 200 / 4 gives the height of 50.
    options.maxWidth = options.maxHeight = 100;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.width, 100);
    EXPECT_EQ(pic.height, 50);
    EXPECT_EQ(pic.origWidth, 400);
    EXPECT_EQ(pic.origHeight, 200);
    // Pixel (1, 1) of the reduced picture is source pixel (4, 4) itself, not an average. Channel 2
    // is blue, which Bgr takes first.
    EXPECT_EQ(PixelOf(pic, 1, 1), (Bgr{std::uint8_t(s.sample(2, 4, 4)), std::uint8_t(s.sample(1, 4, 4)),
                                       std::uint8_t(s.sample(0, 4, 4))}));
    // The width is still four times the maximum, but that alone brings no reduction.
    s.height = 80; // not higher than the maximum: full size
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.width, 400);
    EXPECT_EQ(pic.height, 80);
}

// ---- Image resources

TEST_F(PsdTest, ResourcesGiveResolutionAndTheFirstBlockOfEachKind) {
    PsdRecipe s;
    // The odd length of the first profile forces a pad byte, and the second, shorter profile would
    // show by its size if a later block replaced the first.
    const Bytes icc1(3001, 0x11), icc2(10, 0x22), exif{'M', 'M', 0, 42, 0, 0, 0, 8}, iptc{1, 2, 3},
        xmp{'<', 'x', '/', '>'};
    // Names of different lengths move the data within the blocks, so the reader has to work out
    // each offset. "skip me" takes 1 + 7 bytes, an empty name takes 2.
    s.resources = {{1000, {9, 9}, "skip me"},   {PsdCodec::kResolution, PsdResolution(300, 150), ""},
                   {PsdCodec::kIcc, icc1, ""},  {PsdCodec::kIcc, icc2, ""},
                   {PsdCodec::kExif, exif, ""}, {PsdCodec::kIptc, iptc, "n"},
                   {PsdCodec::kXmp, xmp, ""}};
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_EQ(pic.dpiX, 300);
    EXPECT_EQ(pic.dpiY, 150);
    ASSERT_EQ(pic.icc.size(), 3002u); // the pad byte counts
    EXPECT_EQ(pic.icc[0], 0x11);
    EXPECT_EQ(pic.icc[3001], 0);
    EXPECT_TRUE(pic.exif.empty() && pic.iptc.empty() && pic.xmp.empty()); // keep switches off

    ReadOptions keep;
    keep.keepExif = keep.keepIptc = keep.keepXmp = true;
    TDibImg kept;
    ASSERT_TRUE(Load(s, kept, keep));
    EXPECT_EQ(kept.exif, exif);
    // As with the profile, the odd length 3 comes back as 4 bytes with the pad.
    EXPECT_EQ(kept.iptc, (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(kept.xmp, xmp);

    // Preview mode wins over the three keep switches and leaves out the profile too, but the
    // resolution is still taken.
    keep.previewMode = true;
    TDibImg preview;
    ASSERT_TRUE(Load(s, preview, keep));
    EXPECT_EQ(preview.dpiX, 300);
    EXPECT_TRUE(preview.icc.empty() && preview.exif.empty() && preview.iptc.empty() && preview.xmp.empty());
}

TEST_F(PsdTest, HeaderOnlyKeepsTheOneByOnePictureWithItsMetadata) {
    PsdRecipe s;
    s.resources = {{PsdCodec::kIcc, Bytes(8, 0x33), ""}};
    ReadOptions options;
    options.headerOnly = true;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    // The picture keeps its initial 1 x 1 size while the resources in front of the image data are
    // still read.
    EXPECT_EQ(pic.width, 1);
    EXPECT_EQ(pic.icc, Bytes(8, 0x33));
}

TEST_F(PsdTest, ResourceBlocksPastTheSectionEndAreNotUsed) {
    PsdRecipe s;
    // With an even 8 bytes of data there is no pad: the block is 12 + 8 = 20 bytes long and fills
    // the section exactly.
    s.resources = {{PsdCodec::kIcc, Bytes(8, 0x33), ""}};
    Bytes file = MakePsd(s);
    // Resources start at 26 + 4 + 0 + 4; the ICC block's size field is at +8.
    PutBe32(file, 34 + 8, 9); // 10 bytes with the pad: two more than the section holds
    ASSERT_TRUE(WriteFile(scratch_.Path("r.psd"), file));
    TDibImg pic;
    ASSERT_TRUE(PsdCodec::Read(scratch_.Path("r.psd"), {}, pic));
    // The block is dropped whole instead of being trimmed to the 8 bytes that are there, and the
    // document still loads.
    EXPECT_TRUE(pic.icc.empty());

    // A section of one byte is read but not walked.
    ByteWriter w;
    const Bytes good = MakePsd(PsdRecipe{});
    // Keeps the 26 header bytes and the empty colour mode section, 30 in all. A resource section
    // of one byte follows, and then the rest of the document from 34 on, behind its own empty
    // resource section.
    w.Raw(Bytes(good.begin(), good.begin() + 30));
    w.Be32(1);
    w.U8('8');
    w.Raw(Bytes(good.begin() + 34, good.end()));
    ASSERT_TRUE(WriteFile(scratch_.Path("one.psd"), w.bytes));
    EXPECT_TRUE(PsdCodec::Read(scratch_.Path("one.psd"), {}, pic));
}

// ---- PackBits

TEST(PsdPackBits, RowDecoding) {
    ScratchFolder scratch;
    // An empty expected row means that the contents of the buffer are not checked, which is the
    // case for rows that were cut.
    struct Case {
        Bytes stream;
        int rowBytes;
        PsdCodec::RowResult result;
        Bytes row;
    };
    // A count byte n up to 127 is followed by n + 1 literal bytes, and one above 128 repeats the
    // next byte 257 - n times. So 0xFE gives three copies, and 0xFD gives four, one too many for a
    // row of 3.
    const Case cases[] = {
        {{2, 'a', 'b', 'c'}, 3, PsdCodec::RowResult::kComplete, {'a', 'b', 'c'}},
        {{0xFE, 'z', 128, 0, 'q'},
         4,
         PsdCodec::RowResult::kComplete,
         {'z', 'z', 'z', 'q'}}, // 128 does nothing
        {{3, 'a', 'b', 'c', 'd'}, 3, PsdCodec::RowResult::kOverrun, {0, 0, 0}},
        {{0xFD, 'z'}, 3, PsdCodec::RowResult::kOverrun, {0, 0, 0}},
        {{2, 'a'}, 3, PsdCodec::RowResult::kCut, {}},
        {{0xFF}, 2, PsdCodec::RowResult::kCut, {}},
        {{}, 2, PsdCodec::RowResult::kCut, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(scratch.Path("pb"), c.stream));
        FileReader file;
        ASSERT_TRUE(file.Open(scratch.Path("pb")));
        // Starts as zeros, so the overrun cases can show that a run too long for the row writes
        // nothing at all, not even the part that would fit.
        Bytes row(std::size_t(c.rowBytes), 0);
        EXPECT_EQ(PsdCodec::UnpackPackBitsRow(file, row.data(), c.rowBytes), c.result);
        if (!c.row.empty()) EXPECT_EQ(row, c.row);
    }
}

TEST_F(PsdTest, CutAndOversizedFilesFail) {
    // Raw and PackBits data are read in different ways, so each has to notice the end of the file
    // for itself.
    for (int compression : {0, 1}) {
        PsdRecipe s;
        s.compression = compression;
        s.resources = {{PsdCodec::kIcc, Bytes(8, 0x33), ""}};
        const Bytes good = MakePsd(s);
        // 0 leaves an empty file, 25 ends one byte short of the header, and 40 ends inside the
        // resource block that starts at 34. The other two shorten the file at its end.
        for (std::size_t cut :
             {std::size_t(0), std::size_t(25), std::size_t(40), good.size() - 20, good.size() - 1}) {
            ASSERT_TRUE(
                WriteFile(scratch_.Path("c.psd"), Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))));
            TDibImg pic;
            EXPECT_FALSE(PsdCodec::Read(scratch_.Path("c.psd"), {}, pic)) << compression << " cut at " << cut;
        }
        // 65536 is beyond the limit on a side, 0x7FFFFFFF is the largest signed value, and
        // 0xFFFFFFFF would be -1 if it were read as signed.
        for (std::uint32_t size : {0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            Bytes huge = good;
            // kWidth and kHeight are byte offsets in the header. A PSD header has no checksum, so
            // nothing else needs to be adjusted.
            PutBe32(huge, PsdCodec::kWidth, size);
            PutBe32(huge, PsdCodec::kHeight, size);
            ASSERT_TRUE(WriteFile(scratch_.Path("h.psd"), huge));
            TDibImg pic;
            EXPECT_FALSE(PsdCodec::Read(scratch_.Path("h.psd"), {}, pic));
            EXPECT_EQ(pic.width, 1); // refused before the picture was made
        }
    }
}

// ---- Writing

TEST_F(PsdTest, WrittenFileHasTheDocumentedLayout) {
    auto pic = PatternPicture(5, 3, 96);
    const std::string path = scratch_.Path("w.psd");
    ASSERT_TRUE(PsdCodec::Write(*pic, path, WriteOptions::Whole(*pic)));
    const Bytes b = ReadFile(path);
    // Built field by field in file order, so a wrong, missing or misplaced field in the written
    // file breaks the comparison.
    ByteWriter expected;
    expected.Text("8BPS");
    expected.Be16(1);
    // Reserved bytes, which the format wants to be zero.
    expected.Fill(6);
    expected.Be16(3);
    // The height of 3 comes before the width of 5, the reverse of the order in PNG.
    expected.Be32(3);
    expected.Be32(5);
    expected.Be16(8);
    expected.Be16(3);
    expected.Be32(0);  // colour mode data
    // A block header of 12 bytes and 16 bytes of resolution data.
    expected.Be32(28); // resources: the resolution alone
    expected.Raw(PsdResourceBlock({PsdCodec::kResolution, PsdResolution(96, 96), ""}));
    expected.Be32(0); // layers
    expected.Be16(0); // raw
    ASSERT_GE(b.size(), expected.bytes.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + std::ptrdiff_t(expected.bytes.size())), expected.bytes);
    // Three planes of 5 x 3 bytes, 45 in all, without padding at the row ends.
    EXPECT_EQ(b.size(), expected.bytes.size() + 3u * 5u * 3u);
    // Planar: all red samples, then green, then blue.
    EXPECT_EQ(b[expected.bytes.size()], PatternAt(0, 0).r);
    // One plane is 15 bytes long, so green starts at 15 and blue at 30. The last blue sample, at
    // (4, 2), is 2 * 5 + 4 = 14 bytes into its plane.
    EXPECT_EQ(b[expected.bytes.size() + 15], PatternAt(0, 0).g);
    EXPECT_EQ(b[expected.bytes.size() + 30 + 14], PatternAt(4, 2).b);
}

TEST_F(PsdTest, MetadataSourceGivesIccAndExifWhenAsked) {
    auto pic = PatternPicture(4, 4);
    TDibImg meta;
    meta.icc.assign(3001, 0x44);
    meta.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0};
    WriteOptions options = WriteOptions::Whole(*pic);
    options.metaSource = &meta;
    const std::string path = scratch_.Path("m.psd");
    ASSERT_TRUE(PsdCodec::Write(*pic, path, options));
    // The length of the resource section stands at 26 + 4 = 30, behind the header and the empty
    // colour mode section. The profile adds a 12-byte block header and its 3001 bytes padded to
    // 3002, while EXIF stays out until its switch is on.
    EXPECT_EQ(BeGetU32(ReadFile(path).data(), 30), 28u + 12u + 3002u);

    options.embedExif = true;
    ASSERT_TRUE(PsdCodec::Write(*pic, path, options));
    // The 9 EXIF bytes are padded to 10 behind another 12-byte block header, which brings the
    // section to 3064.
    EXPECT_EQ(BeGetU32(ReadFile(path).data(), 30), 28u + 12u + 3002u + 12u + 10u);
    ReadOptions keep;
    keep.keepExif = true;
    TDibImg back;
    ASSERT_TRUE(PsdCodec::Read(path, keep, back));
    EXPECT_EQ(back.icc.size(), 3002u);
    // The block comes back with its pad byte, so the first 9 bytes alone are compared.
    EXPECT_EQ(Bytes(back.exif.begin(), back.exif.begin() + 9), meta.exif);
    EXPECT_EQ(MaxDifference(back, *pic), 0);
}

TEST_F(PsdTest, RegionRoundTripsWithResolution) {
    auto pic = PatternPicture(20, 11, 240);
    WriteOptions options;
    // The region covers columns 4 to 12 and rows 3 to 9, so it touches no edge of the 20 x 11
    // source, and a lost offset would change the pixels.
    options.x = 4;
    options.y = 3;
    options.w = 9;
    options.h = 7;
    ASSERT_TRUE(PsdCodec::Write(*pic, scratch_.Path("r.psd"), options));
    TDibImg back;
    ASSERT_TRUE(PsdCodec::Read(scratch_.Path("r.psd"), {}, back));
    ASSERT_EQ(back.width, 9);
    ASSERT_EQ(back.height, 7);
    EXPECT_EQ(back.dpiX, 240);
    // The writer stores three colour channels, so there is no fourth for the reader to take as
    // alpha.
    EXPECT_TRUE(back.alpha.empty());
    EXPECT_EQ(MaxDifference(back, *pic, 4, 3), 0);
}

} // namespace
