// How a room frame is put together and what a pipeline that cannot be
// built says: both back ends draw a frame in one order (clear, wall
// texture, room, bubbles, read-back), and a shader that fails hands its log
// to the line the user sees.
#include "RoomTestEnv.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using roomtest::RoomEnv;

// --- the frame's order ---

// A back end that notes each step the frame asks of it.
class StepRecorder : public TQuoRoom {
  public:
    StepRecorder(TEngine* engine, TEffView* view) : TQuoRoom(nullptr, engine, view, nullptr) {}

    std::vector<std::string> steps;
    bool ready = true, degrees = false;
    int drawLimit = 100;

    void ReadBack() override { steps.push_back("read-back"); }

  protected:
    bool BeginFrame() override {
        steps.push_back("begin");
        return ready;
    }
    void ClearFrame() override { steps.push_back("clear"); }
    void ShowWallTexture() override { steps.push_back("wall texture"); }
    void DrawRoom() override { steps.push_back("room"); }
    void ShowBubbleTexture(int slot) override { steps.push_back("bubble texture " + std::to_string(slot)); }
    int BubbleDrawCount(int bubbles) const override { return std::min(bubbles, drawLimit); }
    void DrawBubble(int index, const TBubble&, float angle) override {
        steps.push_back("bubble " + std::to_string(index) + " at " + std::to_string(angle));
    }
    void EndBubbles() override { steps.push_back("bubbles done"); }
    void EndFrame() override { steps.push_back("end"); }
    bool SlotRecordExists(int) const override { return true; }
    bool SpinInDegrees() const override { return degrees; }
};

class RoomFrameOrder : public RoomEnv {
  protected:
    void SetUp() override {
        RoomEnv::SetUp();
        if (HasFatalFailure()) return;
        room = std::make_unique<StepRecorder>(engine.get(), view);
        TRoomState& state = *room->RoomState();
        state.items.assign(3, {});
        std::vector<TBubble> bubbles(3);
        for (int i = 0; i < 3; ++i)
            bubbles[std::size_t(i)].spin = 90.0f * float(i);
        room->StoreBubbles(bubbles);
        state.settings.SetByte(TRoomState::kIncludeBubbles, 1);
        state.wallTextureIndex = 0;
        state.bubbleTextureIndex = 1;
    }

    std::unique_ptr<StepRecorder> room;
};

TEST_F(RoomFrameOrder, ClearWallRoomBubblesThenReadBack) {
    room->Render(false);
    const std::vector<std::string> expected = {"begin",
                                               "clear",
                                               "wall texture",
                                               "room",
                                               "bubble texture 1",
                                               "bubble 0 at 0.000000",
                                               "bubble 1 at 90.000000",
                                               "bubble 2 at 180.000000",
                                               "bubbles done",
                                               "end",
                                               "read-back"};
    EXPECT_EQ(room->steps, expected);
}

// Degrees are turned into radians for the matrix; a back end may draw
// fewer bubbles than the room state holds; the walls' texture is not bound
// again for bubbles that show the same slot.
TEST_F(RoomFrameOrder, BubblesInDegreesAndFewerOfThem) {
    room->degrees = true;
    room->drawLimit = 2;
    room->RoomState()->bubbleTextureIndex = 0;
    room->Render(false);
    const std::vector<std::string> expected = {"begin",
                                               "clear",
                                               "wall texture",
                                               "room",
                                               "bubble 0 at 0.000000",
                                               "bubble 1 at " + std::to_string(90.0f * 0.017453292f),
                                               "bubbles done",
                                               "end",
                                               "read-back"};
    EXPECT_EQ(room->steps, expected);
}

TEST_F(RoomFrameOrder, WithoutBubblesTheirStepsAreLeftOut) {
    room->RoomState()->settings.SetByte(TRoomState::kIncludeBubbles, 0);
    room->Render(false);
    const std::vector<std::string> expected = {"begin", "clear", "wall texture", "room", "end", "read-back"};
    EXPECT_EQ(room->steps, expected);
}

TEST_F(RoomFrameOrder, NothingIsDrawnBeforeTheBackEndIsReady) {
    room->ready = false;
    room->Render(true);
    EXPECT_EQ(room->steps, std::vector<std::string>{"begin"});
}

// --- OpenGL: shaders that do not build ---

