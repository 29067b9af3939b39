// A few rooms drawn through each back end, held to digests of the frames
// the renderers drew before their shared code was gathered into the room
// base: any change to how a back end sets up, fills its textures or draws
// must leave every pixel as it was. The digests belong to one OpenGL
// renderer; on another driver the frames may round differently, so the
// test is skipped there. Set QSS_PRINT_DIGESTS to list the current digests.
#include "RoomTestEnv.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kDigestRenderer[] = "llvmpipe";

// With bubbles the room also has shaded faces and its bubbles drawn; with
// four views the drawn view is mirrored into the other three.
struct RoomDigestCase {
    char letter;
    int room;
    bool bubbles;
    std::uint64_t digest;
    int views = 1;
};

const RoomDigestCase kRoomDigests[] = {
    {'O', 0, false, 0x9a35c99967ec0f57ull}, {'O', 4, false, 0x5440dc4c34117c47ull},
    {'O', 9, false, 0xc135652f82231814ull}, {'O', 2, true, 0x7dcd2dfb83805184ull},
    {'O', 6, true, 0xb5bd530f07fc6dd5ull},  {'9', 0, false, 0x429820ab9850065bull},
    {'9', 4, false, 0x1e4ea9ba25339825ull}, {'9', 9, false, 0x8278cccd35e5b1beull},
    {'9', 2, true, 0xa8626c84e41cddd5ull},  {'9', 6, true, 0xfe3d3bed6fa0d6d9ull},
    {'O', 0, false, 0xa4421b8d5ae07629ull, 4}, {'9', 0, false, 0x7f4cce6a1e4924ddull, 4},
};

// FNV-1a over the frame's rows (the row padding left out).
std::uint64_t Digest(const BrvImgUt::TDibImg& f) {
    std::uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::uint8_t* p = f.PixelAt(x, y);
            for (int c = 0; c < 3; ++c) {
                h ^= p[c];
                h *= 1099511628211ull;
            }
        }
    return h;
}

QString CurrentRenderer() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return {};
    const auto* name = context->functions()->glGetString(GL_RENDERER);
    return name ? QString::fromLatin1(reinterpret_cast<const char*>(name)) : QString();
}

class RoomDigest : public roomtest::RoomEnv, public ::testing::WithParamInterface<RoomDigestCase> {};

TEST_P(RoomDigest, BackEndDrawsItsKnownFrame) {
    const RoomDigestCase& c = GetParam();
    SetRoomOpts(c.letter, c.room);
    if (c.bubbles) {
        engine->optBlock->roomOpts[31] = 1; // shading
        engine->optBlock->roomOpts[32] = 1; // bubbles
    }
    engine->roomViewCount = std::int16_t(c.views);
    SeedRandom(7);
    auto renderer = MakeRenderer(c.letter);
    if (!renderer) return RendererDidNotStart(c.letter);
    if (!CurrentRenderer().contains(QLatin1String(kDigestRenderer)))
        GTEST_SKIP() << "digests belong to " << kDigestRenderer;
    ASSERT_EQ(renderer->CurrentRoom(), c.room);
    ASSERT_EQ(renderer->viewCount, c.views);
    RenderRoom(*renderer);
    const std::uint64_t digest = Digest(*view->frame);
    if (std::getenv("QSS_PRINT_DIGESTS")) {
        std::printf("{'%c', %d, %s, 0x%016llxull, %d},\n", c.letter, c.room, c.bubbles ? "true" : "false",
                    (unsigned long long)digest, c.views);
        return;
    }
    EXPECT_EQ(digest, c.digest) << "back end " << c.letter << ", room " << c.room << ", " << c.views
                                << " views";
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RoomDigest, ::testing::ValuesIn(kRoomDigests), [](const auto& info) {
    return std::string(info.param.letter == '9' ? "D3D9" : "OpenGL") + "Room" +
           std::to_string(info.param.room) + (info.param.bubbles ? "Bubbles" : "") +
           (info.param.views == 4 ? "FourViews" : "");
});

} // namespace
