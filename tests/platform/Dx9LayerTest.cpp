// The Direct3D layer lets go of a render target, a texture or a vertex
// buffer when it is released, also when the context cannot be made current
// at that moment: the next clear or draw must not reach the freed object.
#include "platform/Dx9Layer.h"
#include "support/GlDriverPin.h"
#include "support/RoomsMaySkip.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstring>

namespace {

// Drives a real Direct3D 9 device over an offscreen OpenGL context and checks return codes and
// pixels after its resources are released. The fixture creates one target, vertex buffer and
// texture, binds them and draws once, so each test starts from objects already in use. Tests then
// destroy the surface, release one object, create the surface again and call the device. Two tests
// copy the target to system memory and inspect its bytes. The resource pointers are shared state:
// a test that releases one sets it to null, because teardown releases whatever is still set.
constexpr std::uint32_t kSize = 64;

class Dx9Release : public ::testing::Test {
  protected:
    // Returns early when no context or factory can be had, which leaves the later pointers null
    // for TearDown to skip. The closing draw matters: it proves the bindings work before a test
    // breaks one, and it leaves the whole target black, because white vertices are combined with
    // the texture as made.
    void SetUp() override {
        testsupport::KeepGlDriverLoaded();
        const QSurfaceFormat format = testsupport::RoomsGlFormat();
        // Surface and context get the same format, set before either is created, since Qt can only
        // make a context current on a surface of a compatible format.
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        if (!surface.isValid() || !context.create())
            return testsupport::RoomsDidNotStart("no OpenGL context for the Direct3D 9 layer");
        factory = Dx9::TDx9Factory::Create(Dx9::kSdkVersion, &context, &surface);
        if (!factory) return testsupport::RoomsDidNotStart("no OpenGL 3.3 compatibility context here");
        Dx9::PresentParameters params;
        params.backBufferWidth = params.backBufferHeight = kSize;
        params.windowed = true;
        // Tests clear depth together with colour, which needs a depth buffer attached to the
        // device.
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = Dx9::kFmtD24X8;
        ASSERT_EQ(factory->CreateDevice(0, Dx9::kDevHal, nullptr, Dx9::kCreateHardwareVp, &params, &device),
                  Dx9::kOk);
        ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, Dx9::kFmtX8R8G8B8, 0, 0, false, &target, nullptr),
                  Dx9::kOk);
        ASSERT_EQ(device->SetRenderTarget(0, target), Dx9::kOk);
        ASSERT_EQ(device->SetFVF(Dx9::kFvfRoomVertex), Dx9::kOk);
        ASSERT_EQ(device->CreateVertexBuffer(4 * 24, Dx9::kUsageWriteOnly, Dx9::kFvfRoomVertex,
                                             Dx9::kPoolManaged, &buffer, nullptr),
                  Dx9::kOk);
        FillQuad();
        ASSERT_EQ(device->SetStreamSource(0, buffer, 0, 24), Dx9::kOk);
        ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, Dx9::kFmtX8R8G8B8, Dx9::kPoolManaged, &texture,
                                        nullptr),
                  Dx9::kOk);
        ASSERT_EQ(device->SetTexture(0, texture), Dx9::kOk);
        ASSERT_EQ(device->DrawPrimitive(Dx9::kPtTriangleFan, 0, 2), Dx9::kOk);
    }
    void TearDown() override {
        // A fatal assertion can end a test while the surface is still destroyed, so it is created
        // again before the releases. The device and the factory go last, after the objects made
        // from them.
        if (!surface.isValid()) surface.create();
        if (texture) texture->Release();
        if (buffer) buffer->Release();
        if (target) target->Release();
        if (device) device->Release();
        if (factory) factory->Release();
        context.doneCurrent();
    }

    // A quad over the whole viewport, white.
    void FillQuad() {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), Dx9::kOk);
        // The corners run round the square, so a fan of two primitives covers it as triangles
        // 0-1-2 and 0-2-3.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        auto* bytes = static_cast<std::uint8_t*>(data);
        for (int i = 0; i < 4; ++i) {
            const float position[3] = {corners[i][0], corners[i][1], 0.5f};
            const std::uint32_t white = 0xFFFFFFFFu;
            const float uv[2] = {0, 0};
            // Each vertex takes 24 bytes: position at 0, colour at 12, texture coordinates at 16.
            // The buffer size of 4 * 24 and the stream stride of 24 must match this.
            std::memcpy(bytes + 24 * i, position, 12);
            std::memcpy(bytes + 24 * i + 12, &white, 4);
            std::memcpy(bytes + 24 * i + 16, uv, 8);
        }
        ASSERT_EQ(buffer->Unlock(), Dx9::kOk);
    }
    // While the context's surface is gone, nothing can be made current.
    void LoseTheContext() {
        context.doneCurrent();
        surface.destroy();
    }
    void GetTheContextBack() { surface.create(); }
    // The target's pixels in a system memory surface, its DC handed out.
    void ReadBack(Dx9::TDx9Surface*& copy, Dx9::SurfaceDc& dc) {
        // On success the caller owns the copy and must call ReleaseDC and then Release. An
        // assertion failing here leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, Dx9::kFmtX8R8G8B8, Dx9::kPoolSystemMem,
                                                      &copy, nullptr),
                  Dx9::kOk);
        ASSERT_EQ(device->GetRenderTargetData(target, copy), Dx9::kOk);
        ASSERT_EQ(copy->GetDC(&dc), Dx9::kOk);
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    Dx9::TDx9Factory* factory = nullptr;
    Dx9::TDx9Device* device = nullptr;
    Dx9::TDx9Surface* target = nullptr;
    Dx9::TDx9VertexBuffer* buffer = nullptr;
    Dx9::TDx9Texture* texture = nullptr;
};

