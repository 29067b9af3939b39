// Table build time of every kaleidoscope, mirror, 3D-mirror and funnel code
// as the show starts it: the controller's Start with the shape fitted to a
// full-screen picture (the largest cell a code takes), then the shape's whole
// Build (the view's effect start with its planes, tables and the copy of the
// picture, then the fill over row bands on the worker pool). Outputs of
// 1920 x 1080 and 3840 x 2160; nine samples a pixel (antialias 2) unless a
// run asks for another level. Mirrors are built plain and, as a randomised
// mirror may be, with every distortion on in every polygon.
//
// The pool takes its thread count from QSS_THREADS, as the program does; the
// CPU column is the whole process's CPU time, so the work a build does can
// be compared on a busy machine too.
//
//   QSS_THREADS=4 bench_builds --benchmark_filter='3840'
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "shapes/mirror/TMirPattern.h"
#include "show/TEffCtl.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

struct Output {
    int width;
    int height;
};
constexpr Output kOutputs[] = {{1920, 1080}, {3840, 2160}};
constexpr int kOutputCount = int(std::size(kOutputs));

enum class Family { Kaleidoscope, Mirror, DistortedMirror, Mirror3D, Funnel };

// One engine and controller per output size, kept for the whole run, their
// settings in a temporary place.
struct Show {
    QTemporaryDir dir;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    TEffView* view = nullptr;

    explicit Show(const Output& output) {
        engine = benchsupport::MakeEngine(dir, output.width, output.height);
        view = engine->currentView;
        benchsupport::SetUpOutput(*view, output.width, output.height);
        TScene& s = *view->scene;
        s.sourceWidth = s.pictureWidth = output.width;
        s.sourceHeight = s.pictureHeight = output.height;
        benchsupport::FillNoise(*view->frame);
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->refresh = 0;
    }

    static Show& Of(int output) {
        static std::unique_ptr<Show> shows[kOutputCount];
        if (!shows[output]) shows[output] = std::make_unique<Show>(kOutputs[output]);
        return *shows[output];
    }

    // The saved mirror geometry with every distortion on in every polygon
    // (the values a randomised mirror may draw), or with none.
    void SetMirrorDistortions(bool on) {
        TMirParams saved;
        saved.Load(engine->optBlock->savedMirParams.data(), engine->optBlock->savedMirParams.size());
        for (int p = 0; p < TMirParams::kPolygons; ++p) {
            saved.SetScaleOn(p, on);
            saved.SetScalePercent(p, 82);
            saved.SetRippleOn(p, on);
            saved.SetRipplePeriod(p, 88);
            saved.SetSawOn(p, on);
            saved.SetSawWidth(p, 33);
            saved.SetSawAngle(p, 44);
            saved.SetWaveOn(p, on);
            saved.SetWavePeriod(p, 99);
        }
        saved.Store(engine->optBlock->savedMirParams.data());
    }

    // The controller's Start of the code, fitted to the picture; the live
    // shape, or null.
    TShapeObj* Start(Family family, int code) {
        view->scene->ClearEffects();
        engine->fitNewEffects = 1;
        const auto c = std::int16_t(code);
        TShapeObj* shape = nullptr;
        switch (family) {
        case Family::Kaleidoscope:
            ctl->StartKaleidoscope(c, false);
            shape = ctl->quoShape.get();
            break;
        case Family::Mirror:
        case Family::DistortedMirror:
            SetMirrorDistortions(family == Family::DistortedMirror);
            ctl->StartMirror(c, false);
            shape = ctl->mirShape.get();
            break;
        case Family::Mirror3D:
            ctl->Start3DMirror(c, false);
            shape = ctl->m3dShape.get();
            break;
        case Family::Funnel:
            ctl->StartFunnel(c, false);
            shape = ctl->funShape.get();
            break;
        }
        engine->fitNewEffects = 0;
        return shape;
    }

    void Release() {
        ctl->DiscardEffect(true);
        view->ClearPendingRecord();
    }
};

void BuildCode(benchmark::State& state, Family family, int code, int output, std::uint8_t antialias) {
    Show& show = Show::Of(output);
    for (auto _ : state) {
        state.PauseTiming();
        TShapeObj* shape = show.Start(family, code);
        state.ResumeTiming();
        if (!shape) {
            state.SkipWithError("no shape");
            break;
        }
        shape->Build(show.view->frame.get(), true, antialias);
        benchmark::DoNotOptimize(show.view->BaseTables().Coords());
        state.PauseTiming();
        show.Release();
        state.ResumeTiming();
    }
    const MappingTables& tables = show.view->BaseTables();
    state.counters["width"] = tables.Width();
    state.counters["height"] = tables.Height();
}

std::vector<int> CodesOf(std::span<const TMirPattern> rows) {
    std::vector<int> codes;
    for (const TMirPattern& row : rows)
        if (codes.empty() || codes.back() != row.code) codes.push_back(row.code);
    return codes;
}

struct FamilyCodes {
    Family family;
    const char* name;
    std::vector<int> codes;
};

std::vector<FamilyCodes> EveryCode() {
    std::vector<int> mirrors;
    for (const auto& rows : {MirRctPatterns, MirDimPatterns, MirTriPatterns, MirEqTriPatterns})
        for (int code : CodesOf(rows))
            mirrors.push_back(code);
    return {
        {Family::Kaleidoscope, "Kaleido", {10, 11, 20, 21, 30, 33, 40, 44, 50, 60, 70, 77, 80, 88}},
        {Family::Mirror, "Mirror", mirrors},
        {Family::DistortedMirror, "DistortedMirror", mirrors},
        {Family::Mirror3D,
         "Mirror3D",
         {2100, 2110, 2200, 2300, 2303, 2404, 2408, 2414, 2418, 2424, 2434, 2438, 2442, 2500}},
        {Family::Funnel,
         "Funnel",
         {1100, 1101, 1110, 1111, 1200, 1202, 1220, 1222, 1300, 1303, 1330, 1333, 1400, 1404, 1500, 1550}},
    };
}

// QSS_BENCH_ANTIALIAS picks another antialias level (0 or 1).
std::uint8_t AntialiasSetting() {
    const QByteArray text = qgetenv("QSS_BENCH_ANTIALIAS");
    bool ok = false;
    const int level = text.toInt(&ok);
    return ok && level >= 0 && level <= 2 ? std::uint8_t(level) : std::uint8_t(2);
}

void RegisterAll() {
    const std::uint8_t antialias = AntialiasSetting();
    for (const FamilyCodes& f : EveryCode()) {
        for (int output = 0; output < kOutputCount; ++output) {
            for (int code : f.codes) {
                const std::string name = std::string(f.name) + "/" + std::to_string(code) + "/" +
                                         std::to_string(kOutputs[output].width) + "x" +
                                         std::to_string(kOutputs[output].height);
                benchmark::RegisterBenchmark(name.c_str(), BuildCode, f.family, code, output, antialias)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MeasureProcessCPUTime()
                    ->Iterations(output == 0 ? 5 : 3);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    RegisterAll();
    return benchsupport::RunOffscreen(argc, argv);
}
