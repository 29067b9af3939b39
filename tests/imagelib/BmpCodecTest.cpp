// BMP reading and writing, and the reduction rule that the row readers share.
#include "ImgTestSupport.h"

#include "imagelib/BmpCodec.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "imagelib/TImgIO.h"
#include "platform/TFileLock.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using BrvImgUt::BmpCodec;
using BrvImgUt::ReduceRule;
using BrvImgUt::ReplaceFile;
using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

// A BMP as a writer other than ours might make it, from the documented layout.
struct BmpSpec {
    // The cases below fill this struct by position, so inserting or moving a field silently
    // changes what they mean: {5, 3, 24} sets width, height and bit count.
    int width = 4;
    int height = 3; // negative: top-down
    int bitCount = 24;
    bool core = false;
    std::uint32_t compression = 0;
    // Written to the header as it is and independent of the entries stored, so a case can claim
    // 300 colours over a palette of 256.
    std::uint32_t colorsUsed = 0;
    int paletteEntries = 0; // entries actually stored
    // 3780 pixels per metre times 0.0254 is 96.01, which the tests expect back as 96 dpi.
    std::int32_t pelsPerMeter = 3780;
    // Ignored for a core header, which takes 12 bytes. Beyond 40, the extra header bytes stay zero
    // and push the palette and pixels back.
    std::uint32_t headerSize = 40;
};

// Stores low byte first over bytes that are already there; the buffer is not grown, so at + 1 must
// lie inside it.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Palette entry i of the test palettes (blue, green, red).
Bgr PaletteEntry(int i) {
    // Entry 0 is (0, 255, 0) rather than black, so a pixel that falls back to entry 0 can be told
    // from one that was left zero.
    return {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)};
}
// Palette index of pixel (x, y from the top).
int IndexAt(int x, int y) {
    // Neighbours differ by 1 across and 3 down, so a shifted or flipped picture shows up. In a 70
    // x 4 picture the indices run from 0 to 78, well past a palette of 16.
    return (x + 3 * y) % 256;
}

// Sizes the whole file first, then writes the headers, palette and rows into place. What is not
// written, such as row padding and the fourth byte of a palette entry, stays zero.
Bytes MakeBmp(const BmpSpec& s) {
    // The most negative int has no positive counterpart, so it must not be passed here; the
    // damaged cases patch such a height into finished bytes instead.
    const int rows = s.height < 0 ? -s.height : s.height;
    const std::size_t headerSize = s.core ? 12 : s.headerSize;
    const std::size_t entryBytes = s.core ? 3 : 4;
    const std::size_t paletteBytes = std::size_t(s.paletteEntries) * entryBytes;
    // With 256 colours the pixels start at 14 + 40 + 1024 = 1078 after an info header, and at 14 +
    // 12 + 768 = 794 after a core header.
    const std::size_t pixelOffset = 14 + headerSize + paletteBytes;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3)
    // with its low two bits cleared is 16.
    const std::size_t rowSize = (std::size_t(s.width) * s.bitCount / 8 + 3) & ~std::size_t(3);
    Bytes b(pixelOffset + rowSize * std::size_t(rows), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, std::uint32_t(pixelOffset));
    Put32(b, 14, std::uint32_t(headerSize));
    if (s.core) {
        Put16(b, 18, std::uint32_t(s.width));
        // The core header has 16-bit sizes and no way to say top-down, so the row count goes in
        // without a sign and core cases need a positive height.
        Put16(b, 20, std::uint32_t(rows));
        Put16(b, 22, 1);
        Put16(b, 24, std::uint32_t(s.bitCount));
    } else {
        Put32(b, 18, std::uint32_t(s.width));
        // A negative height is stored in two's complement: -3 becomes 0xFFFFFFFD, which marks the
        // rows as top-down.
        Put32(b, 22, std::uint32_t(s.height));
        Put16(b, 26, 1);
        Put16(b, 28, std::uint32_t(s.bitCount));
        Put32(b, 30, s.compression);
        Put32(b, 38, std::uint32_t(s.pelsPerMeter));
        Put32(b, 42, std::uint32_t(s.pelsPerMeter));
        Put32(b, 46, s.colorsUsed);
    }
    for (int i = 0; i < s.paletteEntries; ++i) {
        const Bgr c = PaletteEntry(i);
        // Copies blue, green and red straight from the struct, which relies on Bgr being three
        // bytes in that order.
        std::memcpy(&b[14 + headerSize + std::size_t(i) * entryBytes], &c, 3);
    }
    for (int n = 0; n < rows; ++n) {
        const int y = s.height < 0 ? n : rows - 1 - n; // picture row (from the top) stored as file row n
        std::uint8_t* row = &b[pixelOffset + std::size_t(n) * rowSize];
        for (int x = 0; x < s.width; ++x) {
            // Bit counts other than 8, 24 and 32 get zeroed rows. That is enough for the 1, 4 and
            // 16-bit cases, which have to be refused anyway.
            if (s.bitCount == 8) {
                row[x] = std::uint8_t(IndexAt(x, y));
            } else if (s.bitCount >= 24) {
                const Bgr c = PatternAt(x, y);
                std::uint8_t* p = row + std::size_t(x) * (s.bitCount / 8);
                std::memcpy(p, &c, 3);
                // A fourth byte that is neither 0 nor 255 would show if the reader took it for
                // alpha; LoadsUpright expects no alpha at all.
                if (s.bitCount == 32) p[3] = 0x99;
            }
        }
    }
    return b;
}

