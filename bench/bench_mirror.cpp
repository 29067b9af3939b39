// Table build time of every mirror cell for a 1920 x 1080 output: the box
// each cell takes when fitted to a full-screen picture, a simple pattern
// (one or two polygons) and a busy one (clipped or many polygons), with one
// sample a pixel (antialias 0) and nine (antialias 2). "Build" is the whole
// shape Build (the view's effect start with its planes and the copy of the
// picture, mirror lines, mapping); "Map" the mapping of the tables alone.
#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "tests/shapes/MirrorRecords.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;
// A 1920 x 1080 picture fitted with its 2-pixel margin.
constexpr int kFitWidth = 1918;
constexpr int kFitHeight = 1078;

// One engine for the whole run, its settings in a temporary place.
struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<TEngine> engine;
    TEffView* view = nullptr;

    Bench() {
        engine = benchsupport::MakeEngine(dir, kOutputWidth, kOutputHeight);
        engine->centreRequests[1] = 0;
        view = engine->currentView;
        benchsupport::SetUpOutput(*view, kOutputWidth, kOutputHeight);
        benchsupport::FillNoise(*view->frame);
    }

    static Bench& Get() {
        static Bench bench;
        return bench;
    }

    TMirStr* Pending(char kind, int code, int width, int height) {
        return mirrortest::PendingMirror(*view, kind, std::int16_t(code), 0, 0, width, height, true);
    }

    std::unique_ptr<TMirObj> Shape(char kind) {
        return mirrortest::MakeMirrorShape(kind, engine.get(), view);
    }
};

struct Cell {
    char kind;
    int width;
    int height;
};

Cell CellOf(char kind) {
    if (kind == 'R') return {'R', kFitWidth, kFitHeight};
    if (kind == 'E') {
        const float sin60 = float(std::sin(double(float(3.14159265358979323846 / 3.0))));
        return {'E', int(float(kFitHeight) / sin60 + 0.5f) & ~1, 0};
    }
    return {kind, kFitHeight, kFitHeight};
}

// The whole Build of a pattern: the view's effect start, lines and mapping.
void BuildPattern(benchmark::State& state, char kind, int code) {
    Bench& b = Bench::Get();
    const Cell cell = CellOf(kind);
    const auto antialias = std::uint8_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        b.view->scene->ClearEffects();
        b.Pending(kind, code, cell.width, cell.height);
        auto shape = b.Shape(kind);
        shape->LoadPattern();
        state.ResumeTiming();
        shape->Build(b.view->frame.get(), true, antialias);
        benchmark::DoNotOptimize(b.view->BaseTables().Coords());
        state.PauseTiming();
        shape.reset();
        b.view->ClearPendingRecord();
        state.ResumeTiming();
    }
    const MappingTables& t = b.view->BaseTables();
    state.counters["entries"] = double(t.PixelCount());
    state.counters["polygons"] = dynamic_cast<TMirStr*>(b.view->currentRecord)->polygonCount;
}

// The mapping of the tables alone, over lines prepared by one Build.
void MapPattern(benchmark::State& state, char kind, int code) {
    Bench& b = Bench::Get();
    const Cell cell = CellOf(kind);
    const auto antialias = std::uint8_t(state.range(0));
    b.view->scene->ClearEffects();
    TMirStr* record = b.Pending(kind, code, cell.width, cell.height);
    auto shape = b.Shape(kind);
    shape->LoadPattern();
    shape->Build(b.view->frame.get(), true, antialias);
    MappingTables& tables = b.view->BaseTables();
    const int side = record->block.Width();
    const int cellHeight = kind == 'R' ? record->block.Height() : tables.Height();
    const TMirMapping mapping(&shape->Lines(0), record->polygonCount, side, cellHeight);
    const TMirRct::Cell rectangle;
    const TMirDim::Cell diamond(side, true);
    const TMirTri::Cell triangle(side, record->orientation, true);
    const TMirEqTri::Cell equilateral(side, tables.Height(), tables.Width(), true);
    const TMirMapping::Cell& start = kind == 'R'   ? static_cast<const TMirMapping::Cell&>(rectangle)
                                     : kind == 'D' ? static_cast<const TMirMapping::Cell&>(diamond)
                                     : kind == 'T' ? static_cast<const TMirMapping::Cell&>(triangle)
                                                   : static_cast<const TMirMapping::Cell&>(equilateral);
    const int samples = antialias == 0 ? 1 : (tables.SubB() ? 9 : 5);
    const TOptBlock& opts = *b.engine->optBlock;
    for (auto _ : state) {
        mapping.Fill(tables, opts.subPixelX.data(), opts.subPixelY.data(), samples, start);
        benchmark::DoNotOptimize(tables.Coords());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * tables.PixelCount());
    state.counters["entries"] = double(tables.PixelCount());
    state.counters["polygons"] = record->polygonCount;
    shape.reset();
    b.view->ClearPendingRecord();
}

#define MIRROR_BENCH(name, kind, code)                                                                       \
    void Build##name(benchmark::State& state) {                                                              \
        BuildPattern(state, kind, code);                                                                     \
    }                                                                                                        \
    void Map##name(benchmark::State& state) {                                                                \
        MapPattern(state, kind, code);                                                                       \
    }                                                                                                        \
    BENCHMARK(Build##name)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);                    \
    BENCHMARK(Map##name)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

MIRROR_BENCH(Rect101, 'R', 101)
MIRROR_BENCH(Rect201, 'R', 201)
MIRROR_BENCH(Rect511, 'R', 511)
MIRROR_BENCH(Diam111, 'D', 111)
MIRROR_BENCH(Diam631, 'D', 631)
MIRROR_BENCH(RtTri701, 'T', 701)
MIRROR_BENCH(RtTri731, 'T', 731)
MIRROR_BENCH(EqTri801, 'E', 801)
MIRROR_BENCH(EqTri861, 'E', 861)

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunOffscreen(argc, argv);
}
