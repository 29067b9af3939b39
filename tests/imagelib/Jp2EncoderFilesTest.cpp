// JPEG-2000 files written by OpenJPEG's own encoder (opj_compress, from
// OpenJPEG's tools) with its options, some of them ended or cut afterwards
// the way other writers end their code streams, read with exactly the pixels
// of OpenJPEG's own decode, or refused where that decode refuses them; and
// code streams with tiles that have no tile-part.
#include "CodecFixtures.h"
#include "Jp2Streams.h"
#include "OpenJpegDecode.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/Jp2Layout.h"
#include "imagelib/ReadCost.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using BrvImgUt::Jp2Codec;
using BrvImgUt::TDibImg;
using namespace ImgTest;
using namespace CodecFixtures;

// Named, apart from the helpers of other test files compiled in the same batch.
namespace Jp2EncoderFilesTests {

using OpenJpegDecode::HoldsTheDecode;
using OpenJpegDecode::ImagePtr;

// ---- The encoder's input

// A picture of `components` unsigned components of `bits`, each sampled
// every dx x dy of `steps` (none: every component 1 x 1).
struct Picture {
    int width = 77, height = 45;
    int components = 3;
    int bits = 8;
    std::vector<std::pair<int, int>> steps;
    int (*sample)(int component, int x, int y, int bits) = nullptr; // null: SampleAt
};
const Picture kGrey{77, 45, 1};
const Picture kRgb{77, 45, 3};
const Picture kRgb16{77, 45, 3, 16};
const Picture kRgba{77, 45, 4};
const Picture kHalfChroma{77, 45, 3, 8, {{1, 1}, {2, 2}, {2, 2}}};
// Components sampled unlike, the coarsest 4 x 3: from an odd origin, the
// levels below the third leave it without a sample across.
const Picture kUnlikeSampling{17, 1025, 4, 8, {{1, 1}, {2, 2}, {2, 3}, {4, 3}}};

int SampleAt(int component, int x, int y, int bits) {
    const int value = x * 37 + y * 11 + component * 71 + (x * y) % 13;
    return bits == 8 ? value & 0xFF : (value * 263) & ((1 << bits) - 1);
}

// The input file and the options that describe it to the encoder: raw, each
// component whole after the other, samples of more than 8 bits big-endian.
struct EncoderInput {
    std::string name = "in.raw";
    Bytes bytes;
    QStringList options;
};

EncoderInput InputFor(const Picture& picture) {
    EncoderInput in;
    const auto stepsOf = [&](int c) {
        return picture.steps.empty() ? std::pair{1, 1} : picture.steps[std::size_t(c)];
    };
    for (int c = 0; c < picture.components; ++c) {
        const auto [dx, dy] = stepsOf(c);
        for (int y = 0; y < (picture.height + dy - 1) / dy; ++y)
            for (int x = 0; x < (picture.width + dx - 1) / dx; ++x) {
                const int v = (picture.sample ? picture.sample : SampleAt)(c, x, y, picture.bits);
                if (picture.bits > 8) in.bytes.push_back(std::uint8_t(v >> 8));
                in.bytes.push_back(std::uint8_t(v));
            }
    }
    std::string format = std::to_string(picture.width) + "," + std::to_string(picture.height) + "," +
                         std::to_string(picture.components) + "," + std::to_string(picture.bits) + ",u";
    if (!picture.steps.empty()) {
        for (int c = 0; c < picture.components; ++c) {
            const auto [dx, dy] = stepsOf(c);
            format += (c == 0 ? "@" : ":") + std::to_string(dx) + "x" + std::to_string(dy);
        }
    }
    in.options = {"-F", QString::fromStdString(format)};
    return in;
}

// OpenJPEG's own encoder, from the test set-up's packages.
::testing::AssertionResult Encode(const ScratchFolder& scratch, const Picture& picture,
                                  const QStringList& options, const std::string& out) {
    const QString tool = QStandardPaths::findExecutable("opj_compress");
    if (tool.isEmpty())
        return ::testing::AssertionFailure()
               << "opj_compress is missing: tools/install-deps.sh test installs it";
    const EncoderInput in = InputFor(picture);
    if (!WriteFile(scratch.Path(in.name), in.bytes))
        return ::testing::AssertionFailure() << "input not written";
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(tool, QStringList{"-i", QString::fromStdString(scratch.Path(in.name)), "-o",
                                    QString::fromStdString(out)} +
                            in.options + options);
    if (!encoder.waitForFinished(-1) || encoder.exitStatus() != QProcess::NormalExit ||
        encoder.exitCode() != 0 || !FileExists(out))
        return ::testing::AssertionFailure() << "opj_compress failed: " << encoder.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

// ---- Code streams ended the way other writers end them

std::uint32_t Be16At(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 8 | b[at + 1];
}
std::uint32_t Be32At(const Bytes& b, std::size_t at) {
    return Be16At(b, at) << 16 | Be16At(b, at + 2);
}

// Where the code stream lies in a file the encoder wrote: its box (JP2), its
// tile-parts and its end marker, the last two bytes of the stream.
struct StreamMap {
    std::size_t box = 0; // the 'jp2c' box, or npos for a bare code stream
    std::vector<std::size_t> tileParts;
    std::size_t end = 0; // the end marker

    explicit StreamMap(const Bytes& file) {
        std::size_t stream = 0;
        box = std::string::npos;
        if (file[0] != 0xFF) {
            box = 0;
            while (Be32At(file, box + 4) != 0x6A703263) // 'jp2c'
                box += Be32At(file, box);
            stream = box + 8;
        }
        std::size_t at = stream + 2;
        while (Be16At(file, at) != 0xFF90)
            at += 2 + Be16At(file, at + 2);
        for (; Be16At(file, at) == 0xFF90; at += Be32At(file, at + 6))
            tileParts.push_back(at);
        end = at;
    }
    // The code stream grew or shrank by `bytes` at its end.
    void Resized(Bytes& file, std::int64_t bytes) const {
        if (box != std::string::npos && Be32At(file, box) != 0)
            PutBe32(file, box, std::uint32_t(std::int64_t(Be32At(file, box)) + bytes));
    }
};

enum class Ending {
    kAsWritten,
    kPaddingAfterEnd,           // zero bytes after the end marker
    kLastLengthZeroThenPadding, // the last tile-part's length 0 ("to the end"), then padding
    kBoxPastTheEnd,             // the code stream box claims 103 bytes the file does not hold
    kOpenCountWithoutEnd,       // no end marker, no tile-part count given (TNsot 0)
    kKnownCountWithoutEnd,      // no end marker, the count given: cut short
    kKnownCountAndAByteWithoutEnd,
    kFirstTilePartsOnly,  // each tile's first tile-part alone, its count still given, then the end marker
    kChangesInMainHeader, // the progression changes of a picture in one tile moved to the main header
};

constexpr std::size_t kPadding = 5;

Bytes Ended(Bytes file, Ending ending) {
    const StreamMap map(file);
    const auto insertAtEnd = [&](const Bytes& bytes) {
        file.insert(file.begin() + std::ptrdiff_t(map.end + 2), bytes.begin(), bytes.end());
        map.Resized(file, std::int64_t(bytes.size()));
    };
    const auto dropEndMarker = [&] {
        file.erase(file.begin() + std::ptrdiff_t(map.end), file.begin() + std::ptrdiff_t(map.end + 2));
        map.Resized(file, -2);
    };
    switch (ending) {
    case Ending::kAsWritten:
        break;
    case Ending::kPaddingAfterEnd:
        insertAtEnd(Bytes(kPadding, 0));
        break;
    case Ending::kLastLengthZeroThenPadding:
        PutBe32(file, map.tileParts.back() + 6, 0);
        insertAtEnd(Bytes(kPadding, 0));
        break;
    case Ending::kBoxPastTheEnd:
        PutBe32(file, map.box, Be32At(file, map.box) + 103);
        break;
    case Ending::kOpenCountWithoutEnd:
        for (std::size_t part : map.tileParts)
            file[part + 11] = 0;
        dropEndMarker();
        break;
    case Ending::kKnownCountWithoutEnd:
        dropEndMarker();
        break;
    case Ending::kKnownCountAndAByteWithoutEnd:
        file[map.end] = 0;
        file.erase(file.begin() + std::ptrdiff_t(map.end + 1));
        map.Resized(file, -1);
        break;
    case Ending::kFirstTilePartsOnly: {
        std::int64_t removed = 0;
        for (auto part = map.tileParts.rbegin(); part != map.tileParts.rend(); ++part) {
            if (file[*part + 10] == 0) continue;
            const std::uint32_t length = Be32At(file, *part + 6);
            file.erase(file.begin() + std::ptrdiff_t(*part), file.begin() + std::ptrdiff_t(*part + length));
            removed += length;
        }
        map.Resized(file, -removed);
        break;
    }
    case Ending::kChangesInMainHeader: {
        const std::size_t part = map.tileParts.front();
        std::size_t at = part + 12;
        while (Be16At(file, at) != 0xFF5F && Be16At(file, at) != 0xFF93)
            at += 2 + Be16At(file, at + 2);
        if (Be16At(file, at) == 0xFF93) break;
        const std::size_t length = 2 + Be16At(file, at + 2);
        const Bytes changes(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + length));
        file.erase(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + length));
        PutBe32(file, part + 6, Be32At(file, part + 6) - std::uint32_t(length));
        file.insert(file.begin() + std::ptrdiff_t(part), changes.begin(), changes.end());
        break;
    }
    }
    return file;
}

