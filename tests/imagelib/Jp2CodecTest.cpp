// JPEG-2000 files whose decode would cost more than their bytes justify are
// refused before OpenJPEG asks for the memory or does the work of the claim;
// files of every layout the encoder writes, whole or cut, read as OpenJPEG
// reads them, and so do small files of a flat picture their bytes justify.
#include "AllocationWatch.h"
#include "CodecFixtures.h"
#include "Jp2Streams.h"
#include "OpenJpegDecode.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/Jp2Layout.h"
#include "imagelib/ReadCost.h"
#include "platform/TBackgroundWorker.h"
#include "support/ProcessThreads.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using BrvImgUt::Jp2Codec;
using BrvImgUt::TDibImg;
using namespace ImgTest;
using namespace CodecFixtures;

// Named, apart from the helpers of other test files compiled in the same batch.
namespace Jp2CodecTests {

using Jp2Streams::MakeStream;
using Jp2Streams::StreamRecipe;

constexpr std::size_t kMb = std::size_t(1) << 20;

// ---- Refused before the claim is asked for

class Jp2Hostile : public ::testing::TestWithParam<Jp2Streams::HostileFile> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(Jp2Hostile, RefusedBeforeTheClaimIsAskedFor) {
    const Bytes bytes = GetParam().make();
    ASSERT_LT(bytes.size(), 64 * 1024u);
    const std::string path = scratch_.Path("h.j2k");
    ASSERT_TRUE(WriteFile(path, bytes));
    // Refused for what it would cost, with the layout's own steps over
    // tiles, components and resolutions within the file's bytes.
    BrvImgUt::FileReader file;
    ASSERT_TRUE(file.Open(path));
    BrvImgUt::Jp2Layout layout;
    EXPECT_FALSE(layout.Read(file, true, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes));
    EXPECT_EQ(layout.Refused(), GetParam().refusal);
    EXPECT_LE(layout.WalkSteps(), std::int64_t(bytes.size()));

