// What both back ends make of the frame they read back: the views mirrored
// into the rest of the area, the border around a room that covers only the
// scene's effect area, the map's sampling while the show animates; and the
// OpenGL back end's own rules: the room it steps from, where "Bottom Spin"
// starts, a driver without an entry point, a bubble build that fails.
#include "FailingAllocations.h"
#include "RoomTestEnv.h"

#include "data/TCfgRec.h"
#include "engine/PaintedPicture.h"
#include "engine/PattOptsLayout.h"

#include <cstring>
#include <string>

namespace {

using roomtest::RoomEnv;

bool SamePixel(const BrvImgUt::TDibImg& f, int x1, int y1, int x2, int y2) {
    return std::memcmp(f.PixelAt(x1, y1), f.PixelAt(x2, y2), 3) == 0;
}

bool HasColor(const std::uint8_t* p, COLORREF c) {
    return p[2] == GetRValue(c) && p[1] == GetGValue(c) && p[0] == GetBValue(c);
}

std::string Letter(char letter) {
    return letter == '9' ? "D3D9" : "OpenGL";
}

// --- views ---

struct ViewCase {
    char letter;
    int views;
};

class RoomViews : public RoomEnv, public ::testing::WithParamInterface<ViewCase> {};

// Two views (a count of 2 or 3) show the rendered view and its left-right
// mirror; four views show it in every quadrant, mirrored outwards.
TEST_P(RoomViews, TheRenderedViewIsMirroredIntoTheOthers) {
    const ViewCase& c = GetParam();
    // The Big Room's eye stands above its middle, so the picture is not the
    // same upside down.
    SetRoomOpts(c.letter, 0);
    auto renderer = MakeRenderer(c.letter);
    if (!renderer) return RendererDidNotStart(c.letter);
    renderer->RoomState()->settings.SetInt16(TRoomState::kViewCount, c.views);
    renderer->SetupView(false);
    RenderRoom(*renderer);
    const BrvImgUt::TDibImg& f = *view->frame;
    const int w = kOutputWidth / 2, h = kOutputHeight / 2;
    int unmirrored = 0;
    for (int y = 0; y < kOutputHeight; ++y)
        for (int k = 0; k < w; ++k)
            unmirrored += !SamePixel(f, w + k, y, w - 1 - k, y);
    EXPECT_EQ(unmirrored, 0);
    int upright = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < kOutputWidth; ++x)
            upright += !SamePixel(f, x, h + y, x, h - 1 - y);
    if (c.views == 4)
        EXPECT_EQ(upright, 0);
    else
        EXPECT_GT(upright, 0) << "two views are not mirrored top to bottom";
    EXPECT_EQ(kaleidotest::UnwrittenPixels(f), 0);
    EXPECT_GE(LevelsShown(f), 3);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomViews,
                         ::testing::Values(ViewCase{'O', 2}, ViewCase{'O', 3}, ViewCase{'O', 4},
                                           ViewCase{'9', 2}, ViewCase{'9', 3}, ViewCase{'9', 4}),
                         [](const auto& info) {
                             return Letter(info.param.letter) + std::to_string(info.param.views) + "Views";
                         });

// --- the border around an effect area ---

struct BorderCase {
    char letter;
    int backgroundMode; // 1: the options' colour; 3: the background picture
};

class RoomBorder : public RoomEnv, public ::testing::WithParamInterface<BorderCase> {
  protected:
    static constexpr int kLeft = 20, kTop = 30, kWidth = 101, kHeight = 80;

    void PlaceEffectArea(int backgroundMode) {
        auto& pattern = view->scene->patternOpts;
        pattern.SetInt16(PattOptsLayout::kSizeMode, 2);
        pattern.SetInt16(PattOptsLayout::kFixedWidth, kWidth);
        pattern.SetInt16(PattOptsLayout::kFixedHeight, kHeight);
        pattern.SetInt16(PattOptsLayout::kPositionMode, 1);
        pattern.SetInt16(PattOptsLayout::kFixedX, kLeft);
        pattern.SetInt16(PattOptsLayout::kFixedY, kTop);
        pattern.SetInt16(PattOptsLayout::kBackgroundMode, backgroundMode);
        engine->optBlock->backgroundColor[0] = 177;
        engine->optBlock->backgroundColor[1] = 77;
        engine->optBlock->backgroundColor[2] = 7;
        view->ComputeOutputRect(kOutputWidth, kOutputHeight);
        // A background picture of its own, unlike anything the room draws.
        PaintWhere(background, kOutputWidth, kOutputHeight, 200);
        view->BorrowSource(&background);
    }
    static bool InArea(int x, int y) {
        return x >= kLeft && x < kLeft + kWidth && y >= kTop && y < kTop + kHeight;
    }

    BrvImgUt::TDibImg background;
};