// ---- Every option of the encoder

struct EncoderCase {
    const char* name;
    Picture picture;
    QStringList options;
    bool jp2 = false;
    Ending ending = Ending::kAsWritten;
    bool reads = true; // as OpenJPEG's own decode
};

class Jp2EncoderFiles : public ::testing::TestWithParam<EncoderCase> {
  protected:
    // The case's file, as the encoder wrote it and then ended.
    ::testing::AssertionResult WriteCase(const EncoderCase& c, const std::string& path) {
        const std::string written = scratch_.Path(c.jp2 ? "written.jp2" : "written.j2k");
        const ::testing::AssertionResult encoded = Encode(scratch_, c.picture, c.options, written);
        if (!encoded) return encoded;
        const Bytes ended = Ended(ReadFile(written), c.ending);
        if (c.ending != Ending::kAsWritten && ended == ReadFile(written))
            return ::testing::AssertionFailure() << "the ending does not apply";
        return WriteFile(path, ended) ? ::testing::AssertionSuccess()
                                      : ::testing::AssertionFailure() << "not written";
    }

    ScratchFolder scratch_;
};

TEST_P(Jp2EncoderFiles, ReadWithOpenJpegsOwnPixels) {
    const EncoderCase& c = GetParam();
    const std::string path = scratch_.Path(c.jp2 ? "f.jp2" : "f.j2k");
    ASSERT_TRUE(WriteCase(c, path));

    const ImagePtr decoded = OpenJpegDecode::Decode(path, c.jp2);
    ASSERT_EQ(decoded != nullptr, c.reads) << "OpenJPEG's own decode";
    // The layout read before OpenJPEG judges the file as OpenJPEG does.
    BrvImgUt::FileReader file;
    ASSERT_TRUE(file.Open(path));
    BrvImgUt::Jp2Layout layout;
    EXPECT_EQ(layout.Read(file, !c.jp2, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes), c.reads)
        << int(layout.Refused());
    TDibImg pic;
    ASSERT_EQ(Jp2Codec::Read(path, 0, 0, pic), c.reads);
    if (c.reads) {
        EXPECT_TRUE(HoldsTheDecode(pic, *decoded));
    }
}