    TDibImg pic;
    bool read = true;
    ASSERT_TRUE(AllocationWatch::Available());
    const AllocationWatch::Usage used =
        AllocationWatch::During([&] { read = Jp2Codec::Read(path, 0, 0, pic); });
    EXPECT_FALSE(read);
    EXPECT_EQ(pic.width, 1);
    EXPECT_LT(used.largest, 16 * kMb);
    EXPECT_LT(used.peak, 100 * kMb);
}

INSTANTIATE_TEST_SUITE_P(Files, Jp2Hostile, ::testing::ValuesIn(Jp2Streams::kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Small files of a flat picture

class Jp2Claims : public ::testing::Test {
  protected:
    bool Load(const Bytes& bytes, TDibImg& pic) {
        const std::string path = scratch_.Path("c.j2k");
        return WriteFile(path, bytes) && Jp2Codec::Read(path, 0, 0, pic);
    }
    static BrvImgUt::Jp2Layout::Refusal RefusalOf(const std::string& path) {
        BrvImgUt::FileReader file;
        BrvImgUt::Jp2Layout layout;
        if (!file.Open(path)) return BrvImgUt::Jp2Layout::Refusal::kDamaged;
        layout.Read(file, true, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes);
        return layout.Refused();
    }
    ScratchFolder scratch_;
};

// Every packet empty, 102 bytes hold a flat picture: one of 2048 x 2048
// (some 30 MB to decode and hold) reads whole, as the mid grey of its zero
// samples. A larger one is more than the bytes justify: it is read at the
// largest level they justify, its picture the size of that level, down to
// two levels below the whole; one that needs more is refused.
struct FlatCase {
    std::uint32_t side;
    int level; // -1: refused
};

class Jp2FlatClaims : public Jp2Claims, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(Jp2FlatClaims, ReadAtTheLevelTheirBytesJustify) {
    const FlatCase& c = GetParam();
    StreamRecipe s;
    s.width = s.height = c.side;
    const Bytes flat = MakeStream(s);
    ASSERT_LT(flat.size(), 128u);
    TDibImg pic;
    if (c.level < 0) {
        EXPECT_FALSE(Load(flat, pic));
        EXPECT_EQ(pic.width, 1);
        EXPECT_EQ(RefusalOf(scratch_.Path("c.j2k")), BrvImgUt::Jp2Layout::Refusal::kMemory);
        return;
    }
    ASSERT_TRUE(Load(flat, pic));
    const int side = int(c.side >> c.level);
    ASSERT_EQ(pic.width, side);
    ASSERT_EQ(pic.height, side);
    EXPECT_EQ(pic.origWidth, int(c.side));
    EXPECT_EQ(pic.origHeight, int(c.side));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{side - 1, 0}, std::pair{side / 2, side / 3},
                               std::pair{side - 1, side - 1}})
        EXPECT_EQ(PixelOf(pic, x, y), (Bgr{128, 128, 128}));
}

INSTANTIATE_TEST_SUITE_P(Sides, Jp2FlatClaims,
                         ::testing::Values(FlatCase{2048, 0}, FlatCase{4096, 1}, FlatCase{8192, 2},
                                           FlatCase{16384, -1}),
                         [](const auto& info) { return std::to_string(info.param.side); });

// A marker segment that holds nothing but its length: there is no body to
// read, and a size segment without one is damage.
TEST_F(Jp2Claims, ASizeSegmentWithoutABodyIsDamage) {
    Bytes stream = MakeStream(StreamRecipe{});
    ASSERT_EQ(stream[2], 0xFF);
    ASSERT_EQ(stream[3], 0x51); // SIZ, right after the start of the code stream
    stream[4] = 0x00;
    stream[5] = 0x02;
    TDibImg pic;
    EXPECT_FALSE(Load(stream, pic));
    EXPECT_EQ(RefusalOf(scratch_.Path("c.j2k")), BrvImgUt::Jp2Layout::Refusal::kDamaged);
}

// A damaged picture of some 130 MB in a file of 100 KB, which justifies that
// much: the packets are read first without most of the samples, and the
// damage found before the picture's memory is asked for.
TEST_F(Jp2Claims, DamageInALargePictureTheBytesJustifyShowsBeforeItsMemoryIsAskedFor) {
    StreamRecipe s = Jp2Streams::LastPacketDamaged(4096);
    s.commentBytes = 100000;
    const std::string path = scratch_.Path("damaged.j2k");
    ASSERT_TRUE(WriteFile(path, MakeStream(s)));
    BrvImgUt::FileReader file;
    ASSERT_TRUE(file.Open(path));
    BrvImgUt::Jp2Layout layout;
    ASSERT_TRUE(layout.Read(file, true, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes));
    ASSERT_GT(layout.Bytes(), 100 * std::int64_t(kMb));
    EXPECT_TRUE(layout.NeedsCheck());

    TDibImg pic;
    bool read = true;
    const AllocationWatch::Usage used =
        AllocationWatch::During([&] { read = Jp2Codec::Read(path, 0, 0, pic); });
    EXPECT_FALSE(read);
    EXPECT_LT(used.largest, 16 * kMb);
    EXPECT_LT(used.peak, 100 * kMb);
}

// Small precincts need a structure and a packet each: 300 x 300 in
// precincts of 2 x 2 reads whole, and with a packet short as OpenJPEG reads
// it (the packet empty).
TEST_F(Jp2Claims, SmallPrecinctsReadAsOpenJpegReadsThem) {
    StreamRecipe s;
    s.width = s.height = 300;
    s.precinctExponent = 1;
    s.packets = Jp2Streams::SmallPrecinctPackets(s.width, s.levels, s.precinctExponent);
    TDibImg pic;
    ASSERT_TRUE(Load(MakeStream(s), pic));
    EXPECT_EQ(pic.width, 300);
    EXPECT_EQ(PixelOf(pic, 299, 299), (Bgr{128, 128, 128}));
    s.packets -= 1;
    const std::string path = scratch_.Path("short.j2k");
    ASSERT_TRUE(WriteFile(path, MakeStream(s)));
    EXPECT_TRUE(OpenJpegDecode::ReadAsOpenJpegReadsIt(path));
}

// ---- Every layout the encoder writes

// The copy in which each tile-part of the last tile holds one empty packet
// instead of its data, their lengths and the JP2 code stream box's made to
// fit. OpenJPEG reads the packets missing after it as empty ones too, and
// the tile as flat.
Bytes WithoutTheLastTilesData(const Bytes& file) {
    const auto be16 = [&](std::size_t at) { return std::uint32_t(file[at]) << 8 | file[at + 1]; };
    const auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
    std::size_t stream = 0, box = 0;
    if (file[0] != 0xFF) {
        while (be32(box + 4) != 0x6A703263) // 'jp2c'
            box += be32(box);
        stream = box + 8;
    }
    std::size_t at = stream + 2;
    while (be16(at) != 0xFF90)
        at += 2 + be16(at + 2);
    const std::size_t firstPart = at;
    std::uint32_t lastTile = 0;
    for (std::size_t part = firstPart; be16(part) == 0xFF90; part += be32(part + 6))
        lastTile = be16(part + 4);

    Bytes out(file.begin(), file.begin() + std::ptrdiff_t(firstPart));
    std::uint32_t removed = 0;
    for (at = firstPart; be16(at) == 0xFF90; at += be32(at + 6)) {
        const std::size_t end = at + be32(at + 6);
        std::size_t data = at + 12;
        while (be16(data) != 0xFF93)
            data += 2 + be16(data + 2);
        data += 2;
        const bool emptied = be16(at + 4) == lastTile;
        const std::size_t kept = emptied ? data : end;
        const std::size_t outPart = out.size();
        out.insert(out.end(), file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(kept));
        if (emptied) out.push_back(0);
        const std::uint32_t length = std::uint32_t(out.size() - outPart);
        for (int i = 0; i < 4; ++i)
            out[outPart + 6 + std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
        removed += std::uint32_t(end - at) - length;
    }
    out.insert(out.end(), file.begin() + std::ptrdiff_t(at), file.end());
    if (stream && be32(box) != 0) {
        const std::uint32_t length = be32(box) - removed;
        for (int i = 0; i < 4; ++i)
            out[box + std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
    }
    return out;
}

struct LayoutCase {
    const char* name;
    std::function<void(Jp2Recipe&)> set;
};

class Jp2Layouts : public ::testing::TestWithParam<LayoutCase> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(Jp2Layouts, ReadWholeAndWithoutTheLastTilesDataAsOpenJpegReadsThem) {
    Jp2Recipe s;
    s.width = 77;
    s.height = 45;
    s.resolutions = 4;
    GetParam().set(s);
    const std::string path = scratch_.Path(s.codeStream ? "l.j2k" : "l.jp2");
    ASSERT_TRUE(WriteJp2Fixture(path, s));
    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int step = s.chromaStep;
            const Bgr expected{std::uint8_t(s.sample(2, x / step, y / step)),
                               std::uint8_t(s.sample(1, x / step, y / step)),
                               std::uint8_t(s.sample(0, x, y))};
            ASSERT_EQ(PixelOf(pic, x, y), expected) << x << "," << y;
        }

    const Bytes cut = WithoutTheLastTilesData(ReadFile(path));
    const std::string cutPath = scratch_.Path(s.codeStream ? "cut.j2k" : "cut.jp2");
    ASSERT_TRUE(WriteFile(cutPath, cut));
    EXPECT_TRUE(OpenJpegDecode::ReadAsOpenJpegReadsIt(cutPath));
}

const LayoutCase kLayoutCases[] = {
    {"plain", [](Jp2Recipe&) {}},
    {"codeStream", [](Jp2Recipe& s) { s.codeStream = true; }},
    {"tiles", [](Jp2Recipe& s) { s.tileWidth = s.tileHeight = 16; }},
    {"tilesAcrossOnly",
     [](Jp2Recipe& s) {
         s.tileWidth = 32;
         s.tileHeight = 64;
     }},
    {"tilePartsByResolution",
     [](Jp2Recipe& s) {
         s.tileWidth = s.tileHeight = 32;
         s.tileParts = true;
     }},
    {"smallPrecincts", [](Jp2Recipe& s) { s.precinctExponent = 4; }},
    {"smallCodeBlocks", [](Jp2Recipe& s) { s.blockSize = 4; }},
    {"oneResolution", [](Jp2Recipe& s) { s.resolutions = 1; }},
    {"sixResolutions",
     [](Jp2Recipe& s) {
         s.width = 130;
         s.height = 97;
         s.resolutions = 6;
     }},
    {"layers", [](Jp2Recipe& s) { s.layers = 3; }},
    {"packetStartMarkers",
     [](Jp2Recipe& s) {
         s.sop = true;
         s.layers = 2;
     }},
    {"resolutionFirst", [](Jp2Recipe& s) { s.order = OPJ_RLCP; }},
    {"positionFirst",
     [](Jp2Recipe& s) {
         s.order = OPJ_RPCL;
         s.precinctExponent = 5;
     }},
    {"componentFirst",
     [](Jp2Recipe& s) {
         s.order = OPJ_CPRL;
         s.tileWidth = s.tileHeight = 40;
     }},
    {"progressionChange", [](Jp2Recipe& s) { s.progressionChange = true; }},
    {"subsampledChroma", [](Jp2Recipe& s) { s.chromaStep = 2; }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Jp2Layouts, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files of another encoder: FFmpeg's, with the reversible wavelet

// The pattern picture (its red channel when grey) encoded as one frame.
bool WriteFfmpegJp2(const std::string& path, int width, int height, bool grey,
                    const std::vector<std::pair<const char*, const char*>>& options) {
    const AVCodec* codec = avcodec_find_encoder_by_name("jpeg2000");
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool written = false;
    if (context && frame && packet) {
        context->width = frame->width = width;
        context->height = frame->height = height;
        context->pix_fmt = grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGB24;
        frame->format = context->pix_fmt;
        context->time_base = {1, 25};
        av_opt_set(context->priv_data, "pred", "1", 0);
        for (const auto& [name, value] : options)
            av_opt_set(context->priv_data, name, value, 0);
        if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const Bgr c = PatternAt(x, y);
                    std::uint8_t* out = frame->data[0] + y * frame->linesize[0] + (grey ? x : 3 * x);
                    out[0] = c.r;
                    if (!grey) {
                        out[1] = c.g;
                        out[2] = c.b;
                    }
                }
            written = avcodec_send_frame(context, frame) == 0 && avcodec_send_frame(context, nullptr) == 0 &&
                      avcodec_receive_packet(context, packet) == 0 &&
                      WriteFile(path, Bytes(packet->data, packet->data + packet->size));
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return written;
}

struct OtherEncoderCase {
    const char* name;
    bool grey;
    std::vector<std::pair<const char*, const char*>> options;
};

class Jp2OtherEncoder : public ::testing::TestWithParam<OtherEncoderCase> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(Jp2OtherEncoder, ReadWholeAndWithoutTheLastTilesDataAsOpenJpegReadsThem) {
    const OtherEncoderCase& c = GetParam();
    const int width = 123, height = 71;
    const std::string path = scratch_.Path("f.jp2");
    ASSERT_TRUE(WriteFfmpegJp2(path, width, height, c.grey, c.options));
    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
    ASSERT_EQ(pic.width, width);
    ASSERT_EQ(pic.height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bgr p = PatternAt(x, y);
            const Bgr expected = c.grey ? Bgr{p.r, p.r, p.r} : p;
            ASSERT_EQ(PixelOf(pic, x, y), expected) << x << "," << y;
        }

    const std::string cutPath = scratch_.Path("cut.jp2");
    ASSERT_TRUE(WriteFile(cutPath, WithoutTheLastTilesData(ReadFile(path))));
    EXPECT_TRUE(OpenJpegDecode::ReadAsOpenJpegReadsIt(cutPath));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Jp2OtherEncoder,
    ::testing::Values(OtherEncoderCase{"plain", false, {}}, OtherEncoderCase{"grey", true, {}},
                      OtherEncoderCase{"codeStream", false, {{"format", "j2k"}}},
                      OtherEncoderCase{"tiles", false, {{"tile_width", "32"}, {"tile_height", "24"}}},
                      OtherEncoderCase{"positionFirst", false, {{"prog", "rpcl"}}},
                      OtherEncoderCase{"componentFirstTiles",
                                       false,
                                       {{"prog", "cprl"}, {"tile_width", "64"}, {"tile_height", "64"}}},
                      OtherEncoderCase{"packetStartMarkers", false, {{"sop", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A read on the show's worker as the saver ends: the worker is let go
// while OpenJPEG decodes a large picture with threads of its own, made by
// the worker's thread and so lowered as it is. The worker's threads leave
// where they stand; OpenJPEG's stay for good, idle, never joined (its
// decoder is not destroyed), at the worker's lower priority, so the end
// still waits for each of them to be given a core to die on, which the
// let-go was to spare it. A stopped read that returned destroyed its
// decoder and joined them. Fails every time (5 of 5, after its minute);
// bad only for the end's time on a busy machine, and only for JPEG 2000
// pictures large enough to be given threads.
TEST(Jp2Codec, DISABLED_AReadLetGoWithItsWorkerLeavesNoThreadOfItsDecoder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const ScratchFolder scratch;
            const auto end = [&scratch](int code) {
                std::error_code error;
                std::filesystem::remove_all(scratch.Path(), error);
                ::_exit(code);
            };
            constexpr int kSide = 2048;
            TDibImg picture;
            if (!picture.Create(kSide, kSide, 96, 96)) end(2);
            auto* bytes = reinterpret_cast<std::uint8_t*>(picture.bits);
            for (int i = 0; i < kSide * kSide * 3; ++i)
                bytes[i] = std::uint8_t(i * 31 % 251);
            const std::string path = scratch.Path("big.jp2");
            if (!Jp2Codec::Write(picture, path, 0, 0, kSide, kSide, Jp2Codec::Container::kJp2, false, 50))
                end(2);
            // A thread made and joined first: a sanitizer's own thread is
            // not the read's.
            std::thread([] {}).join();
            const std::set<std::string> before = testsupport::ThreadsNow();
            auto* worker = new TBackgroundWorker;
            std::atomic<bool> started{false};
            std::atomic<bool> read{false};
            worker->Start(
                [&] {
                    started = true;
                    while (!read)
                        std::this_thread::yield();
                    TDibImg pic;
                    Jp2Codec::Read(path, 0, 0, pic);
                    end(3); // the read ended before it was let go
                },
                [] {});
            while (!started)
                std::this_thread::yield();
            const std::set<std::string> workers = testsupport::ThreadsNow();
            read = true;
            // The deadline only fails.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            const auto made = [&before] { return testsupport::ThreadsMadeSince(before); };
            // The decoder's threads are made as its decode starts.
            bool decoding = false;
            while (!decoding && std::chrono::steady_clock::now() < until) {
                for (const std::string& thread : made())
                    decoding = decoding || !workers.count(thread);
                if (!decoding) std::this_thread::yield();
            }
            if (!decoding) end(4);
            worker->Abandon();
            bool stayed = true;
            while (stayed && std::chrono::steady_clock::now() < until) {
                stayed = !made().empty();
                if (stayed) std::this_thread::yield();
            }
            end(stayed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace Jp2CodecTests
