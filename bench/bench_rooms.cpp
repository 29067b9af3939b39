// One room frame at 1920 x 1080 through each back end: the room drawn with
// the effect's frame as its texture (refilled every frame, as while the
// effect animates) and read back into the output picture.
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "rooms/TQuoRoomDX9.h"
#include "rooms/TQuoRoomOGL.h"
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
        for (int y = 0; y < kOutputHeight; ++y)
            for (int x = 0; x < kOutputWidth; ++x) {
                std::uint8_t* p = view->frame->PixelAt(x, y);
                p[0] = std::uint8_t(x * 255 / kOutputWidth);
                p[1] = std::uint8_t(y * 255 / kOutputHeight);
                p[2] = std::uint8_t((x + y) & 0xFF);
            }
        TScene& s = *view->scene;
        s.sourceWidth = s.sourceRight = s.pictureWidth = kOutputWidth;
        s.sourceHeight = s.sourceBottom = s.pictureHeight = kOutputHeight;
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->StartKaleidoscope(30, true);
        ctl->BuildKaleidoscope();
    }
};

// Made on first use and let go before the application, which its rooms'
// OpenGL contexts need.
std::unique_ptr<Bench>& SharedSlot() {
    static std::unique_ptr<Bench> bench;
    return bench;
}

Bench& Shared() {
    std::unique_ptr<Bench>& bench = SharedSlot();
    if (!bench) bench = std::make_unique<Bench>();
    return *bench;
}

void RoomFrame(benchmark::State& state, char letter) {
    Bench& b = Shared();
    auto& opts = b.engine->optBlock->roomOpts;
    opts[RoomOptsLayout::kRenderer] = std::uint8_t(letter);
    LePut32(opts.data(), RoomOptsLayout::kInitialRoom, int(state.range(0)));
    std::unique_ptr<TQuoRoom> room;
    if (letter == '9')
        room = std::make_unique<TQuoRoomDX9>(nullptr, b.engine.get(), b.view, nullptr);
    else
        room = std::make_unique<TQuoRoomOGL>(nullptr, b.engine.get(), b.view, nullptr);
    if (!room->Init(' ')) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    room->SetupView(true);
    b.view->scene->roomsView = 1;
    for (auto _ : state) {
        b.view->scene->frameChanged = 1;
        room->Render(false);
        benchmark::DoNotOptimize(b.view->frame->bits);
    }
    state.SetItemsProcessed(state.iterations());
}

void OpenGlRoom(benchmark::State& state) {
    RoomFrame(state, 'O');
}
void Direct3DRoom(benchmark::State& state) {
    RoomFrame(state, '9');
}

BENCHMARK(OpenGlRoom)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3DRoom)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunOffscreen(argc, argv, [] { SharedSlot().reset(); });
}