// The driver of this machine, given shader sources that fail where the
// case says.
class ShadersThatFail : public TQuoRoomOGL {
  public:
    ShadersThatFail(const char* vertex, const char* fragment, TEngine* engine, TEffView* view)
        : TQuoRoomOGL(nullptr, engine, view, nullptr), vertex_(vertex), fragment_(fragment) {}

  protected:
    const char* VertexShaderSource() const override { return vertex_ ? vertex_ : kVertexShaderSource; }
    const char* FragmentShaderSource() const override {
        return fragment_ ? fragment_ : kFragmentShaderSource;
    }

  private:
    const char *vertex_, *fragment_;
};

const char* const kBroken = "#version 330\nvoid main() { not glsl }\n";
// Compiles, but does not link: no main.
const char* const kNoMain = "#version 330\nout vec4 outcol;\nvoid shade() { outcol = vec4(1.0); }\n";

struct ShaderCase {
    const char* name;
    const char* vertex;
    const char* fragment;
    bool starts;
    bool fixedFunction;
    const char* failure;
};

class RoomShaderFailure : public RoomEnv, public ::testing::WithParamInterface<ShaderCase> {};

// A shader that does not compile leaves the fixed-function pipeline, which
// still draws the room; a program that does not link keeps rooms off. Either
// way the driver's log is in the one line the user is shown.
TEST_P(RoomShaderFailure, TheLogReachesTheUsersLine) {
    const ShaderCase& c = GetParam();
    if (!engine->CreateGlContext()) return testsupport::RoomsDidNotStart("no OpenGL context for the rooms");
    SetRoomOpts('O', 0);
    ShadersThatFail renderer(c.vertex, c.fragment, engine.get(), view);
    ASSERT_EQ(renderer.Init(' '), c.starts);
    const std::string expected = c.failure;
    EXPECT_EQ(renderer.failureText.compare(0, expected.size(), expected), 0) << renderer.failureText;
    EXPECT_GT(renderer.failureText.size(), expected.size()) << "no log after the step";
    EXPECT_EQ(renderer.failureText.find('\n'), std::string::npos);
    if (!c.starts) return;
    EXPECT_EQ(renderer.FixedFunction(), c.fixedFunction);
    renderer.SetupView(true);
    view->scene->roomsView = 1;
    view->scene->frameChanged = 1;
    RenderRoom(renderer);
    EXPECT_GT(LevelsShown(*view->frame), 3);
}

INSTANTIATE_TEST_SUITE_P(Steps, RoomShaderFailure,
                         ::testing::Values(ShaderCase{"Vertex", kBroken, nullptr, true, true,
                                                      "the vertex shader does not compile: "},
                                           ShaderCase{"Fragment", nullptr, kBroken, true, true,
                                                      "the fragment shader does not compile: "},
                                           ShaderCase{"Link", nullptr, kNoMain, false, false,
                                                      "the shader program does not link: "}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- OpenGL: packing the read-back ---

// The read-back's four-byte rows land in the picture's three-byte rows the
// same over bands as in one loop, and the padding at a row's end is not
// written.
TEST(RoomReadBackPacking, BandsGiveTheOneLoopsPicture) {
    constexpr int kWidth = 301, kHeight = 257;
    std::vector<std::uint8_t> bgra(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = std::uint8_t(i * 7 + i / 1021);
    BrvImgUt::TDibImg one, banded;
    ASSERT_TRUE(one.Create(kWidth, kHeight, 0, 0));
    ASSERT_TRUE(banded.Create(kWidth, kHeight, 0, 0));
    std::memset(one.bits, 0xA5, std::size_t(one.ImageSize()));
    std::memset(banded.bits, 0xA5, std::size_t(banded.ImageSize()));
    TQuoRoomOGL::PackRows(bgra.data(), one, 1);
    TQuoRoomOGL::PackRows(bgra.data(), banded, 4);
    ASSERT_EQ(std::memcmp(one.bits, banded.bits, std::size_t(one.ImageSize())), 0);
    for (int r : {0, kHeight / 2, kHeight - 1}) {
        const std::uint8_t* row = one.MemRow(r);
        const std::uint8_t* from = bgra.data() + std::size_t(r) * kWidth * 4;
        for (int x : {0, kWidth - 1})
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(row[3 * x + c], from[4 * x + c]);
        EXPECT_EQ(row[3 * kWidth], 0xA5) << "padding written in row " << r;
    }
}

} // namespace