// Within maxima of about half, a quarter and an eighth of its size, a
// picture is read from the level that covers them, with the pixels of
// OpenJPEG's own decode at that level: whatever the image's origin, the
// tiles' offset, the components' sampling or the progression changes.
TEST_P(Jp2EncoderFiles, ReadWithinMaximaWithOpenJpegsPixelsOfTheLevel) {
    const EncoderCase& c = GetParam();
    if (!c.reads) GTEST_SKIP() << "OpenJPEG refuses it";
    const std::string path = scratch_.Path(c.jp2 ? "f.jp2" : "f.j2k");
    ASSERT_TRUE(WriteCase(c, path));
    TDibImg whole;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, whole));
    for (int step = 1; step <= 3; ++step) {
        const int maxWidth = std::max(whole.width >> step, 1), maxHeight = std::max(whole.height >> step, 1);
        SCOPED_TRACE(testing::Message() << "within " << maxWidth << " x " << maxHeight);
        BrvImgUt::FileReader file;
        ASSERT_TRUE(file.Open(path));
        BrvImgUt::Jp2Layout layout;
        ASSERT_TRUE(layout.Read(file, !c.jp2, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes,
                                maxWidth, maxHeight));
        if (step == 1) {
            EXPECT_GE(layout.Level(), 1) << "not read from a level below the whole";
        }
        TDibImg pic;
        ASSERT_TRUE(Jp2Codec::Read(path, maxWidth, maxHeight, pic));
        const ImagePtr decoded = OpenJpegDecode::Decode(path, c.jp2, layout.Level());
        ASSERT_TRUE(decoded) << "OpenJPEG refuses level " << layout.Level();
        EXPECT_TRUE(HoldsTheDecode(pic, *decoded, maxWidth, maxHeight)) << "level " << layout.Level();
    }
}

