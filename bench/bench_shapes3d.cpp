// Table build time of every funnel and 3D-mirror code for a 1920 x 1080
// output, the shape fitted to a full-screen picture, one sample a pixel
// (antialias 0) and nine (antialias 2): the whole shape Build (the view's
// effect start with its planes and the copy of the picture, then the table
// fill over row bands on every core). One show tick is 50 ms.
#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "show/TEffCtl.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    TEffView* view = nullptr;

    Bench() {
        engine = benchsupport::MakeEngine(dir, kOutputWidth, kOutputHeight);
        view = engine->currentView;
        benchsupport::SetUpOutput(*view, kOutputWidth, kOutputHeight);
        TScene& s = *view->scene;
        s.sourceWidth = s.pictureWidth = kOutputWidth;
        s.sourceHeight = s.pictureHeight = kOutputHeight;
        benchsupport::FillNoise(*view->frame);
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->refresh = 0;
    }
    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    // A pending record of the code fitted to the picture, its shape made
    // and laid out.
    TShapeObj* Prepare(int code) {
        view->scene->ClearEffects();
        engine->fitNewEffects = 1;
        if (code < 2000) {
            TFunParams saved;
            saved.Load(engine->optBlock->savedFunParams.data());
            view->SetPendingRecord(
                std::make_unique<TFunStr>(saved, std::int16_t(code), std::int16_t(1), false));
            ctl->CreateFunnelShape(std::int16_t(code));
            engine->fitNewEffects = 0;
            if (!ctl->funShape) return nullptr;
            ctl->funShape->Layout();
            return ctl->funShape.get();
        }
        TM3DParams saved;
        saved.Load(engine->optBlock->savedM3DParams.data());
        view->SetPendingRecord(std::make_unique<TM3DStr>(saved, std::int16_t(code), false));
        ctl->Create3DMirrorShape(std::int16_t(code));
        engine->fitNewEffects = 0;
        if (!ctl->m3dShape) return nullptr;
        ctl->m3dShape->Layout();
        return ctl->m3dShape.get();
    }
    void Release() {
        ctl->funShape.reset();
        ctl->m3dShape.reset();
        view->ClearPendingRecord();
    }
};

void BuildCode(benchmark::State& state) {
    Bench& b = Bench::Get();
    const int code = int(state.range(0));
    const auto antialias = std::uint8_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        TShapeObj* shape = b.Prepare(code);
        state.ResumeTiming();
        if (!shape) {
            state.SkipWithError("no shape");
            break;
        }
        shape->Build(b.view->frame.get(), true, antialias);
        benchmark::DoNotOptimize(b.view->BaseTables().Coords());
        state.PauseTiming();
        b.Release();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(b.view->BaseTables().PixelCount());
}

void Codes(benchmark::internal::Benchmark* bench) {
    for (int code : {1100, 1111, 1202, 1222, 1303, 1333, 1404, 1500, 1550, 2100, 2110, 2200,
                     2300, 2303, 2404, 2408, 2414, 2418, 2424, 2434, 2438, 2442, 2500})
        for (int antialias : {0, 2})
            bench->Args({code, antialias});
}

BENCHMARK(BuildCode)->Apply(Codes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunOffscreen(argc, argv);
}
