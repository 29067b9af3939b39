// Building the kept tables of a non-flat surface and of a map for a
// 1920 x 1080 and a 3840 x 2160 frame, the slowest step of the show: every
// surface and every map, with five and with nine samples a pixel, in one
// loop and in row bands on the worker pool; for comparison, replaying the
// kept tables; and blending a mask over the frame.
//
// The bands run on the process's worker pool, whose size is the worker
// setting: run the program once with QSS_THREADS=4 (the share of a usual
// four-core machine) and once without it (every core).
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

// The frame sizes, by the width the benchmarks take as their first argument.
constexpr int kWidths[] = {1920, 3840};

int HeightOf(int width) {
    return width / 16 * 9;
}

constexpr int kMapCodes[] = {5501, 5511, 5513, 5517, 5522, 5524, 5526, 5528,
                             5531, 5533, 5537, 5555, 5562, 5564, 5566};

struct Scene {
    TOptBlock opts{nullptr};
    std::unique_ptr<TEffView> view;
    TDibImg picture;

    Scene(int width, int height) {
        opts.outputWidth = width;
        opts.outputHeight = height;
        view = std::make_unique<TEffView>(1, &opts, nullptr, ' ');
        picture.Create(width, height, 0, 0);
        benchsupport::SetUpOutput(*view, width, height);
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

// The scene of the frame width the benchmark's first argument names; one
// at a time, so a large one does not hold its memory through the others.
Scene& Shared(const benchmark::State& state) {
    static std::unique_ptr<Scene> scene;
    const int width = int(state.range(0));
    if (!scene || scene->opts.outputWidth != width) {
        scene.reset();
        scene = std::make_unique<Scene>(width, HeightOf(width));
    }
    return *scene;
}

void SetCounters(benchmark::State& state) {
    const double pixels = double(state.range(0)) * HeightOf(int(state.range(0)));
    state.counters["ns/pixel"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// Args: frame width, surface index, level (1: five samples, 2: nine), bands
// (1 one loop, 0 the worker pool).
void BM_SurfaceBuild(benchmark::State& state) {
    Scene& scene = Shared(state);
    TEffView& view = *scene.view;
    view.scene->surfaceIndex = std::int16_t(state.range(1));
    scene.opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = std::uint8_t(state.range(2));
    view.surface.threads = int(state.range(3));
    // As a new surface over an area drawn before: the table is computed
    // again in the memory of the last one.
    view.PasteEffect(view.frame.get(), 0, 0);
    for (auto _ : state) {
        view.surfaceCacheIndex = -1;
        view.PasteEffect(view.frame.get(), 0, 0);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

// Args: frame width, surface index, level (0: one sample, 1: five, 2:
// nine), bands.
void BM_SurfaceReplay(benchmark::State& state) {
    Scene& scene = Shared(state);
    TEffView& view = *scene.view;
    view.scene->surfaceIndex = std::int16_t(state.range(1));
    scene.opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = std::uint8_t(state.range(2));
    view.surface.threads = int(state.range(3));
    view.PasteEffect(view.frame.get(), 0, 0);
    for (auto _ : state) {
        view.PasteEffect(view.frame.get(), 0, 0);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

// Args: frame width, map code, level, bands. Tile mode over the whole frame.
void BM_MapBuild(benchmark::State& state) {
    Scene& scene = Shared(state);
    TEffView& view = *scene.view;
    view.scene->mapCode = std::int16_t(state.range(1));
    scene.opts.qexOpts[QexOptsLayout::kMapAntialias] = std::uint8_t(state.range(2));
    view.scene->mapAntialias = std::uint8_t(state.range(2));
    view.map.threads = int(state.range(3));
    // As the show changing from another map to this one: the tables are
    // built again in the memory of the last ones.
    const std::int16_t code = std::int16_t(state.range(1));
    const std::int16_t other = code == 5511 ? 5501 : 5511;
    view.ResampleToOutput(nullptr, view.frame.get(), false, true);
    for (auto _ : state) {
        state.PauseTiming();
        view.scene->mapCode = other;
        view.ResampleToOutput(nullptr, view.frame.get(), false, true);
        view.scene->mapCode = code;
        state.ResumeTiming();
        view.ResampleToOutput(nullptr, view.frame.get(), false, true);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void BM_MapReplay(benchmark::State& state) {
    Scene& scene = Shared(state);
    TEffView& view = *scene.view;
    view.scene->mapCode = std::int16_t(state.range(1));
    scene.opts.qexOpts[QexOptsLayout::kMapAntialias] = std::uint8_t(state.range(2));
    view.scene->mapAntialias = std::uint8_t(state.range(2));
    view.map.threads = int(state.range(3));
    view.map.Discard();
    view.ResampleToOutput(nullptr, view.frame.get(), false, true);
    for (auto _ : state) {
        view.ResampleToOutput(nullptr, view.frame.get(), false, true);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

// Args: frame width, mode (0 on/off, 1 blend), background (0 the mask
// colour, 1 the original picture), bands, lanes (1 the best instruction set,
// 0 the scalar loop). A mandala over the whole frame, as the show draws it;
// in blend mode its ground is the blend ground, so every pixel is mixed.
void BM_MaskApply(benchmark::State& state) {
    TEffView& view = *Shared(state).view;
    view.SetMaskParams(std::int16_t(state.range(2)), TEffMask::kMandala, 0x204060,
                       std::int16_t(state.range(1)), "", 100, 0, 128, 0);
    view.mask.threads = int(state.range(3));
    view.mask.isa = state.range(4) ? IsaChoice::BestIsa() : IsaChoice::Isa::Scalar;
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
                    b->Args({kWidths[0], mode, background, bands, lanes});
}

// The builds in one loop at the smaller frame only: at the larger one the
// pool's figures are the ones the show waits for.
void SurfaceArgs(benchmark::internal::Benchmark* b) {
    for (int width : kWidths)
        for (int index = 1; index <= TEffSurface::kSurfaceCount; ++index)
            for (int level : {1, 2})
                for (int bands : {1, 0})
                    if (bands == 0 || width == kWidths[0]) b->Args({width, index, level, bands});
}

void MapArgs(benchmark::internal::Benchmark* b) {
    for (int width : kWidths)
        for (int code : kMapCodes)
            for (int level : {1, 2})
                for (int bands : {1, 0})
                    if (bands == 0 || width == kWidths[0]) b->Args({width, code, level, bands});
}

void ReplayArgs(benchmark::internal::Benchmark* b) {
    for (int width : kWidths)
        for (int level : {0, 1, 2})
            for (int bands : {1, 0})
                b->Args({width, 6, level, bands});
}

void MapReplayArgs(benchmark::internal::Benchmark* b) {
    for (int width : kWidths)
        for (int level : {0, 1, 2})
            for (int bands : {1, 0})
                b->Args({width, 5511, level, bands});
}

} // namespace

BENCHMARK(BM_SurfaceBuild)
    ->Apply(SurfaceArgs)
    ->ArgNames({"width", "surface", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapBuild)
    ->Apply(MapArgs)
    ->ArgNames({"width", "map", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SurfaceReplay)
    ->Apply(ReplayArgs)
    ->ArgNames({"width", "surface", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MapReplay)
    ->Apply(MapReplayArgs)
    ->ArgNames({"width", "map", "level", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_MaskApply)
    ->Apply(MaskArgs)
    ->ArgNames({"width", "blend", "picture", "bands", "lanes"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
