// Table build time of every kaleidoscope cell for a 1920 x 1080 output: the
// cell each shape takes when fitted to a full-screen picture, folded with
// one sample a pixel (antialias 0) and with nine (antialias 2).
#include "engine/MappingTables.h"
#include "engine/TOptBlock.h"
#include "shapes/kaleido/QuoAltTri.h"
#include "shapes/kaleido/QuoDiam.h"
#include "shapes/kaleido/QuoEquiTri.h"
#include "shapes/kaleido/QuoRect.h"
#include "shapes/kaleido/QuoRtTri.h"
#include "shapes/kaleido/QuoSqrBurst.h"
#include "shapes/kaleido/QuoSqrPie.h"
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/QuoTriStar12.h"
#include "shapes/kaleido/QuoTriStar8.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// A 1920 x 1080 picture fitted with its 2-pixel margin.
constexpr int kFitWidth = 1918;
constexpr int kFitHeight = 1078;
// Cells with equal sides are bound by the shorter side of the fitted picture, so they are 1078 by
// 1078 entries.
constexpr int kSquare = kFitHeight;

// Times the fold alone: the tables are allocated once before the loop, and each iteration writes
// the same entries again. The caller must pass the table size that goes with the geometry its fold
// was built for, since nothing here checks that the two agree. skipNegative goes straight to the
// fill and is true for AltTri, SqrBurst, TriStar8 and TriStar12.
template <class Fold>
void RunFill(benchmark::State& state, int width, int height, bool skipNegative, const Fold& fold) {
    const int antialias = int(state.range(0));
    const TOptBlock opts(nullptr);
    MappingTables tables;
    if (!tables.Allocate(width, height, antialias)) {
        state.SkipWithError("tables could not be allocated");
        return;
    }
    // The count depends on the tables as allocated as well as on the level, so it can only be
    // asked for after Allocate.
    const int samples = QuoTableFill::SampleCount(antialias, tables.SubB() != nullptr);
    for (auto _ : state) {
        QuoTableFill::Fill(tables, opts.subPixelX.data(), opts.subPixelY.data(), samples, skipNegative, fold);
        // The pointer is made to escape and memory is then clobbered, so the compiler has to treat
        // the table as read and cannot drop the fill's stores.
        benchmark::DoNotOptimize(tables.Coords());
        benchmark::ClobberMemory();
    }
    // Items are table entries, not samples, so the rate at antialias 2 covers nine folds an item.
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
    state.counters["entries"] = double(width) * height;
}

void EquiTri(benchmark::State& state) {
    // The largest side whose height fits: 1078 / 0.866 rounds to 1245, is under the 1918 limit,
    // and clearing the low bit gives 1244. An even side halves exactly, so the table is 1244 + 622
    // = 1866 entries wide.
    const int side = std::min(int(float(kFitHeight) / QuoEquiTri::Sin60() + 0.5f), kFitWidth) & ~1;
    const int height = QuoEquiTri::HeightOf(side);
    RunFill(state, side + side / 2, height, false, QuoEquiTri::Fold(side, height, 1));
}
void RtTri(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, false, QuoRtTri::Fold(kSquare, 1));
}
void Rect(benchmark::State& state) {
    RunFill(state, kFitWidth, kFitHeight, false, QuoRect::Fold(kFitWidth, kFitHeight, 1));
}
void Diam(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, false, QuoDiam::Fold(kSquare, 1));
}
void AltTri(benchmark::State& state) {
    RunFill(state, kFitWidth, kFitHeight, true, QuoAltTri::Fold(kFitWidth, kFitHeight, 1));
}
void SqrBurst(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, true, QuoSqrBurst::Fold(kSquare, 1));
}
void TriStar8(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, true, QuoTriStar8::Fold(kSquare, 1));
}
void TriStar12(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, true, QuoTriStar12::Fold(kSquare, 1));
}
void SqrPie(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, false, QuoSqrPie::Fold(kSquare, 0.2617994f, 90.0f, false));
}
// Same fold and numbers as SqrPie with only the last flag changed, so the two times compare
// directly.
void DiamPie(benchmark::State& state) {
    RunFill(state, kSquare, kSquare, false, QuoSqrPie::Fold(kSquare, 0.2617994f, 90.0f, true));
}

} // namespace

// The argument is the antialias level RunFill reads from range(0).
BENCHMARK(EquiTri)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(RtTri)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Rect)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Diam)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(AltTri)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SqrBurst)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TriStar8)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TriStar12)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SqrPie)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(DiamPie)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
