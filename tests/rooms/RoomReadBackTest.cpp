// What both back ends make of the frame they read back: the views mirrored
// into the rest of the area, the border around a room that covers only the
// scene's effect area, the map's sampling while the show animates; and the
// OpenGL back end's own rules: where it draws its view, the room it steps
// from, where "Bottom Spin" starts, a driver without an entry point, a
// bubble build that fails.
#include "FailingAllocations.h"
#include "RoomTestEnv.h"

#include "data/TCfgRec.h"
#include "engine/PaintedPicture.h"
#include "engine/PattOptsLayout.h"

#include <QOffscreenSurface>
#include <QOpenGLFunctions>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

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

// The scene's effect on part of the output only: the room then covers that
// part and the border the rest.
void SetEffectArea(TEffView& view, int left, int top, int width, int height, int backgroundMode) {
    auto& pattern = view.scene->patternOpts;
    pattern.SetInt16(PattOptsLayout::kSizeMode, 2);
    pattern.SetInt16(PattOptsLayout::kFixedWidth, std::int16_t(width));
    pattern.SetInt16(PattOptsLayout::kFixedHeight, std::int16_t(height));
    pattern.SetInt16(PattOptsLayout::kPositionMode, 1);
    pattern.SetInt16(PattOptsLayout::kFixedX, std::int16_t(left));
    pattern.SetInt16(PattOptsLayout::kFixedY, std::int16_t(top));
    pattern.SetInt16(PattOptsLayout::kBackgroundMode, std::int16_t(backgroundMode));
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

// --- where the OpenGL back end draws its view ---

// The OpenGL back end's framebuffer as the room left it (before the
// read-back mirrors and borders it), in the picture's top-down rows.
bool ReadDrawnFramebuffer(TEngine& engine, BrvImgUt::TDibImg& out) {
    const int w = engine.optBlock->outputWidth, h = engine.optBlock->outputHeight;
    if (!engine.glContext || !engine.glContext->makeCurrent(engine.glSurface) || !out.Create(w, h, 0, 0))
        return false;
    QOpenGLFunctions* gl = engine.glContext->functions();
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, engine.glFramebuffer);
    gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // OpenGL's row 0 is the bottom one, as the picture keeps its rows.
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* from = rgba.data() + (std::size_t(r) * std::size_t(w) + std::size_t(x)) * 4;
            std::uint8_t* to = out.MemRow(r) + 3 * x;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    return true;
}

