// What the rooms make they let go: going round the twelve rooms again with
// F8 leaves as many OpenGL objects alive in the rooms' context, and as many
// kept pictures, as the first round did, whatever the saver does between
// two room keys (its held display of the last effect while the next is
// built aside, a device reset, the rooms switched off and on). A texture or
// buffer left behind on each change is what makes a saver in rooms grow by
// megabytes a minute; the objects themselves are counted here, the
// process's memory is the rooms benchmark's (bench/bench_rooms.cpp).
#include "RoomTestEnv.h"

#include <QOffscreenSurface>
#include <QOpenGLFunctions_3_3_Compatibility>
#include <QOpenGLVersionFunctionsFactory>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

namespace {

// The objects alive in a context, by kind, and the kept pictures of the
// view's scenes.
struct LiveObjects {
    int textures = 0, buffers = 0, vertexArrays = 0, framebuffers = 0, renderbuffers = 0, programs = 0,
        shaders = 0, keptPictures = 0;
    bool operator==(const LiveObjects&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LiveObjects& o) {
    return out << "textures " << o.textures << ", buffers " << o.buffers << ", vertex arrays "
               << o.vertexArrays << ", framebuffers " << o.framebuffers << ", renderbuffers "
               << o.renderbuffers << ", programs " << o.programs << ", shaders " << o.shaders
               << ", kept pictures " << o.keptPictures;
}

int KeptPictures(const TScene* scene) {
    int count = 0;
    if (scene && scene->roomState)
        for (const auto& picture : scene->roomState->keptPictures)
            count += picture != nullptr;
    return count;
}

// Asks the context about every name up to past the ones it would hand out
// next: the driver hands out names upwards, so the objects alive are among
// those below. The context is left current or not as it was found.
LiveObjects CountLiveObjects(TEngine& engine, const TEffView& view) {
    LiveObjects o;
    o.keptPictures = KeptPictures(view.scene.get()) + KeptPictures(view.snapshots[0].get()) +
                     KeptPictures(view.snapshots[1].get());
    QOpenGLContext* context = engine.glContext;
    const bool wasCurrent = QOpenGLContext::currentContext() == context;
    if (!context || !context->makeCurrent(engine.glSurface)) {
        ADD_FAILURE() << "the rooms' context cannot be made current";
        return o;
    }
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(context);
    GLuint next[5] = {};
    gl->glGenTextures(1, &next[0]);
    gl->glGenBuffers(1, &next[1]);
    gl->glGenVertexArrays(1, &next[2]);
    gl->glGenFramebuffers(1, &next[3]);
    gl->glGenRenderbuffers(1, &next[4]);
    const GLuint probe = gl->glCreateShader(GL_VERTEX_SHADER);
    GLuint end = probe;
    for (GLuint name : next)
        end = std::max(end, name);
    for (GLuint n = 1; n <= end + 64; ++n) {
        o.textures += gl->glIsTexture(n) && n != next[0];
        o.buffers += gl->glIsBuffer(n) && n != next[1];
        o.vertexArrays += gl->glIsVertexArray(n) && n != next[2];
        o.framebuffers += gl->glIsFramebuffer(n) && n != next[3];
        o.renderbuffers += gl->glIsRenderbuffer(n) && n != next[4];
        o.programs += gl->glIsProgram(n);
        o.shaders += gl->glIsShader(n) && n != probe;
    }
    gl->glDeleteTextures(1, &next[0]);
    gl->glDeleteBuffers(1, &next[1]);
    gl->glDeleteVertexArrays(1, &next[2]);
    gl->glDeleteFramebuffers(1, &next[3]);
    gl->glDeleteRenderbuffers(1, &next[4]);
    gl->glDeleteShader(probe);
    if (!wasCurrent) context->doneCurrent();
    return o;
}

// What the saver does between two room keys, besides painting the room.
enum class Between {
    kNothing,
    // The held display: a copy of the scene shown while the next effect is
    // built (and drawn in the room) on another thread with the rooms'
    // context, let go once the build is done.
    kHeldDisplay,
    // A resize: the device reset, the textures kept as pictures and made
    // again from them.
    kDeviceReset,
    // F5 twice: the rooms off and on again with the same renderer.
    kRoomsOffAndOn,
};

const char* const kBetweenNames[] = {"RoomKeys", "HeldDisplay", "DeviceReset", "RoomsOffAndOn"};

using MemoryCase = std::tuple<char, Between>;

class RoomMemory : public roomtest::RoomEnv, public ::testing::WithParamInterface<MemoryCase> {
  protected:
    void SetUp() override {
        RoomEnv::SetUp();
        if (HasFatalFailure()) return;
        // Bubbles with their own texture slot, which the prior frame fills,
        // and every mip level, as the saver's defaults have them (at a
        // smaller resolution, which the counts do not depend on).
        SetRoomOpts(std::get<0>(GetParam()), 0);
        auto& r = engine->optBlock->roomOpts;
        r[RoomOptsLayout::kBubbles] = 1;
        r[RoomOptsLayout::kBubblesTiling] = 2;
        LePut32(r.data(), RoomOptsLayout::kResolution, 256);
        LePut32(r.data(), RoomOptsLayout::kQuality, 6);
        // Slow work goes to a thread of its own, as the saver window sends
        // it while it shows the held display.
        ctl->runAside = [](const std::function<void()>& work) {
            std::thread aside(work);
            aside.join();
            return true;
        };
    }

