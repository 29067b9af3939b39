// One room frame at 1920 x 1080 and at 3840 x 2160 through each back end:
// the room drawn with the effect's frame as its texture (refilled every
// frame, as while the effect animates) and read back into the output
// picture. The frame has to fit in a tick of the animation timer.
//
// And the memory of a saver that changes rooms all the time: the process's
// resident memory before and after a few hundred room changes made as the
// saver makes them, which must not grow.
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "platform/TBackgroundWorker.h"
#include "rooms/TQuoRoomDX9.h"
#include "rooms/TQuoRoomOGL.h"
#include "show/TEffCtl.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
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

// ---- memory over room changes

// The process's resident memory in megabytes, once the allocator has given
// back what it holds free (so only what is still in use is counted).
double ResidentMb() {
    malloc_trim(0);
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    if (status) std::fclose(status);
    return kb < 0 ? -1 : double(kb) / 1024.0;
}

// state.range(0) room changes at 1920 x 1080, each as the saver makes it
// with F8 in a show that goes on: the key (the next room: its geometry,
// bubbles and textures), the paint, and an effect change in the room (the
// held display's copy of the scene kept while the next effect is built and
// drawn in the room on a thread of its own with the rooms' context, let go
// after). Counters: resident memory after a first round of the twelve
// rooms and after the changes, and the growth per 100 changes; each
// texture a change leaves behind in the driver adds 1.4 MB.
void RoomChangesMemory(benchmark::State& state, char letter) {
    // Slow work goes to one thread of its own for the whole show, as the
    // saver window sends it; the worker outlives the controller that sends
    // work to it.
    TBackgroundWorker aside;
    // One engine and one rooms context at a time.
    SharedSlot().reset();
    Bench b(1920, 1080);
    auto& opts = b.engine->optBlock->roomOpts;
    opts[RoomOptsLayout::kRenderer] = std::uint8_t(letter);
    LePut32(opts.data(), RoomOptsLayout::kInitialRoom, 0);
    b.ctl->runAside = [&aside](const std::function<void()>& work) {
        std::promise<void> done;
        aside.Start(work, [&done] { done.set_value(); });
        done.get_future().wait();
        return true;
    };
    b.ctl->ToggleRooms();
    if (!b.engine->roomsOn || !b.ctl->roomRenderer) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    TQuoRoom& room = *b.ctl->roomRenderer;
    TScene& scene = *b.view->scene;
    const auto change = [&] {
        room.Key(TQuoRoom::kKeyF8, 1);
        scene.frameChanged = 1;
        room.Render(false);
        auto held = std::make_unique<TScene>(scene, true);
        // The new effect takes the last one's place, as after a picture
        // change, so the show's history (which the room state mirrors) does
        // not grow with the changes.
        b.view->SetEffect(-1, nullptr);
        b.ctl->StartKaleidoscope(30, true);
        b.ctl->BuildKaleidoscope();
        held.reset();
        room.Render(true);
    };
    for (int i = 0; i <= TQuoRoom::kLastRoom; ++i)
        change();
    const double before = ResidentMb();
    const int changes = int(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < changes; ++i)
            change();
    const double after = ResidentMb();
    state.counters["rss_start_MB"] = before;
    state.counters["rss_end_MB"] = after;
    state.counters["growth_MB_per_100"] = (after - before) * 100.0 / std::max(1, changes);
}

void OpenGlRoomChangesMemory(benchmark::State& state) {
    RoomChangesMemory(state, 'O');
}
void Direct3DRoomChangesMemory(benchmark::State& state) {
    RoomChangesMemory(state, '9');
}

BENCHMARK(OpenGlRoomChangesMemory)->Arg(240)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Direct3DRoomChangesMemory)->Arg(240)->Iterations(1)->Unit(benchmark::kSecond);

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
