// Targa reading (every accepted variant and every refusal) and writing.
#include "CodecFixtures.h"

#include "imagelib/TImgIO.h"
#include "imagelib/TgaCodec.h"

#include <gtest/gtest.h>

using BrvImgUt::TDibImg;
using BrvImgUt::TgaCodec;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

// The name becomes the suffix of the gtest case, so it must be unique within its suite and hold
// only letters, digits and underscores.
struct TgaCase {
    const char* name;
    TgaRecipe recipe;
};

// With a map length of 0 the map fields keep the recipe's defaults. The refusal cases lean on this
// to make a mapped type that has no colour map.
TgaRecipe Recipe(int type, int bits, bool topDown, int mapLength = 0) {
    TgaRecipe s;
    s.type = type;
    s.bits = bits;
    s.topDown = topDown;
    if (mapLength) {
        s.mapType = 1;
        s.mapLength = mapLength;
    }
    return s;
}

class TgaRead : public ::testing::TestWithParam<TgaCase> {
  protected:
    // gtest builds a new fixture object for each case, so the fixed name p.tga is not reused
    // within one ScratchFolder.
    ScratchFolder scratch_;
};

TEST_P(TgaRead, LoadsEveryPixelUpright) {
    const TgaRecipe& s = GetParam().recipe;
    const std::string path = scratch_.Path("p.tga");
    ASSERT_TRUE(WriteFile(path, MakeTga(s)));
    TDibImg pic;
    // A box of 0 x 0 means no reduction, which is why the size can be compared with the recipe's
    // own.
    ASSERT_TRUE(TgaCodec::Read(path, 0, 0, pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    EXPECT_EQ(pic.dpiX, 72);
    // Holds for the 32-bit variants too, with or without attribute bits in the descriptor: the
    // fourth byte never becomes an alpha plane here.
    EXPECT_TRUE(pic.alpha.empty());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            EXPECT_EQ(PixelOf(pic, x, y), TgaExpected(s, x, y)) << x << "," << y;
}

// The ID field lies between the header and what follows. Seven bytes are not a whole number of
// 24-bit pixels (7 = 2 * 3 + 1), so a reader that failed to skip them would mix up the channels as
// well as the positions.
TgaRecipe WithId(TgaRecipe s) {
    s.idLength = 7;
    return s;
}
// The low four bits of the descriptor count the attribute bits of a pixel; 8 is what a 32-bit file
// with alpha states.
TgaRecipe WithAttributeBits(TgaRecipe s) {
    s.descriptorExtra = 8;
    return s;
}
// Stored from the right: bottom-right or top-right origin.
TgaRecipe RightToLeft(TgaRecipe s) {
    s.rightToLeft = true;
    return s;
}
TgaRecipe Wide(TgaRecipe s) {
    s.width = 300; // packets of 128 pixels and rows longer than a packet
    s.height = 4;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, TgaRead,
    ::testing::Values(TgaCase{"raw24BottomUp", Recipe(2, 24, false)},
                      TgaCase{"raw24TopDown", Recipe(2, 24, true)}, TgaCase{"raw32", Recipe(2, 32, false)},
                      TgaCase{"raw16", Recipe(2, 16, true)}, TgaCase{"raw15", Recipe(2, 15, false)},
                      TgaCase{"mapped", Recipe(1, 8, false, 7)}, TgaCase{"rle24", Recipe(10, 24, false)},
                      TgaCase{"rle32TopDown", Recipe(10, 32, true)}, TgaCase{"rle16", Recipe(10, 16, false)},
                      TgaCase{"rleMapped", Recipe(9, 8, true, 200)},
                      TgaCase{"rleWide", Wide(Recipe(10, 24, false))},
                      TgaCase{"idField", WithId(Recipe(2, 24, true))},
                      TgaCase{"attributeBits", WithAttributeBits(Recipe(2, 32, false))},
                      TgaCase{"raw24BottomRight", RightToLeft(Recipe(2, 24, false))},
                      TgaCase{"raw16TopRight", RightToLeft(Recipe(2, 16, true))},
                      TgaCase{"mappedBottomRight", RightToLeft(Recipe(1, 8, false, 7))},
                      TgaCase{"rleWideBottomRight", RightToLeft(Wide(Recipe(10, 24, false)))},
                      TgaCase{"rle32TopRight", RightToLeft(Recipe(10, 32, true))}),
    [](const auto& info) { return std::string(info.param.name); });

// Each colour has five bits, so its largest value, 31, must widen to 255 and not to 248 (31 << 3).
// The last value is the second with bit 15 set and must give the same blue.
TEST(TgaReadPixels, SixteenBitValuesWidenAndIgnoreTheTopBit) {
    ScratchFolder scratch;
    // A 3 x 1 picture of the values 0x7FFF, 0x001F and 0x801F.
    ByteWriter w;
    // The header is written by hand: ID length and map type 0, image type 2, then nine zero bytes
    // for the map description (5) and the origin (4). That puts the width at offset 12, the height
    // at 14, the depth at 16 and the descriptor at 17.
    w.Fill(2);
    w.U8(2);
    w.Fill(9);
    w.Le16(3);
    w.Le16(1);
    w.U8(16);
    w.U8(0x20);
    for (unsigned v : {0x7FFFu, 0x001Fu, 0x801Fu})
        w.Le16(v);
    ASSERT_TRUE(WriteFile(scratch.Path("s.tga"), w.bytes));
    TDibImg pic;
    ASSERT_TRUE(TgaCodec::Read(scratch.Path("s.tga"), 0, 0, pic));
    EXPECT_EQ(PixelOf(pic, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelOf(pic, 1, 0), (Bgr{255, 0, 0})); // pure blue
    EXPECT_EQ(PixelOf(pic, 2, 0), (Bgr{255, 0, 0}));
}

struct TgaRefusal {
    const char* name;
    TgaRecipe recipe;
};
class TgaRefused : public ::testing::TestWithParam<TgaRefusal> {};

// Writing the file is asserted first, since a file that was never written would also make the read
// fail and the case pass for the wrong reason.
TEST_P(TgaRefused, Fails) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Path("r.tga"), MakeTga(GetParam().recipe)));
    TDibImg pic;
    EXPECT_FALSE(TgaCodec::Read(scratch.Path("r.tga"), 0, 0, pic));
}