class BmpFiles : public ::testing::Test {
  protected:
    // Calls that keep the default name overwrite the same file, so a test that needs two files at
    // once must name them.
    std::string Store(const Bytes& bytes, const std::string& name = "t.bmp") {
        const std::string path = scratch_.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // A maximum of 0 asks for the picture at full size.
    bool Load(const Bytes& bytes, TDibImg& pic, int maxW = 0, int maxH = 0) {
        return BmpCodec::Read(Store(bytes), maxW, maxH, pic);
    }
    ScratchFolder scratch_;
};

} // namespace

// ---- Reading the supported kinds ----------------------------------------

struct KindCase {
    const char* name;
    BmpSpec spec;
    int paletteSize; // entries the reader should use; 0 for true colour
    int dpi;
};
class BmpKinds : public BmpFiles, public ::testing::WithParamInterface<KindCase> {};

// Pixels are compared by their place from the top, so bottom-up and top-down files must give the
// same picture.
TEST_P(BmpKinds, LoadsUpright) {
    const KindCase& c = GetParam();
    TDibImg pic;
    ASSERT_TRUE(Load(MakeBmp(c.spec), pic)) << c.name;
    const int rows = std::abs(c.spec.height);
    ASSERT_EQ(pic.width, c.spec.width);
    ASSERT_EQ(pic.height, rows);
    EXPECT_EQ(pic.origWidth, c.spec.width);
    EXPECT_EQ(pic.origHeight, rows);
    EXPECT_EQ(pic.dpiX, c.dpi);
    EXPECT_EQ(pic.dpiY, c.dpi);
    EXPECT_TRUE(pic.alpha.empty());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < pic.width; ++x) {
            Bgr expected = PatternAt(x, y);
            if (c.spec.bitCount == 8) {
                const int index = IndexAt(x, y);
                // With 16 colours, the pixel at (16, 0) has index 16, one past the last entry, and
                // must show entry 0.
                expected = PaletteEntry(index < c.paletteSize ? index : 0);
            }
            ASSERT_EQ(PixelOf(pic, x, y), expected) << c.name << " at " << x << "," << y;
        }
}

