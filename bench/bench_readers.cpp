// Reading a 3000 x 2000 picture from each of the row-by-row formats: our
// PNM reader beside Qt's, and our Targa reader beside our BMP reader on the
// same pixels; and refusing a cut JPEG that claims a huge picture. Files are
// written once into a temporary folder.
#include "imagelib/BmpCodec.h"
#include "imagelib/JpegCodec.h"
#include "imagelib/PnmCodec.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TgaCodec.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

} // namespace

BENCHMARK_MAIN();