const QStringList kTiles = {"-t", "32,24"};
const QStringList kLayers = {"-r", "20,10,1"};
// Five layers, the last at 38:1: with progression changes, which name some
// of a tile's packets only, a tile holds fewer bytes than it has packets.
// OpenJPEG reads such a file, and so does the reader, which once refused it.
const QStringList kFewBytes = {"-r", "179,155,119,58,38"};
// 4,800 tiles of 8 x 8.
const Picture kManyTilesRgba{640, 480, 4};
const Picture kTallTwelveBits{333, 777, 1, 12};
// In position order with precincts of 16 x 16 and a tile-part for each
// resolution, a tile-part for nearly every packet: 320, of which the encoder
// writes the count as 64 (the byte's 256 dropped).
const Picture kGreySquare{128, 128, 1};
const Picture kRgb401{401, 301, 3};
const Picture kGrey65{65, 33, 1};

const EncoderCase kEncoderCases[] = {
    {"plain", kRgb, {"-n", "4"}},
    {"grey", kGrey, {"-n", "4"}},
    {"resolutionFirst", kRgb, QStringList{"-n", "4", "-p", "RLCP"} + kLayers},
    {"positionFirstInTiles", kRgb, QStringList{"-n", "3", "-p", "PCRL", "-c", "[16,16]"} + kTiles + kLayers},
    {"jp2", kRgb, {"-n", "4"}, true},
    {"offsets", kRgb, {"-n", "3", "-d", "3,5", "-T", "1,2", "-t", "32,24"}},
    {"offsetsSubsampled", kRgb, {"-n", "3", "-d", "3,5", "-T", "1,2", "-t", "32,24", "-s", "2,2"}},
    {"offsetsHalfChroma", kHalfChroma, {"-n", "3", "-d", "7,2", "-T", "5,1", "-t", "24,16"}},
    {"offsetsUnlikeSampling", kUnlikeSampling, {"-n", "6", "-d", "26,279"}},
    {"offsetsUnlikeSamplingInTiles",
     kUnlikeSampling,
     {"-n", "4", "-d", "26,279", "-T", "17,270", "-t", "16,256"}},
    // Progression changes, decoded whole, from odd origins: OpenJPEG sizes
    // such an image at a level on the reference grid only with its decode
    // area set.
    {"offsetsWithChanges",
     kRgb401,
     {"-n", "4", "-r", "30", "-d", "3,5", "-t", "128,128", "-T", "3,5", "-POC", "T1=0,0,1,4,3,CPRL"}},
    {"oddOriginWithChanges", kGrey65, {"-n", "3", "-d", "161,119", "-POC", "T1=0,0,1,3,1,CPRL"}},
    {"oddOriginWithChangesInTheBox",
     kRgb,
     {"-n", "4", "-d", "5,3", "-t", "32,24", "-T", "2,1", "-POC", "T1=0,0,1,4,3,RLCP/T2=0,0,1,4,3,CPRL"},
     true},
    {"offsetsHalfChromaWithChanges",
     kHalfChroma,
     {"-n", "3", "-d", "7,9", "-POC", "T1=0,0,1,3,3,PCRL", "-TP", "R"}},
    {"packetMarkers", kRgb, QStringList{"-n", "4", "-SOP", "-EPH"} + kLayers},
    {"tilePartsByResolution", kRgb, QStringList{"-n", "4", "-TP", "R"} + kTiles},
    {"tilePartsByLayer", kRgb, QStringList{"-n", "4", "-TP", "L"} + kTiles + kLayers},
    {"tilePartsByComponent", kRgb, QStringList{"-n", "4", "-TP", "C"} + kTiles},
    {"lengthMarkers", kRgb, QStringList{"-n", "4", "-PLT", "-TLM", "-TP", "R"} + kTiles},
    {"progressionChanges", kRgb,
     QStringList{"-n", "4", "-POC", "T1=0,0,1,2,3,CPRL/T1=2,0,1,4,3,RLCP"} + kFewBytes},
    // Eight layers, of which the changes name three: fewer bytes than
    // packets in the tiles they apply to.
    {"progressionChangesInTiles", kRgb,
     QStringList{"-n", "3", "-POC", "T1=0,0,3,3,3,RPCL/T2=0,0,3,1,3,LRCP/T2=1,0,3,3,3,PCRL"} + kTiles +
         QStringList{"-r", "300,250,200,150,120,100,80,60"}},
    // Progression changes that name some packets only: the rest are not in
    // the code stream.
    {"changesNamingFewPackets", kRgb,
     QStringList{"-n", "4", "-POC", "T1=0,0,1,2,3,CPRL"} + kTiles + kFewBytes},
    {"changesNamingFewPacketsOfEveryOrder", kRgba,
     QStringList{"-n", "4", "-POC", "T1=0,0,1,2,4,LRCP/T1=2,0,2,4,4,RPCL/T1=0,0,3,4,2,PCRL"} + kFewBytes},
    {"changesInTheMainHeader", kRgb,
     QStringList{"-n", "4", "-POC", "T1=0,0,2,3,3,RLCP/T1=1,0,3,4,3,PCRL"} + kFewBytes, false,
     Ending::kChangesInMainHeader},
    {"changesInTheMainHeaderInTheBox", kRgb, QStringList{"-n", "4", "-POC", "T1=2,0,1,4,3,CPRL"} + kFewBytes,
     true, Ending::kChangesInMainHeader},
    {"changesInTheFirstOfManyTiles", kManyTilesRgba,
     QStringList{"-n", "3", "-t", "8,8", "-POC", "T1=0,0,1,2,4,LRCP"} + kFewBytes},
    // Precincts of 32 x 32, many packets over a picture of a few kilobytes.
    {"changesInTwelveBits", kTallTwelveBits,
     QStringList{"-n", "5", "-c", "[32,32]", "-POC", "T1=0,0,1,3,1,RPCL", "-r", "2000,1500,1000,700,500"}},
    {"precincts", kRgb, {"-n", "4", "-c", "[32,32],[16,16]", "-p", "RPCL"}},
    {"precinctsComponentFirst", kRgb, QStringList{"-n", "4", "-c", "[16,16]", "-p", "CPRL"} + kTiles},
    {"codeBlockStyles", kRgb, {"-n", "4", "-b", "16,16", "-M", "63"}},
    {"codeBlockStylesLayers", kRgb, QStringList{"-n", "4", "-b", "16,8", "-M", "62"} + kLayers},
    {"irreversible", kRgb, {"-n", "4", "-I", "-r", "8"}},
    {"sixteenBits", kRgb16, {"-n", "4"}},
    {"fourComponents", kRgba, QStringList{"-n", "4"} + kTiles},
    // How other writers end their code streams.
    {"paddingAfterTheEnd", kRgb, QStringList{"-n", "4"} + kTiles, false, Ending::kPaddingAfterEnd},
    {"lastLengthZeroThenPadding", kRgb, QStringList{"-n", "4"} + kTiles, false,
     Ending::kLastLengthZeroThenPadding},
    {"lastLengthZeroThenPaddingInTheBox", kRgb, QStringList{"-n", "4"} + kTiles, true,
     Ending::kLastLengthZeroThenPadding},
    {"boxPastTheEnd", kRgb, QStringList{"-n", "4"} + kTiles, true, Ending::kBoxPastTheEnd},
    {"openCountWithoutTheEnd", kRgb, QStringList{"-n", "4"} + kTiles, false, Ending::kOpenCountWithoutEnd},
    {"openCountWithoutTheEndInTheBox", kRgb, QStringList{"-n", "4"} + kTiles, true,
     Ending::kOpenCountWithoutEnd},
    // Cut short, as OpenJPEG finds them: every tile in several tile-parts,
    // or the count of the last tile's tile-parts given.
    {"openCountInPartsWithoutTheEnd", kRgb, QStringList{"-n", "4", "-TP", "R"} + kTiles, false,
     Ending::kOpenCountWithoutEnd, false},
    {"knownCountWithoutTheEnd", kRgb, QStringList{"-n", "4"} + kTiles, false, Ending::kKnownCountWithoutEnd,
     false},
    {"knownCountAndAByteWithoutTheEnd", kRgb, QStringList{"-n", "4", "-TP", "L"} + kTiles + kLayers, false,
     Ending::kKnownCountAndAByteWithoutEnd, false},
    // Cut after the first layer, each tile's count of tile-parts still
    // given: OpenJPEG decodes what is there at the end marker.
    {"firstLayerOnly", kRgb, QStringList{"-n", "4", "-TP", "L"} + kLayers, false,
     Ending::kFirstTilePartsOnly},
    {"firstLayerOnlyInTiles", kRgb, QStringList{"-n", "4", "-TP", "L"} + kTiles + kLayers, false,
     Ending::kFirstTilePartsOnly},
    {"firstLayerOnlyInTheBox", kRgba, QStringList{"-n", "4", "-TP", "L", "-p", "RLCP"} + kLayers, true,
     Ending::kFirstTilePartsOnly},
    {"tilePartCountModulo256", kGreySquare, {"-n", "5", "-c", "[16,16]", "-p", "CPRL", "-TP", "R"}},
};

