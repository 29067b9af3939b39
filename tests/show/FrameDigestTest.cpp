// Whole frames of the show, held to digests: any change to the effect
// start, rendering, composition, surfaces, maps, masks, colour cycling or
// motion that is meant to leave the frames as they are must leave every
// byte of every frame below as it was.
//
// The engine, its controller and the configuration record are set up the
// way the saver window sets them, a picture made here is placed the way a
// loaded picture is, and every random choice comes from a fixed seed. The
// show then runs through a fixed list of steps: the effects of every family
// started at random and built, the surfaces, maps, masks, colour steps and
// wander patterns with a few ticks each. Each step's frame is hashed (FNV-1a
// over its pixels) and compared with the digest the code gave when the list
// was written.
//
// Set QSS_PRINT_DIGESTS to print the digests of the current code in the
// form of FrameDigest.inc instead of comparing them.
#include "data/TCfgRec.h"
#include "engine/TColorCycle.h"
#include "engine/TEffMask.h"
#include "engine/TEffMotion.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "platform/Random.h"
#include "show/TEffCtl.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using BrvImgUt::TDibImg;

constexpr int kOutputWidth = 160;
constexpr int kOutputHeight = 120;
constexpr std::uint32_t kSeed = 20261214;

// QexOpts bytes: the Build antialias level of each family (kaleidoscope,
// mirror, distorted mirror, 3D mirror, funnel), the surfaces' and the maps'
// levels, the level while animating, and the map after a surface.
constexpr int kQexFamilyAntialias = 0;
constexpr int kQexFamilyCount = 5;
constexpr int kQexSurfaceAntialias = 5;
constexpr int kQexMapAntialias = 6;
constexpr int kQexFastRender = 7;
constexpr int kQexMapAfterSurface = 12;

// FNV-1a over the frame's size and pixels (row padding left out).
std::uint64_t Digest(const TDibImg& frame) {
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    const int dims[2] = {frame.width, frame.height};
    add(dims, sizeof dims);
    for (int y = 0; y < frame.height; ++y)
        add(frame.PixelAt(0, y), std::size_t(frame.width) * 3);
    return h;
}

bool Printing() {
    return std::getenv("QSS_PRINT_DIGESTS") != nullptr;
}

const std::map<std::string, std::uint64_t>& KnownDigests() {
    static const std::map<std::string, std::uint64_t> digests = {
#include "FrameDigest.inc"
    };
    return digests;
}

// A picture with smooth gradients, a sharp grid and a few hard diagonal
// edges, larger than the output, so it is fitted into the frame.
void PaintPicture(TDibImg& picture) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.PixelAt(x, y);
            const bool grid = x % 23 == 0 || y % 17 == 0;
            const bool band = ((x + 2 * y) / 29) % 2 == 0;
            p[0] = std::uint8_t(grid ? 250 : 20 + x * 180 / picture.width);
            p[1] = std::uint8_t(band ? 40 + y * 150 / picture.height : 200 - (x * y) % 97);
            p[2] = std::uint8_t(grid ? 10 : 60 + ((x * 7) ^ (y * 5)) % 160);
        }
}

// The quality settings a run uses, as the configuration program stores them.
struct Quality {
    const char* name;
    std::uint8_t familyAntialias; // 0: one sample a pixel, 1: five
    std::uint8_t surfaceAntialias;
    std::uint8_t mapAntialias;
    std::uint8_t fastRender;
};

const Quality kQualities[] = {
    {"one", 0, 0, 0, 0},
    {"five", 1, 1, 1, 0},
    // The shipped levels for surfaces, maps and animation, with five samples
    // for the Builds.
    {"shipped", 1, 2, 2, 2},
};

