// JPEG reading and writing: round trips, DCT-scaled decoding, the markers
// kept and written, and damaged files.
#include "AllocationWatch.h"
#include "ImgTestSupport.h"
#include "JpegStreams.h"

#include "imagelib/JpegCodec.h"
#include "imagelib/JpegScanWork.h"
#include "imagelib/ReadCost.h"
#include "imagelib/TImgIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <random>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

using BrvImgUt::JpegCodec;
using BrvImgUt::ReadCost;
using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

struct Segment {
    int code;
    Bytes payload;
};

// A picture whose colours change slowly, so the lossy round trip stays close.
Bgr SmoothAt(int x, int y) {
    return {std::uint8_t(x * 2), std::uint8_t(y * 2), 128};
}

// What a made picture shows.
enum class Fill { Smooth, Noise, Flat };

// A JPEG as another program might write it, made with libjpeg itself.
struct JpegSpec {
    int width = 16;
    int height = 8;
    bool jfif = true;
    int densityUnit = 1;
    int xDensity = 96, yDensity = 96;
    std::vector<Segment> markers; // written right after the JFIF header
    Fill fill = Fill::Smooth;
    bool grey = false;
    bool cmyk = false;       // four inks, which the reader does not turn into colour
    bool fullChroma = false; // 4:4:4 rather than libjpeg's 4:2:0
    bool progressive = false;
    bool optimize = false; // Huffman tables made for the picture
    bool arithmetic = false;
    int restartInterval = 0; // MCUs between restart markers (0: none)
};

int Channels(const JpegSpec& s) {
    return s.grey ? 1 : s.cmyk ? 4 : 3;
}

// Row y as libjpeg takes it: red, green, blue, or the green alone for grey.
void FillRow(const JpegSpec& s, int y, std::uint32_t& noise, std::vector<JSAMPLE>& row) {
    for (int x = 0; x < s.width; ++x) {
        const Bgr c = s.fill == Fill::Flat ? Bgr{90, 160, 40} : SmoothAt(x, y);
        const std::uint8_t rgb[3] = {c.r, c.g, c.b};
        const int channels = Channels(s);
        JSAMPLE* out = row.data() + std::size_t(x) * std::size_t(channels);
        for (int ch = 0; ch < channels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            out[ch] = s.fill == Fill::Noise ? JSAMPLE(noise >> 24) : (s.grey || ch > 2 ? c.g : rgb[ch]);
        }
    }
}

void SetCoding(const JpegSpec& s, jpeg_compress_struct& cinfo) {
    if (s.fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (s.progressive) jpeg_simple_progression(&cinfo);
    cinfo.optimize_coding = s.optimize ? TRUE : FALSE;
    cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
    cinfo.restart_interval = unsigned(s.restartInterval);
}

Bytes MakeJpeg(const JpegSpec& s) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(s.width);
    cinfo.image_height = JDIMENSION(s.height);
    cinfo.input_components = Channels(s);
    cinfo.in_color_space = s.grey ? JCS_GRAYSCALE : s.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    SetCoding(s, cinfo);
    cinfo.write_JFIF_header = s.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(s.densityUnit);
    cinfo.X_density = UINT16(s.xDensity);
    cinfo.Y_density = UINT16(s.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    for (const Segment& m : s.markers)
        jpeg_write_marker(&cinfo, m.code, m.payload.data(), unsigned(m.payload.size()));
    std::vector<JSAMPLE> row(std::size_t(s.width) * std::size_t(cinfo.input_components));
    std::uint32_t noise = 12345;
    for (int y = 0; y < s.height; ++y) {
        FillRow(s, y, noise, row);
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The picture as libjpeg alone decodes it, rows from the top, blue, green,
// red; empty when it cannot.
Bytes DecodeWithLibjpeg(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    Bytes out;
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        const std::size_t rowBytes = std::size_t(cinfo.output_width) * 3;
        out.resize(rowBytes * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + rowBytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

struct WarningRecorder {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::vector<int> warnings;
};

// The warnings libjpeg alone gives while it decodes the file (at an eighth
// of its size, which decodes all of its data all the same), to show that a
// case is what it says.
std::vector<int> LibjpegWarnings(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    WarningRecorder recorder;
    cinfo.err = jpeg_std_error(&recorder.pub);
    recorder.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<WarningRecorder*>(c->err)->jump, 1);
    };
    recorder.pub.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) reinterpret_cast<WarningRecorder*>(c->err)->warnings.push_back(c->err->msg_code);
    };
    jpeg_create_decompress(&cinfo);
    if (setjmp(recorder.jump) == 0) {
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.scale_num = 1;
        cinfo.scale_denom = 8;
        jpeg_start_decompress(&cinfo);
        JSAMPARRAY row =
            (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                       cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, row, 1);
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return recorder.warnings;
}

bool Warns(const std::vector<int>& warnings, int code) {
    return std::find(warnings.begin(), warnings.end(), code) != warnings.end();
}

// Where the frame header (any start-of-frame marker) begins; 0 when none.
std::size_t FrameHeaderAt(const Bytes& b) {
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xCF && b[i + 1] != 0xC4 && b[i + 1] != 0xC8 &&
            b[i + 1] != 0xCC)
            return i;
    return 0;
}

// The file with its frame header claiming another size.
Bytes WithFrameSize(Bytes b, int width, int height) {
    const std::size_t sof = FrameHeaderAt(b);
    if (sof == 0) return {};
    b[sof + 5] = std::uint8_t(height >> 8);
    b[sof + 6] = std::uint8_t(height);
    b[sof + 7] = std::uint8_t(width >> 8);
    b[sof + 8] = std::uint8_t(width);
    return b;
}

// The file without its first scan (the scan header and its data): a
// progressive file then starts with an AC scan.
Bytes WithoutFirstScan(const Bytes& b) {
    std::size_t sos = 2;
    while (sos + 1 < b.size() && !(b[sos] == 0xFF && b[sos + 1] == 0xDA))
        ++sos;
    std::size_t end = sos + 2;
    while (end + 1 < b.size() &&
           !(b[end] == 0xFF && b[end + 1] != 0 && (b[end + 1] < 0xD0 || b[end + 1] > 0xD7)))
        ++end;
    Bytes out(b.begin(), b.begin() + long(sos));
    out.insert(out.end(), b.begin() + long(end), b.end());
    return out;
}

// The marker segments before the picture data.
std::vector<Segment> SegmentsOf(const Bytes& b) {
    std::vector<Segment> out;
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF && b[at + 1] != 0xDA) {
        const std::size_t length = std::size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > b.size()) break;
        out.push_back({b[at + 1], Bytes(b.begin() + long(at) + 4, b.begin() + long(at + 2 + length))});
        at += 2 + length;
    }
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Filled(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 31 + std::size_t(seed));
    return b;
}

Segment IccChunk(int sequence, int count, const Bytes& piece) {
    Bytes payload = Text("ICC_PROFILE");
    payload.push_back(0);
    payload.push_back(std::uint8_t(sequence));
    payload.push_back(std::uint8_t(count));
    return {JPEG_APP0 + 2, Cat(payload, piece)};
}

const Bytes kExifBlock = Cat(Text("II*"), Bytes{0, 8, 0, 0, 0, 0, 0});
const Bytes kXmpBody = Text("<x:xmpmeta>hello</x:xmpmeta>");
const Bytes kIptcBody = Text("8BIM\x04\x04 resources");