INSTANTIATE_TEST_SUITE_P(Options, Jp2EncoderFiles, ::testing::ValuesIn(kEncoderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A level that leaves a component no sample

// A tall, narrow picture whose components differ in colour and change
// slowly down the picture, sampled unlike from an odd origin: within 1 x 124
// its first component covers the picture five levels down, where the
// coarser components have no sample left across (OpenJPEG refuses that
// level). The picture is read from the deepest level that leaves every
// component a sample, and keeps its colours.
int NarrowColours(int component, int, int y, int) {
    constexpr int kBase[] = {190, 120, 60, 20};
    return kBase[component] + (y / 64) % 16;
}

TEST(Jp2NarrowUnlikeSampling, KeepsItsColoursWithinANarrowMaximum) {
    ScratchFolder scratch;
    Picture picture = kUnlikeSampling;
    picture.height = 4097;
    picture.sample = NarrowColours;
    const std::string path = scratch.Path("narrow.j2k");
    ASSERT_TRUE(Encode(scratch, picture, {"-d", "26,279"}, path));
    TDibImg whole, narrow;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, whole));
    ASSERT_TRUE(Jp2Codec::Read(path, 1, 124, narrow));
    EXPECT_EQ(narrow.width, 1);
    EXPECT_EQ(narrow.height, 124);
    const auto means = [](const TDibImg& pic) {
        double sums[3] = {};
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const Bgr p = PixelOf(pic, x, y);
                sums[0] += p.r;
                sums[1] += p.g;
                sums[2] += p.b;
            }
        const double count = double(pic.width) * pic.height;
        return std::vector<double>{sums[0] / count, sums[1] / count, sums[2] / count};
    };
    const std::vector<double> expected = means(whole), got = means(narrow);
    for (std::size_t channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(got[channel], expected[channel], 4.0) << "channel " << channel;

    // The level read is OpenJPEG's to decode, and read with its pixels.
    BrvImgUt::FileReader file;
    ASSERT_TRUE(file.Open(path));
    BrvImgUt::Jp2Layout layout;
    ASSERT_TRUE(layout.Read(file, true, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes, 1, 124));
    EXPECT_EQ(layout.Level(), 3);
    const ImagePtr decoded = OpenJpegDecode::Decode(path, false, layout.Level());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(HoldsTheDecode(narrow, *decoded, 1, 124));
}