class FrameDigest : public ::testing::TestWithParam<Quality> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QByteArray root = dir_.path().toUtf8();
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS", "TMPDIR"})
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CONFIG_DIRS", root + "/sysconfig");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_DATA_DIRS", root + "/sysdata");
        qputenv("TMPDIR", root + "/tmp");

        // As the saver window's constructor: engine, controller, a
        // configuration record (here a new one), edge reflection on.
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
        ctl = std::make_unique<TEffCtl>(engine.get());
        cfg = std::make_unique<TCfgRec>(engine.get());
        cfg->SetNewDefaults();
        engine->cfgRec = cfg.get();
        engine->SetReflectEdges(1);
        engine->randomRotations = cfg->blockA[kARandomRotations];
        ASSERT_TRUE(cfg->distortionsFlag) << "mirror distortions take part";

        const Quality& q = GetParam();
        auto& qex = engine->optBlock->qexOpts;
        for (int i = 0; i < kQexFamilyCount; ++i)
            qex[kQexFamilyAntialias + i] = q.familyAntialias;
        qex[kQexSurfaceAntialias] = q.surfaceAntialias;
        qex[kQexMapAntialias] = q.mapAntialias;
        qex[kQexFastRender] = q.fastRender;

        view = engine->currentView;
        ASSERT_NE(view, nullptr);
        // As the window's resize.
        engine->optBlock->outputWidth = kOutputWidth;
        engine->optBlock->outputHeight = kOutputHeight;
        engine->defaultEffectMeasure = std::min(kOutputWidth / 2, int(0.7 * kOutputHeight));
        view->ComputeOutputRect(kOutputWidth, kOutputHeight);
        SeedRandom(kSeed);
        // As a picture load: larger than the window, so it is fitted.
        view->loadedPicture = std::make_unique<TDibImg>();
        ASSERT_TRUE(view->loadedPicture->Create(203, 151, 0, 0));
        PaintPicture(*view->loadedPicture);
        view->scene->fitFlag = 1;
        PlacePicture();
        ASSERT_NE(view->frame, nullptr);
    }

    void TearDown() override {
        ctl.reset();
        engine.reset();
        cfg.reset();
        for (const Saved& s : saved_) {
            if (s.had)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    // The plain picture again, as the show's frame clearing does.
    void PlacePicture() {
        view->SetEffect(-1, nullptr);
        ctl->needsFit = 1;
        ctl->FitSourceImage();
    }

    // As the show's effect start: the live effect goes, the frame shows the
    // plain picture, the family starts at random and builds.
    void StartEffect(int family, std::int16_t code) {
        ctl->DiscardEffect(true);
        PlacePicture();
        switch (family) {
        case TEffCtl::kKaleidoscope:
            ctl->StartKaleidoscope(code, true);
            ctl->BuildKaleidoscope();
            break;
        case TEffCtl::kMirror:
            ctl->StartMirror(code, true);
            ctl->BuildMirror();
            break;
        case TEffCtl::k3DMirror:
            ctl->Start3DMirror(code, true);
            ctl->Build3DMirror();
            break;
        default:
            ctl->StartFunnel(code, true);
            ctl->BuildFunnel();
            break;
        }
        Check("build");
        EXPECT_TRUE(view->scene->frameShown) << label_;
    }

    // One animation tick as the show runs it: the animating sample level is
    // in force for the tick only; wandering (or shifting) steps the motion,
    // else colour animation steps the colours.
    void Tick(bool wandering, std::int16_t colorStep) {
        view->coarseLevel = engine->optBlock->qexOpts[kQexFastRender];
        if (wandering)
            view->StepMotion(view->frame.get(), colorStep);
        else
            TColorCycle::CycleColors(*engine, colorStep);
        view->coarseLevel = 0;
    }

    void Ticks(const std::string& step, int count, bool wandering, std::int16_t colorStep) {
        for (int i = 0; i < count; ++i) {
            Tick(wandering, colorStep);
            Check(step + std::to_string(i));
        }
    }

    void Recompose(const std::string& step) {
        view->ComposeFrame(view->frame.get());
        Check(step);
    }

    void Case(const std::string& name) { label_ = std::string(GetParam().name) + "/" + name; }

    void Check(const std::string& step) {
        const std::string key = label_ + "/" + step;
        const std::uint64_t digest = Digest(*view->frame);
        if (Printing()) {
            std::printf("{\"%s\", 0x%016llxull},\n", key.c_str(), (unsigned long long)digest);
            return;
        }
        const auto found = KnownDigests().find(key);
        if (found == KnownDigests().end()) {
            ADD_FAILURE() << "no digest for " << key;
            return;
        }
        EXPECT_EQ(digest, found->second) << key;
    }

    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TEffCtl> ctl;
    std::unique_ptr<TCfgRec> cfg;
    TEffView* view = nullptr;

  private:
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    QTemporaryDir dir_;
    std::vector<Saved> saved_;
    std::string label_;
};

struct EffectCase {
    int family;
    std::int16_t code;
};

const EffectCase kEffects[] = {
    // Every kaleidoscope cell, split and single.
    {TEffCtl::kKaleidoscope, 10},
    {TEffCtl::kKaleidoscope, 11},
    {TEffCtl::kKaleidoscope, 20},
    {TEffCtl::kKaleidoscope, 21},
    {TEffCtl::kKaleidoscope, 30},
    {TEffCtl::kKaleidoscope, 33},
    {TEffCtl::kKaleidoscope, 40},
    {TEffCtl::kKaleidoscope, 44},
    {TEffCtl::kKaleidoscope, 50},
    {TEffCtl::kKaleidoscope, 60},
    {TEffCtl::kKaleidoscope, 70},
    {TEffCtl::kKaleidoscope, 77},
    {TEffCtl::kKaleidoscope, 80},
    {TEffCtl::kKaleidoscope, 88},
    // Mirror patterns of each kind: rectangle, diamond, right triangle,
    // equilateral triangle.
    {TEffCtl::kMirror, 101},
    {TEffCtl::kMirror, 222},
    {TEffCtl::kMirror, 511},
    {TEffCtl::kMirror, 611},
    {TEffCtl::kMirror, 111},
    {TEffCtl::kMirror, 461},
    {TEffCtl::kMirror, 631},
    {TEffCtl::kMirror, 701},
    {TEffCtl::kMirror, 761},
    {TEffCtl::kMirror, 801},
    {TEffCtl::kMirror, 857},
    {TEffCtl::kMirror, 861},
    // 3D mirrors, curved and function surfaces.
    {TEffCtl::k3DMirror, 2100},
    {TEffCtl::k3DMirror, 2110},
    {TEffCtl::k3DMirror, 2200},
    {TEffCtl::k3DMirror, 2300},
    {TEffCtl::k3DMirror, 2500},
    {TEffCtl::k3DMirror, 2404},
    {TEffCtl::k3DMirror, 2442},
    // Funnels: ring, square, triangle, cone, spike.
    {TEffCtl::kFunnel, 1101},
    {TEffCtl::kFunnel, 1202},
    {TEffCtl::kFunnel, 1303},
    {TEffCtl::kFunnel, 1500},
    {TEffCtl::kFunnel, 1550},
};

TEST_P(FrameDigest, EveryFamilyBuildsAndMovesItsKnownFrames) {
    Case("picture");
    Check("placed");
    for (const EffectCase& e : kEffects) {
        Case("effect" + std::to_string(e.code));
        StartEffect(e.family, e.code);
        view->StartMotion(TEffMotion::kDiagonalBounce, 0);
        Ticks("tick", 2, true, 0);
    }
}

TEST_P(FrameDigest, EverySurfaceDrawsAndReplaysItsKnownFrames) {
    // The split rectangle and the equilateral lattice, whose tiles differ.
    for (const std::int16_t code : {std::int16_t(33), std::int16_t(11)}) {
        Case("surface-effect" + std::to_string(code));
        StartEffect(TEffCtl::kKaleidoscope, code);
        view->StartMotion(TEffMotion::kDiagonalBounce, 0);
        for (std::int16_t surface = 1; surface <= TEffSurface::kSurfaceCount; ++surface) {
            Case("surface" + std::to_string(code) + "-" + std::to_string(surface));
            view->scene->surfaceIndex = surface;
            // The first frame computes the warp, the ticks replay it.
            Recompose("compose");
            Ticks("tick", 2, true, 0);
        }
        view->scene->surfaceIndex = 0;
    }
}

TEST_P(FrameDigest, MapsWarpTheirKnownFrames) {
    const std::int16_t mapCodes[] = {5501, 5511, 5522, 5537, 5555, 5566};
    // A split cell (the planes read directly), a single-plane 3D mirror (the
    // frame read back) and the map after a surface.
    Case("map-split");
    StartEffect(TEffCtl::kKaleidoscope, 33);
    view->StartMotion(TEffMotion::kDiagonalBounce, 0);
    view->scene->mapped = 1;
    for (const std::int16_t map : mapCodes) {
        Case("map-split-" + std::to_string(map));
        view->scene->mapCode = map;
        ++view->scene->changeCounter;
        Recompose("compose");
        Ticks("tick", 2, true, 0);
    }
    Case("map-single");
    StartEffect(TEffCtl::k3DMirror, 2100);
    view->scene->mapCode = 5522;
    Recompose("compose");
    Case("map-surface");
    StartEffect(TEffCtl::kKaleidoscope, 44);
    engine->optBlock->qexOpts[kQexMapAfterSurface] = 1;
    view->scene->surfaceIndex = 5;
    view->scene->mapCode = 5511;
    Recompose("compose");
    view->StartMotion(TEffMotion::kHorizontalBounce, 0);
    Ticks("tick", 2, true, 0);
    view->scene->surfaceIndex = 0;
    view->scene->mapped = 0;
}

TEST_P(FrameDigest, MasksBlendTheirKnownFrames) {
    Case("mask-effect");
    StartEffect(TEffCtl::kKaleidoscope, 33);
    ctl->ToggleMasking(true);
    Check("on");
    const auto& m = engine->optBlock->maskOpts;
    const std::int16_t shapes[] = {TEffMask::kMandala, TEffMask::kOval, TEffMask::kDiamond,
                                   TEffMask::kHexagon};
    for (const std::int16_t background : {TEffMask::kMaskColor, TEffMask::kOriginalImage}) {
        for (const std::int16_t mode : {std::int16_t(0), std::int16_t(1)}) {
            for (const std::int16_t shape : shapes) {
                Case("mask-" + std::to_string(background) + "-" + std::to_string(mode) + "-" +
                     std::to_string(shape));
                view->SetMaskParams(background, shape, 0x335577, mode, engine->stencilPath, m[15], m[14],
                                    m[20], 2);
                Recompose("compose");
            }
        }
    }
    Case("mask-moving");
    view->StartMotion(TEffMotion::kRandomTravel, 0);
    Ticks("tick", 2, true, 0);
    // A mask taken from the frame itself.
    Case("mask-from-frame");
    ctl->SetMaskFromFrame(TEffMask::kMaskFromImage, true, true);
    Recompose("compose");
    Ticks("tick", 1, true, 0);
    ctl->ToggleMasking(true);
    Check("off");
}

TEST_P(FrameDigest, ColorStepsGiveTheirKnownFrames) {
    engine->colorAnimOn = 1;
    TColorAnim& anim = view->scene->colorAnim;
    Case("colour-effect");
    StartEffect(TEffCtl::kKaleidoscope, 44);
    for (std::uint8_t method = 0; method <= TColorCycle::kMaxMethod; ++method) {
        for (std::uint8_t cycle : {std::uint8_t(0), std::uint8_t(1)}) {
            Case("colour-" + std::to_string(method) + "-" + std::to_string(cycle));
            anim.SetColorize(method);
            anim.SetCycleType(cycle);
            Ticks("tick", 3, false, 1);
        }
    }
    // Colour steps while wandering, and on the plain picture.
    Case("colour-moving");
    view->StartMotion(TEffMotion::kSpirals, 0);
    Ticks("tick", 3, true, 1);
    Case("colour-picture");
    ctl->DiscardEffect(true);
    PlacePicture();
    Ticks("tick", 3, false, 1);
    engine->colorAnimOn = 0;
}

TEST_P(FrameDigest, WanderPatternsMoveThroughTheirKnownFrames) {
    const std::int32_t codes[] = {
        TEffMotion::kHorizontalBounce,
        TEffMotion::kVerticalBounce,
        TEffMotion::kDiagonalBounce,
        TEffMotion::kHorizontalSineWave,
        TEffMotion::kVerticalSineWave,
        TEffMotion::kDriftingCircles,
        TEffMotion::kSpirals,
        TEffMotion::kRandomForays,
        TEffMotion::kRandomTravel,
        TEffMotion::kZoomOnly,
        TEffMotion::kSwitchingRotations,
        TEffMotion::kConstantRotation,
    };
    // A split square lattice and the equilateral one (whose quarter turns
    // differ), both wandering in each of the three modes.
    for (const std::int16_t effect : {std::int16_t(33), std::int16_t(10)}) {
        Case("motion-effect" + std::to_string(effect));
        StartEffect(TEffCtl::kKaleidoscope, effect);
        for (const std::int32_t code : codes) {
            for (const std::uint8_t mode : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2)}) {
                Case("motion" + std::to_string(effect) + "-" + std::to_string(code) + "-" +
                     std::to_string(mode));
                view->StartMotion(code, mode);
                Ticks("tick", 3, true, 0);
            }
        }
    }
    // Tile shifting alone: the zoom-only pattern on a mirror.
    Case("shifting");
    StartEffect(TEffCtl::kMirror, 222);
    engine->shiftingOn = 1;
    view->scene->shiftFlag = 1;
    view->StartMotion(TEffMotion::kZoomOnly, 1);
    Ticks("tick", 4, true, 0);
    // Quarter turns, rotation and zoom between renders.
    Case("turns");
    StartEffect(TEffCtl::kKaleidoscope, 11);
    for (int turn = 0; turn < 4; ++turn) {
        view->RotateQuarter();
        view->RenderEffect(0, 0, view->frame.get(), 0, 0);
        Check("quarter" + std::to_string(turn));
    }
    view->SetRotation(33);
    view->SetZoom(true, 1.37f);
    view->RenderEffect(0, 0, view->frame.get(), 0, 0);
    Check("rotated-zoomed");
}

INSTANTIATE_TEST_SUITE_P(Qualities, FrameDigest, ::testing::ValuesIn(kQualities),
                         [](const ::testing::TestParamInfo<Quality>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