std::vector<Segment> AllMarkers() {
    return {
        {JPEG_APP0 + 1, Cat(Cat(Text("Exif"), Bytes{0, 0}), kExifBlock)},
        {JPEG_APP0 + 1, Cat(Cat(Text("http://ns.adobe.com/xap/1.0/"), Bytes{0}), kXmpBody)},
        {JPEG_APP0 + 13, Cat(Cat(Text("Photoshop 3.0"), Bytes{0}), kIptcBody)},
        {JPEG_COM, Text("first comment")},
        {JPEG_COM, Text("second comment")},
        IccChunk(2, 3, Filled(5, 2)),
        IccChunk(1, 3, Filled(7, 1)),
        IccChunk(3, 3, Filled(3, 3)),
    };
}

class JpegFiles : public ::testing::Test {
  protected:
    std::string Store(const Bytes& bytes, const std::string& name = "t.jpg") {
        const std::string path = scratch_.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    bool Load(const Bytes& bytes, TDibImg& pic, const JpegCodec::ReadOptions& options = {}) {
        return JpegCodec::Read(Store(bytes), options, pic);
    }
    static std::unique_ptr<TDibImg> SmoothPicture(int w, int h, int dpi) {
        auto pic = std::make_unique<TDibImg>();
        pic->Create(w, h, dpi, dpi);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Bgr c = SmoothAt(x, y);
                std::memcpy(pic->PixelAt(x, y), &c, 3);
            }
        return pic;
    }
    static void ExpectClose(const TDibImg& pic, int x0, int y0) {
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const Bgr got = PixelOf(pic, x, y), want = SmoothAt(x0 + x, y0 + y);
                ASSERT_NEAR(got.b, want.b, 8) << x << "," << y;
                ASSERT_NEAR(got.g, want.g, 8) << x << "," << y;
                ASSERT_NEAR(got.r, want.r, 8) << x << "," << y;
            }
    }
    ScratchFolder scratch_;
};

JpegCodec::ReadOptions KeepAll() {
    JpegCodec::ReadOptions o;
    o.keepExif = o.keepXmp = o.keepIptc = o.keepComment = true;
    return o;
}

} // namespace

// ---- Round trip and scaling ---------------------------------------------

TEST_F(JpegFiles, RoundTripThroughTheLibraryObject) {
    TImgIO io;
    auto pic = SmoothPicture(40, 24, 96);
    const std::string path = scratch_.Path("round.jpeg");
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, nullptr, 0, 0, 0, 0, false, 0));
    std::unique_ptr<TDibImg> back;
    ASSERT_TRUE(io.LoadImageFile(back, path, 0, 0, false));
    ASSERT_EQ(back->width, 40);
    ASSERT_EQ(back->height, 24);
    EXPECT_EQ(back->dpiX, 96);
    EXPECT_EQ(back->dpiY, 96);
    ExpectClose(*back, 0, 0);
}

TEST_F(JpegFiles, RegionRowsCountFromTheTop) {
    TImgIO io;
    auto pic = SmoothPicture(64, 48, 72);
    const std::string path = scratch_.Path("crop.jpg");
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, nullptr, 8, 16, 24, 16, false, 0));
    TDibImg back;
    ASSERT_TRUE(JpegCodec::Read(path, {}, back));
    ASSERT_EQ(back.width, 24);
    ASSERT_EQ(back.height, 16);
    ExpectClose(back, 8, 16);
}

struct ScaleCase {
    int width, height, maxW, maxH, numerator;
};
class JpegScale : public ::testing::TestWithParam<ScaleCase> {};
TEST_P(JpegScale, SmallestScaleStillCoveringTheMaximum) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(JpegCodec::ScaleNumerator(c.width, c.height, c.maxW, c.maxH), c.numerator);
}
INSTANTIATE_TEST_SUITE_P(Sizes, JpegScale,
                         ::testing::Values(ScaleCase{4000, 3000, 800, 600, 2},   // 1000 x 750
                                           ScaleCase{4000, 3000, 1600, 1200, 4}, // half
                                           ScaleCase{4000, 3000, 300, 200, 1},   // eighth: 500 x 375
                                           ScaleCase{6000, 4000, 800, 600, 2},   // 1500 x 1000
                                           ScaleCase{640, 480, 800, 600, 8},     // smaller: full size
                                           ScaleCase{4000, 3000, 0, 600, 8},     // no maximum
                                           ScaleCase{4000, 3000, -5, -5, 8}));

struct DecodeCase {
    int maxW, maxH, width, height;
};
class JpegScaledDecode : public JpegFiles, public ::testing::WithParamInterface<DecodeCase> {};
TEST_P(JpegScaledDecode, DecodesAtTheChosenScaleAndKeepsTheStoredSize) {
    const DecodeCase& c = GetParam();
    JpegSpec spec;
    spec.width = 400;
    spec.height = 300;
    JpegCodec::ReadOptions options;
    options.maxWidth = c.maxW;
    options.maxHeight = c.maxH;
    TDibImg pic;
    ASSERT_TRUE(Load(MakeJpeg(spec), pic, options));
    EXPECT_EQ(pic.width, c.width);
    EXPECT_EQ(pic.height, c.height);
    EXPECT_EQ(pic.origWidth, 400);
    EXPECT_EQ(pic.origHeight, 300);
    // The scaled picture still shows the same gradient.
    const int scale = 400 / c.width;
    const Bgr mid = PixelOf(pic, c.width / 2, c.height / 2),
              want = SmoothAt(c.width / 2 * scale, c.height / 2 * scale);
    EXPECT_NEAR(mid.b, want.b, 12);
    EXPECT_NEAR(mid.g, want.g, 12);
}
INSTANTIATE_TEST_SUITE_P(Maxima, JpegScaledDecode,
                         ::testing::Values(DecodeCase{80, 60, 100, 75}, DecodeCase{150, 150, 200, 150},
                                           DecodeCase{30, 20, 50, 38}, DecodeCase{300, 300, 400, 300},
                                           DecodeCase{0, 0, 400, 300}));

struct DensityCase {
    bool jfif;
    int unit, xDensity, yDensity, dpiX, dpiY;
};
class JpegDensity : public JpegFiles, public ::testing::WithParamInterface<DensityCase> {};
TEST_P(JpegDensity, ResolutionFromTheJfifHeader) {
    const DensityCase& c = GetParam();
    JpegSpec spec;
    spec.jfif = c.jfif;
    spec.densityUnit = c.unit;
    spec.xDensity = c.xDensity;
    spec.yDensity = c.yDensity;
    TDibImg pic;
    ASSERT_TRUE(Load(MakeJpeg(spec), pic));
    EXPECT_EQ(pic.dpiX, c.dpiX);
    EXPECT_EQ(pic.dpiY, c.dpiY);
}
INSTANTIATE_TEST_SUITE_P(Units, JpegDensity,
                         ::testing::Values(DensityCase{true, 2, 118, 118, 300, 300}, // dots per centimetre
                                           DensityCase{true, 1, 150, 75, 150, 75},
                                           DensityCase{true, 0, 2, 3, 2, 3}, // an aspect ratio, taken as is
                                           DensityCase{false, 1, 300, 300, 1, 1}, // no JFIF: libjpeg's 1 x 1
                                           DensityCase{true, 1, 0, 0, 72, 72}));

// ---- Markers read -------------------------------------------------------

