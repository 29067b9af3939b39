// Whole frames through the show's path, beside OpenCV's cv::remap on the
// same table and the same number of threads. The scene is set up as the
// saver sets it: an engine and its controller, edge reflection through the
// engine, a kaleidoscope started and built by the family driver from the
// saved geometry (a rectangle cell covering the frame, so the table has
// about one entry per output pixel), antialias levels 0, 1 and 2 (1, 5 and
// 9 samples a pixel). Each frame is what a motion tick does: the render
// through the tables and the composition into the frame. "Present" is the
// top-down 32-bit image the window paints.
//
// The thread count is the worker setting (QSS_THREADS, default every core);
// cv::remap is given the same count. Run once with QSS_THREADS=1 and once
// with QSS_THREADS=8 for the two columns of the comparison.
#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoParams.h"
#include "engine/TScene.h"
#include "engine/TScreenFrame.h"
#include "imagelib/TDibImg.h"
#include "platform/TWorkerPool.h"
#include "show/TEffCtl.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

constexpr std::int16_t kRectangle = 30;

struct Size {
    int width, height;
};
constexpr Size kSizes[2] = {{1920, 1080}, {3840, 2160}};

// One engine a frame size and antialias level, its settings in a temporary
// place, with the effect built.
struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    TEffView* view = nullptr;
    BrvImgUt::TDibImg picture;

    Scene(Size size, int antialias) {
        engine = benchsupport::MakeEngine(dir, size.width, size.height);
        ctl = std::make_unique<TEffCtl>(engine.get());
        TOptBlock& opts = *engine->optBlock;
        opts.qexOpts[QexOptsLayout::kKaleidoAntialias] = std::uint8_t(antialias);
        engine->SetReflectEdges(1);
        view = engine->currentView;
        benchsupport::SetUpOutput(*view, size.width, size.height);
        benchsupport::FillNoise(*view->frame);
        // The geometry a full-screen rectangle leaves for the next one: the
        // cell covers the picture less the fitting margin.
        TQuoParams saved;
        saved.Load(opts.savedQuoParams.data(), opts.savedQuoParams.size());
        saved.SetInt16(TQuoParams::kOriginX, 1);
        saved.SetInt16(TQuoParams::kOriginY, 1);
        saved.SetInt16(TQuoParams::kWidth, size.width - 2);
        saved.SetInt16(TQuoParams::kHeight, size.height - 2);
        saved.SetSplitFlag(0);
        saved.Store(opts.savedQuoParams.data());
        ctl->StartKaleidoscope(kRectangle, false);
        ctl->BuildKaleidoscope();
    }

    bool Ready() const { return view->CurrentTables() && view->Plane(0); }

    static Scene& Get(int sizeIndex, int antialias) {
        static std::map<int, std::unique_ptr<Scene>> scenes;
        std::unique_ptr<Scene>& scene = scenes[sizeIndex * 10 + antialias];
        if (!scene) scene = std::make_unique<Scene>(kSizes[sizeIndex], antialias);
        return *scene;
    }
};