// ---- Tiles without a tile-part

// 5 x 5 tiles of 3 x 2 from (0, 159) over a picture from (1, 160) to
// (15, 169), its component sampled every 5 x 3: the tiles that hold no
// multiple of 5 across or of 3 down hold no sample and have no tile-part.
Jp2Streams::StreamRecipe SparseTiles() {
    Jp2Streams::StreamRecipe s;
    s.x0 = 1;
    s.y0 = 160;
    s.width = 14;
    s.height = 9;
    s.tileX0 = 0;
    s.tileY0 = 159;
    s.tileSide = 3;
    s.tileHeight = 2;
    s.dx = 5;
    s.dy = 3;
    s.levels = 1;
    s.packets = 2;
    return s;
}

TEST(Jp2SparseTiles, ReadAsOpenJpegReadsThem) {
    ScratchFolder scratch;
    const Bytes bytes = Jp2Streams::MakeStream(SparseTiles());
    const StreamMap map(bytes);
    ASSERT_LT(map.tileParts.size(), 25u);
    const std::string path = scratch.Path("sparse.j2k");
    ASSERT_TRUE(WriteFile(path, bytes));
    const ImagePtr decoded = OpenJpegDecode::Decode(path, false);
    ASSERT_TRUE(decoded);
    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
    EXPECT_EQ(pic.width, 2);
    EXPECT_EQ(pic.height, 3);
    EXPECT_TRUE(HoldsTheDecode(pic, *decoded));

    // Tiles that hold a sample but have no tile-part OpenJPEG leaves at 0.
    Jp2Streams::StreamRecipe cut = SparseTiles();
    cut.tilesWritten = 10;
    const Bytes cutBytes = Jp2Streams::MakeStream(cut);
    ASSERT_LT(StreamMap(cutBytes).tileParts.size(), map.tileParts.size());
    ASSERT_TRUE(WriteFile(path, cutBytes));
    EXPECT_TRUE(OpenJpegDecode::ReadAsOpenJpegReadsIt(path));
}