// The descriptions hold spaces and punctuation that a gtest name may not, so the cases are named
// case0, case1 and so on, and failures print the description. In the last case 11811 pixels per
// metre is 299.9994 dpi, so 300 comes out only if the reader rounds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BmpKinds,
    ::testing::Values(
        KindCase{"24-bit", {5, 3, 24}, 0, 96}, KindCase{"24-bit top-down", {5, -3, 24}, 0, 96},
        KindCase{"32-bit", {3, 4, 32}, 0, 96},
        KindCase{"8-bit, colours used 0 reads 256", {70, 4, 8, false, 0, 0, 256}, 256, 96},
        KindCase{"8-bit, 16 colours: beyond them entry 0", {70, 4, 8, false, 0, 16, 16}, 16, 96},
        KindCase{"8-bit, colours used beyond 256 reads 256", {9, 2, 8, false, 0, 300, 256}, 256, 96},
        KindCase{"OS/2 core header, 3-byte palette, 72 dpi", {70, 4, 8, true, 0, 0, 256}, 256, 72},
        KindCase{"OS/2 core header, 24-bit", {3, 2, 24, true}, 0, 72},
        KindCase{"longer info header", {3, 2, 24, false, 0, 0, 0, 11811, 124}, 0, 300}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(BmpFiles, PaletteIndex200BeyondSixteenEntriesReadsEntryZero) {
    // 210 pixels wide, so that column 200 of the single row exists and carries index 200.
    BmpSpec spec{210, 1, 8, false, 0, 16, 16};
    TDibImg pic;
    ASSERT_TRUE(Load(MakeBmp(spec), pic));
    // Checks the test's own premise: a change to IndexAt would otherwise leave the next line
    // testing some other index.
    ASSERT_EQ(IndexAt(200, 0), 200);
    EXPECT_EQ(PixelOf(pic, 200, 0), PaletteEntry(0));
    EXPECT_EQ(PixelOf(pic, 15, 0), PaletteEntry(15));
}

// ---- Refused and damaged files ------------------------------------------

struct BadCase {
    const char* name;
    Bytes bytes;
};

std::vector<BadCase> BadFiles() {
    std::vector<BadCase> cases;
    // Gives the low bit counts the full palette they call for (16 entries for 4 bits, 2 for 1
    // bit), so that the kind of file is the reason for refusal and not a missing palette.
    auto spec = [](int bits, std::uint32_t compression) {
        BmpSpec s;
        s.bitCount = bits;
        s.compression = compression;
        s.paletteEntries = bits <= 8 ? (1 << bits) : 0;
        return s;
    };
    cases.push_back({"16-bit", MakeBmp(spec(16, 0))});
    cases.push_back({"4-bit", MakeBmp(spec(4, 0))});
    cases.push_back({"1-bit", MakeBmp(spec(1, 0))});
    cases.push_back({"run-length 8-bit", MakeBmp(spec(8, 1))});
    cases.push_back({"bit fields 32-bit", MakeBmp(spec(32, 3))});
    // 4 x 3 pixels of 24 bits: rows of exactly 12 bytes without padding, 90 bytes in all. The
    // cases below patch copies at the header offsets: 10 pixel offset, 14 header size, 18 width,
    // 22 height.
    const Bytes good = MakeBmp(BmpSpec{});
    Bytes b = good;
    b[1] = 'A';
    cases.push_back({"signature", b});
    cases.push_back({"empty", {}});
    cases.push_back({"file header only", Bytes(good.begin(), good.begin() + 14)});
    cases.push_back({"info header cut", Bytes(good.begin(), good.begin() + 30)});
    // As these rows have no padding, the five bytes cut off are real pixel bytes.
    cases.push_back({"pixels cut", Bytes(good.begin(), good.end() - 5)});
    Bytes pal = MakeBmp(BmpSpec{4, 3, 8, false, 0, 0, 256});
    // The palette runs from byte 54 to 1078, so 300 bytes end inside it.
    cases.push_back({"palette cut", Bytes(pal.begin(), pal.begin() + 300)});
    b = good;
    Put32(b, 18, 0);
    cases.push_back({"width 0", b});
    b = good;
    Put32(b, 18, 0x80000000u);
    cases.push_back({"negative width", b});
    b = good;
    Put32(b, 22, 0);
    cases.push_back({"height 0", b});
    b = good;
    Put32(b, 22, 0x80000000u); // the most negative height: top-down, no absolute value in 32 bits
    cases.push_back({"most negative height", b});
    b = good;
    // At three bytes a pixel this claims 30,000,000,000 bytes, and even the pixel count does not
    // fit in 32 bits.
    Put32(b, 18, 100000);
    Put32(b, 22, 100000);
    cases.push_back({"huge", b});
    b = good;
    Put32(b, 18, 60000);
    Put32(b, 22, 60000);
    cases.push_back({"beyond the byte cap", b});
    b = good;
    // Size sums done in 32 bits would wrap: 0xFFFFFFF0 plus the 36 pixel bytes is 20, which looks
    // like a place inside the file.
    Put32(b, 10, 0xFFFFFFF0u);
    cases.push_back({"pixel offset beyond the file", b});
    b = pal;
    Put32(b, 14, 0xFFFFFFF0u);
    cases.push_back({"palette beyond the file", b});
    return cases;
}

TEST_F(BmpFiles, RefusedAndDamagedFilesFail) {
    for (const BadCase& c : BadFiles()) {
        TDibImg pic;
        EXPECT_FALSE(Load(c.bytes, pic)) << c.name;
    }
    TDibImg pic;
    // A file that does not exist is reported the same way as a damaged one, by a false return.
    EXPECT_FALSE(BmpCodec::Read(scratch_.Path("gone.bmp"), 0, 0, pic));
}

TEST_F(BmpFiles, FlippedHeaderBytesNeverReachOutsideThePicture) {
    const Bytes good = MakeBmp(BmpSpec{7, 5, 8, false, 0, 0, 256});
    // The fixed seed makes every run damage the same bits, so a failing round can be repeated.
    std::mt19937 random(1234);
    int read = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        FlipRandomBits(b, random, 3, 60); // headers and the start of the palette
        TDibImg pic;
        // About half the rounds ask for at most 3 x 3, so damaged headers go through both the
        // full-size and the reducing row readers.
        if (!Load(b, pic, random() % 2 ? 3 : 0, 3)) {
            ++refused;
            continue;
        }
        ++read;
        ASSERT_TRUE(IsWholePicture(pic)) << "round " << round;
    }
    // Both roads were taken: damage that matters is refused, damage to
    // bytes that do not is read through.
    EXPECT_GT(read, 0);
    // Without these two counts the test could pass while every file was refused, or while none
    // was.
    EXPECT_GT(refused, 0);
}