TgaRecipe Mapped(int length, int first, int entryBits) {
    TgaRecipe s = Recipe(1, 8, false, length);
    s.mapFirst = first;
    s.mapEntryBits = entryBits;
    return s;
}
// Works on a copy and runs after Recipe, so it can override what Recipe has set. Only int fields
// fit the member pointer.
TgaRecipe Set(TgaRecipe s, int TgaRecipe::*field, int value) {
    s.*field = value;
    return s;
}

// Each case departs from a readable file in one respect. For example, an 8-bit index can address
// 256 entries, so a map of 257 is one too many, and 0x40 sets one of the descriptor's interleaving
// bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaRefused,
    ::testing::Values(TgaRefusal{"mapEntry16", Mapped(7, 0, 16)}, TgaRefusal{"map257", Mapped(257, 0, 24)},
                      TgaRefusal{"mapFirstIndex1", Mapped(7, 1, 24)},
                      TgaRefusal{"indexBeyondMap", Set(Mapped(100, 0, 24), &TgaRecipe::indexModulo, 256)},
                      TgaRefusal{"grey", Recipe(3, 8, false)}, TgaRefusal{"greyRle", Recipe(11, 8, false)},
                      TgaRefusal{"interleaved", Set(Recipe(2, 24, false), &TgaRecipe::descriptorExtra, 0x40)},
                      TgaRefusal{"mapType2", Set(Recipe(2, 24, false), &TgaRecipe::mapType, 2)},
                      TgaRefusal{"mappedWithoutMap", Set(Recipe(1, 8, false), &TgaRecipe::mapType, 1)},
                      TgaRefusal{"mappedNoMapType", Recipe(1, 8, false)},
                      TgaRefusal{"mapped24Bits", Set(Recipe(1, 24, false, 7), &TgaRecipe::bits, 24)},
                      TgaRefusal{"width0", Set(Recipe(2, 24, false), &TgaRecipe::width, 0)},
                      TgaRefusal{"height0", Set(Recipe(2, 24, false), &TgaRecipe::height, 0)},
                      TgaRefusal{"bits12", Set(Recipe(2, 24, false), &TgaRecipe::bits, 12)},
                      TgaRefusal{"type4", Set(Recipe(2, 24, false), &TgaRecipe::type, 4)},
                      TgaRefusal{"type0", Set(Recipe(2, 24, false), &TgaRecipe::type, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TgaReadDamage, CutFilesAndPromisedSizesFail) {
    ScratchFolder scratch;
    for (const TgaRecipe& s : {Recipe(2, 24, false), Recipe(10, 32, true), Recipe(9, 8, false, 200)}) {
        const Bytes good = MakeTga(s);
        // The header is 18 bytes: the first three cuts end before or inside it, 18 leaves a whole
        // header with nothing after it, and the last loses a single byte of the data.
        for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(17), std::size_t(18),
                                good.size() / 2, good.size() - 1}) {
            ASSERT_TRUE(
                WriteFile(scratch.Path("c.tga"), Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))));
            TDibImg pic;
            EXPECT_FALSE(TgaCodec::Read(scratch.Path("c.tga"), 0, 0, pic)) << s.type << " cut at " << cut;
        }
        // The largest size a header can state, over a few bytes of data.
        Bytes huge = good;
        // 65535 x 65535 is 4,294,836,225 pixels, more than a signed 32-bit count can hold.
        PutLe16(huge, TgaCodec::kWidth, 0xFFFF);
        PutLe16(huge, TgaCodec::kHeight, 0xFFFF);
        ASSERT_TRUE(WriteFile(scratch.Path("h.tga"), huge));
        TDibImg pic;
        EXPECT_FALSE(TgaCodec::Read(scratch.Path("h.tga"), 0, 0, pic));
        EXPECT_EQ(pic.width, 1); // refused before any picture was made
    }
}

