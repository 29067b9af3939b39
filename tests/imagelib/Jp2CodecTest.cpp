// JPEG-2000 files that claim more than they hold are refused before
// OpenJPEG asks for the memory of the claim; files of every layout the
// encoder writes, and small files that rightly hold a large flat picture,
// still read.
#include "AllocationWatch.h"
#include "CodecFixtures.h"

#include "imagelib/Jp2Codec.h"

#include <gtest/gtest.h>

#include <functional>

using BrvImgUt::Jp2Codec;
using BrvImgUt::TDibImg;
using namespace ImgTest;
using namespace CodecFixtures;

// Named, apart from the helpers of other test files compiled in the same batch.
namespace Jp2CodecTests {

constexpr std::size_t kMb = std::size_t(1) << 20;

// ---- Code streams written marker by marker

void AppendBe16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void AppendBe32(Bytes& b, std::uint32_t v) {
    AppendBe16(b, v >> 16);
    AppendBe16(b, v & 0xFFFF);
}
void AppendSegment(Bytes& b, std::uint16_t marker, const Bytes& body) {
    AppendBe16(b, marker);
    AppendBe16(b, std::uint32_t(body.size() + 2));
    b.insert(b.end(), body.begin(), body.end());
}

// One grey 8-bit component, reversible wavelet, one layer; every packet an
// empty one (a zero byte), which a decoder reads as a flat picture.
struct StreamRecipe {
    std::uint32_t width = 64, height = 64;
    std::uint32_t tileSide = 0; // 0: one tile
    int levels = 5;
    int blockExponent = 6;
    int precinctExponent = 0;           // 0: the largest precincts; else at every resolution but the lowest
    std::uint32_t packets = 6;          // in each tile
    std::uint32_t tilesWritten = 0;     // 0: every tile
    std::uint32_t lengthBeyondData = 0; // the tile-part's length claims this many bytes more
    Bytes lastPackets;                  // after the empty ones, in each tile
};

Bytes MakeStream(const StreamRecipe& s) {
    Bytes b = {0xFF, 0x4F};
    const std::uint32_t tile = s.tileSide ? s.tileSide : std::max(s.width, s.height);
    Bytes siz;
    AppendBe16(siz, 0);
    for (std::uint32_t v : {s.width, s.height, 0u, 0u, tile, tile, 0u, 0u})
        AppendBe32(siz, v);
    AppendBe16(siz, 1);
    siz.insert(siz.end(), {7, 1, 1});
    AppendSegment(b, 0xFF51, siz);
    Bytes cod = {std::uint8_t(s.precinctExponent ? 1 : 0), 0, 0, 1, 0};
    cod.insert(cod.end(), {std::uint8_t(s.levels), std::uint8_t(s.blockExponent - 2),
                           std::uint8_t(s.blockExponent - 2), 0, 1});
    if (s.precinctExponent)
        for (int r = 0; r <= s.levels; ++r)
            cod.push_back(r == 0 ? 0 : std::uint8_t(s.precinctExponent * 0x11));
    AppendSegment(b, 0xFF52, cod);
    // Exponents of 8-bit samples: the gain of each band.
    Bytes qcd = {0x40, 8 << 3};
    for (int r = 0; r < s.levels; ++r)
        qcd.insert(qcd.end(), {9 << 3, 9 << 3, 10 << 3});
    AppendSegment(b, 0xFF5C, qcd);
    const std::uint32_t tiles = ((s.width + tile - 1) / tile) * ((s.height + tile - 1) / tile);
    for (std::uint32_t t = 0; t < (s.tilesWritten ? s.tilesWritten : tiles); ++t) {
        Bytes data(s.packets, 0);
        data.insert(data.end(), s.lastPackets.begin(), s.lastPackets.end());
        Bytes sot;
        AppendBe16(sot, t);
        AppendBe32(sot, std::uint32_t(12 + 2 + data.size()) + s.lengthBeyondData);
        sot.insert(sot.end(), {0, 1});
        AppendSegment(b, 0xFF90, sot);
        b.insert(b.end(), {0xFF, 0x93});
        b.insert(b.end(), data.begin(), data.end());
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// Packets of one tile of a square picture of `side` with precincts of
// 2^exponent above the lowest resolution, whose precincts are single samples.
std::uint32_t SmallPrecinctPackets(std::uint32_t side, int levels, int exponent) {
    std::uint32_t packets = 0;
    for (int r = 0; r <= levels; ++r) {
        const std::uint32_t resolution = (side + (1u << (levels - r)) - 1) >> (levels - r);
        const std::uint32_t cell = r == 0 ? 1 : 1u << exponent;
        const std::uint32_t across = (resolution + cell - 1) / cell;
        packets += across * across;
    }
    return packets;
}

// ---- Refused before the claim is asked for

// Found by fuzzing: a 9 x 7 code stream whose picture and tile grid make
// 37,451 tiles of 9 x 7 (Ysiz 262,151, a COD marker broken); OpenJPEG made
// the coding parameters of every tile, 213 MB, as it read the header.
const Bytes kFoundManyTiles = {
    0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x04, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0B, 0x01, 0x01, 0x1B, 0x52, 0x00, //
    0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, //
    0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0x01, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, //
    0x00, 0x07, 0x40, 0x60, 0x68, 0x68, 0x70, 0xFF, 0x64, 0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, //
    0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65, 0x6E, 0x4A, 0x50, 0x45, 0x47, //
    0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E, 0x30, 0xFF, 0x90, //
    0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x01, 0xFF, 0x93, 0xDF, 0xE0, 0x6C, 0x12, //
    0x11, 0x53, 0xC3, 0x59, 0x99, 0xF1, 0x56, 0x38, 0x1B, 0xC1, 0xBB, 0x0A, 0xE1, 0x41, 0x1C, 0xD5, //
    0xAE, 0x9C, 0x94, 0x60, 0xCD, 0xDA, 0x26, 0xFF, 0x39, 0x7E, 0x7F, 0x80, 0xFF, 0xD9};

// Found by fuzzing: Xsiz 524,297 with tiles of 9 x 7, 58,256 tiles in one
// tile-part's bytes; 331 MB of tile parameters.
const Bytes kFoundWideTiles = {
    0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x08, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0B, 0x01, 0x01, 0xFF, 0x52, 0x00, //
    0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, 0x00, 0x07, 0x40, //
    0x60, 0x68, 0x68, 0x70, 0xFF, 0x64, 0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, 0x61, 0x74, 0x65, //
    0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65, 0x6E, 0x4A, 0x50, 0x45, 0x47, 0x20, 0x76, 0x65, //
    0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E, 0x30, 0xFF, 0x90, 0x00, 0x0A, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x01, 0xFF, 0x93, 0xDF, 0xE0, 0x6C, 0x12, 0x11, 0x53, 0xC3, //
    0x59, 0x99, 0xF1, 0x56, 0x38, 0x1B, 0xC1, 0xBB, 0x0A, 0x41, 0x1C, 0xD5, 0xAE, 0x9C, 0x94, 0x60, //
    0xCD, 0xDA, 0x26, 0xFF, 0x39, 0x7E, 0x7F, 0x80, 0xFF, 0xD9};

struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
};

StreamRecipe Claim16000() {
    StreamRecipe s;
    s.width = s.height = 16000;
    return s;
}

const HostileCase kHostileCases[] = {
    {"foundManyTiles", [] { return kFoundManyTiles; }},
    {"foundWideTiles", [] { return kFoundWideTiles; }},
    // 16000 x 16000 in one tile with 1 of its 6 packets: OpenJPEG reads the
    // rest as empty and makes a flat gigabyte picture.
    {"packetsMissing",
     [] {
         StreamRecipe s = Claim16000();
         s.packets = 1;
         return MakeStream(s);
     }},
    // 62,500 tiles of 64 x 64, one of them in the file.
    {"tilesMissing",
     [] {
         StreamRecipe s = Claim16000();
         s.tileSide = 64;
         s.tilesWritten = 1;
         return MakeStream(s);
     }},
    // Precincts of 2 x 2 samples: 333,336 packets, 6 of them in the file;
    // OpenJPEG's structures for them take half a gigabyte.
    {"precinctsMissing",
     [] {
         StreamRecipe s;
         s.width = s.height = 1000;
         s.precinctExponent = 1;
         return MakeStream(s);
     }},
    // Every packet there, the last one's header broken (its code block
    // would take 66 length bits): OpenJPEG finds that only after it has
    // asked for the tile's gigabyte of samples.
    {"packetHeaderDamaged",
     [] {
         StreamRecipe s = Claim16000();
         s.levels = 8;
         s.packets = 8;
         s.lastPackets = Bytes(12, 0xFF);
         for (std::size_t i = 1; i < s.lastPackets.size(); i += 2)
             s.lastPackets[i] = 0x7F;
         return MakeStream(s);
     }},
    // A whole code stream, but code blocks of 4 x 4 samples: OpenJPEG's
    // structures for its 2.3 million code blocks take a gigabyte, beyond
    // the picture limit.
    {"codeBlocksBeyondTheLimit",
     [] {
         StreamRecipe s;
         s.width = s.height = 6000;
         s.blockExponent = 2;
         return MakeStream(s);
     }},
};

class Jp2Hostile : public ::testing::TestWithParam<HostileCase> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(Jp2Hostile, RefusedBeforeTheClaimIsAskedFor) {
    const Bytes bytes = GetParam().make();
    ASSERT_LT(bytes.size(), 1024u);
    const std::string path = scratch_.Path("h.j2k");
    ASSERT_TRUE(WriteFile(path, bytes));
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

INSTANTIATE_TEST_SUITE_P(Files, Jp2Hostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Small files that rightly hold a large picture

class Jp2Claims : public ::testing::Test {
  protected:
    bool Load(const Bytes& bytes, TDibImg& pic) {
        const std::string path = scratch_.Path("c.j2k");
        return WriteFile(path, bytes) && Jp2Codec::Read(path, 0, 0, pic);
    }
    ScratchFolder scratch_;
};

// A flat 4096 x 4096 picture in 102 bytes, every packet empty, reads (as
// the mid grey of its zero samples); without its last packet it is cut short.
TEST_F(Jp2Claims, EmptyPacketsHoldAFlatPictureButEveryPacketMustBeThere) {
    StreamRecipe s;
    s.width = s.height = 4096;
    const Bytes whole = MakeStream(s);
    ASSERT_LT(whole.size(), 128u);
    TDibImg pic;
    ASSERT_TRUE(Load(whole, pic));
    ASSERT_EQ(pic.width, 4096);
    ASSERT_EQ(pic.height, 4096);
    for (const auto [x, y] :
         {std::pair{0, 0}, std::pair{4095, 0}, std::pair{2000, 3000}, std::pair{4095, 4095}})
        EXPECT_EQ(PixelOf(pic, x, y), (Bgr{128, 128, 128}));

    s.packets = 5;
    TDibImg cut;
    EXPECT_FALSE(Load(MakeStream(s), cut));
    EXPECT_EQ(cut.width, 1);
}

// Small precincts need a packet each: with all of them there, the file reads.
TEST_F(Jp2Claims, SmallPrecinctsReadWhenEveryPacketIsThere) {
    StreamRecipe s;
    s.width = s.height = 300;
    s.precinctExponent = 1;
    s.packets = SmallPrecinctPackets(s.width, s.levels, s.precinctExponent);
    TDibImg pic;
    ASSERT_TRUE(Load(MakeStream(s), pic));
    EXPECT_EQ(pic.width, 300);
    EXPECT_EQ(PixelOf(pic, 299, 299), (Bgr{128, 128, 128}));
    s.packets -= 1;
    TDibImg cut;
    EXPECT_FALSE(Load(MakeStream(s), cut));
}

// ---- Every layout the encoder writes

// The copy in which each tile-part of the last tile holds one empty packet
// instead of its data, their lengths and the JP2 code stream box's made to
// fit. OpenJPEG reads the packets missing after it as empty ones too.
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

TEST_P(Jp2Layouts, ReadWholeButNotWithoutTheLastTilesData) {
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
    TDibImg cutPic;
    EXPECT_FALSE(Jp2Codec::Read(cutPath, 0, 0, cutPic));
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

} // namespace Jp2CodecTests
