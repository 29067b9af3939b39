// Behaviour every codec shares: saving and loading by extension through the
// image library object, writes that fail part way, and readers fed damaged
// copies of good files.
#include "AllocationWatch.h"
#include "CodecFixtures.h"

#include "imagelib/BmpCodec.h"
#include "imagelib/JasPerFormats.h"
#include "imagelib/JpegCodec.h"
#include "imagelib/PngCodec.h"
#include "imagelib/PsdCodec.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TgaCodec.h"
#include "imagelib/TiffCodec.h"
#include "platform/LeBytes.h"
#include "platform/TFileLock.h"

#include <QDir>

#include <zlib.h>

#include <gtest/gtest.h>

using BrvImgUt::ReadOptions;
using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

// A picture that no compression can squeeze much.
std::unique_ptr<TDibImg> NoisyPicture(int w, int h) {
    auto pic = std::make_unique<TDibImg>();
    pic->Create(w, h, 0, 0);
    // The fixed seed makes the same picture on each run, so the encoded sizes that the write tests
    // depend on don't vary.
    std::uint32_t state = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                // The top byte is used because the low bits of this kind of generator repeat
                // quickly (the lowest just alternates), and a packer could exploit that.
                pic->PixelAt(x, y)[c] = std::uint8_t(state >> 24);
            }
    return pic;
}

// QDir::Hidden matters on Unix, where a leading dot hides a file: without it the lock file would
// be left out. QDir sorts by name unless told otherwise, so callers can compare with a fixed list.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
        names.push_back(name.toStdString());
    return names;
}

// The extension includes its dot; the name generator below skips it, since GoogleTest wants only
// letters, digits and underscores in test names.
struct ExtensionCase {
    const char* extension;
    int tolerance; // largest channel difference after saving and loading
};
class SaveAndLoad : public ::testing::TestWithParam<ExtensionCase> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(SaveAndLoad, RegionComesBackThroughTheExtensionTable) {
    TImgIO io;
    auto pic = PatternPicture(30, 20, 96);
    const std::string path = scratch_.Path(std::string("saved") + GetParam().extension);
    // An older, longer file in the way leaves nothing behind the new picture.
    ASSERT_TRUE(WriteFile(path, Bytes(200000, 0xEE)));
    // The region starts off the origin and is wider than high, so an ignored offset or swapped
    // sides would show. Pixel (0, 0) of the loaded picture is compared with (5, 4) of the source.
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, nullptr, 5, 4, 16, 9, false, 0));
    // The region is 16 x 9 x 3 = 432 bytes of raw colour, so a size of 200000 or more could only
    // mean that the old file's tail is still there.
    EXPECT_LT(ReadFile(path).size(), 200000u);
    std::unique_ptr<TDibImg> back;
    ASSERT_TRUE(io.LoadImageFile(back, path, 0, 0, false));
    ASSERT_EQ(back->width, 16);
    ASSERT_EQ(back->height, 9);
    EXPECT_LE(MaxDifference(*back, *pic, 5, 4), GetParam().tolerance);
    // No temporary file left: the file and the lock its rename took.
    const std::string name = std::string("saved") + GetParam().extension;
    // For ".tif" the list is ".saved.tif" plus kMark, then "saved.tif"; the dot sorts before the
    // letter.
    EXPECT_EQ(FolderEntries(scratch_.Path()), (std::vector<std::string>{"." + name + TFileLock::kMark, name}));
}

