// One room frame at 1920 x 1080 and at 3840 x 2160 through each back end:
// the room drawn with the effect's frame as its texture (refilled every
// frame, as while the effect animates) and read back into the output
// picture. The frame has to fit in a tick of the animation timer.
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
#include <vector>

namespace {

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    TEffView* view = nullptr;
    const int outputWidth, outputHeight;

    Bench(int width, int height) : outputWidth(width), outputHeight(height) {
        engine = benchsupport::MakeEngine(dir, outputWidth, outputHeight);
        view = engine->currentView;
        benchsupport::SetUpOutput(*view, outputWidth, outputHeight);
        for (int y = 0; y < outputHeight; ++y)
            for (int x = 0; x < outputWidth; ++x) {
                std::uint8_t* p = view->frame->PixelAt(x, y);
                p[0] = std::uint8_t(x * 255 / outputWidth);
                p[1] = std::uint8_t(y * 255 / outputHeight);
                p[2] = std::uint8_t((x + y) & 0xFF);
            }
        TScene& s = *view->scene;
        s.sourceWidth = s.sourceRight = s.pictureWidth = outputWidth;
        s.sourceHeight = s.sourceBottom = s.pictureHeight = outputHeight;
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->StartKaleidoscope(30, true);
        ctl->BuildKaleidoscope();
    }
};

// Made on first use of its size and let go before the application, which
// its rooms' OpenGL contexts need.
std::unique_ptr<Bench>& SharedSlot() {
    static std::unique_ptr<Bench> bench;
    return bench;
}

Bench& Shared(int width, int height) {
    std::unique_ptr<Bench>& bench = SharedSlot();
    if (!bench || bench->outputWidth != width || bench->outputHeight != height) {
        bench.reset();
        bench = std::make_unique<Bench>(width, height);
    }
    return *bench;
}

// What one iteration does: a whole frame with a new effect frame (texture
// refresh, draw, read-back), a frame of an unchanged effect frame (draw and
// read-back), or the read-back alone; the differences give each step.
enum class Step { kFrame, kUnchanged, kReadBack };

void RoomFrame(benchmark::State& state, char letter, Step step) {
    Bench& b = Shared(int(state.range(0)), int(state.range(0)) * 9 / 16);
    auto& opts = b.engine->optBlock->roomOpts;
    opts[RoomOptsLayout::kRenderer] = std::uint8_t(letter);
    LePut32(opts.data(), RoomOptsLayout::kInitialRoom, int(state.range(1)));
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
    b.view->scene->frameChanged = 1;
    room->Render(false);
    for (auto _ : state) {
        if (step == Step::kFrame) b.view->scene->frameChanged = 1;
        if (step == Step::kReadBack)
            room->ReadBack();
        else
            room->Render(false);
        benchmark::DoNotOptimize(b.view->frame->bits);
    }
    state.SetItemsProcessed(state.iterations());
}

void OpenGlRoom(benchmark::State& state) {
    RoomFrame(state, 'O', Step::kFrame);
}
void OpenGlRoomUnchanged(benchmark::State& state) {
    RoomFrame(state, 'O', Step::kUnchanged);
}
void OpenGlReadBack(benchmark::State& state) {
    RoomFrame(state, 'O', Step::kReadBack);
}
void Direct3DRoom(benchmark::State& state) {
    RoomFrame(state, '9', Step::kFrame);
}
void Direct3DRoomUnchanged(benchmark::State& state) {
    RoomFrame(state, '9', Step::kUnchanged);
}
void Direct3DReadBack(benchmark::State& state) {
    RoomFrame(state, '9', Step::kReadBack);
}

// Output widths 1920 and 3840 (16:9), rooms 0, 1 and 10.
const std::vector<std::vector<std::int64_t>> kCases = {{1920, 3840}, {0, 1, 10}};
BENCHMARK(OpenGlRoom)->ArgsProduct(kCases)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenGlRoomUnchanged)->ArgsProduct(kCases)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenGlReadBack)->ArgsProduct(kCases)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3DRoom)->ArgsProduct(kCases)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3DRoomUnchanged)->ArgsProduct(kCases)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3DReadBack)->ArgsProduct(kCases)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunOffscreen(argc, argv, [] { SharedSlot().reset(); });
}