TEST_F(JpegFiles, ByDefaultOnlyTheProfileIsKeptInSequenceOrder) {
    JpegSpec spec;
    spec.markers = AllMarkers();
    TDibImg pic;
    ASSERT_TRUE(Load(MakeJpeg(spec), pic));
    EXPECT_EQ(pic.icc, Cat(Cat(Filled(7, 1), Filled(5, 2)), Filled(3, 3))); // chunks came as 2, 1, 3
    EXPECT_TRUE(pic.exif.empty());
    EXPECT_TRUE(pic.xmp.empty());
    EXPECT_TRUE(pic.iptc.empty());
    EXPECT_TRUE(pic.comment.empty());
}

TEST_F(JpegFiles, KeepSwitchesKeepTheFirstOfEachBlock) {
    JpegSpec spec;
    spec.markers = AllMarkers();
    TDibImg pic;
    ASSERT_TRUE(Load(MakeJpeg(spec), pic, KeepAll()));
    EXPECT_EQ(pic.exif, kExifBlock);
    EXPECT_EQ(pic.xmp, kXmpBody);
    EXPECT_EQ(pic.iptc, kIptcBody);
    EXPECT_EQ(pic.comment, Text("first comment"));
    EXPECT_EQ(pic.icc.size(), 15u);
}

TEST_F(JpegFiles, PreviewLoadsKeepNothing) {
    JpegSpec spec;
    spec.markers = AllMarkers();
    JpegCodec::ReadOptions options = KeepAll();
    options.previewMode = true;
    TDibImg pic;
    ASSERT_TRUE(Load(MakeJpeg(spec), pic, options));
    EXPECT_TRUE(pic.icc.empty() && pic.exif.empty() && pic.xmp.empty() && pic.iptc.empty() &&
                pic.comment.empty());
    EXPECT_EQ(pic.width, 16);
}

TEST_F(JpegFiles, HeaderOnlyLoadsCarryTheMetadataAlone) {
    TImgIO io;
    io.keepComment = true;
    JpegSpec spec;
    spec.markers = AllMarkers();
    const std::string path = Store(MakeJpeg(spec), "h.jpg");
    std::unique_ptr<TDibImg> pic;
    ASSERT_TRUE(io.LoadImageFile(pic, path, 0, 0, true));
    EXPECT_EQ(pic->width, 1);
    EXPECT_EQ(pic->height, 1);
    EXPECT_EQ(pic->icc.size(), 15u);
    EXPECT_EQ(pic->comment, Text("first comment"));
}