    // A room key, the paint after it and what the saver does before the
    // next key. The random choices of a step depend on the step alone, so
    // a second round of the rooms repeats the first.
    void Step(int step, Between between) {
        RandomSource::Seed(std::uint32_t(1000 + step));
        TQuoRoom& room = *ctl->roomRenderer;
        ASSERT_TRUE(room.Key(TQuoRoom::kKeyF8, 1));
        view->scene->frameChanged = 1;
        RenderRoom(room);
        switch (between) {
        case Between::kNothing:
            break;
        case Between::kHeldDisplay: {
            auto held = std::make_unique<TScene>(*view->scene, true);
            ctl->StartKaleidoscope(30, false);
            ctl->BuildKaleidoscope();
            held.reset();
            break;
        }
        case Between::kDeviceReset:
            ASSERT_TRUE(room.ResetDevice());
            break;
        case Between::kRoomsOffAndOn:
            ctl->ToggleRooms();
            ASSERT_FALSE(engine->roomsOn);
            ctl->ToggleRooms();
            ASSERT_TRUE(engine->roomsOn);
            break;
        }
        RenderRoom(room);
    }

    LiveObjects Round(Between between) {
        for (int step = 0; step <= TQuoRoom::kLastRoom; ++step) {
            Step(step, between);
            if (HasFatalFailure()) break;
        }
        return CountLiveObjects(*engine, *view);
    }
};

TEST_P(RoomMemory, ASecondRoundOfTheRoomsLeavesNoMoreBehind) {
    const auto [letter, between] = GetParam();
    ctl->ToggleRooms();
    if (!engine->roomsOn || !ctl->roomRenderer) return RendererDidNotStart(letter);
    RenderRoom(*ctl->roomRenderer);
    const LiveObjects first = Round(between);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ctl->roomRenderer->CurrentRoom(), 0);
    EXPECT_GE(first.textures, 2) << "the walls and the bubbles each have a texture";
    EXPECT_LE(first.keptPictures, TRoomState::kSlots);
    const LiveObjects second = Round(between);
    EXPECT_EQ(second, first) << "after the second round";
}

INSTANTIATE_TEST_SUITE_P(Saver, RoomMemory,
                         ::testing::Combine(::testing::Values('O', '9'),
                                            ::testing::Values(Between::kNothing, Between::kHeldDisplay,
                                                              Between::kDeviceReset,
                                                              Between::kRoomsOffAndOn)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == '9' ? "D3D9" : "OpenGL") +
                                    kBetweenNames[int(std::get<1>(info.param))];
                         });

using RoomMemoryCopies = roomtest::RoomEnv;

// After work aside the rooms' context is back on the window's thread but
// not current there, and that is where the held display's copy of the
// scene is made and let go: the copy still gets textures of its own in the
// rooms' context, which the back end can bind, letting it go deletes them
// there, and either leaves the context as it was.
TEST_F(RoomMemoryCopies, ACopyMadeAndLetGoWhereTheRoomsContextIsNotCurrent) {
    auto room = MakeRenderer('O');
    if (!room) return RendererDidNotStart('O');
    RenderRoom(*room);
    const TGlTex* source = view->scene->roomState->glTextures[0].get();
    ASSERT_TRUE(source && source->HasTexture());
    engine->LendGlContext();
    engine->TakeGlContext();
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    auto copy = std::make_unique<TScene>(*view->scene, true);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    ASSERT_TRUE(copy->roomState && copy->roomState->glTextures[0]);
    const TGlTex& copied = *copy->roomState->glTextures[0];
    ASSERT_TRUE(copied.HasTexture());
    const GLuint name = copied.textureName;
    EXPECT_NE(name, source->textureName);
    EXPECT_TRUE(copied.filled);
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(engine->glContext);
    ASSERT_TRUE(engine->glContext->makeCurrent(engine->glSurface));
    EXPECT_TRUE(gl->glIsTexture(name));
    engine->glContext->doneCurrent();

    copy.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    ASSERT_TRUE(engine->glContext->makeCurrent(engine->glSurface));
    EXPECT_FALSE(gl->glIsTexture(name)) << "the copy's texture outlived it";
    EXPECT_TRUE(gl->glIsTexture(source->textureName));
}

} // namespace