bool IsClear(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

struct PlacementCase {
    const char* name;
    int views;
    // The scene's effect area; a width of 0 leaves the whole output.
    int left, top, width, height;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class RoomViewPlacement : public RoomEnv, public ::testing::WithParamInterface<PlacementCase> {};

// OpenGL counts its viewport from the bottom: with four views the view is
// drawn into the bottom-left quadrant of the room's area and the read-back
// mirrors it upwards and to the right, so its outer corner pixel shows at
// all four corners. One or two views fill the area's height and stay
// within what the border leaves open.
TEST_P(RoomViewPlacement, OpenGLDrawsFromTheAreasBottomLeft) {
    const PlacementCase& c = GetParam();
    SetRoomOpts('O', 0);
    const bool inArea = c.width > 0;
    if (inArea) {
        SetEffectArea(*view, c.left, c.top, c.width, c.height, 1);
        engine->optBlock->backgroundColor[0] = 177;
        engine->optBlock->backgroundColor[1] = 77;
        engine->optBlock->backgroundColor[2] = 7;
        view->ComputeOutputRect(kOutputWidth, kOutputHeight);
    }
    auto renderer = MakeRenderer('O');
    if (!renderer) return RendererDidNotStart('O');
    ASSERT_EQ(renderer->subRectFlag, inArea);
    renderer->RoomState()->settings.SetInt16(TRoomState::kViewCount, std::int16_t(c.views));
    renderer->SetupView(false);
    RenderRoom(*renderer);
    const BrvImgUt::TDibImg& f = *view->frame;
    BrvImgUt::TDibImg drawn;
    ASSERT_TRUE(ReadDrawnFramebuffer(*engine, drawn));

    // The area, one view's size, the views' block within the area (at its
    // bottom: an odd row is left at the top) and the view drawn.
    const int left = inArea ? c.left : 0, top = inArea ? c.top : 0;
    const int areaW = inArea ? c.width : kOutputWidth, areaH = inArea ? c.height : kOutputHeight;
    const int w = c.views > 1 ? areaW / 2 : areaW, h = c.views > 3 ? areaH / 2 : areaH;
    const int blockW = c.views > 1 ? 2 * w : w, blockH = c.views > 3 ? 2 * h : h;
    const int blockTop = top + areaH - blockH, viewTop = top + areaH - h;
    const auto inView = [&](int x, int y) {
        return x >= left && x < left + w && y >= viewTop && y < top + areaH;
    };
    const auto inBlock = [&](int x, int y) {
        return x >= left && x < left + blockW && y >= blockTop && y < blockTop + blockH;
    };

    int drawnOutside = 0, notReadBack = 0, unmirrored = 0, wrongBorder = 0;
    for (int y = 0; y < kOutputHeight; ++y)
        for (int x = 0; x < kOutputWidth; ++x) {
            if (!inView(x, y)) drawnOutside += !IsClear(drawn.PixelAt(x, y));
            if (inView(x, y)) notReadBack += std::memcmp(f.PixelAt(x, y), drawn.PixelAt(x, y), 3) != 0;
            if (inBlock(x, y)) {
                // The view's pixel this one mirrors: across the view's right
                // edge, and across its top edge.
                const int sx = x < left + w ? x : 2 * (left + w) - 1 - x;
                const int sy = y >= viewTop ? y : 2 * viewTop - 1 - y;
                unmirrored += !SamePixel(f, x, y, sx, sy);
            } else if (inArea) {
                wrongBorder += !HasColor(f.PixelAt(x, y), RGB(7, 77, 177));
            }
        }
    EXPECT_EQ(drawnOutside, 0) << "drawn outside the view's place";
    EXPECT_EQ(notReadBack, 0);
    EXPECT_EQ(unmirrored, 0);
    EXPECT_EQ(wrongBorder, 0);
    // The view fills its place: each of its edges has drawn pixels.
    int edgesDrawn = 0;
    for (const auto& [x0, y0, dx, dy, n] :
         {std::array<int, 5>{left, viewTop, 1, 0, w}, std::array<int, 5>{left, top + areaH - 1, 1, 0, w},
          std::array<int, 5>{left, viewTop, 0, 1, h}, std::array<int, 5>{left + w - 1, viewTop, 0, 1, h}}) {
        bool any = false;
        for (int i = 0; i < n; ++i)
            any = any || !IsClear(drawn.PixelAt(x0 + i * dx, y0 + i * dy));
        edgesDrawn += any;
    }
    EXPECT_EQ(edgesDrawn, 4);
    // The view's outer corner (its bottom left) at the block's corners its
    // mirror images reach: all four with four views.
    const int right = left + blockW - 1, bottom = top + areaH - 1;
    if (c.views > 1) {
        EXPECT_TRUE(SamePixel(f, left, bottom, right, bottom));
    }
    if (c.views > 3) {
        EXPECT_TRUE(SamePixel(f, left, bottom, left, blockTop));
        EXPECT_TRUE(SamePixel(f, left, bottom, right, blockTop));
    }
    EXPECT_GE(LevelsShown(f), 3);
    SaveShot(f, std::string("placement-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(OpenGL, RoomViewPlacement,
                         ::testing::Values(PlacementCase{"OneView", 1, 0, 0, 0, 0},
                                           PlacementCase{"TwoViews", 2, 0, 0, 0, 0},
                                           PlacementCase{"FourViews", 4, 0, 0, 0, 0},
                                           PlacementCase{"OneViewInArea", 1, 20, 30, 101, 80},
                                           PlacementCase{"TwoViewsInArea", 2, 20, 30, 101, 80},
                                           PlacementCase{"FourViewsInOddArea", 4, 20, 30, 101, 81}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two back ends draw the same room, each from where its API puts the
// viewport's origin: four Direct3D views start at the top left, four
// OpenGL views at the bottom left, so each view of the one is the other's
// turned top to bottom.
TEST_F(RoomEnv, FourViewsOfTheTwoBackEndsAreTurnedTopToBottom) {
    BrvImgUt::TDibImg frames[2];
    const char letters[2] = {'O', '9'};
    for (int i = 0; i < 2; ++i) {
        SetRoomOpts(letters[i], 0);
        engine->roomViewCount = 4;
        SeedRandom(7);
        auto renderer = MakeRenderer(letters[i]);
        if (!renderer) return RendererDidNotStart(letters[i]);
        ASSERT_EQ(renderer->viewCount, 4);
        RenderRoom(*renderer);
        ASSERT_TRUE(frames[i].CopyFrom(*view->frame));
        SaveShot(frames[i], std::string("views4-") + (letters[i] == '9' ? "d3d9" : "opengl"));
    }
    // The Direct3D picture with each half's rows in reverse order.
    const int h = kOutputHeight / 2;
    BrvImgUt::TDibImg turned;
    ASSERT_TRUE(turned.Create(kOutputWidth, kOutputHeight, 0, 0));
    for (int y = 0; y < 2 * h; ++y) {
        const int from = y < h ? h - 1 - y : 3 * h - 1 - y;
        std::memcpy(turned.PixelAt(0, y), frames[1].PixelAt(0, from), 3 * std::size_t(kOutputWidth));
    }
    const double againstTurned = MeanDifference(frames[0], turned);
    const double againstUpright = MeanDifference(frames[0], frames[1]);
    EXPECT_LT(againstTurned, 12.0);
    EXPECT_LT(2 * againstTurned, againstUpright) << "the Big Room is not the same upside down";
}

// --- the border around an effect area ---

struct BorderCase {
    char letter;
    int backgroundMode; // 1: the options' colour; 3: the background picture
};

class RoomBorder : public RoomEnv, public ::testing::WithParamInterface<BorderCase> {
  protected:
    static constexpr int kLeft = 20, kTop = 30, kWidth = 101, kHeight = 80;

    void PlaceEffectArea(int backgroundMode) {
        SetEffectArea(*view, kLeft, kTop, kWidth, kHeight, backgroundMode);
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