struct IccCase {
    const char* name;
    std::vector<Segment> chunks;
    bool kept;
};
class JpegIccChunks : public ::testing::TestWithParam<IccCase> {};
TEST_P(JpegIccChunks, OnlyACompleteConsistentSetMakesAProfile) {
    std::vector<JpegCodec::Marker> markers;
    for (const Segment& s : GetParam().chunks)
        markers.push_back({s.code, s.payload.data(), unsigned(s.payload.size())});
    TDibImg pic;
    JpegCodec::ReadMetadata(markers, {}, pic);
    EXPECT_EQ(!pic.icc.empty(), GetParam().kept) << GetParam().name;
}
INSTANTIATE_TEST_SUITE_P(
    Sets, JpegIccChunks,
    ::testing::Values(
        IccCase{"one of one", {IccChunk(1, 1, Filled(4, 0))}, true},
        IccCase{"count disagrees",
                {IccChunk(1, 3, Filled(4, 0)), IccChunk(2, 4, Filled(4, 0)), IccChunk(3, 3, Filled(4, 0))},
                false},
        IccCase{"number repeated",
                {IccChunk(1, 3, Filled(4, 0)), IccChunk(2, 3, Filled(4, 0)), IccChunk(2, 3, Filled(4, 0))},
                false},
        IccCase{"number missing", {IccChunk(1, 3, Filled(4, 0)), IccChunk(3, 3, Filled(4, 0))}, false},
        IccCase{"number 0", {IccChunk(0, 1, Filled(4, 0))}, false},
        IccCase{
            "number beyond the count", {IccChunk(1, 1, Filled(4, 0)), IccChunk(2, 1, Filled(4, 0))}, false},
        IccCase{"count 0", {IccChunk(1, 0, Filled(4, 0))}, false},
        IccCase{"header without bytes", {{JPEG_APP0 + 2, Cat(Text("ICC_PROFILE"), Bytes{0, 1, 1})}}, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(JpegMetadata, ShortSignaturesNeverReadBeforeTheirPayload) {
    // "Exif" with nothing after its two zero bytes, a bare "Photoshop " and a
    // bare XMP signature give no blocks.
    const std::vector<Segment> segments = {
        {JPEG_APP0 + 1, Text("Exif")},
        {JPEG_APP0 + 1, Cat(Text("exif"), Bytes{0})},
        {JPEG_APP0 + 13, Text("Photoshop 3")},
        {JPEG_APP0 + 1, Cat(Text("http://ns.adobe.com/xap/1.0/"), Bytes{0})},
    };
    std::vector<JpegCodec::Marker> markers;
    for (const Segment& s : segments)
        markers.push_back({s.code, s.payload.data(), unsigned(s.payload.size())});
    TDibImg pic;
    JpegCodec::ReadOptions options;
    options.keepExif = options.keepXmp = options.keepIptc = true;
    JpegCodec::ReadMetadata(markers, options, pic);
    EXPECT_TRUE(pic.exif.empty() && pic.iptc.empty() && pic.xmp.empty());
}

// ---- Markers written ----------------------------------------------------

TEST_F(JpegFiles, LargeProfileIsWrittenInChunksAndReadBackWhole) {
    TImgIO io;
    auto pic = SmoothPicture(8, 8, 96);
    TDibImg meta;
    meta.icc = Filled(100000, 5);
    const std::string path = scratch_.Path("icc.jpg");
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, &meta, 0, 0, 0, 0, false, 0));
    std::vector<Segment> icc;
    for (const Segment& s : SegmentsOf(ReadFile(path)))
        if (s.code == JPEG_APP0 + 2) icc.push_back(s);
    ASSERT_EQ(icc.size(), 2u);
    EXPECT_EQ(icc[0].payload.size(), 14u + 65519u);
    EXPECT_EQ(icc[1].payload.size(), 14u + 100000u - 65519u);
    EXPECT_EQ(Bytes(icc[0].payload.begin(), icc[0].payload.begin() + 14),
              Cat(Text("ICC_PROFILE"), Bytes{0, 1, 2}));
    EXPECT_EQ(icc[1].payload[12], 2);
    TDibImg back;
    ASSERT_TRUE(JpegCodec::Read(path, {}, back));
    EXPECT_EQ(back.icc, meta.icc);
}

struct ExifCase {
    std::size_t length;
    bool embedOption;
    bool written;
};
class JpegExifWrite : public JpegFiles, public ::testing::WithParamInterface<ExifCase> {};
TEST_P(JpegExifWrite, ExifIsEmbeddedWholeOrNotAtAll) {
    const ExifCase& c = GetParam();
    TImgIO io;
    io.imgOpts[TImgIO::kOptEmbedExif] = c.embedOption ? 1 : 0;
    auto pic = SmoothPicture(8, 8, 96);
    TDibImg meta;
    meta.exif = Cat(Text("MM"), Filled(c.length - 2, 9));
    const std::string path = scratch_.Path("exif.jpg");
    ASSERT_TRUE(io.SaveImageFile(pic.get(), path, &meta, 0, 0, 0, 0, false, 0));
    int app1 = 0;
    for (const Segment& s : SegmentsOf(ReadFile(path))) {
        if (s.code != JPEG_APP0 + 1) continue;
        ++app1;
        EXPECT_EQ(s.payload.size(), c.length + 6);
        EXPECT_EQ(Bytes(s.payload.begin(), s.payload.begin() + 6), Cat(Text("Exif"), Bytes{0, 0}));
    }
    EXPECT_EQ(app1, c.written ? 1 : 0);
    if (c.written) {
        TDibImg back;
        ASSERT_TRUE(JpegCodec::Read(path, KeepAll(), back));
        EXPECT_EQ(back.exif, meta.exif);
    }
}
INSTANTIATE_TEST_SUITE_P(Sizes, JpegExifWrite,
                         ::testing::Values(ExifCase{100, true, true}, ExifCase{100, false, false},
                                           ExifCase{65527, true, true},    // fills one segment exactly
                                           ExifCase{65528, true, false})); // would have to be cut

TEST_F(JpegFiles, ProfileBeyond255ChunksIsLeftOut) {
    JpegCodec::WriteOptions options;
    options.w = options.h = 8;
    auto pic = SmoothPicture(8, 8, 96);
    TDibImg meta;
    meta.icc.assign(std::size_t(255) * 65519 + 1, 7);
    const std::string path = scratch_.Path("big.jpg");
    ASSERT_TRUE(JpegCodec::Write(*pic, path, options, &meta));
    for (const Segment& s : SegmentsOf(ReadFile(path)))
        EXPECT_NE(s.code, JPEG_APP0 + 2);
}

// ---- Damaged files ------------------------------------------------------

TEST_F(JpegFiles, CutFilesFail) {
    JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    const Bytes good = MakeJpeg(spec);
    for (const double part : {0.0, 0.01, 0.1, 0.3, 0.5, 0.8, 0.95}) {
        const Bytes cut(good.begin(), good.begin() + long(double(good.size() - 2) * part));
        TDibImg pic;
        EXPECT_FALSE(Load(cut, pic)) << part;
    }
    TDibImg pic;
    EXPECT_TRUE(Load(good, pic));
}

TEST_F(JpegFiles, ImpossibleFrameSizesFail) {
    const Bytes good = MakeJpeg(JpegSpec{});
    ASSERT_NE(FrameHeaderAt(good), 0u);
    struct SizeCase {
        int width, height;
    };
    for (const SizeCase s : {SizeCase{65500, 65500}, SizeCase{0xFFFF, 0xFFFF}, SizeCase{16, 0},
                             SizeCase{0, 8}, SizeCase{60000, 20000}}) {
        TDibImg pic;
        EXPECT_FALSE(Load(WithFrameSize(good, s.width, s.height), pic)) << s.width << " x " << s.height;
    }
}

// A few kilobytes whose header claims a picture of a gigabyte: the data runs
// out long before the picture's first scan could end, or makes no sense once
// it has, so the file is refused before the picture is made (a reader that
// fails after making it leaves it behind, at the size it was made), and
// before libjpeg's buffers for the whole picture's coefficients are asked for:
// no such file asks for more than 100 MB in all.
struct HugeClaimCase {
    const char* name;
    JpegSpec spec;
    std::size_t keptBytes; // 0: the whole file
    int maxSide;           // 0: full size, else the maximum either way (a scaled decode)
    bool acFirst = false;  // the first scan taken out, so that an AC scan comes first
    bool closed = false;   // an end-of-image marker put after the bytes kept
    int warning = 0;       // the warning libjpeg alone gives on the file, when one is the point
};
class JpegHugeClaim : public JpegFiles, public ::testing::WithParamInterface<HugeClaimCase> {};
TEST_P(JpegHugeClaim, FailsBeforeThePictureIsMade) {
    const HugeClaimCase& c = GetParam();
    Bytes b = MakeJpeg(c.spec);
    if (c.acFirst) b = WithoutFirstScan(b);
    b = WithFrameSize(b, 18000, 18000);
    if (c.keptBytes) {
        ASSERT_GT(b.size(), c.keptBytes);
        b.resize(c.keptBytes);
    }
    if (c.closed) b = Cat(b, Bytes{0xFF, 0xD9});
    if (c.warning)
        ASSERT_TRUE(Warns(LibjpegWarnings(b), c.warning)) << "libjpeg reads the file without that warning";
    JpegCodec::ReadOptions options = KeepAll();
    options.maxWidth = options.maxHeight = c.maxSide;
    TDibImg pic;
    bool read = true;
    ASSERT_TRUE(AllocationWatch::Available());
    const AllocationWatch::Usage used = AllocationWatch::During([&] { read = Load(b, pic, options); });
    EXPECT_FALSE(read);
    // Still the 1 x 1 picture it started as, and libjpeg's own whole-picture
    // buffers were never asked for either.
    EXPECT_EQ(pic.width, 1);
    EXPECT_EQ(pic.height, 1);
    EXPECT_LT(used.largest, std::size_t(16) << 20);
    EXPECT_LT(used.peak, std::size_t(100) << 20);
}
JpegSpec NoiseSpec(int side, bool progressive, bool grey, bool fullChroma, bool arithmetic = false) {
    JpegSpec s;
    s.width = s.height = side;
    s.fill = Fill::Noise;
    s.progressive = progressive;
    s.grey = grey;
    s.fullChroma = fullChroma;
    s.arithmetic = arithmetic;
    return s;
}
JpegSpec Cmyk(JpegSpec s) {
    s.cmyk = true;
    return s;
}
// Without the JFIF header: only what a decoder needs.
JpegSpec Bare(JpegSpec s) {
    s.jfif = false;
    return s;
}
INSTANTIATE_TEST_SUITE_P(
    Variants, JpegHugeClaim,
    ::testing::Values(
        HugeClaimCase{"baseline", NoiseSpec(128, false, false, false), 3000, 0},
        HugeClaimCase{"progressive", NoiseSpec(128, true, false, false), 3000, 0},
        HugeClaimCase{"grey", NoiseSpec(128, false, true, false), 2000, 0},
        HugeClaimCase{"greyProgressive", NoiseSpec(128, true, true, false), 2000, 0},
        HugeClaimCase{"fullChroma", NoiseSpec(128, false, false, true), 6000, 0},
        HugeClaimCase{"fullChromaProgressive", NoiseSpec(128, true, false, true), 6000, 0},
        HugeClaimCase{"scaledDecode", NoiseSpec(128, false, false, false), 3000, 800},
        // Half a megabyte: still far short of the smallest
        // first scan such a picture can have.
        HugeClaimCase{"large", NoiseSpec(768, false, false, true), 500000, 0},
        HugeClaimCase{"largeProgressive", NoiseSpec(768, true, false, false), 500000, 0},
        // Arithmetic coding gives no bound from the data: a cut
        // file is refused for lacking its end-of-image marker.
        HugeClaimCase{"arithmetic", NoiseSpec(128, false, false, false, true), 2000, 0},
        HugeClaimCase{"arithmeticGrey", NoiseSpec(128, false, true, false, true), 2000, 0},
        HugeClaimCase{"arithmeticScaled", NoiseSpec(128, false, false, false, true), 2000, 800},
        HugeClaimCase{"arithmeticProgressive", NoiseSpec(128, true, false, false, true), 2000, 0},
        // Cut and closed with an end-of-image marker: libjpeg
        // decodes zeros past the marker, which soon make no sense.
        HugeClaimCase{"arithmeticClosed", NoiseSpec(256, false, false, false, true), 1000, 0, false, true,
                      JWRN_ARITH_BAD_CODE},
        // Progressive: libjpeg would decode every scan into coefficient
        // buffers of a gigabyte before it saw the damage; whole files run
        // out of data in every scan.
        HugeClaimCase{"arithmeticProgressiveClosed", NoiseSpec(128, true, false, false, true), 700, 0, false,
                      true},
        HugeClaimCase{"arithmeticProgressiveWhole", NoiseSpec(128, true, false, false, true), 0, 0},
        HugeClaimCase{"arithmeticProgressiveWholeScaled", NoiseSpec(128, true, true, false, true), 0, 800},
        HugeClaimCase{"progressiveWhole", NoiseSpec(128, true, false, false), 0, 0},
        // A few hundred bytes: the tables and scans of a 16 x 16 grey
        // picture.
        HugeClaimCase{"arithmeticProgressiveTiny", Bare(NoiseSpec(16, true, true, false, true)), 0, 0},
        // Whole, but in inks the reader does not turn into colour: refused
        // before its picture is made, not after.
        HugeClaimCase{"arithmeticCmyk", Cmyk(NoiseSpec(64, false, false, false, true)), 0, 0},
        HugeClaimCase{"acFirst", NoiseSpec(128, true, false, false), 2000, 0, true},
        // Whole, ending in its marker: the AC scan first is what refuses it.
        HugeClaimCase{"acFirstWhole", NoiseSpec(64, true, true, false), 0, 0, true},
        HugeClaimCase{"acFirstWholeColour", NoiseSpec(64, true, false, false), 0, 0, true}),
    [](const ::testing::TestParamInfo<HugeClaimCase>& info) { return std::string(info.param.name); });

// The picture's rows are libjpeg's (packed 24-bit rows of its width).
void ExpectRowsAre(const TDibImg& pic, const Bytes& want) {
    ASSERT_EQ(want.size(), std::size_t(pic.width) * std::size_t(pic.height) * 3);
    for (int y = 0; y < pic.height; ++y)
        ASSERT_EQ(std::memcmp(pic.PixelAt(0, y), want.data() + std::size_t(y) * std::size_t(pic.width) * 3,
                              std::size_t(pic.width) * 3),
                  0)
            << "row " << y;
}

void ExpectAsLibjpegDecodes(const TDibImg& pic, const Bytes& file) {
    ExpectRowsAre(pic, DecodeWithLibjpeg(file));
}

// Pictures coded as tightly as JPEG allows still read, byte for byte as
// libjpeg decodes them: one flat colour with Huffman tables made for it (a
// sequential scan then takes exactly two bits a block, a progressive DC scan
// one), and with arithmetic coding (well under a bit a block). Cut in half,
// each fails.
struct TightCase {
    const char* name;
    JpegSpec spec;
    double bitsPerBlock; // the most the entropy-coded data may take, to show the case is tight
};
class JpegTightCoding : public JpegFiles, public ::testing::WithParamInterface<TightCase> {};
TEST_P(JpegTightCoding, ReadsAsLibjpegDecodesAndFailsWhenCut) {
    const TightCase& c = GetParam();
    const Bytes good = MakeJpeg(c.spec);
    const double blocks = double(c.spec.width / 8) * double(c.spec.height / 8) *
                          (c.spec.grey         ? 1.0
                           : c.spec.fullChroma ? 3.0
                                               : 1.5);
    ASSERT_LE(double(good.size()), 700.0 + blocks * c.bitsPerBlock / 8.0) << "not as tight as the case says";
    TDibImg pic;
    ASSERT_TRUE(Load(good, pic));
    ASSERT_NO_FATAL_FAILURE(ExpectAsLibjpegDecodes(pic, good));
    TDibImg cut;
    EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + long(good.size() / 2)), cut));
}
JpegSpec FlatSpec(bool progressive, bool grey, bool arithmetic, int width = 1024, int height = 1024,
                  bool fullChroma = false) {
    JpegSpec s;
    s.fullChroma = fullChroma;
    s.width = width;
    s.height = height;
    s.fill = Fill::Flat;
    s.progressive = progressive;
    s.grey = grey;
    s.optimize = !arithmetic;
    s.arithmetic = arithmetic;
    return s;
}
INSTANTIATE_TEST_SUITE_P(
    Codings, JpegTightCoding,
    ::testing::Values(TightCase{"sequential", FlatSpec(false, false, false), 2.05},
                      TightCase{"greySequential", FlatSpec(false, true, false), 2.05},
                      TightCase{"progressive", FlatSpec(true, false, false), 2.1},
                      TightCase{"arithmetic", FlatSpec(false, false, true), 0.1},
                      TightCase{"arithmeticProgressive", FlatSpec(true, false, true), 0.1},
                      // Large pictures from small files: the picture (72 MB)
                      // of a single-scan arithmetic file is made after its
                      // data has decoded whole; the coefficients (72 MB) of a
                      // progressive file are asked for on the strength of a
                      // DC scan of at least a bit a block.
                      TightCase{"arithmeticLarge", FlatSpec(false, false, true, 6000, 4000), 0.1},
                      TightCase{"progressiveLarge", FlatSpec(true, false, false, 4000, 3000, true), 2.1}),
    [](const ::testing::TestParamInfo<TightCase>& info) { return std::string(info.param.name); });