// Only .dng may lose anything; the rest must come back exact. The test sets no options, so this
// also holds the JPEG-2000 extensions to a lossless save with the settings a new TImgIO has.
INSTANTIATE_TEST_SUITE_P(Extensions, SaveAndLoad,
                         ::testing::Values(ExtensionCase{".tif", 0}, ExtensionCase{".TIFF", 0},
                                           ExtensionCase{".dng", 40}, ExtensionCase{".png", 0},
                                           ExtensionCase{".ppm", 0}, ExtensionCase{".tga", 0},
                                           ExtensionCase{".j2k", 0}, ExtensionCase{".jp2", 0},
                                           ExtensionCase{".jpc", 0}, ExtensionCase{".ras", 0},
                                           ExtensionCase{".psd", 0}),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

// ---- Writes that fail part way

class FailedWrite : public ::testing::TestWithParam<const char*> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(FailedWrite, ReportsFalseAndLeavesTheOldFile) {
    TImgIO io;
    // Noise saved without loss stays near its raw 64 x 64 x 3 = 12288 bytes, well past the
    // 300-byte limit. A lossy save might shrink enough to fit and succeed.
    io.imgOpts[TImgIO::kOptJp2Lossless] = 1;
    auto pic = NoisyPicture(64, 64);
    const std::string path = scratch_.Path(std::string("old") + GetParam());
    // The old file is shorter than the limit and is written before the limit applies, so any
    // change to it comes from the save.
    const Bytes old(100, 0x5A);
    ASSERT_TRUE(WriteFile(path, old));
    {
        // Every file of this process stops at 300 bytes: the writer meets the
        // failure in a write, a flush or the close.
        FileSizeLimit limit(300);
        EXPECT_FALSE(io.SaveImageFile(pic.get(), path, nullptr, 0, 0, 0, 0, false, 0));
    }
    EXPECT_EQ(ReadFile(path), old);
    // One name, not the two of a good save: neither a temporary file nor a lock file may remain.
    EXPECT_EQ(FolderEntries(scratch_.Path()), std::vector<std::string>{std::string("old") + GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Writers, FailedWrite,
                         ::testing::Values(".tif", ".dng", ".png", ".ppm", ".tga", ".jp2", ".j2k", ".ras",
                                           ".psd"),
                         [](const auto& info) { return std::string(info.param + 1); });

// TEST doesn't use the FailedWrite fixture class, so the folder is a local here.
TEST(FailedWrite, EveryTiffCompressionChecksItsWrites) {
    ScratchFolder scratch;
    TImgIO io;
    auto pic = NoisyPicture(64, 64);
    for (int code : {1, 5, 7, 32773, 32909, 32946}) {
        // The codes go up to 32946, more than a byte holds, so the option is stored as 32 bits at
        // its offset.
        LePut32(io.imgOpts.data(), TImgIO::kOptTiffCompression, std::uint32_t(code));
        // Made anew in each pass and dropped at its end, so the limit is gone before the folder is
        // listed.
        FileSizeLimit limit(300);
        EXPECT_FALSE(io.SaveImageFile(pic.get(), scratch.Path("c.tif"), nullptr, 0, 0, 0, 0, false, 0))
            << code;
    }
    // There was no old file this time, so a failed save must leave nothing at all.
    EXPECT_TRUE(FolderEntries(scratch.Path()).empty());
}

TEST(FailedWrite, MissingFolderOrBadRegion) {
    ScratchFolder scratch;
    TImgIO io;
    auto pic = PatternPicture(4, 4);
    for (const char* ext : {".tif", ".png", ".ppm", ".tga", ".jp2", ".ras", ".psd"}) {
        EXPECT_FALSE(io.SaveImageFile(pic.get(), scratch.Path(std::string("no/such/a") + ext), nullptr, 0, 0,
                                      0, 0, false, 0))
            << ext;
        // A region outside the picture, set by hand.
        io.cropX = 3;
        // Columns 3 to 6 run past the 4-pixel width while rows 0 to 3 fit, so the refusal rests on
        // the columns alone. The writers are called directly because SaveImageFile takes its
        // region as arguments.
        io.cropY = 0;
        io.cropW = 4;
        io.cropH = 4;
        const std::string path = scratch.Path(std::string("r") + ext);
        const int code = io.FormatOfPath(path);
        // Starts as true so that a case which forgot to store its result would fail the test.
        bool written = true;
        switch (code) {
        case BrvImgUt::kFmtTiff:
            written = io.WriteTiff(pic.get(), path, nullptr);
            break;
        case BrvImgUt::kFmtPng:
            written = io.WritePng(pic.get(), path, nullptr, false, 0);
            break;
        case BrvImgUt::kFmtTga:
            written = io.WriteTga(pic.get(), path);
            break;
        case BrvImgUt::kFmtPsd:
            written = io.WritePsd(pic.get(), path, nullptr);
            break;
        default:
            // One writer serves .ppm, .jp2 and .ras, so it needs the format code as well.
            written = io.WriteJasPer(pic.get(), path, code);
            break;
        }
        EXPECT_FALSE(written) << ext;
        EXPECT_FALSE(FileExists(path)) << ext;
    }
}

// ---- Damaged copies of good files

bool ReadWith(const std::string& reader, const std::string& path, TDibImg& pic) {
    // Keeping all the metadata sends the damaged bytes through the metadata handling too, not just
    // the pixel decoding.
    ReadOptions keep;
    keep.keepIptc = keep.keepXmp = keep.keepExif = keep.keepComment = true;
    if (reader == "bmp") return BrvImgUt::BmpCodec::Read(path, 0, 0, pic);
    if (reader == "tga") return BrvImgUt::TgaCodec::Read(path, 0, 0, pic);
    if (reader == "psd") return BrvImgUt::PsdCodec::Read(path, keep, pic);
    if (reader == "png") return BrvImgUt::PngCodec::Read(path, keep, pic);
    if (reader == "tiff") return BrvImgUt::TiffCodec::Read(path, keep, pic);
    if (reader == "jpeg") {
        // JpegCodec has a ReadOptions type of its own, separate from the one used above.
        BrvImgUt::JpegCodec::ReadOptions jpegKeep;
        jpegKeep.keepExif = jpegKeep.keepXmp = jpegKeep.keepIptc = jpegKeep.keepComment = true;
        return BrvImgUt::JpegCodec::Read(path, jpegKeep, pic);
    }
    // Any other reader name ends up here, "jasper" as well as a misspelled one.
    return BrvImgUt::JasPerFormats::Read(path, 0, 0, pic);
}

void ExpectSane(const TDibImg& pic, const std::string& what) {
    // A failed ASSERT leaves only this function; the calling test goes on with its next file.
    ASSERT_TRUE(pic.HasPixels()) << what;
    EXPECT_GE(pic.width, 1) << what;
    EXPECT_LE(pic.width, TDibImg::kMaxDimension) << what;
    // Alpha is either absent or has one entry per pixel, 35 for a 7 x 5 picture. Widening before
    // the multiplication keeps the product out of int range.
    EXPECT_TRUE(pic.alpha.empty() || pic.alpha.size() == std::size_t(pic.width) * std::size_t(pic.height))
        << what;
}

// ---- Small files claiming huge pictures

void PutBe32At(Bytes& b, std::size_t at, std::uint32_t v) {
    // Highest byte first: 18000 (0x4650) becomes 00 00 46 50. The caller must make sure that four
    // bytes exist at the offset.
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}
void PutLe32At(Bytes& b, std::size_t at, std::uint32_t v) {
    // Lowest byte first: 18000 becomes 50 46 00 00.
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// 18000 x 18000 x 3 = 972,000,000 bytes. As the size itself is allowed, a refusal has to come from
// comparing it with the file's length.
constexpr std::uint32_t kClaimedSide = 18000; // 972 MB of picture, within the limit

Bytes ClaimingBmp() {
    Bytes b = MakeBmpSeed(7, 5, 24, false);
    // A BMP keeps its width at byte 18 and its height at byte 22; the pixel data stays that of a 7
    // x 5 picture.
    PutLe32At(b, 18, kClaimedSide);
    PutLe32At(b, 22, kClaimedSide);
    return b;
}
Bytes ClaimingTga() {
    Bytes b = MakeTga(TgaRecipe{});
    // TGA sizes are 16-bit: 65535 wide and 16383 high, just under 2^30 pixels.
    PutLe16(b, 12, 0xFFFF);
    PutLe16(b, 14, 0x3FFF);
    return b;
}
Bytes ClaimingPsd() {
    Bytes b = MakePsd(PsdRecipe{});
    PutBe32At(b, 14, kClaimedSide);
    PutBe32At(b, 18, kClaimedSide);
    return b;
}
Bytes ClaimingPpm() {
    const std::string header =
        "P6\n" + std::to_string(kClaimedSide) + " " + std::to_string(kClaimedSide) + "\n255\n";
    Bytes b(header.begin(), header.end());
    // 200 bytes are enough for 66 whole pixels of the 324 million claimed.
    b.resize(b.size() + 200, 0x33);
    return b;
}
Bytes ClaimingRas() {
    Bytes b = MakeRas(RasRecipe{});
    PutBe32At(b, 4, kClaimedSide);
    PutBe32At(b, 8, kClaimedSide);
    return b;
}
// The header chunk's sizes, with its check sum made again.
Bytes ClaimingPng(const std::string& folder) {
    const std::string path = folder + "/small.png";
    if (!WritePngFixture(path, PngRecipe{})) return {};
    Bytes b = ReadFile(path);
    PutBe32At(b, 16, kClaimedSide);
    PutBe32At(b, 20, kClaimedSide);
    // The sum covers the chunk's type and its 13 data bytes, 17 from byte 12. With the old sum
    // libpng would reject the chunk as corrupt, and the test would pass without reaching the size
    // check.
    PutBe32At(b, 29, std::uint32_t(crc32(0, &b[12], 17)));
    return b;
}
struct ClaimFile {
    const char* reader; // as ReadWith names it
    const char* name;
};
class HugeClaims : public ::testing::TestWithParam<ClaimFile> {
  protected:
    ScratchFolder scratch_;
};

// Every reader checks what the header promises against the file before it
// makes the picture (or a library makes its buffers for it). JPEG-2000 is
// not here: a code stream of a few bytes may rightly hold a huge flat
// picture (an empty packet takes a byte); its files that claim more than
// they hold are in Jp2CodecTest.
TEST_P(HugeClaims, RefusedBeforeThePictureIsAskedFor) {
    const std::string name = GetParam().name;
    const std::string folder = scratch_.Path();
    // The name picks the builder, and any name not listed gets the PNG, so a new case needs its
    // own branch.
    const Bytes bytes = name == "claim.bmp"   ? ClaimingBmp()
                        : name == "claim.tga" ? ClaimingTga()
                        : name == "claim.psd" ? ClaimingPsd()
                        : name == "claim.ppm" ? ClaimingPpm()
                        : name == "claim.ras" ? ClaimingRas()
                                              : ClaimingPng(folder);
    ASSERT_FALSE(bytes.empty());
    ASSERT_LT(bytes.size(), 4000u);
    const std::string path = scratch_.Path(name);
    ASSERT_TRUE(WriteFile(path, bytes));
    TDibImg pic;
    bool read = true;
    const std::size_t largest =
        AllocationWatch::LargestDuring([&] { read = ReadWith(GetParam().reader, path, pic); });
    EXPECT_FALSE(read);
    // 16 MiB leaves room for a library's working buffers yet is far below the claimed picture.
    EXPECT_LT(largest, std::size_t(16) << 20);
}
INSTANTIATE_TEST_SUITE_P(Readers, HugeClaims,
                         ::testing::Values(ClaimFile{"bmp", "claim.bmp"}, ClaimFile{"tga", "claim.tga"},
                                           ClaimFile{"psd", "claim.psd"}, ClaimFile{"jasper", "claim.ppm"},
                                           ClaimFile{"jasper", "claim.ras"}, ClaimFile{"png", "claim.png"}),
                         [](const auto& info) {
                             // Skips the six characters of "claim.", giving "jasper_ppm" and
                             // "jasper_ras"; the reader alone would name two cases alike.
                             return std::string(info.param.reader) + "_" + std::string(info.param.name + 6);
                         });

class DamagedCopies : public ::testing::Test {
  protected:
    ScratchFolder scratch_;
};

// The baseline for the tests below: a seed that never loaded would make each of its cut copies
// fail for the wrong reason.
TEST_F(DamagedCopies, GoodSeedsLoad) {
    for (const Seed& seed : ReaderSeeds(scratch_.Path())) {
        ASSERT_TRUE(WriteFile(scratch_.Path(seed.name), seed.bytes));
        TDibImg pic;
        EXPECT_TRUE(ReadWith(seed.reader, scratch_.Path(seed.name), pic)) << seed.name;
    }
}

TEST_F(DamagedCopies, CutFilesFail) {
    for (const Seed& seed : ReaderSeeds(scratch_.Path())) {
        // Libraries make what they can of some cuts: libtiff of a directory
        // whose optional values are gone, libpng of a file cut in its end
        // chunk; and a plain-text anymap may lose just its last digit.
        const bool tolerant = seed.reader == "png" || seed.reader == "tiff" || seed.name == "p3.ppm";
        // About two dozen cuts per seed: 1000 bytes give a step of 43 and cuts at 0, 43 and so on
        // to 989. The minimum of 1 keeps the loop moving for seeds under 23 bytes. Cut 0 is an
        // empty file, and the whole file is never tried.
        const std::size_t step = std::max<std::size_t>(1, seed.bytes.size() / 23);
        for (std::size_t cut = 0; cut < seed.bytes.size(); cut += step) {
            const std::string path = scratch_.Path("cut_" + seed.name);
            ASSERT_TRUE(WriteFile(path, Bytes(seed.bytes.begin(), seed.bytes.begin() + std::ptrdiff_t(cut))));
            TDibImg pic;
            const bool read = ReadWith(seed.reader, path, pic);
            if (!tolerant) {
                EXPECT_FALSE(read) << seed.name << " cut at " << cut;
            }
            if (read) ExpectSane(pic, seed.name);
        }
    }
}

TEST_F(DamagedCopies, FlippedBytesNeverHurt) {
    // One sequence runs through all seeds and rounds, so failures repeat exactly, but adding or
    // reordering seeds changes the damage done to later ones.
    std::uint32_t state = 2024;
    for (const Seed& seed : ReaderSeeds(scratch_.Path())) {
        for (int round = 0; round < 40; ++round) {
            Bytes bad = seed.bytes;
            const int flips = 1 + round % 6;
            for (int k = 0; k < flips; ++k) {
                state = state * 1664525u + 1013904223u;
                // Even rounds fold the position into the first 64 bytes, so 200 becomes 8; odd
                // rounds use it as it is.
                const std::size_t at = state % bad.size();
                // Header bytes are hit more often: they hold the sizes.
                bad[round % 2 ? at : at % std::min<std::size_t>(bad.size(), 64)] ^=
                    std::uint8_t(1 + (state >> 24));
            }
            const std::string path = scratch_.Path("flip_" + seed.name);
            ASSERT_TRUE(WriteFile(path, bad));
            TDibImg pic;
            // Either result is accepted, since a flip in pixel data can leave a valid file; only a
            // picture reported as read has to be consistent.
            if (ReadWith(seed.reader, path, pic)) ExpectSane(pic, seed.name);
        }
    }
}

} // namespace
