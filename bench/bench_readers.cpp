// Reading a 3000 x 2000 picture from each of the row-by-row formats: our
// PNM reader beside Qt's, and our Targa reader beside our BMP reader on the
// same pixels; refusing a cut or damaged JPEG that claims a huge picture,
// whatever its coding, with the most memory a refusal holds at once; and our
// TIFF reader beside a plain libtiff RGBA read of the same file into a fresh
// buffer (a fax page, an RGB picture, and a larger one stored top first and
// bottom first), with damaged TIFFs of every kind of compression that claim a
// huge picture; small JPEG-2000 code streams whose decode would cost more
// than their bytes justify, refused within a bound, the JPEG-2000 reader's
// reading of the headers beside its whole read of valid files, and the
// reader beside OpenJPEG's plain decode; a 12-megapixel JPEG-2000
// photograph read on 1, 2 and 4 threads beside OpenJPEG's own tool
// (opj_decompress) on as many, and its preview; a 24-megapixel photograph
// as TIFF (LZW strips, Deflate tiles) read within the saver's screen and
// within a preview, with the memory it holds, beside libtiff's own whole
// RGBA decode. Files are written once into a temporary folder.
#include "AllocationWatch.h"
#include "CodecFixtures.h"
#include "Jp2Photo.h"
#include "Jp2Streams.h"
#include "imagelib/BmpCodec.h"
#include "imagelib/FileReader.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/Jp2Layout.h"
#include "imagelib/JpegCodec.h"
#include "imagelib/PngCodec.h"
#include "imagelib/PnmCodec.h"
#include "imagelib/RasCodec.h"
#include "imagelib/ReadCost.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TgaCodec.h"
#include "imagelib/TiffCodec.h"
#include "platform/TWorkerPool.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <openjpeg.h>
#include <tiffio.h>
#include <zlib.h>

using BrvImgUt::TDibImg;

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// The three files of one noisy picture, made on first use.
struct Files {
    QTemporaryDir folder;
    std::string ppm, tga, bmp;