// Every coding reads as libjpeg alone decodes it.
struct CodingCase {
    const char* name;
    JpegSpec spec;
};
class JpegCodings : public JpegFiles, public ::testing::WithParamInterface<CodingCase> {};
TEST_P(JpegCodings, ReadAsLibjpegDecodes) {
    const Bytes good = MakeJpeg(GetParam().spec);
    TDibImg pic;
    ASSERT_TRUE(Load(good, pic));
    ASSERT_NO_FATAL_FAILURE(ExpectAsLibjpegDecodes(pic, good));
}
JpegSpec Coded(bool progressive, bool grey, bool fullChroma, bool arithmetic, int restartInterval) {
    JpegSpec s = NoiseSpec(0, progressive, grey, fullChroma, arithmetic);
    s.width = 61;
    s.height = 37;
    s.restartInterval = restartInterval;
    return s;
}
INSTANTIATE_TEST_SUITE_P(
    Codings, JpegCodings,
    ::testing::Values(CodingCase{"baseline420", Coded(false, false, false, false, 0)},
                      CodingCase{"baseline444", Coded(false, false, true, false, 0)},
                      CodingCase{"grey", Coded(false, true, false, false, 0)},
                      CodingCase{"progressive", Coded(true, false, false, false, 0)},
                      CodingCase{"greyProgressive", Coded(true, true, false, false, 0)},
                      CodingCase{"restarts", Coded(false, false, false, false, 2)},
                      CodingCase{"progressiveRestarts", Coded(true, false, true, false, 3)},
                      CodingCase{"arithmetic", Coded(false, false, false, true, 0)},
                      CodingCase{"arithmeticGrey", Coded(false, true, false, true, 0)},
                      CodingCase{"arithmeticProgressive", Coded(true, false, false, true, 0)},
                      CodingCase{"arithmeticRestarts", Coded(false, false, true, true, 1)}),
    [](const ::testing::TestParamInfo<CodingCase>& info) { return std::string(info.param.name); });

