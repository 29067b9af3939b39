// Building the kept tables of a non-flat surface and of a map for a
// 1920 x 1080 frame, the slowest step of the show: every surface and every
// map, with five and with nine samples a pixel, in one loop and in row bands
// on every core; for comparison, replaying the kept tables; and blending a
// mask over the frame.
//
// The planes hold noise, so the adaptive sampling finds a difference almost
// everywhere and takes all the samples it may: the worst case.
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

using BrvImgUt::TDibImg;

namespace {

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

constexpr int kMapCodes[] = {5501, 5511, 5513, 5517, 5522, 5524, 5526, 5528,
                             5531, 5533, 5537, 5555, 5562, 5564, 5566};

struct Scene {
    TOptBlock opts{nullptr};
    std::unique_ptr<TEffView> view;
    TDibImg picture;

    Scene() {
        opts.outputWidth = kOutputWidth;
        opts.outputHeight = kOutputHeight;
        view = std::make_unique<TEffView>(1, &opts, nullptr, ' ');
        picture.Create(kOutputWidth, kOutputHeight, 0, 0);
        benchsupport::SetUpOutput(*view, kOutputWidth, kOutputHeight);
        auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(11), std::int16_t(1), false);
        record->split = 1;
        view->SetPendingRecord(std::move(record));
        view->BeginEffect(view->PendingRecord(), &picture, 320, 240, true, 0);
        view->ClearPendingRecord();
        std::uint32_t seed = 12345;
        for (int p = 0; p < 4; ++p)
            benchsupport::FillNoise(*view->Plane(p), seed);
    }
};

Scene& Shared() {
    static Scene scene;
    return scene;
}

void SetCounters(benchmark::State& state) {
    state.counters["ns/pixel"] =
        benchmark::Counter(double(kOutputWidth) * kOutputHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: surface index, level (1: five samples, 2: nine), bands (1 or 0 for
// every core).
void BM_SurfaceBuild(benchmark::State& state) {
    TEffView& view = *Shared().view;
    view.scene->surfaceIndex = std::int16_t(state.range(0));
    Shared().opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = std::uint8_t(state.range(1));
    view.surface.threads = int(state.range(2));
    for (auto _ : state) {
        view.surface.Discard();
        view.PasteEffect(view.frame.get(), 0, 0);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void BM_SurfaceReplay(benchmark::State& state) {
    TEffView& view = *Shared().view;
    view.scene->surfaceIndex = std::int16_t(state.range(0));
    Shared().opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = std::uint8_t(state.range(1));
    view.surface.threads = int(state.range(2));
    view.PasteEffect(view.frame.get(), 0, 0);
    for (auto _ : state) {
        view.PasteEffect(view.frame.get(), 0, 0);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

// Args: map code, level, bands. Tile mode over the whole frame.
void BM_MapBuild(benchmark::State& state) {
    TEffView& view = *Shared().view;
    view.scene->mapCode = std::int16_t(state.range(0));
    Shared().opts.qexOpts[QexOptsLayout::kMapAntialias] = std::uint8_t(state.range(1));
    view.scene->mapAntialias = std::uint8_t(state.range(1));
    view.map.threads = int(state.range(2));
    for (auto _ : state) {
        view.map.Discard();
        view.ResampleToOutput(nullptr, view.frame.get(), false, true);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void BM_MapReplay(benchmark::State& state) {
    TEffView& view = *Shared().view;
    view.scene->mapCode = std::int16_t(state.range(0));
    Shared().opts.qexOpts[QexOptsLayout::kMapAntialias] = std::uint8_t(state.range(1));
    view.scene->mapAntialias = std::uint8_t(state.range(1));
    view.map.threads = int(state.range(2));
    view.map.Discard();
    view.ResampleToOutput(nullptr, view.frame.get(), false, true);
    for (auto _ : state) {
        view.ResampleToOutput(nullptr, view.frame.get(), false, true);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

// Args: mode (0 on/off, 1 blend), background (0 the mask colour, 1 the
// original picture), bands, lanes (1 the best instruction set, 0 the scalar
// loop). A mandala over the whole frame, as the show draws it; in blend
// mode its ground is the blend ground, so every pixel is mixed.
void BM_MaskApply(benchmark::State& state) {
    TEffView& view = *Shared().view;
    view.SetMaskParams(std::int16_t(state.range(1)), TEffMask::kMandala, 0x204060,
                       std::int16_t(state.range(0)), "", 100, 0, 128, 0);
    view.mask.threads = int(state.range(2));
    view.mask.isa = state.range(3) ? TableRenderer::BestIsa() : TableRenderer::Isa::Scalar;
    TDibImg& frame = *view.frame;
    std::uint32_t seed = 777;
    benchsupport::FillNoise(frame, seed);
    view.ApplyMask(&frame, false);
    for (auto _ : state) {
        view.ApplyMask(&frame, false);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void MaskArgs(benchmark::internal::Benchmark* b) {
    for (int mode : {0, 1})
        for (int background : {0, 1})
            for (int bands : {1, 0})
                for (int lanes : {0, 1})
                    b->Args({mode, background, bands, lanes});
}

void SurfaceArgs(benchmark::internal::Benchmark* b) {
    for (int index = 1; index <= TEffSurface::kSurfaceCount; ++index)
        for (int level : {1, 2})
            for (int bands : {1, 0})
                b->Args({index, level, bands});
}

void MapArgs(benchmark::internal::Benchmark* b) {
    for (int code : kMapCodes)
        for (int level : {1, 2})
            for (int bands : {1, 0})
                b->Args({code, level, bands});
}

void ReplayArgs(benchmark::internal::Benchmark* b) {
    for (int level : {0, 1, 2})
        for (int bands : {1, 0})
            b->Args({6, level, bands});
}

void MapReplayArgs(benchmark::internal::Benchmark* b) {
    for (int level : {0, 1, 2})
        for (int bands : {1, 0})
            b->Args({5511, level, bands});
}

} // namespace

BENCHMARK(BM_SurfaceBuild)
    ->Apply(SurfaceArgs)
    ->ArgNames({"surface", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapBuild)
    ->Apply(MapArgs)
    ->ArgNames({"map", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SurfaceReplay)
    ->Apply(ReplayArgs)
    ->ArgNames({"surface", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapReplay)
    ->Apply(MapReplayArgs)
    ->ArgNames({"map", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_MaskApply)
    ->Apply(MaskArgs)
    ->ArgNames({"blend", "picture", "bands", "lanes"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