// ---- Reduction while reading --------------------------------------------

struct ReduceCase {
    int width, height, maxW, maxH;
    int expectW, expectH;
};
class BmpReduce : public BmpFiles, public ::testing::WithParamInterface<ReduceCase> {};

TEST_P(BmpReduce, LargePicturesAreDecimatedWhileRead) {
    const ReduceCase& c = GetParam();
    TDibImg pic;
    ASSERT_TRUE(Load(MakeBmp(BmpSpec{c.width, c.height, 8, false, 0, 0, 256}), pic, c.maxW, c.maxH));
    EXPECT_EQ(pic.width, c.expectW);
    EXPECT_EQ(pic.height, c.expectH);
    EXPECT_EQ(pic.origWidth, c.width);
    EXPECT_EQ(pic.origHeight, c.height);
    // These sizes reduce by a whole step: destination pixel (x, y) is source (x * step, y * step)
    // counted in memory rows (from the bottom).
    const int stepX = c.width / c.expectW, stepY = c.height / c.expectH;
    // Checking every 37th row and 13th column keeps the large pictures quick; both strides are
    // prime, so they do not fall in step with the reduction.
    for (int r = 0; r < pic.height; r += 37)
        for (int x = 0; x < pic.width; x += 13) {
            // For 4000 x 3000 reduced to 800 x 600, r = 37 reads source memory row 185, which is
            // row 2814 from the top. Counting from the top instead would give 562 * 5 = 2810.
            const int sourceRowFromTop = c.height - 1 - r * stepY;
            EXPECT_EQ(PixelOf(pic, x, pic.height - 1 - r),
                      PaletteEntry(IndexAt(x * stepX, sourceRowFromTop)));
        }
}
// A picture is reduced only when both sides exceed their maxima: 300 x 200 within 300 x 100 stays
// whole because 300 is not wider than 300. When it is reduced, one step serves both sides and the
// aspect is kept.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpReduce,
                         ::testing::Values(ReduceCase{4000, 3000, 800, 800, 800, 600},
                                           ReduceCase{3000, 4000, 800, 800, 600, 800},
                                           ReduceCase{4000, 3000, 800, 4000, 4000, 3000}, // not higher
                                           ReduceCase{4000, 3000, 0, 800, 4000, 3000},    // one maximum 0
                                           ReduceCase{300, 200, 300, 100, 300, 200},      // not wider
                                           ReduceCase{300, 200, 150, 150, 150, 100}));

