// JPEG-2000 pictures read at a resolution level, with OpenJPEG's own pixels
// of that level: a picture asked for within maxima (a dialog's preview)
// decodes only the level that covers it; a photograph whose whole decode
// costs more than its bytes justify is read at the largest level that fits.
// The decode runs on the reading thread's threads, a tile at a time, and
// holds no more than the layout estimated; a reader told to stop fails.
#include "AllocationWatch.h"
#include "CodecFixtures.h"
#include "Jp2Photo.h"
#include "OpenJpegDecode.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/Jp2Layout.h"
#include "imagelib/ReadCost.h"
#include "imagelib/TImgIO.h"
#include "platform/TWorkerPool.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

using BrvImgUt::Jp2Codec;
using BrvImgUt::Jp2Layout;
using BrvImgUt::TDibImg;
using namespace ImgTest;
using namespace CodecFixtures;

// Named, apart from the helpers of other test files compiled in the same batch.
namespace Jp2LevelsTests {

// The layout the reader reads of a file, for maxima and threads.
Jp2Layout LayoutOf(const std::string& path, int maxWidth = 0, int maxHeight = 0, int threads = 1) {
    BrvImgUt::FileReader file;
    Jp2Layout layout;
    const Bytes head = ReadFile(path);
    const bool codeStream = Jp2Codec::Sniff(head.data(), head.size()) == Jp2Codec::Container::kCodeStream;
    EXPECT_TRUE(file.Open(path));
    layout.Read(file, codeStream, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes, maxWidth,
                maxHeight, threads);
    return layout;
}

bool IsJp2(const std::string& path) {
    const Bytes head = ReadFile(path);
    return Jp2Codec::Sniff(head.data(), head.size()) == Jp2Codec::Container::kJp2;
}

// A lossless 1024 x 768 picture of six resolutions (five levels below the
// whole), in one tile or in tiles of 256 x 256.
Jp2Recipe Picture1024(bool tiles = false) {
    Jp2Recipe s;
    s.width = 1024;
    s.height = 768;
    s.resolutions = 6;
    if (tiles) s.tileWidth = s.tileHeight = 256;
    return s;
}

// ---- A picture asked for within maxima

struct PreviewCase {
    const char* name;
    int maxWidth, maxHeight;
    int resolutions;
    int level; // the levels the decode drops
    int width, height;
};

class Jp2Preview : public ::testing::TestWithParam<PreviewCase> {
  protected:
    static void SetUpTestSuite() { scratch_ = new ScratchFolder; }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    // The picture of that many resolutions, written once for the cases.
    static std::string PictureOf(int resolutions) {
        const std::string path = scratch_->Path("p" + std::to_string(resolutions) + ".jp2");
        if (FileExists(path)) return path;
        Jp2Recipe s = Picture1024();
        s.resolutions = resolutions;
        return WriteJp2Fixture(path, s) ? path : std::string();
    }
    static ScratchFolder* scratch_;
};
ScratchFolder* Jp2Preview::scratch_ = nullptr;

TEST_P(Jp2Preview, DecodesTheLevelThatCoversThePicture) {
    const PreviewCase& c = GetParam();
    const std::string path = PictureOf(c.resolutions);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(LayoutOf(path, c.maxWidth, c.maxHeight).Level(), c.level);

    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, c.maxWidth, c.maxHeight, pic));
    EXPECT_EQ(pic.width, c.width);
    EXPECT_EQ(pic.height, c.height);
    EXPECT_EQ(pic.origWidth, 1024);
    EXPECT_EQ(pic.origHeight, 768);
    const OpenJpegDecode::ImagePtr level = OpenJpegDecode::Decode(path, true, c.level);
    ASSERT_TRUE(level);
    EXPECT_TRUE(OpenJpegDecode::HoldsTheDecode(pic, *level, c.maxWidth, c.maxHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Maxima, Jp2Preview,
    ::testing::Values(
        // The picture-open dialog's preview: 256 x 192 covers 160 x 120, 128 x 96 does not.
        PreviewCase{"dialogPreview", 160, 120, 6, 2, 160, 120},
        PreviewCase{"aLevelExactly", 512, 384, 6, 1, 512, 384},
        // 600 x 450 from the whole picture: the next level, 512 x 384, is smaller.
        PreviewCase{"betweenLevels", 600, 600, 6, 0, 600, 450},
        PreviewCase{"fewerLevelsThanThePreviewLeavesOut", 160, 120, 2, 1, 160, 120},
        // Not both exceeded, or a maximum of 0: the whole picture.
        PreviewCase{"notBothExceeded", 2000, 500, 6, 0, 1024, 768},
        PreviewCase{"noMaximum", 160, 0, 6, 0, 1024, 768}),
    [](const auto& info) { return std::string(info.param.name); });

// Through the library's loader, as the dialogs read a preview: the preview
// holds a small part of what the whole picture holds (of a smooth picture,
// whose data is small beside its samples).
TEST(Jp2PreviewMemory, APreviewHoldsLittleOfWhatTheWholePictureHolds) {
    ScratchFolder scratch;
    const std::string path = scratch.Path("p.jp2");
    Jp2Recipe s = Picture1024();
    s.sample = [](int c, int x, int y) { return (x / 8 + y / 4 + c * 40) & 0xFF; };
    ASSERT_TRUE(WriteJp2Fixture(path, s));
    ASSERT_LT(ReadFile(path).size(), 200000u);
    BrvImgUt::TImgIO io;
    std::unique_ptr<TDibImg> pic;
    ASSERT_TRUE(AllocationWatch::Available());
    bool read = false;
    const AllocationWatch::Usage whole =
        AllocationWatch::During([&] { read = io.LoadImageFile(pic, path, 0, 0, false); });
    ASSERT_TRUE(read);
    const AllocationWatch::Usage preview =
        AllocationWatch::During([&] { read = io.LoadImageFile(pic, path, 160, 120, false); });
    ASSERT_TRUE(read);
    EXPECT_EQ(pic->width, 160);
    EXPECT_EQ(pic->origWidth, 1024);
    EXPECT_EQ(pic->origHeight, 768);
    EXPECT_LT(preview.peak * 8, whole.peak) << preview.peak << " " << whole.peak;
}

// ---- A photograph whose whole decode costs more than its bytes justify

// OpenJPEG's own encoder at a compression ratio (on two threads: a
// 12-megapixel picture takes it seconds).
::testing::AssertionResult EncodePhoto(const ScratchFolder& scratch, int width, int height, int ratio,
                                       const std::string& out) {
    const QString tool = QStandardPaths::findExecutable("opj_compress");
    if (tool.isEmpty())
        return ::testing::AssertionFailure()
               << "opj_compress is missing: tools/install-deps.sh test installs it";
    const std::string raw = scratch.Path("photo.raw");
    if (!WriteFile(raw, Jp2Photo::Raw(width, height)))
        return ::testing::AssertionFailure() << "input not written";
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(tool, {"-i", QString::fromStdString(raw), "-o", QString::fromStdString(out), "-F",
                         QString::fromStdString(Jp2Photo::RawFormat(width, height)), "-r",
                         QString::number(ratio), "-threads", "2"});
    if (!encoder.waitForFinished(-1) || encoder.exitStatus() != QProcess::NormalExit ||
        encoder.exitCode() != 0)
        return ::testing::AssertionFailure() << "opj_compress failed: " << encoder.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

// A 12-megapixel photograph compressed 400:1 (90 KB): its whole decode
// holds more than 90 KB justify, its next level a quarter of that.
TEST(Jp2CostLevels, APhotographCompressedFarIsReadAtTheNextLevel) {
    ScratchFolder scratch;
    const std::string path = scratch.Path("photo.j2k");
    ASSERT_TRUE(EncodePhoto(scratch, 4000, 3000, 400, path));
    ASSERT_LT(ReadFile(path).size(), 100000u);
    const Jp2Layout layout = LayoutOf(path);
    EXPECT_EQ(layout.Level(), 1);
    EXPECT_FALSE(BrvImgUt::ReadCost(std::int64_t(ReadFile(path).size())).Outsized(layout.Bytes()));

    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
    EXPECT_EQ(pic.width, 2000);
    EXPECT_EQ(pic.height, 1500);
    EXPECT_EQ(pic.origWidth, 4000);
    EXPECT_EQ(pic.origHeight, 3000);
    const OpenJpegDecode::ImagePtr level = OpenJpegDecode::Decode(path, false, 1);
    ASSERT_TRUE(level);
    EXPECT_TRUE(OpenJpegDecode::HoldsTheDecode(pic, *level));
}

// ---- Threads and memory

struct ThreadCase {
    const char* name;
    std::function<Jp2Recipe()> recipe;
    int threads;
    int maxWidth = 0, maxHeight = 0;
};

class Jp2Threads : public ::testing::TestWithParam<ThreadCase> {
  protected:
    ScratchFolder scratch_;
};

// Read on a worker whose pool has the case's threads: OpenJPEG is given as
// many, the pixels are OpenJPEG's own, and what the read holds at once is
// within the layout's estimate.
TEST_P(Jp2Threads, ReadWithOpenJpegsPixelsWithinTheEstimate) {
    const ThreadCase& c = GetParam();
    const Jp2Recipe s = c.recipe();
    const std::string path = scratch_.Path(s.codeStream ? "t.j2k" : "t.jp2");
    ASSERT_TRUE(WriteJp2Fixture(path, s));
    const Jp2Layout layout = LayoutOf(path, c.maxWidth, c.maxHeight, c.threads);
    EXPECT_EQ(layout.Threads(), c.threads);

    TWorkerPool pool(c.threads);
    const TWorkerPool::ThreadScope scope(pool, nullptr);
    TDibImg pic;
    bool read = false;
    const AllocationWatch::Usage used =
        AllocationWatch::During([&] { read = Jp2Codec::Read(path, c.maxWidth, c.maxHeight, pic); });
    ASSERT_TRUE(read);
    EXPECT_LE(std::int64_t(used.peak), layout.Bytes());
    if (!layout.WholeDecode() && !layout.OneTile()) {
        // Tile by tile, less than a whole decode's image alone.
        EXPECT_LT(used.peak, std::size_t(s.width) * std::size_t(s.height) * 3 * 4);
    }
    const OpenJpegDecode::ImagePtr decoded = OpenJpegDecode::Decode(path, IsJp2(path), layout.Level());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(OpenJpegDecode::HoldsTheDecode(pic, *decoded, c.maxWidth, c.maxHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Jp2Threads,
    ::testing::Values(ThreadCase{"oneTileOneThread", [] { return Picture1024(); }, 1},
                      ThreadCase{"oneTileFourThreads", [] { return Picture1024(); }, 4},
                      ThreadCase{"tilesFourThreads", [] { return Picture1024(true); }, 4},
                      ThreadCase{"tilesPreview", [] { return Picture1024(true); }, 4, 160, 120},
                      ThreadCase{"progressionChangeWhole",
                                 [] {
                                     Jp2Recipe s = Picture1024();
                                     s.progressionChange = true;
                                     return s;
                                 },
                                 4},
                      ThreadCase{"subsampledChromaInTiles",
                                 [] {
                                     Jp2Recipe s = Picture1024(true);
                                     s.chromaStep = 2;
                                     s.codeStream = true;
                                     return s;
                                 },
                                 2, 300, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of OpenJPEG's wavelet jobs holds rows as long as the tile: a picture
// many times wider than high is decoded on one thread, whatever the pool.
TEST(Jp2NarrowPicture, IsDecodedOnOneThread) {
    ScratchFolder scratch;
    Jp2Recipe s;
    s.width = 4096;
    s.height = 16;
    s.resolutions = 3;
    const std::string path = scratch.Path("n.jp2");
    ASSERT_TRUE(WriteJp2Fixture(path, s));
    EXPECT_EQ(LayoutOf(path, 0, 0, 8).Threads(), 1);
    EXPECT_EQ(LayoutOf(path, 0, 0, 1).Threads(), 1);
}

// ---- A reader told to stop

class Jp2Stopped : public ::testing::TestWithParam<ThreadCase> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(Jp2Stopped, AStoppedReadFails) {
    const Jp2Recipe s = GetParam().recipe();
    const std::string path = scratch_.Path("s.jp2");
    ASSERT_TRUE(WriteJp2Fixture(path, s));
    TWorkerPool pool(GetParam().threads);
    std::atomic<bool> stop{true};
    {
        const TWorkerPool::ThreadScope scope(pool, &stop);
        TDibImg pic;
        EXPECT_FALSE(Jp2Codec::Read(path, 0, 0, pic));
    }
    stop = false;
    const TWorkerPool::ThreadScope scope(pool, &stop);
    TDibImg pic;
    EXPECT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
}

INSTANTIATE_TEST_SUITE_P(Reads, Jp2Stopped,
                         ::testing::Values(ThreadCase{"tiles", [] { return Picture1024(true); }, 2},
                                           ThreadCase{"progressionChangeWhole",
                                                      [] {
                                                          Jp2Recipe s = Picture1024();
                                                          s.progressionChange = true;
                                                          return s;
                                                      },
                                                      2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- JP2 header boxes that remap the components

// The JP2 file with `boxes` added at the end of its header box ('jp2h').
Bytes WithHeaderBoxes(Bytes file, const Bytes& boxes) {
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
               std::uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    std::size_t box = 0;
    while (be32(box + 4) != 0x6A703268) // 'jp2h'
        box += be32(box);
    const std::uint32_t length = be32(box);
    file.insert(file.begin() + std::ptrdiff_t(box + length), boxes.begin(), boxes.end());
    PutBe32(file, box, length + std::uint32_t(boxes.size()));
    return file;
}

Bytes Box(const char* type, const Bytes& body) {
    ByteWriter w;
    w.Be32(std::uint32_t(8 + body.size()));
    w.Text(type);
    w.Raw(body);
    return w.bytes;
}

struct RemapCase {
    const char* name;
    int components;
    std::function<Bytes()> boxes;
};

class Jp2Remapped : public ::testing::TestWithParam<RemapCase> {
  protected:
    ScratchFolder scratch_;
};

// OpenJPEG applies a palette and channel definitions to a whole image only:
// such a file is read with the colours of OpenJPEG's own decode.
TEST_P(Jp2Remapped, ReadWithOpenJpegsColours) {
    Jp2Recipe s;
    s.width = 77;
    s.height = 45;
    s.components = GetParam().components;
    s.tileWidth = s.tileHeight = 32;
    const std::string written = scratch_.Path("w.jp2");
    ASSERT_TRUE(WriteJp2Fixture(written, s));
    const std::string path = scratch_.Path("r.jp2");
    ASSERT_TRUE(WriteFile(path, WithHeaderBoxes(ReadFile(written), GetParam().boxes())));
    EXPECT_TRUE(LayoutOf(path).WholeDecode());
    const OpenJpegDecode::ImagePtr decoded = OpenJpegDecode::Decode(path, true);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->numcomps, 3u);
    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
    EXPECT_TRUE(OpenJpegDecode::HoldsTheDecode(pic, *decoded));

    // Within maxima, from the level below the whole, as OpenJPEG decodes it.
    const Jp2Layout layout = LayoutOf(path, 38, 22);
    EXPECT_EQ(layout.Level(), 1);
    const OpenJpegDecode::ImagePtr level = OpenJpegDecode::Decode(path, true, layout.Level());
    ASSERT_TRUE(level);
    TDibImg preview;
    ASSERT_TRUE(Jp2Codec::Read(path, 38, 22, preview));
    EXPECT_TRUE(OpenJpegDecode::HoldsTheDecode(preview, *level, 38, 22));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Jp2Remapped,
    ::testing::Values(
        // A grey component through a palette of 256 colours (pclr), mapped
        // to three channels (cmap).
        RemapCase{"palette", 1,
                  [] {
                      ByteWriter palette;
                      palette.Be16(256);
                      palette.U8(3);
                      palette.Raw({7, 7, 7});
                      for (unsigned i = 0; i < 256; ++i)
                          palette.Raw({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
                      ByteWriter mapping;
                      for (unsigned column = 0; column < 3; ++column) {
                          mapping.Be16(0);
                          mapping.U8(1);
                          mapping.U8(column);
                      }
                      Bytes boxes = Box("pclr", palette.bytes);
                      const Bytes cmap = Box("cmap", mapping.bytes);
                      boxes.insert(boxes.end(), cmap.begin(), cmap.end());
                      return boxes;
                  }},
        // Channel definitions that take the third component for red and
        // the first for blue.
        RemapCase{"channelsSwapped", 3,
                  [] {
                      ByteWriter channels;
                      channels.Be16(3);
                      for (unsigned channel = 0; channel < 3; ++channel) {
                          channels.Be16(channel);
                          channels.Be16(0);
                          channels.Be16(3 - channel);
                      }
                      return Box("cdef", channels.bytes);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace Jp2LevelsTests
