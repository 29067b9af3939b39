#pragma once
// What the benchmark programs set up alike: an engine whose settings live
// in a temporary folder (a run neither reads nor changes the user's), the
// view's output frame, and pictures of the same noise on every run.
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "imagelib/TDibImg.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>

namespace benchsupport {

// An engine with its settings folders in dir and the output size set.
inline std::unique_ptr<TEngine> MakeEngine(const QTemporaryDir& dir, int outputWidth, int outputHeight) {
    const QByteArray root = dir.path().toUtf8();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CONFIG_DIRS", root + "/sysconfig");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_DATA_DIRS", root + "/sysdata");
    auto engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
    engine->optBlock->outputWidth = outputWidth;
    engine->optBlock->outputHeight = outputHeight;
    return engine;
}

// The view's output rectangle and a frame of the output size.
inline void SetUpOutput(TEffView& view, int outputWidth, int outputHeight) {
    view.ComputeOutputRect(outputWidth, outputHeight);
    view.frame = std::make_unique<BrvImgUt::TDibImg>();
    view.frame->Create(outputWidth, outputHeight, 0, 0);
}

// Fills every pixel with noise from a linear congruential generator; seed
// carries on from one picture to the next.
inline void FillNoise(BrvImgUt::TDibImg& picture, std::uint32_t& seed) {
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.PixelAt(0, y);
        for (int i = 0; i < 3 * picture.width; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = std::uint8_t(seed >> 24);
        }
    }
}

inline void FillNoise(BrvImgUt::TDibImg& picture) {
    std::uint32_t seed = 12345;
    FillNoise(picture, seed);
}

// The main of a program whose benchmarks need Qt's GUI types but no
// screen.
// beforeExit runs while the application still exists: what holds windows or
// OpenGL contexts must go then.
inline int RunOffscreen(int argc, char** argv, const std::function<void()>& beforeExit = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit) beforeExit();
    return 0;
}

} // namespace benchsupport