// Both files halve to 150 x 100, but the rows kept are counted in stored order, so the two results
// come from different source rows.
TEST_F(BmpFiles, TopDownFilesReduceUpright) {
    TDibImg down, up;
    ASSERT_TRUE(Load(MakeBmp(BmpSpec{300, -200, 24}), down, 150, 150));
    ASSERT_TRUE(Load(MakeBmp(BmpSpec{300, 200, 24}), up, 150, 150));
    ASSERT_EQ(down.height, 100);
    // The top row of the reduced picture comes from the file's top row either way.
    EXPECT_EQ(PixelOf(down, 0, 0), PatternAt(0, 0));
    EXPECT_EQ(PixelOf(down, 1, 0), PatternAt(2, 0));
    // The bottom-up file keeps rows 0, 2, ... 198 counted from the bottom, which are rows 199 down
    // to 1 from the top. The top-down file keeps 0, 2, ... 198 from the top.
    EXPECT_EQ(PixelOf(up, 0, 0), PatternAt(0, 1));
    EXPECT_EQ(PixelOf(up, 0, 99), PatternAt(0, 199));
    EXPECT_EQ(PixelOf(down, 0, 99), PatternAt(0, 198));
}

struct TargetCase {
    int srcCount, dstCount;
    float step;
    // One entry per source row or column: the destination it is written to, or -1 when it is
    // skipped.
    std::vector<int> targets;
};
class ReduceRuleTargets : public ::testing::TestWithParam<TargetCase> {};
TEST_P(ReduceRuleTargets, RowsAndColumnsFollowTheRoundedAccumulator) {
    const TargetCase& c = GetParam();
    EXPECT_EQ(ReduceRule::Targets(c.srcCount, c.dstCount, c.step), c.targets);
}
// In the first case the step of 2.5 accumulates to 0, 2.5, 5 and 7.5, and halves round up, so
// sources 0, 3, 5 and 8 feed destinations 0 to 3.
INSTANTIATE_TEST_SUITE_P(
    Steps, ReduceRuleTargets,
    ::testing::Values(TargetCase{10, 4, 2.5f, {0, -1, -1, 1, -1, 2, -1, -1, 3, -1}},
                      TargetCase{7, 3, 7.0f / 3.0f, {0, -1, 1, -1, -1, 2, -1}},
                      TargetCase{5, 4, 1.25f, {0, 1, -1, 2, 3}},
                      // more used sources than destinations: the last destination takes them all
                      TargetCase{10, 3, 2.0f, {0, -1, 1, -1, 2, -1, 2, -1, 2, -1}},
                      TargetCase{3, 3, 1.0f, {0, 1, 2}}));

TEST(ReduceRulePlan, SizesAndSteps) {
    ReduceRule r = ReduceRule::Plan(4000, 3000, 800, 800);
    EXPECT_TRUE(r.reduced);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    EXPECT_FLOAT_EQ(r.stepX, 5.0f);
    r = ReduceRule::Plan(4000, 3001, 800, 600); // aspect just below 4:3 decides by height
    EXPECT_EQ(r.height, 600);
    // 4000 / (3001 / 600) is 799.7, so the width has to be rounded; cutting it off would give 799.
    EXPECT_EQ(r.width, 800);
    EXPECT_FLOAT_EQ(r.stepY, 3001.0f / 600.0f);
    r = ReduceRule::Plan(60000, 3, 1, 1); // thin pictures keep at least one row
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.height, 1);
    // Negative maxima switch the reduction off, as 0 does.
    r = ReduceRule::Plan(50, 50, -1, -1);
    EXPECT_FALSE(r.reduced);
    // The inverse view of the targets: sources 4, 6 and 8 all go to destination 2, and the last
    // one written, 8, is the one that stays.
    EXPECT_EQ(ReduceRule::Sources(10, 3, 2.0f), (std::vector<int>{0, 2, 8}));
}

// ---- Writing --------------------------------------------------------------