// A room on part of the output leaves the rest to the border: the scene's
// background colour, or its background picture from background mode 3 on.
TEST_P(RoomBorder, TheRoomFillsTheEffectAreaAndTheBorderTheRest) {
    const BorderCase& c = GetParam();
    SetRoomOpts(c.letter, 0);
    PlaceEffectArea(c.backgroundMode);
    auto renderer = MakeRenderer(c.letter);
    if (!renderer) return RendererDidNotStart(c.letter);
    ASSERT_TRUE(renderer->subRectFlag);
    RenderRoom(*renderer);
    const BrvImgUt::TDibImg& f = *view->frame;
    const COLORREF color = view->scene->backgroundColor;
    if (c.backgroundMode <= 2) {
        EXPECT_EQ(color, RGB(7, 77, 177));
    }
    int wrongBorder = 0, unwrittenInside = 0;
    BrvImgUt::TDibImg area;
    ASSERT_TRUE(area.Create(kWidth, kHeight, 0, 0));
    for (int y = 0; y < kOutputHeight; ++y)
        for (int x = 0; x < kOutputWidth; ++x) {
            const std::uint8_t* p = f.PixelAt(x, y);
            if (InArea(x, y)) {
                unwrittenInside += kaleidotest::IsUnwritten(p);
                std::memcpy(area.PixelAt(x - kLeft, y - kTop), p, 3);
            } else if (c.backgroundMode > 2) {
                wrongBorder += std::memcmp(p, background.PixelAt(x, y), 3) != 0;
            } else {
                wrongBorder += !HasColor(p, color);
            }
        }
    EXPECT_EQ(wrongBorder, 0);
    EXPECT_EQ(unwrittenInside, 0);
    EXPECT_GE(LevelsShown(area), 3);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomBorder,
                         ::testing::Values(BorderCase{'O', 1}, BorderCase{'O', 3}, BorderCase{'9', 1},
                                           BorderCase{'9', 3}),
                         [](const auto& info) {
                             return Letter(info.param.letter) +
                                    (info.param.backgroundMode > 2 ? "Picture" : "Colour");
                         });

// --- the map over the read-back frame ---

class RoomMap : public RoomEnv, public ::testing::WithParamInterface<char> {};

// While the show animates, the map over a room samples at the animation
// level: both its levels take QexOpts byte 7, and the coarse one is back
// at 0 after the frame. Without the timer the levels stay.
TEST_P(RoomMap, AnimatedFramesSampleTheMapAtTheAnimationLevel) {
    SetRoomOpts(GetParam(), 0);
    auto renderer = MakeRenderer(GetParam());
    if (!renderer) return RendererDidNotStart(GetParam());
    auto& qex = engine->optBlock->qexOpts;
    qex[QexOptsLayout::kMapInRooms] = 1;
    qex[QexOptsLayout::kMapAntialias] = 2;
    qex[QexOptsLayout::kAnimSamples] = 1;
    TScene& s = *view->scene;
    s.mapped = 1;
    s.mapAntialias = 2;
    engine->timerActive = 0;
    RenderRoom(*renderer);
    EXPECT_EQ(s.mapAntialias, 2);
    EXPECT_EQ(view->coarseLevel, 0);
    engine->timerActive = 1;
    RenderRoom(*renderer);
    engine->timerActive = 0;
    EXPECT_EQ(s.mapAntialias, 1);
    EXPECT_EQ(view->coarseLevel, 0);
    EXPECT_EQ(kaleidotest::UnwrittenPixels(*view->frame), 0);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomMap, ::testing::Values('O', '9'),
                         [](const auto& info) { return Letter(info.param); });

// --- the room NextRoom steps from, and where "Bottom Spin" starts ---

struct StepCase {
    char letter;
    int next;
};

class RoomSteps : public RoomEnv, public ::testing::WithParamInterface<StepCase> {};

// Room 0 was selected fresh, then room 7 without new settings: OpenGL
// steps on from the room it shows, Direct3D from the one it recorded.
TEST_P(RoomSteps, NextRoomStepsFromTheBackEndsRoom) {
    const StepCase& c = GetParam();
    SetRoomOpts(c.letter, 0);
    TCfgRec cfg(engine.get());
    cfg.blockA[kARoomSelection] = 's';
    cfg.blockA[kARandomViews] = 0;
    cfg.roomCount = 0;
    auto renderer = MakeRenderer(c.letter);
    if (!renderer) return RendererDidNotStart(c.letter);
    renderer->cfgRec = &cfg;
    ASSERT_TRUE(renderer->SelectRoom(7, false, false, false));
    ASSERT_EQ(renderer->CurrentRoom(), 7);
    ASSERT_EQ(renderer->RoomState()->settings.Int16(TRoomState::kRoomNumber), 0);
    renderer->NextRoom();
    EXPECT_EQ(renderer->CurrentRoom(), c.next);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomSteps, ::testing::Values(StepCase{'O', 8}, StepCase{'9', 1}),
                         [](const auto& info) { return Letter(info.param.letter); });

