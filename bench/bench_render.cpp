// The per-frame cost of an effect: rendering a cell through its mapping
// tables (1, 5 and 9 samples a pixel) and composing the 1920 x 1080 frame
// from the rendered planes, for a small cell and for one two thirds of the
// picture.
#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using BrvImgUt::TDibImg;

namespace {

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

// Tables such as a Build leaves: positions between pixels (so every sample
// blends four), folded back and forth inside the cell, with sub-samples a
// third of a pixel away.
void FillTables(MappingTables& t) {
    const int w = t.Width(), h = t.Height();
    for (int m = 0; m < h; ++m)
        for (int c = 0; c < w; ++c) {
            const int fc = c < w / 2 ? c : w - 1 - c;
            float* e = t.CoordAt(c, m);
            e[0] = float(fc) * 1.25f + 0.37f;
            e[1] = float(h - 1 - m) * 0.9f + 0.21f;
            static const std::int16_t kPairs[16] = {-33, -33, 33,  -33, -33, 33, 33, 33,
                                                    0,   -33, -33, 0,   33,  0,  0,  33};
            if (t.SubA()) std::copy(kPairs, kPairs + 8, t.SubAAt(c, m));
            if (t.SubB()) std::copy(kPairs + 8, kPairs + 16, t.SubBAt(c, m));
        }
}

// The engine's own view, its settings (edge reflection among them) the
// defaults a fresh install has, kept in a temporary place.
struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<TEngine> engine;
    TEffView* view = nullptr;
    TDibImg picture;

    Scene(int cellWidth, int cellHeight, int antialias) {
        engine = benchsupport::MakeEngine(dir, kOutputWidth, kOutputHeight);
        view = engine->currentView;
        picture.Create(kOutputWidth, kOutputHeight, 0, 0);
        benchsupport::FillNoise(picture);
        view->scene->centred = 1;
        benchsupport::SetUpOutput(*view, kOutputWidth, kOutputHeight);
        auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(11), std::int16_t(1), false);
        record->split = 1;
        // The cell samples the middle of the picture.
        record->positionX = record->originX = (kOutputWidth - cellWidth) / 2;
        record->positionY = record->originY = (kOutputHeight - cellHeight) / 2;
        view->SetPendingRecord(std::move(record));
        view->BeginEffect(view->PendingRecord(), &picture, cellWidth, cellHeight, true,
                          std::uint8_t(antialias));
        view->ClearPendingRecord();
        FillTables(view->BaseTables());
        view->RenderEffect(0, 0, view->frame.get(), 0, 0);
    }
};

void SetCounters(benchmark::State& state, int cellWidth, int cellHeight, bool perOutputPixel) {
    const double pixels =
        perOutputPixel ? double(kOutputWidth) * kOutputHeight : double(cellWidth) * cellHeight;
    // Time per pixel (the cell's for a render, the frame's for a composition).
    state.counters["per_px"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    state.counters["cell_px"] = double(cellWidth) * cellHeight;
}

// args: cell width, cell height, antialias level (0: 1 sample, 1: 5, 2: 9)
void BM_RenderEffect(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), aa = int(state.range(2));
    Scene scene(w, h, aa);
    // The rooms view skips composition, so only the render through the tables is timed.
    scene.view->scene->roomsView = 1;
    for (auto _ : state) {
        scene.view->RenderEffect(0, 0, scene.view->frame.get(), 0, 0);
        benchmark::DoNotOptimize(scene.view->Plane(0)->bits);
    }
    SetCounters(state, w, h, false);
}

void BM_ComposeFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Scene scene(w, h, 0);
    for (auto _ : state) {
        scene.view->ComposeFrame(scene.view->frame.get());
        benchmark::DoNotOptimize(scene.view->frame->bits);
    }
    SetCounters(state, w, h, true);
}

// Render and compose together: what one animation tick costs.
void BM_RenderAndCompose(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), aa = int(state.range(2));
    Scene scene(w, h, aa);
    for (auto _ : state) {
        scene.view->RenderEffect(0, 0, scene.view->frame.get(), 0, 0);
        benchmark::DoNotOptimize(scene.view->frame->bits);
    }
    SetCounters(state, w, h, true);
}

constexpr int kLargeWidth = kOutputWidth * 2 / 3;
constexpr int kLargeHeight = kOutputHeight * 2 / 3;

} // namespace

BENCHMARK(BM_RenderEffect)
    ->Args({400, 350, 0})
    ->Args({400, 350, 1})
    ->Args({400, 350, 2})
    ->Args({kLargeWidth, kLargeHeight, 0})
    ->Args({kLargeWidth, kLargeHeight, 1})
    ->Args({kLargeWidth, kLargeHeight, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeFrame)
    ->Args({400, 350})
    ->Args({kLargeWidth, kLargeHeight})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAndCompose)
    ->Args({400, 350, 0})
    ->Args({400, 350, 2})
    ->Args({kLargeWidth, kLargeHeight, 2})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