TEST_F(BmpFiles, ThreeByTwoAt96DpiIsExactly78Bytes) {
    auto pic = PatternPicture(3, 2, 96);
    TImgIO io;
    const std::string path = scratch_.Path("out.bmp");
    // The all-zero region saves the whole picture, as the size checked next shows.
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, nullptr, 0, 0, 0, 0, false, 0));
    const Bytes b = ReadFile(path);
    // 54 header bytes plus two rows of 12, each holding 9 pixel bytes and 3 of padding.
    ASSERT_EQ(b.size(), 78u);
    const Bytes headers = {
        'B', 'M', 78, 0, 0,    0,    0, 0, 0,    0,    54, 0, 0, 0,                    // file header
        40,  0,   0,  0, 3,    0,    0, 0, 2,    0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // info
        24,  0,   0,  0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 54), headers); // 0x0EC4 = 3780 pixels per metre
    // Bottom row first, each padded with three zero bytes to 12.
    for (int n = 0; n < 2; ++n) {
        const int y = 1 - n;
        for (int x = 0; x < 3; ++x) {
            const Bgr c = PatternAt(x, y);
            EXPECT_EQ(b[54 + 12 * n + 3 * x], c.b);
            EXPECT_EQ(b[54 + 12 * n + 3 * x + 2], c.r);
        }
        EXPECT_EQ(b[54 + 12 * n + 9], 0);
        EXPECT_EQ(b[54 + 12 * n + 11], 0);
    }
}

TEST_F(BmpFiles, RegionRowsCountFromTheTop) {
    auto pic = PatternPicture(9, 7, 72);
    TImgIO io;
    const std::string path = scratch_.Path("crop.bmp");
    // The region is left 2, top 1, width 4, height 3. The file stores its rows bottom first, so a
    // region counted from the wrong end would bring back other rows.
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, nullptr, 2, 1, 4, 3, false, 0));
    TDibImg back;
    ASSERT_TRUE(BmpCodec::Read(path, 0, 0, back));
    ASSERT_EQ(back.width, 4);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.dpiX, 72);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelOf(back, x, y), PatternAt(2 + x, 1 + y)) << x << "," << y;
}

TEST_F(BmpFiles, ReadWriteRoundTripKeepsEveryPixel) {
    // 13 pixels take 39 bytes, so each row also carries one byte of padding that must not leak
    // into the next.
    auto pic = PatternPicture(13, 5, 300);
    const std::string path = scratch_.Path("round.bmp");
    ASSERT_TRUE(BmpCodec::Write(*pic, path, 0, 0, 13, 5));
    TDibImg back;
    ASSERT_TRUE(BmpCodec::Read(path, 0, 0, back));
    // 300 dpi is 11811.02 pixels per metre, and the nearest whole number converts back to
    // 299.9994, so reading has to round.
    EXPECT_EQ(back.dpiX, 300);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(PixelOf(back, x, y), PatternAt(x, y));
}

TEST_F(BmpFiles, FailedWritesLeaveNoFileAndTheOldOneUntouched) {
    auto pic = PatternPicture(4, 4);
    const std::string path = scratch_.Path("keep.bmp");
    WriteFile(path, {1, 2, 3});
    // A region outside the picture is refused before anything is written.
    EXPECT_FALSE(BmpCodec::Write(*pic, path, 2, 0, 3, 4));
    EXPECT_FALSE(BmpCodec::Write(*pic, path, 0, -1, 4, 4));
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
    // A folder cannot be replaced by a file.
    QDir().mkpath(QString::fromStdString(scratch_.Path("folder.bmp")));
    EXPECT_FALSE(BmpCodec::Write(*pic, scratch_.Path("folder.bmp"), 0, 0, 4, 4));
    // Hidden files are listed too, so a leftover temporary or lock file with a leading dot would
    // be caught. The folder itself does not count as a file.
    EXPECT_EQ(QDir(QString::fromStdString(scratch_.Path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"keep.bmp"});
}

// Another user's link in a shared sticky folder is not followed: the save
// is refused for the link's sake, and says so, as an open that does not
// follow links would.
TEST_F(BmpFiles, ASaveThroughAnotherUsersSharedLinkIsRefusedForTheLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
    const std::string shared = scratch_.Path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // mkdir's mode is narrowed by the umask, so the sticky, world-writable mode is set in a
    // separate step.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string mine = scratch_.Path("mine.bmp");
    WriteFile(mine, {1, 2, 3});
    const std::string link = shared + "/link.bmp";
    ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away mine.bmp
    // instead.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    ReplaceFile out(link);
    // Cleared first, so that the ELOOP checked below can only come from Open.
    errno = 0;
    EXPECT_EQ(out.Open(), nullptr);
    EXPECT_EQ(errno, ELOOP) << std::strerror(errno);
    EXPECT_EQ(ReadFile(mine), (Bytes{1, 2, 3}));
}

TEST_F(BmpFiles, WritesGoThroughATemporaryFileBesideTheTarget) {
    const std::string path = scratch_.Path("r.bin");
    WriteFile(path, {9});
    {
        // Neither block closes the stream itself. Here the object goes out of scope without
        // Commit, and its destructor has to tidy up.
        ReplaceFile out(path);
        std::FILE* f = out.Open();
        ASSERT_NE(f, nullptr);
        std::fputc(7, f);
        // Given up without a commit: the old file stays, the temporary goes.
    }
    EXPECT_EQ(ReadFile(path), Bytes{9});
    {
        ReplaceFile out(path);
        std::FILE* f = out.Open();
        ASSERT_NE(f, nullptr);
        std::fputc(7, f);
        // Until this call the target still holds its old byte; Commit puts the finished temporary
        // file in its place.
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadFile(path), Bytes{7});
    // The file and the lock its rename took; no temporary file.
    EXPECT_EQ(QDir(QString::fromStdString(scratch_.Path())).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QString(".r.bin") + TFileLock::kMark, "r.bin"}));
}