void PerOutputPixel(benchmark::State& state, Size size) {
    state.counters["ns_per_px"] =
        benchmark::Counter(double(size.width) * size.height * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["threads"] = TWorkerPool::Shared().ThreadCount();
}

// args: size index, antialias level
void BM_Frame(benchmark::State& state) {
    const int sizeIndex = int(state.range(0)), antialias = int(state.range(1));
    Scene& scene = Scene::Get(sizeIndex, antialias);
    if (!scene.Ready()) {
        state.SkipWithError("the effect was not built");
        return;
    }
    for (auto _ : state) {
        scene.view->RenderEffect(0, 0, scene.view->frame.get(), 0, 0);
        benchmark::DoNotOptimize(scene.view->frame->bits);
    }
    state.counters["samples"] = antialias == 0 ? 1 : (antialias == 1 ? 5 : 9);
    state.counters["reflect"] = scene.view->scene->reflect;
    PerOutputPixel(state, kSizes[sizeIndex]);
}

// The same frame, then the image the window paints.
void BM_FrameAndPresent(benchmark::State& state) {
    const int sizeIndex = int(state.range(0)), antialias = int(state.range(1));
    Scene& scene = Scene::Get(sizeIndex, antialias);
    if (!scene.Ready()) {
        state.SkipWithError("the effect was not built");
        return;
    }
    TScreenFrame screen;
    for (auto _ : state) {
        scene.view->RenderEffect(0, 0, scene.view->frame.get(), 0, 0);
        screen.Update(*scene.view->frame);
        benchmark::DoNotOptimize(screen.Image().constBits());
    }
    PerOutputPixel(state, kSizes[sizeIndex]);
}

// cv::remap, bilinear, 8-bit 3-channel, fixed-point maps made from the
// scene's table (its positions plus the origin the renderer adds), the
// picture's border reflected. args: size index
void BM_CvRemap(benchmark::State& state) {
    const int sizeIndex = int(state.range(0));
    Scene& scene = Scene::Get(sizeIndex, 0);
    if (!scene.Ready()) {
        state.SkipWithError("the effect was not built");
        return;
    }
    cv::setNumThreads(TWorkerPool::Shared().ThreadCount());
    const MappingTables& t = *scene.view->CurrentTables();
    const TEffStr& record = *scene.view->currentRecord;
    const BrvImgUt::TDibImg& src = *scene.view->SampledPicture();
    cv::Mat source(src.height, src.width, CV_8UC3);
    for (int y = 0; y < src.height; ++y)
        std::memcpy(source.ptr(y), src.PixelAt(0, y), std::size_t(3 * src.width));
    cv::Mat mapX(t.Height(), t.Width(), CV_32FC1), mapY(t.Height(), t.Width(), CV_32FC1);
    for (int r = 0; r < t.Height(); ++r)
        for (int c = 0; c < t.Width(); ++c) {
            const float* e = t.CoordAt(c, t.Height() - 1 - r);
            mapX.at<float>(r, c) = e[0] + float(record.originX + scene.view->scene->xShift);
            mapY.at<float>(r, c) = e[1] + float(record.originY + scene.view->scene->yShift);
        }
    cv::Mat fixedXY, fixedFraction;
    cv::convertMaps(mapX, mapY, fixedXY, fixedFraction, CV_16SC2);
    cv::Mat out(t.Height(), t.Width(), CV_8UC3);
    for (auto _ : state) {
        cv::remap(source, out, fixedXY, fixedFraction, cv::INTER_LINEAR, cv::BORDER_REFLECT);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["ns_per_px"] =
        benchmark::Counter(double(t.Width()) * t.Height() * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["threads"] = cv::getNumThreads();
}

// Painting the frame: the top-down 32-bit image drawn as it stands, against
// the bottom-up 24-bit frame drawn through a flip. args: size index, path
// (0 the 32-bit image, made and drawn; 1 the flipped 24-bit draw)
void BM_Paint(benchmark::State& state) {
    const int sizeIndex = int(state.range(0));
    const bool flipped = state.range(1) == 1;
    Scene& scene = Scene::Get(sizeIndex, 0);
    const BrvImgUt::TDibImg& frame = *scene.view->frame;
    QImage window(frame.width, frame.height, QImage::Format_RGB32);
    TScreenFrame screen;
    for (auto _ : state) {
        QPainter painter(&window);
        if (flipped) {
            const QImage image(frame.bits, frame.width, frame.height, frame.stride, QImage::Format_BGR888);
            painter.translate(0, frame.height);
            painter.scale(1, -1);
            painter.drawImage(0, 0, image);
        } else {
            screen.Update(frame);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, screen.Image());
        }
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
    }
    PerOutputPixel(state, kSizes[sizeIndex]);
}

// Making the image alone. args: size index
void BM_Present(benchmark::State& state) {
    const int sizeIndex = int(state.range(0));
    Scene& scene = Scene::Get(sizeIndex, 0);
    TScreenFrame screen;
    for (auto _ : state) {
        screen.Update(*scene.view->frame);
        benchmark::DoNotOptimize(screen.Image().constBits());
    }
    PerOutputPixel(state, kSizes[sizeIndex]);
}

} // namespace

BENCHMARK(BM_Present)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameAndPresent)->ArgsProduct({{0, 1}, {0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvRemap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paint)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
