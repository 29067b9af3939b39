#pragma once
// A real engine with its first view, its settings and folders in a
// temporary place, an output of a given size and a generated picture in the
// view's frame: what the kaleidoscope shapes and their driver need.
#include "engine/EngineTestEnv.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "shapes/kaleido/QuoAltTri.h"
#include "shapes/kaleido/QuoDiam.h"
#include "shapes/kaleido/QuoDiamPie.h"
#include "shapes/kaleido/QuoEquiTri.h"
#include "shapes/kaleido/QuoRect.h"
#include "shapes/kaleido/QuoRtTri.h"
#include "shapes/kaleido/QuoSqrBurst.h"
#include "shapes/kaleido/QuoSqrPie.h"
#include "shapes/kaleido/QuoTriStar12.h"
#include "shapes/kaleido/QuoTriStar8.h"
#include "show/TEffCtl.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kaleidotest {

// A smooth picture whose red channel never drops below 16, so the pure
// green (0, 255, 0) marks a frame pixel nothing has written.
inline void PaintGradient(BrvImgUt::TDibImg& picture) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.PixelAt(x, y);
            p[0] = std::uint8_t(16 + x * 200 / picture.width);
            p[1] = std::uint8_t(16 + y * 200 / picture.height);
            p[2] = std::uint8_t(16 + (x + y) * 100 / (picture.width + picture.height));
        }
    }
}

// Pure green: the colour of a frame pixel nothing has written.
inline bool IsUnwritten(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 255 && p[2] == 0;
}

inline int UnwrittenPixels(const BrvImgUt::TDibImg& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            count += IsUnwritten(picture.PixelAt(x, y));
    return count;
}

// The fold the record's shape builds its tables with.
inline std::function<QuoPointF(int, int, float, float)> FoldOf(const TQuoStr& r) {
    const int w = r.block.Width(), h = r.block.Height(), mode = r.block.SplitMode();
    switch (r.type) {
    case 10:
    case 11:
        return QuoEquiTri::Fold(w, r.triangleHeight, mode);
    case 20:
    case 21:
        return QuoRtTri::Fold(w, mode);
    case 30:
    case 33:
        return QuoRect::Fold(w, h, mode);
    case 40:
    case 44:
        return QuoDiam::Fold(w, mode);
    case 50:
        return QuoAltTri::Fold(w, h, mode);
    case 60:
        return QuoSqrBurst::Fold(w, mode);
    case 70:
        return QuoTriStar8::Fold(w, mode);
    case 77:
        return QuoTriStar12::Fold(w, mode);
    default:
        return QuoSqrPie::Fold(w, r.block.WedgeAngle(), float(r.block.StartAngle()) / 100.0f, r.type == 88);
    }
}

// The shape class that builds a kaleidoscope code.
inline std::unique_ptr<TQuoObj> MakeKaleidoShape(std::int16_t code, TEngine* engine, TEffView* view) {
    switch (code) {
    case 10:
    case 11:
        return std::make_unique<QuoEquiTri>(engine, view);
    case 20:
    case 21:
        return std::make_unique<QuoRtTri>(engine, view);
    case 30:
    case 33:
        return std::make_unique<QuoRect>(engine, view);
    case 40:
    case 44:
        return std::make_unique<QuoDiam>(engine, view);
    case 50:
        return std::make_unique<QuoAltTri>(engine, view);
    case 60:
        return std::make_unique<QuoSqrBurst>(engine, view);
    case 70:
        return std::make_unique<QuoTriStar8>(engine, view);
    case 77:
        return std::make_unique<QuoTriStar12>(engine, view);
    case 80:
        return std::make_unique<QuoSqrPie>(engine, view);
    default:
        return std::make_unique<QuoDiamPie>(engine, view);
    }
}

class KaleidoEnv : public ::testing::Test {
  protected:
    static constexpr int kOutputWidth = 160;
    static constexpr int kOutputHeight = 120;

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QByteArray root = dir_.path().toUtf8();
        env_.push_back(std::make_unique<EnvGuard>("XDG_CONFIG_HOME", root + "/config"));
        env_.push_back(std::make_unique<EnvGuard>("XDG_CONFIG_DIRS", root + "/sysconfig"));
        env_.push_back(std::make_unique<EnvGuard>("XDG_DATA_HOME", root + "/data"));
        env_.push_back(std::make_unique<EnvGuard>("XDG_DATA_DIRS", root + "/sysdata"));
        env_.push_back(std::make_unique<EnvGuard>("TMPDIR", root + "/tmp"));
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
        engine->optBlock->outputWidth = kOutputWidth;
        engine->optBlock->outputHeight = kOutputHeight;
        view = engine->currentView;
        ASSERT_NE(view, nullptr);
        view->ComputeOutputRect(kOutputWidth, kOutputHeight);
        view->frame = std::make_unique<BrvImgUt::TDibImg>();
        ASSERT_TRUE(view->frame->Create(kOutputWidth, kOutputHeight, 0, 0));
        PaintGradient(*view->frame);
        TScene& scene = *view->scene;
        scene.sourceX = 0;
        scene.sourceY = 0;
        scene.sourceWidth = kOutputWidth;
        scene.sourceHeight = kOutputHeight;
        scene.sourceRight = kOutputWidth;
        scene.sourceBottom = kOutputHeight;
        scene.pictureWidth = kOutputWidth;
        scene.pictureHeight = kOutputHeight;
    }
    void TearDown() override {
        ctl.reset();
        engine.reset();
        env_.clear();
    }

    // The geometry the next kaleidoscope starts from: a split 40 x 30 cell
    // at (20, 10).
    void StoreSavedCell() {
        TQuoParams saved;
        saved.SetOrigin(20, 10);
        saved.SetWidth(40);
        saved.SetHeight(30);
        saved.SetSplitMode(1);
        saved.SetWedgeAngle(0.2617994f);
        saved.SetStartAngle(9000);
        saved.SetSplitFlag(1);
        saved.Store(engine->optBlock->savedQuoParams.data());
    }

    // Renders the current effect again, moved by (dx, dy), into a frame
    // painted with the unwritten colour.
    void RenderIntoBlankFrame(int dx = 0, int dy = 0) {
        BrvImgUt::TDibImg& f = *view->frame;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                std::uint8_t* p = f.PixelAt(x, y);
                p[0] = 0;
                p[1] = 255;
                p[2] = 0;
            }
        }
        view->RenderEffect(dx, dy, &f, 0, 0);
    }

    // A pending kaleidoscope record of the code with the given cell.
    TQuoStr* Pending(std::int16_t code, int width, int height, int splitMode) {
        TQuoParams block;
        block.SetOrigin(20, 10);
        block.SetWidth(width);
        block.SetHeight(height);
        block.SetWedgeAngle(0.2617994f);
        block.SetStartAngle(9000);
        block.SetSplitFlag(1);
        auto record = std::make_unique<TQuoStr>(block, code, std::int16_t(splitMode), false);
        TQuoStr* raw = record.get();
        view->SetPendingRecord(std::move(record));
        return raw;
    }

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<EnvGuard>> env_;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    TEffView* view = nullptr;
};

} // namespace kaleidotest