// The file with junk bytes put before the n-th marker of the given code.
Bytes WithJunkBefore(const Bytes& b, int code, int n) {
    for (std::size_t i = 2; i + 1 < b.size(); ++i) {
        if (b[i] != 0xFF || b[i + 1] != code || n-- > 0) continue;
        Bytes out(b.begin(), b.begin() + long(i));
        out = Cat(out, Bytes{0x00, 0x11, 0x22, 0x33});
        out.insert(out.end(), b.begin() + long(i), b.end());
        return out;
    }
    return {};
}

// libjpeg warns of some damage and decodes on regardless. Data that runs
// into a marker, or arithmetic-coded data that makes no sense (after which
// libjpeg decodes nothing more of the scan), fails the read as a cut file
// does; bytes between segments or after a scan's data, which cameras write,
// do not.
struct WarningCase {
    const char* name;
    Bytes (*make)();
    int warning; // what libjpeg alone warns of on the file
    bool reads;
};
class JpegWarnings : public JpegFiles, public ::testing::WithParamInterface<WarningCase> {};
TEST_P(JpegWarnings, DamageFailsAndPaddingReads) {
    const WarningCase& c = GetParam();
    const Bytes b = c.make();
    ASSERT_TRUE(Warns(LibjpegWarnings(b), c.warning)) << "not the case it says";
    TDibImg pic;
    ASSERT_EQ(Load(b, pic), c.reads);
    if (c.reads) ExpectAsLibjpegDecodes(pic, b);
}
Bytes CutAndClosed(bool arithmetic) {
    Bytes b = MakeJpeg(NoiseSpec(256, false, false, false, arithmetic));
    b.resize(1000);
    return Cat(b, Bytes{0xFF, 0xD9});
}
INSTANTIATE_TEST_SUITE_P(
    Warnings, JpegWarnings,
    ::testing::Values(
        WarningCase{"arithmeticNonsense", [] { return CutAndClosed(true); }, JWRN_ARITH_BAD_CODE, false},
        WarningCase{"huffmanHitsMarker", [] { return CutAndClosed(false); }, JWRN_HIT_MARKER, false},
        WarningCase{"bytesBetweenSegments",
                    [] { return WithJunkBefore(MakeJpeg(Coded(false, false, false, false, 0)), 0xDB, 0); },
                    JWRN_EXTRANEOUS_DATA, true},
        WarningCase{"bytesAfterScanData",
                    [] { return WithJunkBefore(MakeJpeg(Coded(true, false, false, false, 0)), 0xDA, 2); },
                    JWRN_EXTRANEOUS_DATA, true},
        WarningCase{"bytesBeforeArithmeticFrame",
                    [] { return WithJunkBefore(MakeJpeg(Coded(true, false, false, true, 0)), 0xCA, 0); },
                    JWRN_EXTRANEOUS_DATA, true}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// A read ends at the end-of-image marker: bytes after it change nothing, and
// a file that lacks it fails, whatever follows the picture data.
TEST_F(JpegFiles, TheEndOfImageMarkerEndsTheFile) {
    const Bytes good = MakeJpeg(Coded(false, false, false, true, 0));
    ASSERT_EQ(good[good.size() - 2], 0xFF);
    ASSERT_EQ(good[good.size() - 1], 0xD9);
    const Bytes junk(5000, 0x41);
    const Bytes noEnd(good.begin(), good.end() - 2);
    TDibImg pic;
    EXPECT_TRUE(Load(Cat(good, junk), pic));
    EXPECT_EQ(pic.width, 61);
    for (const Bytes& bad : {noEnd, Cat(noEnd, junk)}) {
        TDibImg refused;
        EXPECT_FALSE(Load(bad, refused));
        EXPECT_EQ(refused.width, 1);
    }
}

TEST_F(JpegFiles, NotAJpegOrNoFileFails) {
    TDibImg pic;
    EXPECT_FALSE(Load(Text("GIF89a and then some bytes"), pic));
    EXPECT_FALSE(Load({}, pic));
    EXPECT_FALSE(JpegCodec::Read(scratch_.Path("gone.jpg"), {}, pic));
}

TEST_F(JpegFiles, FlippedBytesNeverCrash) {
    JpegSpec spec;
    spec.width = 24;
    spec.height = 16;
    spec.markers = {IccChunk(1, 1, Filled(20, 0)), {JPEG_COM, Text("c")}};
    const Bytes good = MakeJpeg(spec);
    std::mt19937 random(99);
    int read = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        FlipRandomBits(b, random, 4, b.size());
        TDibImg pic;
        JpegCodec::ReadOptions options = KeepAll();
        options.maxWidth = round % 2 ? 5 : 0;
        options.maxHeight = 5;
        if (!Load(b, pic, options)) {
            ++refused;
            continue;
        }
        ++read;
        ASSERT_TRUE(IsWholePicture(pic)) << "round " << round;
    }
    // Damaged markers are refused; damaged picture data still decodes.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(JpegFiles, FailedWritesLeaveNothingBehind) {
    TImgIO io;
    auto pic = SmoothPicture(8, 8, 96);
    EXPECT_FALSE(
        io.SaveImageFile(pic.get(), scratch_.Path("no/folder/x.jpg"), nullptr, 0, 0, 0, 0, false, 0));
    JpegCodec::WriteOptions options;
    options.x = 4;
    options.w = 8; // beyond the picture
    options.h = 8;
    EXPECT_FALSE(JpegCodec::Write(*pic, scratch_.Path("x.jpg"), options, nullptr));
    EXPECT_FALSE(FileExists(scratch_.Path("x.jpg")));
}

// ---- What a read costs ----------------------------------------------------

namespace {

// The picture as libjpeg alone decodes it at scaleNumerator / 8, rows from
// the top, blue, green, red.
Bytes DecodeWithLibjpegAt(const Bytes& file, int scaleNumerator) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = unsigned(scaleNumerator);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = std::size_t(cinfo.output_width) * 3;
    Bytes out(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// The picture read holds libjpeg's pixels at its size (the file's, or a
// half, a quarter or an eighth of it).
void ExpectLibjpegsPixels(const TDibImg& pic, const Bytes& file) {
    ASSERT_GT(pic.width, 0);
    const int scale = 8 * pic.width / pic.origWidth;
    ASSERT_EQ(pic.width, (pic.origWidth * scale + 7) / 8);
    ExpectRowsAre(pic, DecodeWithLibjpegAt(file, scale));
}

// Flat grey pictures whose DC scan is followed by AC scans of end-of-band
// runs alone (JpegStreams): each scan passes over every block of the picture
// for a few dozen bytes, and libjpeg reads as many as come. The reader counts
// a step for every block of every scan as the scan starts and of the output
// pass, and stops before the scan that would take it beyond what the file
// justifies. The memory it judges holds the picture beside libjpeg's
// coefficients, which a file of several scans holds at once: a picture that
// does not fit beside them is read at a scale at which it does.
struct EmptyScansCase {
    const char* name;
    JpegStreams::EmptyScansRecipe recipe;
    int maxSide;               // 0: full size, else the maximum either way (a scaled decode)
    ReadCost::Reason refused;  // kNone: read
    int sideRead;              // the picture's side when read
    std::size_t mostFileBytes; // how small the file is, to show the case is what it says
};
class JpegEmptyScans : public JpegFiles, public ::testing::WithParamInterface<EmptyScansCase> {};
TEST_P(JpegEmptyScans, WorkAndMemoryAreCountedAsLibjpegSpendsThem) {
    const EmptyScansCase& c = GetParam();
    const Bytes b = JpegStreams::MakeEmptyScans(c.recipe);
    ASSERT_FALSE(b.empty());
    ASSERT_LE(b.size(), c.mostFileBytes);
    JpegCodec::ReadOptions options;
    options.maxWidth = options.maxHeight = c.maxSide;
    const std::string path = Store(b);
    TDibImg pic;
    JpegCodec::Costs costs;
    bool read = false;
    ASSERT_TRUE(AllocationWatch::Available());
    const AllocationWatch::Usage used =
        AllocationWatch::During([&] { read = JpegCodec::Read(path, options, pic, &costs); });
    EXPECT_EQ(read, c.refused == ReadCost::Reason::kNone);
    EXPECT_EQ(costs.refused, c.refused);
    const std::int64_t allowance = ReadCost(std::int64_t(b.size())).Allowance();
    const std::int64_t blocks = JpegStreams::BlocksOf(c.recipe);
    // What was held is what was judged, within libjpeg's few rows and tables.
    EXPECT_LE(costs.bytes, allowance);
    EXPECT_LE(std::int64_t(used.peak), costs.bytes + (std::int64_t(4) << 20));
    if (read) {
        // The output pass, the DC scan and every AC scan, each over every
        // block; told from the markers alone as well.
        EXPECT_EQ(costs.steps, blocks * (2 + c.recipe.emptyScans));
        EXPECT_EQ(BrvImgUt::JpegScanWork::Steps(b.data(), b.size()), costs.steps);
        EXPECT_EQ(pic.width, c.sideRead);
        EXPECT_EQ(pic.origWidth, c.recipe.width);
        ExpectLibjpegsPixels(pic, b);
    } else {
        // Stopped as the scan that went beyond began: the work done stayed
        // within the allowance.
        EXPECT_GT(costs.steps, allowance);
        EXPECT_LE(costs.steps - blocks, allowance);
        EXPECT_EQ(pic.width, 1);
    }
}
JpegStreams::EmptyScansRecipe EmptyScans(int side, bool arithmetic, int scans) {
    JpegStreams::EmptyScansRecipe r;
    r.width = r.height = side;
    r.arithmetic = arithmetic;
    r.emptyScans = scans;
    return r;
}
INSTANTIATE_TEST_SUITE_P(Files, JpegEmptyScans,
                         ::testing::Values(
                             // 12 KB of 1,000 scans over 490,000 blocks, which libjpeg alone reads
                             // after seven seconds of work into 63 MB of coefficients and 94 MB
                             // of picture. The picture would fit beside the coefficients at an
                             // eighth of its size; the scans are refused.
                             EmptyScansCase{"arithmetic1000Scans", EmptyScans(5600, true, 1000), 0,
                                            ReadCost::Reason::kWork, 0, 14000},
                             EmptyScansCase{"arithmetic1000ScansPreview", EmptyScans(5600, true, 1000), 800,
                                            ReadCost::Reason::kWork, 0, 14000},
                             EmptyScansCase{"arithmetic1000ScansSmaller", EmptyScans(2800, true, 1000), 0,
                                            ReadCost::Reason::kWork, 0, 14000},
                             // 50 KB of 2,203 scans of end-of-band runs over 65,536 blocks.
                             EmptyScansCase{"huffman2203Scans", EmptyScans(2048, false, 2203), 0,
                                            ReadCost::Reason::kWork, 0, 52000},
                             // Within the allowance, such files read as libjpeg decodes them...
                             EmptyScansCase{"huffman200Scans", EmptyScans(2048, false, 200), 0,
                                            ReadCost::Reason::kNone, 2048, 52000},
                             EmptyScansCase{"arithmetic100Scans", EmptyScans(2800, true, 100), 0,
                                            ReadCost::Reason::kNone, 2800, 2000},
                             // ...at the size at which the picture fits beside the coefficients.
                             EmptyScansCase{"arithmetic100ScansLarge", EmptyScans(5600, true, 100), 0,
                                            ReadCost::Reason::kNone, 700, 2000}),
                         [](const ::testing::TestParamInfo<EmptyScansCase>& info) {
                             return std::string(info.param.name);
                         });

// Photographs as cameras and encoders write them: every coding, sampling and
// scan script that matters, down to the smallest files of a 12-megapixel
// photograph (quality 1, progressive, arithmetic coding), whose coefficients
// and picture come to three quarters of what their bytes justify, and up to
// the most scans a progression can have. Each reads with exactly libjpeg's
// pixels, within what its file justifies.
enum class Script {
    kSequential,
    kSimple,          // libjpeg's progression: successive approximation, bands of coefficients
    kCjpegMost,       // the most scans cjpeg's -scans takes (100)
    kEachCoefficient, // every coefficient of every component its own scan
    kEachBit,         // and every bit of each its own scan: the most a progression has
};
struct EncoderCase {
    const char* name;
    int width = 4032, height = 3024; // 12 megapixels
    int quality = 92;
    Script script = Script::kSequential;
    bool arithmetic = false;
    bool grey = false;
    int lumaH = 2, lumaV = 2; // the luma's sampling factors; the colour's are 1
    bool optimize = false;
    int restartInterval = 0;
    int widthRead = 0; // 0: the width; less where the picture does not fit beside the coefficients
};

// A photograph of 4032 x 3024, tiled from the pictures the program ships,
// rows from the top, blue, green, red.
const Bytes& Photograph() {
    static const Bytes photograph = [] {
        constexpr int kWidth = 4032, kHeight = 3024;
        const char* const names[] = {"autumn-leaves", "citrus-slices", "flower-petals",    "glass-beads",
                                     "marbled-paper", "millefiori",    "peacock-feathers", "stained-glass"};
        Bytes out(std::size_t(kWidth) * kHeight * 3);
        int tile = 0;
        for (int top = 0; top < kHeight; top += 1080)
            for (int left = 0; left < kWidth; left += 1920, ++tile) {
                const Bytes file = ReadFile(std::string(QSS_TEST_DATA "/../../resources/images-default/") +
                                            names[tile % 8] + ".jpg");
                const Bytes tilePixels = DecodeWithLibjpeg(file);
                if (tilePixels.size() != std::size_t(1920) * 1080 * 3) return Bytes{};
                for (int y = 0; y < 1080 && top + y < kHeight; ++y) {
                    const int n = std::min(1920, kWidth - left);
                    std::memcpy(out.data() + (std::size_t(top + y) * kWidth + std::size_t(left)) * 3,
                                tilePixels.data() + std::size_t(y) * 1920 * 3, std::size_t(n) * 3);
                }
            }
        return out;
    }();
    return photograph;
}

// One scan of the given components over coefficients ss to se, with
// successive approximation from bit ah to bit al.
jpeg_scan_info ScanOf(const std::vector<int>& components, int ss, int se, int ah, int al) {
    jpeg_scan_info scan{};
    for (const int c : components)
        scan.component_index[scan.comps_in_scan++] = c;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    return scan;
}

// The coefficients ss to se of the components: first their bits from
// `top` up, then each lower bit in a scan of its own.
void AddBits(std::vector<jpeg_scan_info>& script, const std::vector<int>& components, int ss, int se,
             int top) {
    script.push_back(ScanOf(components, ss, se, 0, top));
    for (int bit = top - 1; bit >= 0; --bit)
        script.push_back(ScanOf(components, ss, se, bit + 1, bit));
}

std::vector<jpeg_scan_info> ScanScript(Script kind, bool grey) {
    std::vector<jpeg_scan_info> script;
    const std::vector<int> all = grey ? std::vector<int>{0} : std::vector<int>{0, 1, 2};
    const int components = int(all.size());
    switch (kind) {
    case Script::kSequential:
    case Script::kSimple:
        break;
    case Script::kCjpegMost: // colour only
        AddBits(script, {0, 1, 2}, 0, 0, 2);
        for (int k = 1; k < 64; ++k)
            script.push_back(ScanOf({0}, k, k, 0, 1));
        for (int c = 1; c < 3; ++c)
            AddBits(script, {c}, 1, 63, 2);
        for (int k = 1; k < 28; ++k)
            script.push_back(ScanOf({0}, k, k, 1, 0));
        script.push_back(ScanOf({0}, 28, 63, 1, 0));
        break;
    case Script::kEachCoefficient:
        script.push_back(ScanOf(all, 0, 0, 0, 0));
        for (int c = 0; c < components; ++c)
            for (int k = 1; k < 64; ++k)
                script.push_back(ScanOf({c}, k, k, 0, 0));
        break;
    case Script::kEachBit: {
        // 10 is the lowest bit libjpeg takes as the first of 8-bit samples.
        constexpr int kTopBit = 10;
        AddBits(script, all, 0, 0, kTopBit);
        for (int c = 0; c < components; ++c)
            for (int k = 1; k < 64; ++k)
                AddBits(script, {c}, k, k, kTopBit);
        break;
    }
    }
    return script;
}

Bytes EncodePhotograph(const EncoderCase& c) {
    const Bytes& photograph = Photograph();
    if (photograph.empty()) return {};
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(c.width);
    cinfo.image_height = JDIMENSION(c.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    if (c.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    // As cjpeg: a quality as low as 1 takes quantisation steps beyond 255.
    jpeg_set_quality(&cinfo, c.quality, FALSE);
    cinfo.comp_info[0].h_samp_factor = c.lumaH;
    cinfo.comp_info[0].v_samp_factor = c.lumaV;
    cinfo.arith_code = c.arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = c.optimize ? TRUE : FALSE;
    cinfo.restart_interval = unsigned(c.restartInterval);
    const std::vector<jpeg_scan_info> script = ScanScript(c.script, c.grey);
    if (c.script == Script::kSimple) jpeg_simple_progression(&cinfo);
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < c.height; ++y) {
        JSAMPROW row = const_cast<JSAMPLE*>(photograph.data()) + std::size_t(y) * 4032 * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

class JpegEncoderFiles : public JpegFiles, public ::testing::WithParamInterface<EncoderCase> {};
TEST_P(JpegEncoderFiles, ReadWithLibjpegsPixelsWithinWhatTheFileJustifies) {
    const EncoderCase& c = GetParam();
    const Bytes b = EncodePhotograph(c);
    ASSERT_FALSE(b.empty());
    TDibImg pic;
    JpegCodec::Costs costs;
    ASSERT_TRUE(JpegCodec::Read(Store(b), {}, pic, &costs))
        << b.size() << " bytes, refused: " << ReadCost::Describe(costs.refused);
    EXPECT_EQ(pic.width, c.widthRead ? c.widthRead : c.width);
    EXPECT_EQ(pic.origWidth, c.width);
    EXPECT_EQ(pic.origHeight, c.height);
    ExpectLibjpegsPixels(pic, b);
    // The work libjpeg did, told from the file's markers alone.
    EXPECT_EQ(BrvImgUt::JpegScanWork::Steps(b.data(), b.size()), costs.steps);
}
EncoderCase Progressive(EncoderCase c, int quality, bool arithmetic = false) {
    c.script = Script::kSimple;
    c.quality = quality;
    c.arithmetic = arithmetic;
    return c;
}
EncoderCase Named(const char* name, EncoderCase c) {
    c.name = name;
    return c;
}
EncoderCase Sized(EncoderCase c, int width, int height) {
    c.width = width;
    c.height = height;
    return c;
}
EncoderCase Sampled(EncoderCase c, int lumaH, int lumaV) {
    c.lumaH = lumaH;
    c.lumaV = lumaV;
    return c;
}
EncoderCase Grey(EncoderCase c) {
    c.grey = true;
    c.lumaH = c.lumaV = 1;
    return c;
}
EncoderCase Scripted(EncoderCase c, Script script, int quality, bool arithmetic) {
    c.script = script;
    c.quality = quality;
    c.arithmetic = arithmetic;
    return c;
}
EncoderCase HalfSize(EncoderCase c) {
    c.widthRead = c.width / 2;
    return c;
}
EncoderCase Restarted(EncoderCase c, int interval, bool optimize) {
    c.restartInterval = interval;
    c.optimize = optimize;
    return c;
}
INSTANTIATE_TEST_SUITE_P(
    Encoders, JpegEncoderFiles,
    ::testing::Values(
        Named("camera", {}), Named("progressive", Progressive({}, 92)),
        Named("progressiveQuality1", Progressive({}, 1)),
        Named("arithmeticProgressiveQuality1", Progressive({}, 1, true)),
        Named("greyArithmeticProgressiveQuality1", Grey(Progressive({}, 1, true))),
        Named("fullChromaArithmeticProgressiveQuality1", Sampled(Progressive({}, 1, true), 1, 1)),
        Named("wideLumaArithmeticProgressiveQuality1", Sampled(Progressive({}, 1, true), 4, 2)),
        Named("cjpegsMostScansArithmeticQuality1", Scripted({}, Script::kCjpegMost, 1, true)),
        // 43 KB: its picture fits beside its coefficients at half size.
        Named("eachCoefficientArithmeticQuality1", HalfSize(Scripted({}, Script::kEachCoefficient, 1, true))),
        Named("eachCoefficientQuality1", Scripted({}, Script::kEachCoefficient, 1, false)),
        Named("eachBitArithmeticQuality1", Sized(Scripted({}, Script::kEachBit, 1, true), 1024, 768)),
        Named("greyEachBitQuality10", Grey(Sized(Scripted({}, Script::kEachBit, 10, false), 1024, 768))),
        Named("optimizedRestartEveryMcu", Sized(Restarted({}, 1, true), 1600, 1200)),
        Named("arithmeticProgressiveRestarts",
              Sized(Restarted(Progressive({}, 75, true), 3, false), 1600, 1200)),
        Named("horizontalChromaProgressive", Sized(Sampled(Progressive({}, 75), 2, 1), 1600, 1200)),
        Named("verticalChromaArithmetic",
              Sized(Sampled(Scripted({}, Script::kSequential, 75, true), 1, 2), 1600, 1200))),
    [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// The walk over a stream's markers stays within the bytes it is given,
// whatever they are: every cut of a progressive file, and copies with bytes
// flipped, each in a block of its own exact size, where a read beyond would
// show.
TEST(JpegScanWorkWalk, CutAndDamagedStreamsAreWalkedWithinTheirBytes) {
    const Bytes good = MakeJpeg(Coded(true, false, false, false, 2));
    const auto steps = [](const Bytes& b) {
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[b.size()]);
        std::copy(b.begin(), b.end(), exact.get());
        return BrvImgUt::JpegScanWork::Steps(exact.get(), b.size());
    };
    const std::int64_t whole = steps(good);
    EXPECT_GT(whole, 0);
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_LE(steps(Bytes(good.begin(), good.begin() + long(cut))), whole) << cut;
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        Bytes b = good;
        FlipRandomBits(b, random, 1 + round % 8, b.size());
        steps(b);
    }
}

} // namespace