// ---- Tiles too small for their levels

// OpenJPEG fails a tile coded with the 9/7 wavelet that it does not
// transform back: at a level where its resolutions above the lowest are
// all empty both ways (as those of a tile of a few samples are, two levels
// down), while one level deeper, with nothing left to transform, it
// decodes it. Within maxima whose level OpenJPEG fails so, the picture is
// read from the next level deeper that it decodes, or where there is none
// the deepest shallower one, and reduced from it; at every maximum with
// the pixels of OpenJPEG's own decode of the level read.
struct SmallTilesCase {
    const char* name;
    Jp2Streams::StreamRecipe stream; // width 0: written by the encoder instead
    int refusedLevel;                // a level OpenJPEG fails, which maxima of 3 x 3 ask for
};
void PrintTo(const SmallTilesCase& c, std::ostream* out) {
    *out << c.name;
}

// Twelve by twelve in tiles of three by three, four levels, three flat
// components: a conformance file of this shape fails two and three levels
// down.
Jp2Streams::StreamRecipe TwelveInTilesOfThree(std::uint32_t origin) {
    Jp2Streams::StreamRecipe s;
    s.width = s.height = 12;
    s.x0 = s.y0 = origin;
    s.tileSide = 3;
    s.components = 3;
    s.levels = 4;
    s.irreversible = true;
    s.packets = s.components * std::uint32_t(s.levels + 1);
    return s;
}