// ---- Sizes checked against the file before the picture is made -----------

// A header may promise far more pixel bytes than the file holds; the reader
// refuses before it makes the picture (a 18000 x 18000 claim would be about
// 1 GB of zeroes).
TEST_F(BmpFiles, HeaderClaimingMoreRowsThanTheFileHoldsFailsBeforeAllocating) {
    struct Claim {
        const char* name;
        int width, height, bitCount;
    };
    // The first two claims need 972,000,000 pixel bytes, the third 540,000,000 and the last
    // 5,242,880, all against a file of 2048.
    const Claim claims[] = {
        {"18000 x 18000 in 2 KB", 18000, 18000, 24},
        {"top-down 18000 rows", 18000, -18000, 24},
        {"8-bit 60000 x 9000", 60000, 9000, 8},
        {"32-bit 20 x 65536", 20, 65536, 32},
    };
    for (const Claim& c : claims) {
        // Starts from a valid file and changes just the size and bit count, so the pixel offset
        // still points at real bytes and the missing rows are the one reason to refuse.
        Bytes b = MakeBmp(BmpSpec{4, 3, 24});
        b.resize(2048, 0);
        Put32(b, 18, std::uint32_t(c.width));
        Put32(b, 22, std::uint32_t(c.height));
        Put16(b, 28, std::uint32_t(c.bitCount));
        TDibImg pic;
        // Compared with a default-made picture rather than with fixed numbers, so the test does
        // not depend on what the defaults are.
        const TDibImg fresh;
        EXPECT_FALSE(Load(b, pic)) << c.name;
        // Still the fresh picture: nothing of the claimed size was made.
        EXPECT_EQ(pic.width, fresh.width) << c.name;
        EXPECT_EQ(pic.height, fresh.height) << c.name;
    }
}

// The last row may come without its padding; one pixel byte less fails.
TEST_F(BmpFiles, TheLastRowNeedsItsPixelsButNotItsPadding) {
    const Bytes full = MakeBmp(BmpSpec{5, 3, 24}); // rows of 15 bytes padded to 16
    Bytes unpadded(full.begin(), full.end() - 1);
    TDibImg pic;
    ASSERT_TRUE(Load(unpadded, pic));
    // Rows are stored bottom first, so the last one in the file is the top row of the picture, and
    // its last pixel is the one next to the cut.
    EXPECT_EQ(PixelOf(pic, 4, 0), PatternAt(4, 0));
    // The file has 54 + 48 = 102 bytes. Losing one drops the padding byte; losing two also takes
    // the red byte of the last pixel.
    Bytes cut(full.begin(), full.end() - 2);
    TDibImg none;
    EXPECT_FALSE(Load(cut, none));
    EXPECT_EQ(none.width, TDibImg().width);
}