TEST_F(Dx9Release, ARenderTargetReleasedWithoutTheContextIsNoLongerDrawnTo) {
    LoseTheContext();
    target->Release();
    target = nullptr;
    GetTheContextBack();
    // No SetRenderTarget comes between the release and this call, so the device itself must have
    // dropped the target. The depth buffer being there does not make the clear succeed.
    EXPECT_EQ(device->Clear(0, nullptr, Dx9::kClearTarget | Dx9::kClearZBuffer, 0, 1.0f, 0),
              Dx9::kErrInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(Dx9::kPtTriangleFan, 0, 2), Dx9::kErrInvalidCall);
    // A new target draws again.
    ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, Dx9::kFmtX8R8G8B8, 0, 0, false, &target, nullptr),
              Dx9::kOk);
    ASSERT_EQ(device->SetRenderTarget(0, target), Dx9::kOk);
    EXPECT_EQ(device->Clear(0, nullptr, Dx9::kClearTarget, 0, 1.0f, 0), Dx9::kOk);
    EXPECT_EQ(device->DrawPrimitive(Dx9::kPtTriangleFan, 0, 2), Dx9::kOk);
}

TEST_F(Dx9Release, AVertexBufferReleasedIsNoLongerDrawnFrom) {
    // The first round releases the buffer with the surface in place, the second with it destroyed.
    // Round two finds the pointer null and has to create, fill and bind a new buffer first.
    for (const bool lost : {false, true}) {
        if (!buffer) {
            ASSERT_EQ(device->CreateVertexBuffer(4 * 24, Dx9::kUsageWriteOnly, Dx9::kFvfRoomVertex,
                                                 Dx9::kPoolManaged, &buffer, nullptr),
                      Dx9::kOk);
            FillQuad();
            ASSERT_EQ(device->SetStreamSource(0, buffer, 0, 24), Dx9::kOk);
        }
        if (lost) LoseTheContext();
        buffer->Release();
        buffer = nullptr;
        if (lost) GetTheContextBack();
        EXPECT_EQ(device->DrawPrimitive(Dx9::kPtTriangleFan, 0, 2), Dx9::kErrInvalidCall) << lost;
    }
}

TEST_F(Dx9Release, ATextureReleasedWithoutTheContextIsNoLongerSampled) {
    LoseTheContext();
    texture->Release();
    texture = nullptr;
    GetTheContextBack();
    // The quad is drawn untextured: white.
    ASSERT_EQ(device->Clear(0, nullptr, Dx9::kClearTarget | Dx9::kClearZBuffer, 0xFF000000u, 1.0f, 0),
              Dx9::kOk);
    ASSERT_EQ(device->DrawPrimitive(Dx9::kPtTriangleFan, 0, 2), Dx9::kOk);
    Dx9::SurfaceDc dc;
    Dx9::TDx9Surface* copy = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadBack(copy, dc));
    // Row 32, column 32, at four bytes a pixel: 32 * pitch + 128. The background was cleared to
    // black, so white here can only come from the quad, and a texture still sampled would have
    // turned it black.
    const std::uint8_t* middle = dc.bits + (kSize / 2) * std::ptrdiff_t(dc.pitch) + (kSize / 2) * 4;
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 255);
    EXPECT_EQ(middle[2], 255);
    copy->ReleaseDC();
    copy->Release();
}

// What is drawn at the top of the target comes back in the DC's top rows,
// however the surface keeps its rows.
TEST_F(Dx9Release, ReadBackRowsCountFromTheTopOfTheTarget) {
    constexpr std::uint32_t kBand = 16;
    // The viewport limits the clear to rows 0 to 15; the rest keeps what SetUp drew. Were the copy
    // upside down, the blue would lie in rows 48 to 63, and both bands, 2048 pixels, would count
    // as wrong.
    const Dx9::Viewport top{0, 0, kSize, kBand, 0, 1};
    ASSERT_EQ(device->SetViewport(&top), Dx9::kOk);
    ASSERT_EQ(device->Clear(0, nullptr, Dx9::kClearTarget, 0xFF0000FFu, 1.0f, 0), Dx9::kOk);
    Dx9::SurfaceDc dc;
    Dx9::TDx9Surface* copy = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadBack(copy, dc));
    int wrong = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // The row is made signed before it is multiplied, so a negative pitch would step
            // backwards through memory rather than wrap.
            const std::uint8_t* p = dc.bits + std::ptrdiff_t(y) * dc.pitch + 4 * std::ptrdiff_t(x);
            // Blue over the cleared band; below it the quad drawn with the
            // texture as made (all black).
            const bool blue = p[0] == 255 && p[1] == 0 && p[2] == 0;
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            wrong += y < kBand ? !blue : !black;
        }
    EXPECT_EQ(wrong, 0);
    copy->ReleaseDC();
    copy->Release();
}

} // namespace