// 13 x 11 samples from (5, 6) in tiles of 8 x 8 from the origin, four
// resolutions: the first tiles are three samples across or two down. The
// encoder asserts on such tiles with the 9/7 wavelet, so it writes them with
// the 5/3, and the code stream is then marked as coded with the 9/7: its
// coefficients decode to other samples, but no flat ones.
const Picture kSmallCorner{13, 11, 3, 8, {}, nullptr};
const QStringList kSmallCornerOptions = {"-n", "4", "-t", "8,8", "-d", "5,6"};

Bytes MarkedIrreversible(Bytes stream) {
    // The COD's wavelet: after its style, progression, layers, colour
    // transform, levels, code block sizes and style.
    constexpr std::size_t kWaveletInBody = 9;
    std::size_t at = 2;
    while (at + 4 <= stream.size() && Be16At(stream, at) != 0xFF90) {
        if (Be16At(stream, at) == 0xFF52) stream[at + 4 + kWaveletInBody] = 0;
        at += 2 + Be16At(stream, at + 2);
    }
    return stream;
}

Jp2Streams::StreamRecipe ByTheEncoder() {
    Jp2Streams::StreamRecipe s;
    s.width = 0;
    return s;
}

const SmallTilesCase kSmallTilesCases[] = {
    {"twelveInTilesOfThree", TwelveInTilesOfThree(0), 2},
    // Four levels down the picture has no sample left (no level is read
    // there), and two and three OpenJPEG fails: within 2 x 2 the picture
    // comes from one level down.
    {"twelveInTilesOfThreeFromAnOddOrigin", TwelveInTilesOfThree(1), 2},
    {"encoderTilesMarkedIrreversible", ByTheEncoder(), 2},
};

class Jp2SmallTiles : public ::testing::TestWithParam<SmallTilesCase> {
  protected:
    ::testing::AssertionResult WriteCase(const SmallTilesCase& c, const std::string& path) {
        if (c.stream.width > 0)
            return ::testing::AssertionResult(WriteFile(path, Jp2Streams::MakeStream(c.stream)));
        const std::string written = scratch_.Path("written.j2k");
        const ::testing::AssertionResult encoded =
            Encode(scratch_, kSmallCorner, kSmallCornerOptions, written);
        if (!encoded) return encoded;
        return ::testing::AssertionResult(WriteFile(path, MarkedIrreversible(ReadFile(written))));
    }

    ScratchFolder scratch_;
};

TEST_P(Jp2SmallTiles, ReadFromALevelOpenJpegDecodesWithItsPixels) {
    const SmallTilesCase& c = GetParam();
    const std::string path = scratch_.Path("small.j2k");
    ASSERT_TRUE(WriteCase(c, path));
    ASSERT_EQ(OpenJpegDecode::Decode(path, false, c.refusedLevel), nullptr) << "the fixture shows no refusal";
    TDibImg whole;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, whole));
    const std::pair<int, int> maxima[] = {
        {2, 2}, {3, 3}, {whole.width / 2, whole.height / 2}, {whole.width / 4, whole.height / 4}, {0, 0}};
    for (const auto& [maxWidth, maxHeight] : maxima) {
        SCOPED_TRACE(testing::Message() << "within " << maxWidth << " x " << maxHeight);
        BrvImgUt::FileReader file;
        ASSERT_TRUE(file.Open(path));
        BrvImgUt::Jp2Layout layout;
        ASSERT_TRUE(layout.Read(file, true, BrvImgUt::ReadCost(file.Size()), Jp2Codec::kMaxDecoderBytes,
                                maxWidth, maxHeight));
        TDibImg pic;
        ASSERT_TRUE(Jp2Codec::Read(path, maxWidth, maxHeight, pic)) << "level " << layout.Level();
        const ImagePtr decoded = OpenJpegDecode::Decode(path, false, layout.Level());
        ASSERT_TRUE(decoded) << "OpenJPEG refuses level " << layout.Level();
        EXPECT_TRUE(HoldsTheDecode(pic, *decoded, maxWidth, maxHeight)) << "level " << layout.Level();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Jp2SmallTiles, ::testing::ValuesIn(kSmallTilesCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace Jp2EncoderFilesTests