    Files() {
        TDibImg pic;
        pic.Create(kWidth, kHeight, 0, 0);
        std::uint32_t state = 12345;
        for (std::int64_t i = 0; i < pic.ImageSize(); ++i) {
            state = state * 1664525u + 1013904223u;
            pic.bits[i] = std::uint8_t(state >> 24);
        }
        BrvImgUt::TImgIO io;
        const std::string base = folder.path().toStdString() + "/noise";
        ppm = base + ".ppm";
        tga = base + ".tga";
        bmp = base + ".bmp";
        for (const std::string& path : {ppm, tga, bmp})
            io.SaveImageFile(&pic, path, nullptr, 0, 0, 0, 0, false, 0);
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

void BM_PnmRead(benchmark::State& state) {
    const std::string& path = TheFiles().ppm;
    for (auto _ : state) {
        TDibImg pic;
        if (!BrvImgUt::PnmCodec::Read(path, 0, 0, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_PnmRead)->Unit(benchmark::kMillisecond);

void BM_QtPpmRead(benchmark::State& state) {
    const QString path = QString::fromStdString(TheFiles().ppm);
    for (auto _ : state) {
        QImage image(path);
        if (image.isNull()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QtPpmRead)->Unit(benchmark::kMillisecond);

void BM_TgaRead(benchmark::State& state) {
    const std::string& path = TheFiles().tga;
    for (auto _ : state) {
        TDibImg pic;
        if (!BrvImgUt::TgaCodec::Read(path, 0, 0, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_TgaRead)->Unit(benchmark::kMillisecond);

void BM_BmpRead(benchmark::State& state) {
    const std::string& path = TheFiles().bmp;
    for (auto _ : state) {
        TDibImg pic;
        if (!BrvImgUt::BmpCodec::Read(path, 0, 0, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_BmpRead)->Unit(benchmark::kMillisecond);

// A JPEG of a few kilobytes whose header claims 18000 x 18000: refused as
// soon as its size shows it cannot hold the picture, rather than after
// making a gigabyte picture for it. Arg: the bytes kept of the file.
void BM_JpegHugeClaimRefused(benchmark::State& state) {
    static const std::string path = [] {
        const std::string jpeg = TheFiles().folder.path().toStdString() + "/claim.jpg";
        TDibImg pic;
        BrvImgUt::BmpCodec::Read(TheFiles().bmp, 0, 0, pic);
        BrvImgUt::TImgIO io;
        io.SaveImageFile(&pic, jpeg, nullptr, 0, 0, 256, 256, false, 0);
        return jpeg;
    }();
    QFile whole(QString::fromStdString(path));
    whole.open(QIODevice::ReadOnly);
    QByteArray bytes = whole.readAll().left(int(state.range(0)));
    const int sof = bytes.indexOf("\xFF\xC0");
    for (int i : {5, 7}) {
        bytes[sof + i] = char(18000 >> 8);
        bytes[sof + i + 1] = char(18000 & 255);
    }
    const std::string cut = path + ".cut.jpg";
    QFile out(QString::fromStdString(cut));
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    out.close();
    for (auto _ : state) {
        TDibImg pic;
        if (BrvImgUt::JpegCodec::Read(cut, {}, pic)) state.SkipWithError("read a cut file");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_JpegHugeClaimRefused)->Arg(4000)->Arg(60000)->Unit(benchmark::kMillisecond);

// ---- JPEG codings that give no bound from the data

// A width x height JPEG of noise, or of one flat colour.
std::vector<std::uint8_t> BenchJpeg(int width, int height, bool progressive, bool arithmetic, bool flat) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = arithmetic ? FALSE : TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3, 120);
    std::uint32_t state = 7;
    while (cinfo.next_scanline < cinfo.image_height) {
        for (JSAMPLE& v : row)
            if (!flat) v = JSAMPLE((state = state * 1664525u + 1013904223u) >> 24);
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> NoiseJpeg(bool progressive, bool arithmetic) {
    return BenchJpeg(256, 256, progressive, arithmetic, false);
}

std::string WriteBenchFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = TheFiles().folder.path().toStdString() + "/" + name;
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

// A flat 6000 x 4000 picture, a few kilobytes as a file. Arg 0: arithmetic
// coding, whose data is decoded once at an eighth of the size before the
// 72 MB picture is made; arg 1: Huffman coding, read straight away.
void BM_JpegFlatLargeRead(benchmark::State& state) {
    const bool arithmetic = state.range(0) == 0;
    const std::string path = WriteBenchFile(arithmetic ? "flat-arith.jpg" : "flat-huff.jpg",
                                            BenchJpeg(6000, 4000, false, arithmetic, true));
    for (auto _ : state) {
        TDibImg pic;
        if (!BrvImgUt::JpegCodec::Read(path, {}, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_JpegFlatLargeRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The files of BM_JpegHostileCodingRefused, by its argument.
enum HostileJpeg {
    kArithmeticCut,              // the first 2 KB of an arithmetic-coded file
    kAcFirst,                    // the same of a progressive one whose first (DC) scan was taken out
    kArithmeticCutClosed,        // kArithmeticCut with an end-of-image marker after it
    kArithmeticProgressiveWhole, // a whole progressive arithmetic-coded file
};

// The most memory held at once while the file is refused once, as the
// counter "peak_MB".
void CountPeak(benchmark::State& state, const std::string& path) {
    const ImgTest::AllocationWatch::Usage used = ImgTest::AllocationWatch::During([&] {
        TDibImg pic;
        BrvImgUt::JpegCodec::Read(path, {}, pic);
    });
    state.counters["peak_MB"] = double(used.peak) / double(1 << 20);
}

// Each claims 18000 x 18000.
void BM_JpegHostileCodingRefused(benchmark::State& state) {
    const auto kind = HostileJpeg(state.range(0));
    const bool acFirst = kind == kAcFirst;
    std::vector<std::uint8_t> bytes =
        NoiseJpeg(kind == kAcFirst || kind == kArithmeticProgressiveWhole, kind != kAcFirst);
    if (acFirst) {
        std::size_t sos = 2, end;
        while (!(bytes[sos] == 0xFF && bytes[sos + 1] == 0xDA))
            ++sos;
        for (end = sos + 2; !(bytes[end] == 0xFF && bytes[end + 1] != 0 && (bytes[end + 1] & 0xF8) != 0xD0);)
            ++end;
        bytes.erase(bytes.begin() + long(sos), bytes.begin() + long(end));
    }
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF &&
            (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2 || bytes[i + 1] == 0xC9 || bytes[i + 1] == 0xCA)) {
            for (std::size_t at : {i + 5, i + 7}) {
                bytes[at] = std::uint8_t(18000 >> 8);
                bytes[at + 1] = std::uint8_t(18000 & 255);
            }
            break;
        }
    }
    if (kind != kArithmeticProgressiveWhole) bytes.resize(2048);
    if (kind == kArithmeticCutClosed) bytes.insert(bytes.end(), {0xFF, 0xD9});
    const std::string path =
        TheFiles().folder.path().toStdString() + "/hostile" + std::to_string(kind) + ".jpg";
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    out.close();
    for (auto _ : state) {
        TDibImg pic;
        if (BrvImgUt::JpegCodec::Read(path, {}, pic)) state.SkipWithError("read a damaged file");
        benchmark::DoNotOptimize(pic.bits);
    }
    CountPeak(state, path);
}
BENCHMARK(BM_JpegHostileCodingRefused)
    ->Arg(kArithmeticCut)
    ->Arg(kAcFirst)
    ->Arg(kArithmeticCutClosed)
    ->Arg(kArithmeticProgressiveWhole)
    ->Unit(benchmark::kMillisecond);

// ---- PNG and Sun raster files far smaller than their pictures

// The most memory held at once, and the largest block, while run ran once,
// as the counters "peak_MB" and "largest_MB".
void CountReadMemory(benchmark::State& state, const std::function<void()>& run) {
    const ImgTest::AllocationWatch::Usage used = ImgTest::AllocationWatch::During(run);
    state.counters["peak_MB"] = double(used.peak) / double(1 << 20);
    state.counters["largest_MB"] = double(used.largest) / double(1 << 20);
}

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

std::vector<std::uint8_t> PngChunkBytes(const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    AppendBe32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type), 4));
    AppendBe32(out, std::uint32_t(crc32(crc, data.data(), uInt(data.size()))));
    return out;
}

// The compressed rows of a blank side x side 1-bit picture (filter byte 0 and
// zeros); with badLastFilter, the last row's filter byte is 5, which no
// filter has.
std::vector<std::uint8_t> BlankBitmapRows(std::uint32_t side, bool badLastFilter) {
    const std::size_t rowBytes = 1 + (side + 7) / 8;
    std::vector<std::uint8_t> rows(std::size_t(side) * rowBytes, 0);
    if (badLastFilter) rows[rows.size() - rowBytes] = 5;
    uLongf size = compressBound(uLong(rows.size()));
    std::vector<std::uint8_t> stream(size);
    compress2(stream.data(), &size, rows.data(), uLong(rows.size()), 9);
    stream.resize(size);
    return stream;
}

// A side x side 1-bit grey PNG of the given compressed rows.
std::vector<std::uint8_t> BitmapPng(std::uint32_t side, const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    AppendBe32(header, side);
    AppendBe32(header, side);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, grey, not interlaced
    for (const auto& chunk :
         {PngChunkBytes("IHDR", header), PngChunkBytes("IDAT", stream), PngChunkBytes("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// Damaged 1-bit 16384 x 16384 PNGs (805 MB as a picture) of 33 to 40 KB.
// Arg 0: 40 KB of noise as its data; 1: a blank picture's data whose last
// row has a filter byte no filter has, found only after every other row has
// been decoded.
void BM_PngHugeClaimRefused(benchmark::State& state) {
    std::vector<std::uint8_t> stream;
    if (state.range(0) == 0) {
        stream.resize(40000);
        std::uint32_t seed = 46;
        for (std::uint8_t& b : stream)
            b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    } else {
        stream = BlankBitmapRows(16384, true);
    }
    const std::string path =
        WriteBenchFile("claim" + std::to_string(state.range(0)) + ".png", BitmapPng(16384, stream));
    const auto refuse = [&] {
        TDibImg pic;
        if (BrvImgUt::PngCodec::Read(path, {}, pic)) state.SkipWithError("read a damaged file");
        benchmark::DoNotOptimize(pic.bits);
    };
    for (auto _ : state)
        refuse();
    CountReadMemory(state, refuse);
}
BENCHMARK(BM_PngHugeClaimRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Valid blank 1-bit PNGs of Arg x Arg pixels, a few kilobytes as files: the
// rows are decoded once before the picture (201 MB at 8192, 805 MB at 16384)
// is made. The 3000 x 2000 noise picture as a PNG for comparison, which takes
// no such pass (Arg 0).
void BM_PngLargeRead(benchmark::State& state) {
    const auto side = std::uint32_t(state.range(0));
    std::string path;
    if (side == 0) {
        path = TheFiles().folder.path().toStdString() + "/noise.png";
        TDibImg noise;
        if (!BrvImgUt::PnmCodec::Read(TheFiles().ppm, 0, 0, noise) ||
            !BrvImgUt::PngCodec::Write(noise, path, BrvImgUt::WriteOptions::Whole(noise), false, 0))
            state.SkipWithError("no noise picture");
    } else {
        path = WriteBenchFile("blank" + std::to_string(side) + ".png",
                              BitmapPng(side, BlankBitmapRows(side, false)));
    }
    const auto read = [&] {
        TDibImg pic;
        if (!BrvImgUt::PngCodec::Read(path, {}, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    };
    for (auto _ : state)
        read();
    CountReadMemory(state, read);
}
BENCHMARK(BM_PngLargeRead)->Arg(0)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond);

// A 1-bit run-length Sun raster 16384 pixels wide, of `runs` runs (0x80,
// length - 1, value), the values varied.
std::vector<std::uint8_t> RunLengthRaster(std::uint32_t height, std::size_t runs, int length) {
    std::vector<std::uint8_t> file;
    // Magic, width, height, depth, data length, type (byte-encoded), no map.
    for (const std::uint32_t v : {0x59A66A95u, 16384u, height, 1u, std::uint32_t(runs * 3), 2u, 0u, 0u})
        AppendBe32(file, v);
    for (std::size_t i = 0; i < runs; ++i)
        file.insert(file.end(), {0x80, std::uint8_t(length - 1), std::uint8_t(i * 37 + 1)});
    return file;
}

// Arg 0: 60 KB of the longest runs claiming 16384 x 7400 (363 MB), three
// times what the runs can stand for; 1: 63 KB of runs one byte short each,
// claiming 16384 x 2700 (133 MB), which only a count of the runs shows.
void BM_RasHugeClaimRefused(benchmark::State& state) {
    const bool bound = state.range(0) == 0;
    const std::string path =
        WriteBenchFile("claim" + std::to_string(state.range(0)) + ".ras",
                       bound ? RunLengthRaster(7400, 20000, 256) : RunLengthRaster(2700, 2700 * 8, 255));
    const auto refuse = [&] {
        TDibImg pic;
        if (BrvImgUt::RasCodec::Read(path, 0, 0, pic)) state.SkipWithError("read a damaged file");
        benchmark::DoNotOptimize(pic.bits);
    };
    for (auto _ : state)
        refuse();
    CountReadMemory(state, refuse);
}
BENCHMARK(BM_RasHugeClaimRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A valid 1-bit run-length raster of 16384 x 1400 (69 MB as a picture) in
// 33 KB of the longest runs: its runs are counted before the picture is made.
void BM_RasRunLengthRead(benchmark::State& state) {
    const std::string path = WriteBenchFile("full.ras", RunLengthRaster(1400, 1400 * 8, 256));
    const auto read = [&] {
        TDibImg pic;
        if (!BrvImgUt::RasCodec::Read(path, 0, 0, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    };
    for (auto _ : state)
        read();
    CountReadMemory(state, read);
}
BENCHMARK(BM_RasRunLengthRead)->Unit(benchmark::kMillisecond);

// ---- JPEG-2000

// The most a hostile file's refusal may take: a guard that reads far more
// than the headers, or walks what they claim, fails the benchmark.
constexpr double kRefusalBoundMs = 1.0;

// The small code streams of the reader's tests whose decode would cost more
// than their bytes justify (Jp2Streams), one an arg: the time to refuse one
// (the run fails beyond kRefusalBoundMs), and what a refusal asks of the
// allocator, the largest block ("largest_MB") and the most held at once
// ("peak_MB").
void BM_Jp2HostileRefused(benchmark::State& state) {
    const Jp2Streams::HostileFile& file = Jp2Streams::kHostileFiles[std::size_t(state.range(0))];
    state.SetLabel(file.name);
    const std::string path = WriteBenchFile(std::string("hostile-") + file.name + ".j2k", file.make());
    const auto refuse = [&] {
        TDibImg pic;
        if (BrvImgUt::Jp2Codec::Read(path, 0, 0, pic)) state.SkipWithError("read a hostile file");
        benchmark::DoNotOptimize(pic.bits);
    };
    const ImgTest::AllocationWatch::Usage used = ImgTest::AllocationWatch::During(refuse);
    state.counters["largest_MB"] = double(used.largest) / double(1 << 20);
    state.counters["peak_MB"] = double(used.peak) / double(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        refuse();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    state.counters["refusal_ms"] = ms;
    if (ms > kRefusalBoundMs) state.SkipWithError("a refusal took longer than its bound");
}
BENCHMARK(BM_Jp2HostileRefused)
    ->DenseRange(0, int(std::size(Jp2Streams::kHostileFiles)) - 1)
    ->Unit(benchmark::kMillisecond);

// A flat grey 2048 x 2048 picture in 102 bytes, every packet an empty one:
// a small file that rightly holds a picture its bytes justify (some 30 MB to
// decode), read whole. "peak_MB" is the most held at once.
void BM_Jp2FlatLargeRead(benchmark::State& state) {
    Jp2Streams::StreamRecipe s;
    s.width = s.height = 2048;
    const std::string path = WriteBenchFile("flat.j2k", Jp2Streams::MakeStream(s));
    const auto read = [&] {
        TDibImg pic;
        if (!BrvImgUt::Jp2Codec::Read(path, 0, 0, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    };
    state.counters["peak_MB"] = double(ImgTest::AllocationWatch::During(read).peak) / double(1 << 20);
    for (auto _ : state)
        read();
}
BENCHMARK(BM_Jp2FlatLargeRead)->Unit(benchmark::kMillisecond);

// The noisy 3000 x 2000 picture written lossless as a JP2 file in one tile.
const std::string& TheJp2File() {
    static const std::string path = [] {
        TDibImg pic;
        BrvImgUt::BmpCodec::Read(TheFiles().bmp, 0, 0, pic);
        const std::string jp2 = TheFiles().folder.path().toStdString() + "/noise.jp2";
        BrvImgUt::Jp2Codec::Write(pic, jp2, 0, 0, kWidth, kHeight, BrvImgUt::Jp2Codec::Container::kJp2, true,
                                  100);
        return jp2;
    }();
    return path;
}

// OpenJPEG's plain decode of a file, as the reader did before it read the
// layout and checked the packets of a large picture first, on `threads`
// threads.
bool PlainOpenJpegDecode(const std::string& path, OPJ_CODEC_FORMAT format = OPJ_CODEC_JP2, int threads = 1) {
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(format);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    const bool decoded = stream && codec && opj_setup_decoder(codec, &parameters) &&
                         (threads < 2 || opj_codec_set_threads(codec, threads)) &&
                         opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                         opj_end_decompress(codec, stream);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return decoded;
}

// Reading the picture: arg 0 our reader (its headers judged, then the
// decode and the copy into a picture), arg 1 OpenJPEG's decode alone.
void BM_Jp2Read(benchmark::State& state) {
    const std::string& path = TheJp2File();
    const bool ours = state.range(0) == 0;
    for (auto _ : state) {
        TDibImg pic;
        const bool read = ours ? BrvImgUt::Jp2Codec::Read(path, 0, 0, pic) : PlainOpenJpegDecode(path);
        if (!read) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_Jp2Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Valid files of OpenJPEG's own encoder whose layouts give the guard (the
// reading of the headers before OpenJPEG sees the file) the most to do.
struct GuardedFile {
    const char* name;
    std::function<bool(const std::string&)> write;
};

CodecFixtures::Jp2Recipe LargeRecipe(int width, int height) {
    CodecFixtures::Jp2Recipe s;
    s.width = width;
    s.height = height;
    s.codeStream = true;
    s.resolutions = 6;
    return s;
}

const GuardedFile kGuardedFiles[] = {
    {"noise3000x2000",
     [](const std::string& path) {
         return QFile::copy(QString::fromStdString(TheJp2File()), QString::fromStdString(path));
     }},
    // Position first, precincts of 16 x 16 and a tile-part for each
    // resolution: 146,880 tile-parts in one tile (of which OpenJPEG reads
    // the first few dozen, their count written modulo 256).
    {"tilePartsByResolution1920x1080",
     [](const std::string& path) {
         CodecFixtures::Jp2Recipe s = LargeRecipe(1920, 1080);
         s.order = OPJ_CPRL;
         s.precinctExponent = 4;
         s.tileParts = true;
         return CodecFixtures::WriteJp2Fixture(path, s);
     }},
    // The same in 2,040 tiles of 32 x 32: 122,400 tile-parts, all read.
    {"tilePartsByResolutionInTiles1920x1080",
     [](const std::string& path) {
         CodecFixtures::Jp2Recipe s = LargeRecipe(1920, 1080);
         s.resolutions = 5;
         s.order = OPJ_CPRL;
         s.precinctExponent = 4;
         s.tileParts = true;
         s.tileWidth = s.tileHeight = 32;
         return CodecFixtures::WriteJp2Fixture(path, s);
     }},
    // 4,800 tiles of 8 x 8, four components.
    {"tiles8x8Rgba640x480",
     [](const std::string& path) {
         CodecFixtures::Jp2Recipe s = LargeRecipe(640, 480);
         s.components = 4;
         s.resolutions = 3;
         s.tileWidth = s.tileHeight = 8;
         return CodecFixtures::WriteJp2Fixture(path, s);
     }},
    // Precincts of 8 x 8 and code blocks of 4 x 4, five layers.
    {"smallPrecinctsLayers512x512",
     [](const std::string& path) {
         CodecFixtures::Jp2Recipe s = LargeRecipe(512, 512);
         s.precinctExponent = 3;
         s.blockSize = 4;
         s.layers = 5;
         s.order = OPJ_RPCL;
         return CodecFixtures::WriteJp2Fixture(path, s);
     }},
};

QByteArray ReadHead(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
}

// One whole read of the file, in milliseconds; a failed read fails the run.
double TimedJp2ReadMs(benchmark::State& state, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    TDibImg pic;
    if (!BrvImgUt::Jp2Codec::Read(path, 0, 0, pic)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(pic.bits);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The guard's own time beside the whole read's, for each of kGuardedFiles:
// "guard_us" (the best of several), "read_ms" (the mean), "guard_percent";
// a guard that takes more than 1 % of the read fails the run.
void BM_Jp2GuardBesideRead(benchmark::State& state) {
    const GuardedFile& file = kGuardedFiles[std::size_t(state.range(0))];
    state.SetLabel(file.name);
    const std::string path = TheFiles().folder.path().toStdString() + "/guarded-" + file.name + ".j2k";
    static std::vector<std::string> written;
    if (std::find(written.begin(), written.end(), path) == written.end()) {
        if (!file.write(path)) {
            state.SkipWithError("the file was not written");
            return;
        }
        written.push_back(path);
    }
    const QByteArray head = ReadHead(path);
    const bool codeStream =
        BrvImgUt::Jp2Codec::Sniff(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                  std::size_t(head.size())) == BrvImgUt::Jp2Codec::Container::kCodeStream;
    double guardUs = 1e300;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        BrvImgUt::FileReader reader;
        BrvImgUt::Jp2Layout layout;
        if (!reader.Open(path) || !layout.Read(reader, codeStream, BrvImgUt::ReadCost(reader.Size()),
                                               BrvImgUt::Jp2Codec::kMaxDecoderBytes)) {
            state.SkipWithError("the guard refused a valid file");
            return;
        }
        guardUs = std::min(
            guardUs,
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    double readMs = 0;
    for (auto _ : state) {
        readMs += TimedJp2ReadMs(state, path);
    }
    readMs /= double(state.iterations());
    state.counters["guard_us"] = guardUs;
    state.counters["read_ms"] = readMs;
    state.counters["guard_percent"] = guardUs / 10.0 / readMs;
    if (guardUs / 1000.0 > readMs / 100.0) state.SkipWithError("the guard took more than 1 % of the read");
}
BENCHMARK(BM_Jp2GuardBesideRead)
    ->DenseRange(0, int(std::size(kGuardedFiles)) - 1)
    ->Unit(benchmark::kMillisecond);

// ---- A JPEG-2000 photograph on the show's threads

// Our read is measured against OpenJPEG's own tool; it takes at most this
// many times as long.
constexpr double kPhotoBoundRatio = 1.5;

// A 12-megapixel photograph (Jp2Photo) written by OpenJPEG's own encoder at
// 20:1, about 1.8 MB, as a camera or an editor would write one: in one tile
// (the encoder's default), or in tiles of 1024 x 1024. Empty when
// opj_compress is missing.
std::string WritePhoto(bool tiled) {
    constexpr int width = 4000, height = 3000;
    const std::string dir = TheFiles().folder.path().toStdString();
    const std::string raw = WriteBenchFile("photo.raw", Jp2Photo::Raw(width, height));
    const std::string photo = dir + (tiled ? "/photo-tiled.j2k" : "/photo.j2k");
    const std::string command = "opj_compress -i '" + raw + "' -o '" + photo + "' -F " +
                                Jp2Photo::RawFormat(width, height) + " -r 20 -threads 4" +
                                (tiled ? " -t 1024,1024" : "") + " >/dev/null 2>&1";
    const bool written = std::system(command.c_str()) == 0;
    std::remove(raw.c_str());
    return written ? photo : std::string();
}

const std::string& ThePhoto(bool tiled = false) {
    static const std::string whole = WritePhoto(false);
    static const std::string tiles = WritePhoto(true);
    return tiled ? tiles : whole;
}

// OpenJPEG's own tool's decode of the file on `threads` threads, as it
// times it (reading the headers and decoding, not writing its output): the
// best of `runs`, in milliseconds; negative when the tool fails.
double OpjDecompressMs(const std::string& path, int threads, int runs) {
    const std::string out = TheFiles().folder.path().toStdString() + "/photo-out.raw";
    const std::string command = "opj_decompress -i '" + path + "' -o '" + out + "' -threads " +
                                std::to_string(threads) + " 2>/dev/null";
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        std::FILE* tool = ::popen(command.c_str(), "r");
        if (!tool) return -1;
        char line[256];
        double ms = -1;
        while (std::fgets(line, sizeof line, tool))
            if (std::sscanf(line, "decode time: %lf ms", &ms) == 1) break;
        while (std::fgets(line, sizeof line, tool)) {
        }
        if (::pclose(tool) != 0 || ms < 0) return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    std::remove(out.c_str());
    return best;
}

// The photograph (args: threads, tiled) read as the show reads a picture:
// on a worker whose pool has that many threads. "best_ms" is the best of the reads, "opj_decompress_ms"
// the best of as many runs of OpenJPEG's own tool on the same threads (run
// before and after the reads), "ratio" the one over the other; beyond
// kPhotoBoundRatio the run fails. "peak_MB" is the most a read holds at
// once, "estimate_MB" what the layout estimated it would. Run it pinned to as many cores as the
// largest arg (taskset), on a quiet machine.
void BM_Jp2PhotoRead(benchmark::State& state) {
    const std::string& path = ThePhoto(state.range(1) != 0);
    state.SetLabel(state.range(1) != 0 ? "tiles" : "one tile");
    if (path.empty()) {
        state.SkipWithError("opj_compress is missing: tools/install-deps.sh bench installs it");
        return;
    }
    const int threads = int(state.range(0));
    const int runs = int(state.max_iterations);
    const double opjBefore = OpjDecompressMs(path, threads, (runs + 1) / 2);
    TWorkerPool pool(threads);
    const TWorkerPool::ThreadScope scope(pool, nullptr);
    double bestMs = 1e300;
    for (auto _ : state) {
        bestMs = std::min(bestMs, TimedJp2ReadMs(state, path));
    }
    // What one read holds at most, beside what the layout estimated.
    TDibImg watched;
    state.counters["peak_MB"] = double(ImgTest::AllocationWatch::During([&] {
                                           BrvImgUt::Jp2Codec::Read(path, 0, 0, watched);
                                       }).peak) /
                                double(1 << 20);
    BrvImgUt::FileReader reader;
    BrvImgUt::Jp2Layout layout;
    if (reader.Open(path) && layout.Read(reader, true, BrvImgUt::ReadCost(reader.Size()),
                                         BrvImgUt::Jp2Codec::kMaxDecoderBytes, 0, 0, threads))
        state.counters["estimate_MB"] = double(layout.Bytes()) / double(1 << 20);
    const double opjAfter = OpjDecompressMs(path, threads, runs / 2);
    const double opjMs = opjAfter < 0 ? opjBefore : std::min(opjBefore, opjAfter);
    state.counters["best_ms"] = bestMs;
    state.counters["opj_decompress_ms"] = opjMs;
    if (opjMs <= 0) return;
    state.counters["ratio"] = bestMs / opjMs;
    if (bestMs > opjMs * kPhotoBoundRatio) {
        const std::string why = "the read took " + std::to_string(int(bestMs)) + " ms, opj_decompress " +
                                std::to_string(int(opjMs)) + " ms: more than 1.5 times";
        state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_Jp2PhotoRead)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// OpenJPEG's plain decode of the photograph in this process, on `arg`
// threads: what the read adds to it (the headers' layout, the check of its
// packets, the copy into the picture). "peak_MB": the most it holds.
void BM_Jp2PhotoPlainDecode(benchmark::State& state) {
    const std::string& path = ThePhoto();
    if (path.empty()) {
        state.SkipWithError("opj_compress is missing: tools/install-deps.sh bench installs it");
        return;
    }
    for (auto _ : state)
        if (!PlainOpenJpegDecode(path, OPJ_CODEC_J2K, int(state.range(0))))
            state.SkipWithError("decode failed");
    state.counters["peak_MB"] = double(ImgTest::AllocationWatch::During([&] {
                                           PlainOpenJpegDecode(path, OPJ_CODEC_J2K, int(state.range(0)));
                                       }).peak) /
                                double(1 << 20);
}
BENCHMARK(BM_Jp2PhotoPlainDecode)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// A dialog's preview of the photograph (160 x 120) on one thread: the
// level that covers it alone is decoded.
void BM_Jp2PhotoPreview(benchmark::State& state) {
    const std::string& path = ThePhoto();
    if (path.empty()) {
        state.SkipWithError("opj_compress is missing: tools/install-deps.sh bench installs it");
        return;
    }
    TWorkerPool pool(1);
    const TWorkerPool::ThreadScope scope(pool, nullptr);
    for (auto _ : state) {
        TDibImg pic;
        if (!BrvImgUt::Jp2Codec::Read(path, 160, 120, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_Jp2PhotoPreview)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- TIFF against plain libtiff

// The rise of the process's resident memory over what it held before run,
// in megabytes: the kernel's high-water mark, reset just before.
double PeakRiseMb(const std::function<void()>& run) {
    const auto statusField = [](const char* name) {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        long kb = -1;
        char line[256];
        while (status && std::fgets(line, sizeof line, status))
            if (std::strncmp(line, name, std::strlen(name)) == 0) kb = std::atol(line + std::strlen(name));
        if (status) std::fclose(status);
        return kb;
    };
    // Freed blocks the allocator still holds resident would hide what the
    // run asks for: they go back to the system first.
    malloc_trim(0);
    std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
    if (!reset) return -1;
    std::fputs("5", reset);
    std::fclose(reset);
    const long before = statusField("VmRSS:");
    run();
    const long peak = statusField("VmHWM:");
    return before < 0 || peak < 0 ? -1 : double(peak - before) / 1024.0;
}

// A file of a few hundred bytes whose one strip of 140 bytes of noise is
// claimed to hold a 16384 x 16383 picture (a gigabyte's raster).
struct ClaimKind {
    const char* name;
    std::uint16_t compression, photometric, samples, bits;
};
const ClaimKind kClaimKinds[] = {
    {"none", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 8},
    {"zstd", COMPRESSION_ZSTD, PHOTOMETRIC_MINISBLACK, 1, 8},
    {"lzma", COMPRESSION_LZMA, PHOTOMETRIC_MINISBLACK, 1, 8},
    {"thunderScan", COMPRESSION_THUNDERSCAN, PHOTOMETRIC_MINISBLACK, 1, 4},
    {"next", COMPRESSION_NEXT, PHOTOMETRIC_MINISBLACK, 1, 2},
    {"jbig", COMPRESSION_JBIG, PHOTOMETRIC_MINISWHITE, 1, 1},
    {"sgiLog", COMPRESSION_SGILOG, PHOTOMETRIC_LOGLUV, 3, 16},
    {"jpeg", COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1, 8},
    {"oldJpeg", COMPRESSION_OJPEG, PHOTOMETRIC_MINISBLACK, 1, 8},
    {"webp", COMPRESSION_WEBP, PHOTOMETRIC_RGB, 3, 8},
    {"lerc", COMPRESSION_LERC, PHOTOMETRIC_MINISBLACK, 1, 8},
};

void WriteClaim(const std::string& path, const ClaimKind& kind) {
    const std::uint32_t entries[][3] = {{256, 4, 16384},
                                        {257, 4, 16383},
                                        {258, 3, kind.bits},
                                        {259, 3, kind.compression},
                                        {262, 3, kind.photometric},
                                        {273, 4, 0}, // the data's place, below
                                        {277, 3, kind.samples},
                                        {278, 4, 16383},
                                        {279, 4, 140}};
    constexpr std::size_t kEntries = sizeof entries / sizeof entries[0];
    const std::size_t dataAt = 8 + 2 + 12 * kEntries + 4;
    std::vector<std::uint8_t> b(dataAt + 140, 0x5B);
    const auto put16 = [&](std::size_t at, unsigned v) {
        b[at] = std::uint8_t(v);
        b[at + 1] = std::uint8_t(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    b[0] = b[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    put16(8, kEntries);
    std::size_t at = 10;
    for (const auto& e : entries) {
        put16(at, e[0]);
        put16(at + 2, e[1]);
        put32(at + 4, 1);
        if (e[1] == 3)
            put32(at + 8, e[2] & 0xFFFF);
        else
            put32(at + 8, e[0] == 273 ? std::uint32_t(dataAt) : e[2]);
        at += 12;
    }
    put32(at, 0);
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
}

// A fax page (1728 x 2156, 1 bit, CCITT G4) of text-like marks; an RGB
// picture (1800 x 400, 8 bits, LZW) of smooth gradients; a larger one
// (3000 x 2000, LZW, strips of 8 rows) stored top first and the same stored
// bottom first (orientation 4), whose bands land in the raster in the
// opposite order; the claims.
struct TiffFiles {
    std::string fax, rgb, topFirst, bottomFirst;
    std::vector<std::string> claims;

    explicit TiffFiles(const std::string& folder)
        : fax(folder + "/fax.tif"), rgb(folder + "/rgb.tif"), topFirst(folder + "/top.tif"),
          bottomFirst(folder + "/bottom.tif") {
        WriteFax();
        WriteRgb(rgb, 1800, 400, ORIENTATION_TOPLEFT);
        WriteRgb(topFirst, 3000, 2000, ORIENTATION_TOPLEFT);
        WriteRgb(bottomFirst, 3000, 2000, ORIENTATION_BOTLEFT);
        for (const ClaimKind& kind : kClaimKinds) {
            claims.push_back(folder + "/claim-" + kind.name + ".tif");
            WriteClaim(claims.back(), kind);
        }
    }

    void WriteFax() const {
        TIFF* tif = TIFFOpen(fax.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2156u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2156u);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0);
        std::vector<std::uint8_t> row(1728 / 8);
        for (std::uint32_t y = 0; y < 2156; ++y) {
            std::fill(row.begin(), row.end(), 0);
            // Lines of 40 rows, letters of 11 columns with gaps between words.
            const std::uint32_t line = y / 40, inLine = y % 40;
            if (y > 150 && y < 2000 && inLine < 22)
                for (std::uint32_t x = 150; x < 1600; ++x) {
                    const std::uint32_t letter = x / 11, inLetter = x % 11;
                    const std::uint32_t shape = (letter * 2654435761u + line * 40503u) >> 27;
                    const bool word = (letter + line * 3) % 7 != 0;
                    const bool ink =
                        inLetter < 8 && ((shape & 1) ? (inLetter < 2 || inLetter > 5)
                                                     : (inLine < 3 || inLine > 18 || inLetter == 4));
                    if (word && ink) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFClose(tif);
    }

    static void WriteRgb(const std::string& path, std::uint32_t width, std::uint32_t height,
                         int orientation) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
        std::vector<std::uint8_t> row(std::size_t(width) * 3);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                row[3 * x] = std::uint8_t(x / 8);
                row[3 * x + 1] = std::uint8_t(y / 2);
                row[3 * x + 2] = std::uint8_t((x + y) / 10);
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFClose(tif);
    }
};

const TiffFiles& TheTiffFiles() {
    static const TiffFiles files(TheFiles().folder.path().toStdString());
    return files;
}

const std::string& TiffPath(std::int64_t which) {
    switch (which) {
    case 0:
        return TheTiffFiles().fax;
    case 1:
        return TheTiffFiles().rgb;
    case 2:
        return TheTiffFiles().topFirst;
    default:
        return TheTiffFiles().bottomFirst;
    }
}

// Arg 0: the fax page; 1: the RGB picture; 2 and 3: the larger one stored
// top first and bottom first.
void BM_TiffRead(benchmark::State& state) {
    const std::string& path = TiffPath(state.range(0));
    for (auto _ : state) {
        TDibImg pic;
        if (!BrvImgUt::TiffCodec::Read(path, {}, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    }
}
BENCHMARK(BM_TiffRead)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// The yardstick: libtiff alone, the same RGBA read into a fresh buffer.
void BM_LibtiffRgbaRead(benchmark::State& state) {
    const std::string& path = TiffPath(state.range(0));
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    for (auto _ : state) {
        TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[std::size_t(width) * height]);
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_BOTLEFT, 1))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(raster.get());
        TIFFClose(tif);
    }
    TIFFOpenOptionsFree(options);
}
BENCHMARK(BM_LibtiffRgbaRead)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The damaged files claiming a gigabyte picture, one compression an arg (of
// kClaimKinds); "peakMB" is how far one refusal raised the resident memory.
void BM_TiffHugeClaimRefused(benchmark::State& state) {
    const std::size_t kind = std::size_t(state.range(0));
    const std::string& path = TheTiffFiles().claims[kind];
    state.SetLabel(kClaimKinds[kind].name);
    const auto refuse = [&] {
        TDibImg pic;
        if (BrvImgUt::TiffCodec::Read(path, {}, pic)) state.SkipWithError("read a damaged file");
        benchmark::DoNotOptimize(pic.bits);
    };
    state.counters["peakMB"] = PeakRiseMb(refuse);
    for (auto _ : state)
        refuse();
}
BENCHMARK(BM_TiffHugeClaimRefused)
    ->DenseRange(0, int(std::size(kClaimKinds)) - 1)
    ->Unit(benchmark::kMillisecond);

// ---- A 24-megapixel photograph as TIFF, read within a screen and a preview

// The 6000 x 4000 photograph in LZW strips of the rows libtiff gives a
// strip by default, and in Deflate tiles of 256 x 256.
struct TiffPhotos {
    std::string lzwStrips, deflateTiles;

    explicit TiffPhotos(const std::string& folder)
        : lzwStrips(folder + "/photo-lzw.tif"), deflateTiles(folder + "/photo-deflate-tiles.tif") {
        constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
        const std::vector<std::uint8_t> planes = Jp2Photo::Raw(int(kWidth), int(kHeight));
        const std::size_t plane = std::size_t(kWidth) * kHeight;
        std::vector<std::uint8_t> pixels(plane * 3);
        for (std::size_t i = 0; i < plane; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                pixels[3 * i + c] = planes[c * plane + i];
        Write(lzwStrips, pixels, kWidth, kHeight, false);
        Write(deflateTiles, pixels, kWidth, kHeight, true);
    }

    static void Write(const std::string& path, const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                      std::uint32_t height, bool tiled) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, tiled ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_LZW);
        const std::size_t rowBytes = std::size_t(width) * 3;
        if (!tiled) {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
            for (std::uint32_t y = 0; y < height; ++y)
                TIFFWriteScanline(tif, const_cast<std::uint8_t*>(&pixels[y * rowBytes]), y, 0);
            TIFFClose(tif);
            return;
        }
        constexpr std::uint32_t kTile = 256;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        std::vector<std::uint8_t> tile(std::size_t(kTile) * kTile * 3);
        for (std::uint32_t ty = 0; ty < height; ty += kTile)
            for (std::uint32_t tx = 0; tx < width; tx += kTile) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t y = ty; y < std::min(height, ty + kTile); ++y)
                    std::memcpy(&tile[std::size_t(y - ty) * kTile * 3], &pixels[y * rowBytes + tx * 3],
                                std::size_t(std::min(kTile, width - tx)) * 3);
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
        TIFFClose(tif);
    }
};

const std::string& TiffPhotoPath(std::int64_t which) {
    static const TiffPhotos photos(TheFiles().folder.path().toStdString());
    return which == 0 ? photos.lzwStrips : photos.deflateTiles;
}

// Arg 0: the LZW strips (0) or the Deflate tiles (1); Arg 1: within the
// saver's 1920 x 1080 screen (0) or a 160 x 120 preview (1). "peakRssMB" is
// how far one read raised the resident memory over what the process held
// before it; "peak_MB" and "largest_MB" what it asked of the allocator.
void BM_TiffPhotoRead(benchmark::State& state) {
    const std::string& path = TiffPhotoPath(state.range(0));
    BrvImgUt::ReadOptions options;
    options.maxWidth = state.range(1) == 0 ? 1920 : 160;
    options.maxHeight = state.range(1) == 0 ? 1080 : 120;
    state.SetLabel(std::string(state.range(0) == 0 ? "lzwStrips" : "deflateTiles") +
                   (state.range(1) == 0 ? " in 1920x1080" : " in 160x120"));
    const auto read = [&] {
        TDibImg pic;
        if (!BrvImgUt::TiffCodec::Read(path, options, pic)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.bits);
    };
    state.counters["peakRssMB"] = PeakRiseMb(read);
    for (auto _ : state)
        read();
    CountReadMemory(state, read);
}
BENCHMARK(BM_TiffPhotoRead)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The yardstick: libtiff's own whole RGBA decode of the same files.
void BM_LibtiffPhotoRgba(benchmark::State& state) {
    const std::string& path = TiffPhotoPath(state.range(0));
    state.SetLabel(state.range(0) == 0 ? "lzwStrips" : "deflateTiles");
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    const auto read = [&] {
        TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[std::size_t(width) * height]);
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_BOTLEFT, 1))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(raster.get());
        TIFFClose(tif);
    };
    state.counters["peakRssMB"] = PeakRiseMb(read);
    for (auto _ : state)
        read();
    TIFFOpenOptionsFree(options);
}
BENCHMARK(BM_LibtiffPhotoRgba)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