struct SpinCase {
    char letter;
    float storedZ;
};

class RoomBottomSpin : public RoomEnv, public ::testing::WithParamInterface<SpinCase> {};

// In the sphere (start z 3) "Bottom Spin" starts at the table's place; in
// OpenGL's mirrored frame at 0.44 - 3 rather than -3.
TEST_P(RoomBottomSpin, StartsWhereItsBackEndPutsIt) {
    const SpinCase& c = GetParam();
    SetRoomOpts(c.letter, 1);
    auto renderer = MakeRenderer(c.letter);
    if (!renderer) return RendererDidNotStart(c.letter);
    renderer->StartRoaming(43, false, false);
    ASSERT_EQ(engine->currentMotionCode, 43);
    const auto& observer = renderer->RoomState()->observer;
    EXPECT_EQ(observer.Float(TRoomState::kObsZ), c.storedZ);
    EXPECT_EQ(observer.Float(TRoomState::kObsPitch), 30.0f);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomBottomSpin,
                         ::testing::Values(SpinCase{'O', 0.44f - 3.0f}, SpinCase{'9', 3.0f}),
                         [](const auto& info) { return Letter(info.param.letter); });

// --- OpenGL: a driver without an entry point ---

// The driver of this machine, less one function.
class DriverWithout : public TQuoRoomOGL {
  public:
    DriverWithout(const char* missing, TEngine* engine, TEffView* view)
        : TQuoRoomOGL(nullptr, engine, view, nullptr), missing_(missing) {}

  protected:
    QFunctionPointer ResolveEntryPoint(const char* name) const override {
        return std::strcmp(name, missing_) == 0 ? nullptr : TQuoRoomOGL::ResolveEntryPoint(name);
    }

  private:
    const char* missing_;
};

class RoomEntryPoints : public RoomEnv, public ::testing::WithParamInterface<const char*> {};

// Rooms stay off, the reason names the function, and nothing was made with
// the functions the driver does have.
TEST_P(RoomEntryPoints, ADriverWithoutOneCannotDrawRooms) {
    if (!engine->CreateGlContext()) return testsupport::RoomsDidNotStart("no OpenGL context for the rooms");
    DriverWithout renderer(GetParam(), engine.get(), view);
    EXPECT_FALSE(renderer.Init(' '));
    EXPECT_EQ(renderer.failureText, std::string("the OpenGL driver lacks ") + GetParam());
    EXPECT_EQ(engine->glFramebuffer, 0u);
    EXPECT_FALSE(renderer.UsesFramebuffer());
    EXPECT_EQ(renderer.RoomIndexCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Missing, RoomEntryPoints,
                         ::testing::Values("glGenFramebuffers", "glDeleteBuffers",
                                           "glDrawElementsBaseVertex"),
                         [](const auto& info) { return std::string(info.param); });

// --- OpenGL: a bubble build that fails ---

// When the bubbles' arrays cannot be had, the room is drawn without them,
// as if the room had none; their old counts do not make Render draw from
// arrays that are gone.
TEST_F(RoomEnv, OpenGLRoomWhoseBubblesCouldNotBeBuiltIsDrawnWithoutThem) {
    SetRoomOpts('O', 6);
    engine->optBlock->roomOpts[RoomOptsLayout::kBubbles] = 1;
    SeedRandom(7);
    auto renderer = MakeRenderer('O');
    if (!renderer) return RendererDidNotStart('O');
    TRoomState& state = *renderer->RoomState();
    ASSERT_GT(state.ItemCount(), 0);
    RenderRoom(*renderer);
    BrvImgUt::TDibImg withBubbles, withoutBubbles;
    ASSERT_TRUE(withBubbles.CopyFrom(*view->frame));
    state.settings.SetByte(TRoomState::kIncludeBubbles, 0);
    RenderRoom(*renderer);
    ASSERT_TRUE(withoutBubbles.CopyFrom(*view->frame));
    state.settings.SetByte(TRoomState::kIncludeBubbles, 1);
    ASSERT_GT(MeanDifference(withBubbles, withoutBubbles), 0.0) << "the bubbles show";

    // A rebuild after a device change: the room's arrays are small, every
    // bubble's are larger than this.
    bool rebuilt = false;
    int refused = 0;
    {
        auto failing = roomtest::FailingAllocations::FromSize(20000);
        rebuilt = renderer->SelectRoom(6, false, true, false);
        refused = failing.Refused();
    }
    ASSERT_GE(refused, 1);
    EXPECT_TRUE(rebuilt);
    EXPECT_GT(state.ItemCount(), 0);
    RenderRoom(*renderer);
    EXPECT_EQ(MeanDifference(*view->frame, withoutBubbles), 0.0);
}

} // namespace