TEST(TgaReadReduce, LargePicturesAreDecimatedWhileRead) {
    ScratchFolder scratch;
    TgaRecipe s = Recipe(10, 24, false);
    s.width = 40;
    s.height = 30;
    ASSERT_TRUE(WriteFile(scratch.Path("big.tga"), MakeTga(s)));
    TDibImg pic;
    ASSERT_TRUE(TgaCodec::Read(scratch.Path("big.tga"), 8, 8, pic));
    EXPECT_EQ(pic.width, 8);
    // The width sets the scale: 40 / 8 = 5, and 30 / 5 = 6 rows, so the proportions are kept
    // inside the 8 x 8 box.
    EXPECT_EQ(pic.height, 6);
    EXPECT_EQ(pic.origWidth, 40);
    EXPECT_EQ(pic.origHeight, 30);
    // Row 0 and column 0 of the source are always taken.
    EXPECT_EQ(PixelOf(pic, 0, 0), TgaExpected(s, 0, 0));
    // With a step of 5, pixel (1, 1) is source pixel (5, 5) itself, not an average of its
    // neighbours.
    EXPECT_EQ(PixelOf(pic, 1, 1), TgaExpected(s, 5, 5));
}

// The columns to keep must be chosen by their place in the upright picture. Counting from the
// stored end would start at column 40 instead of column 0 and keep other pixels.
TEST(TgaReadReduce, PixelsStoredFromTheRightReduceAsStoredFromTheLeft) {
    ScratchFolder scratch;
    TgaRecipe s = Recipe(10, 24, false);
    s.width = 41;
    s.height = 30;
    ASSERT_TRUE(WriteFile(scratch.Path("left.tga"), MakeTga(s)));
    s.rightToLeft = true;
    ASSERT_TRUE(WriteFile(scratch.Path("right.tga"), MakeTga(s)));
    TDibImg left, right;
    ASSERT_TRUE(TgaCodec::Read(scratch.Path("left.tga"), 8, 8, left));
    ASSERT_TRUE(TgaCodec::Read(scratch.Path("right.tga"), 8, 8, right));
    ASSERT_EQ(right.width, left.width);
    EXPECT_EQ(PixelsOf(right), PixelsOf(left));
}

TEST(TgaWrite, TwoByTwoFileIsHeaderAndTopRowFirst) {
    ScratchFolder scratch;
    auto pic = PatternPicture(2, 2);
    const std::string path = scratch.Path("w.tga");
    ASSERT_TRUE(TgaCodec::Write(*pic, path, 0, 0, 2, 2));
    const Bytes b = ReadFile(path);
    // Four pixels of three bytes follow the header, with no row padding and no footer.
    ASSERT_EQ(b.size(), 18u + 12u);
    const Bytes header(b.begin(), b.begin() + 18);
    // Type 2 is uncompressed colour; width and height are little-endian at offsets 12 and 14, and
    // 0x20 in the last byte marks the top row as stored first.
    EXPECT_EQ(header, (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20}));
    const Bgr topLeft = PatternAt(0, 0), bottomRight = PatternAt(1, 1);
    EXPECT_EQ((Bytes{b[18], b[19], b[20]}), (Bytes{topLeft.b, topLeft.g, topLeft.r}));
    // The last of the four pixels starts at 18 + 3 * 3 = 27.
    EXPECT_EQ((Bytes{b[27], b[28], b[29]}), (Bytes{bottomRight.b, bottomRight.g, bottomRight.r}));
}

TEST(TgaWrite, RegionRoundTripsThroughTheReader) {
    ScratchFolder scratch;
    auto pic = PatternPicture(13, 9);
    const std::string path = scratch.Path("w.tga");
    // The region starts away from both edges and its x and y differ, so a dropped or swapped
    // offset shows in the comparison.
    ASSERT_TRUE(TgaCodec::Write(*pic, path, 3, 2, 7, 5));
    TDibImg back;
    ASSERT_TRUE(TgaCodec::Read(path, 0, 0, back));
    ASSERT_EQ(back.width, 7);
    ASSERT_EQ(back.height, 5);
    EXPECT_EQ(MaxDifference(back, *pic, 3, 2), 0);
}

TEST(TgaWrite, RegionOutsideThePictureWritesNothing) {
    ScratchFolder scratch;
    auto pic = PatternPicture(4, 4);
    // Columns 2 to 4 are asked of a picture whose last column is 3; the rows fit exactly, so the
    // width alone causes the refusal.
    EXPECT_FALSE(TgaCodec::Write(*pic, scratch.Path("n.tga"), 2, 0, 3, 4));
    EXPECT_FALSE(FileExists(scratch.Path("n.tga")));
}

} // namespace
