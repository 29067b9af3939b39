// JPEG-2000 files written by OpenJPEG's own encoder (opj_compress, from
// OpenJPEG's tools) with its options, some of them ended afterwards the way
// other writers end their code streams, read with exactly the pixels of
// OpenJPEG's own decode, or refused where that decode refuses them; and code
// streams whose tiles hold no sample of any component, which have no
// tile-part.
#include "CodecFixtures.h"
#include "Jp2Streams.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/Jp2Layout.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using BrvImgUt::Jp2Codec;
using BrvImgUt::TDibImg;
using namespace ImgTest;
using namespace CodecFixtures;

// Named, apart from the helpers of other test files compiled in the same batch.
namespace Jp2EncoderFilesTests {

constexpr int kWidth = 77, kHeight = 45;

// ---- The encoder's input

enum class Picture {
    kGrey,       // PGM
    kRgb,        // PPM
    kRgb16,      // raw, 16 bits a sample
    kRgba,       // raw, four components
    kHalfChroma, // raw, components 1 and 2 sampled every 2 x 2
};

int SampleAt(int component, int x, int y, int bits) {
    const int value = x * 37 + y * 11 + component * 71 + (x * y) % 13;
    return bits == 8 ? value & 0xFF : (value * 263) & 0xFFFF;
}

// The input file and the options that describe it to the encoder.
struct EncoderInput {
    std::string name;
    Bytes bytes;
    QStringList options;
};

EncoderInput InputFor(Picture picture) {
    const auto header = [](const char* magic) {
        const std::string text =
            std::string(magic) + "\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        return Bytes(text.begin(), text.end());
    };
    EncoderInput in;
    switch (picture) {
    case Picture::kGrey:
        in.name = "in.pgm";
        in.bytes = header("P5");
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                in.bytes.push_back(std::uint8_t(SampleAt(0, x, y, 8)));
        return in;
    case Picture::kRgb:
        in.name = "in.ppm";
        in.bytes = header("P6");
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    in.bytes.push_back(std::uint8_t(SampleAt(c, x, y, 8)));
        return in;
    case Picture::kRgb16:
    case Picture::kRgba:
    case Picture::kHalfChroma: {
        // Raw: each component whole after the other, 16-bit samples big-endian.
        const int bits = picture == Picture::kRgb16 ? 16 : 8;
        const int components = picture == Picture::kRgba ? 4 : 3;
        const int step = picture == Picture::kHalfChroma ? 2 : 1;
        in.name = "in.raw";
        for (int c = 0; c < components; ++c) {
            const int s = c == 0 ? 1 : step;
            for (int y = 0; y < (kHeight + s - 1) / s; ++y)
                for (int x = 0; x < (kWidth + s - 1) / s; ++x) {
                    const int v = SampleAt(c, x, y, bits);
                    if (bits == 16) in.bytes.push_back(std::uint8_t(v >> 8));
                    in.bytes.push_back(std::uint8_t(v));
                }
        }
        std::string format = std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                             std::to_string(components) + "," + std::to_string(bits) + ",u";
        if (step > 1) format += "@1x1:2x2:2x2";
        in.options = {"-F", QString::fromStdString(format)};
        return in;
    }
    }
    return in;
}

// OpenJPEG's own encoder, from the test set-up's packages.
::testing::AssertionResult Encode(const ScratchFolder& scratch, Picture picture, const QStringList& options,
                                  const std::string& out) {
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

// ---- OpenJPEG's own decode, in its strict mode as the reader asks for it

struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

ImagePtr OpenJpegDecode(const std::string& path, bool jp2) {
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    const bool decoded = stream && codec && opj_setup_decoder(codec, &parameters) &&
                         opj_decoder_set_strict_mode(codec, OPJ_TRUE) &&
                         opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                         opj_end_decompress(codec, stream);
    ImagePtr kept(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
    return decoded ? std::move(kept) : nullptr;
}

// A decoded sample as the reader shows it: scaled by its precision to 8 bits,
// taken for a pixel of component 0 from the cell of the reference grid that
// holds the pixel.
std::uint8_t EightBitSample(const opj_image_t& image, int component, int x, int y) {
    const opj_image_comp_t& first = image.comps[0];
    const opj_image_comp_t& comp = image.comps[component];
    const auto index = [](OPJ_UINT32 firstStart, OPJ_UINT32 firstStep, int at, OPJ_UINT32 start,
                          OPJ_UINT32 step, OPJ_UINT32 count) {
        const std::int64_t cell = (std::int64_t(firstStart) + at) * firstStep / step - std::int64_t(start);
        return std::clamp<std::int64_t>(cell, 0, std::int64_t(count) - 1);
    };
    const std::int64_t cx = index(first.x0, first.dx, x, comp.x0, comp.dx, comp.w);
    const std::int64_t cy = index(first.y0, first.dy, y, comp.y0, comp.dy, comp.h);
    const std::int64_t most = (std::int64_t(1) << comp.prec) - 1;
    const std::int64_t shift = comp.sgnd ? std::int64_t(1) << (comp.prec - 1) : 0;
    const std::int64_t value = std::clamp<std::int64_t>(comp.data[cy * comp.w + cx] + shift, 0, most);
    return std::uint8_t((value * 255 + most / 2) / most);
}

// The reader's picture holds OpenJPEG's decode: its first three components
// as red, green and blue, or component 0 as grey.
::testing::AssertionResult HoldsTheDecode(const TDibImg& pic, const opj_image_t& image) {
    if (pic.width != int(image.comps[0].w) || pic.height != int(image.comps[0].h))
        return ::testing::AssertionFailure() << "size " << pic.width << " x " << pic.height;
    const bool color = image.numcomps >= 3;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const Bgr expected{EightBitSample(image, color ? 2 : 0, x, y),
                               EightBitSample(image, color ? 1 : 0, x, y), EightBitSample(image, 0, x, y)};
            if (PixelOf(pic, x, y) != expected)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
        }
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
    ScratchFolder scratch_;
};

TEST_P(Jp2EncoderFiles, ReadWithOpenJpegsOwnPixels) {
    const EncoderCase& c = GetParam();
    const std::string written = scratch_.Path(c.jp2 ? "written.jp2" : "written.j2k");
    ASSERT_TRUE(Encode(scratch_, c.picture, c.options, written));
    const std::string path = scratch_.Path(c.jp2 ? "f.jp2" : "f.j2k");
    ASSERT_TRUE(WriteFile(path, Ended(ReadFile(written), c.ending)));

    const ImagePtr decoded = OpenJpegDecode(path, c.jp2);
    ASSERT_EQ(decoded != nullptr, c.reads) << "OpenJPEG's own decode";
    // The layout read before OpenJPEG judges the file as OpenJPEG does.
    BrvImgUt::FileReader file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(BrvImgUt::Jp2Layout().Read(file, !c.jp2, Jp2Codec::kMaxDecoderBytes), c.reads);
    TDibImg pic;
    ASSERT_EQ(Jp2Codec::Read(path, 0, 0, pic), c.reads);
    if (c.reads) {
        EXPECT_TRUE(HoldsTheDecode(pic, *decoded));
    }
}

const QStringList kTiles = {"-t", "32,24"};
const QStringList kLayers = {"-r", "20,10,1"};

const EncoderCase kEncoderCases[] = {
    {"plain", Picture::kRgb, {"-n", "4"}},
    {"grey", Picture::kGrey, {"-n", "4"}},
    {"jp2", Picture::kRgb, {"-n", "4"}, true},
    {"offsets", Picture::kRgb, {"-n", "3", "-d", "3,5", "-T", "1,2", "-t", "32,24"}},
    {"offsetsSubsampled", Picture::kRgb, {"-n", "3", "-d", "3,5", "-T", "1,2", "-t", "32,24", "-s", "2,2"}},
    {"offsetsHalfChroma", Picture::kHalfChroma, {"-n", "3", "-d", "7,2", "-T", "5,1", "-t", "24,16"}},
    {"packetMarkers", Picture::kRgb, QStringList{"-n", "4", "-SOP", "-EPH"} + kLayers},
    {"tilePartsByResolution", Picture::kRgb, QStringList{"-n", "4", "-TP", "R"} + kTiles},
    {"tilePartsByLayer", Picture::kRgb, QStringList{"-n", "4", "-TP", "L"} + kTiles + kLayers},
    {"tilePartsByComponent", Picture::kRgb, QStringList{"-n", "4", "-TP", "C"} + kTiles},
    {"lengthMarkers", Picture::kRgb, QStringList{"-n", "4", "-PLT", "-TLM", "-TP", "R"} + kTiles},
    {"progressionChanges", Picture::kRgb, {"-n", "4", "-POC", "T1=0,0,1,2,3,CPRL/T1=2,0,1,4,3,RLCP"}},
    {"progressionChangesInTiles", Picture::kRgb,
     QStringList{"-n", "3", "-POC", "T1=0,0,3,3,3,RPCL/T2=0,0,3,1,3,LRCP/T2=1,0,3,3,3,PCRL"} + kTiles +
         kLayers},
    {"precincts", Picture::kRgb, {"-n", "4", "-c", "[32,32],[16,16]", "-p", "RPCL"}},
    {"precinctsComponentFirst", Picture::kRgb,
     QStringList{"-n", "4", "-c", "[16,16]", "-p", "CPRL"} + kTiles},
    {"codeBlockStyles", Picture::kRgb, {"-n", "4", "-b", "16,16", "-M", "63"}},
    {"codeBlockStylesLayers", Picture::kRgb, QStringList{"-n", "4", "-b", "16,8", "-M", "62"} + kLayers},
    {"irreversible", Picture::kRgb, {"-n", "4", "-I", "-r", "8"}},
    {"sixteenBits", Picture::kRgb16, {"-n", "4"}},
    {"fourComponents", Picture::kRgba, QStringList{"-n", "4"} + kTiles},
    // How other writers end their code streams.
    {"paddingAfterTheEnd", Picture::kRgb, QStringList{"-n", "4"} + kTiles, false, Ending::kPaddingAfterEnd},
    {"lastLengthZeroThenPadding", Picture::kRgb, QStringList{"-n", "4"} + kTiles, false,
     Ending::kLastLengthZeroThenPadding},
    {"lastLengthZeroThenPaddingInTheBox", Picture::kRgb, QStringList{"-n", "4"} + kTiles, true,
     Ending::kLastLengthZeroThenPadding},
    {"boxPastTheEnd", Picture::kRgb, QStringList{"-n", "4"} + kTiles, true, Ending::kBoxPastTheEnd},
    {"openCountWithoutTheEnd", Picture::kRgb, QStringList{"-n", "4"} + kTiles, false,
     Ending::kOpenCountWithoutEnd},
    {"openCountWithoutTheEndInTheBox", Picture::kRgb, QStringList{"-n", "4"} + kTiles, true,
     Ending::kOpenCountWithoutEnd},
    // Cut short, as OpenJPEG finds them: every tile in several tile-parts,
    // or the count of the last tile's tile-parts given.
    {"openCountInPartsWithoutTheEnd", Picture::kRgb, QStringList{"-n", "4", "-TP", "R"} + kTiles, false,
     Ending::kOpenCountWithoutEnd, false},
    {"knownCountWithoutTheEnd", Picture::kRgb, QStringList{"-n", "4"} + kTiles, false,
     Ending::kKnownCountWithoutEnd, false},
    {"knownCountAndAByteWithoutTheEnd", Picture::kRgb, QStringList{"-n", "4", "-TP", "L"} + kTiles + kLayers,
     false, Ending::kKnownCountAndAByteWithoutEnd, false},
};

INSTANTIATE_TEST_SUITE_P(Options, Jp2EncoderFiles, ::testing::ValuesIn(kEncoderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Tiles that hold no sample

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

TEST(Jp2SparseTiles, TilesWithoutSamplesNeedNoTilePart) {
    ScratchFolder scratch;
    const Bytes bytes = Jp2Streams::MakeStream(SparseTiles());
    const StreamMap map(bytes);
    ASSERT_LT(map.tileParts.size(), 25u);
    const std::string path = scratch.Path("sparse.j2k");
    ASSERT_TRUE(WriteFile(path, bytes));
    const ImagePtr decoded = OpenJpegDecode(path, false);
    ASSERT_TRUE(decoded);
    TDibImg pic;
    ASSERT_TRUE(Jp2Codec::Read(path, 0, 0, pic));
    EXPECT_EQ(pic.width, 2);
    EXPECT_EQ(pic.height, 3);
    EXPECT_TRUE(HoldsTheDecode(pic, *decoded));

    // A tile that holds a sample still needs its tile-part.
    Jp2Streams::StreamRecipe cut = SparseTiles();
    cut.tilesWritten = 10;
    const Bytes cutBytes = Jp2Streams::MakeStream(cut);
    ASSERT_LT(StreamMap(cutBytes).tileParts.size(), map.tileParts.size());
    ASSERT_TRUE(WriteFile(path, cutBytes));
    TDibImg cutPic;
    EXPECT_FALSE(Jp2Codec::Read(path, 0, 0, cutPic));
}

} // namespace Jp2EncoderFilesTests
