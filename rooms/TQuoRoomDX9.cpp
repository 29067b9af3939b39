/*
 * Runs the room on Direct3D 9: it makes a device on the engine's OpenGL context, renders into an
 * off-screen target of the output size and copies the result into the view's output frame. Init
 * picks formats, creates the device and target, sets the fixed states and starts a room; the base
 * class then calls the overrides here to build buffers, fill texture slots and draw each frame.
 * Vertex buffers and surfaces belong to this object, while texture records live in the room state
 * and keep a pointer to its device. A lost device is noticed through a shared flag and restored by
 * ResetDevice at the start of a frame, before anything is drawn.
 */
#include "rooms/TQuoRoomDX9.h"

#include "engine/TDxTex.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "rooms/RoomTextures.h"

#include <QOffscreenSurface>

#include <algorithm>
#include <cmath>
#include <cstring>

// Makes no device; that is left to Init. Until then the device pointer is null, which is why the
// set-up methods that can run earlier, such as ApplyProjection and UpdateViewMatrix, test it
// first.
TQuoRoomDX9::TQuoRoomDX9(QWidget* window, TEngine* engine, TEffView* view, TScrPlayer* player)
    : TQuoRoom(window, engine, view, player) {
    IdentityMatrix(viewMatrix);
    IdentityMatrix(worldMatrix);
}

// Releases in order of dependence: textures, surfaces and buffers first, then the device that made
// them, then the factory that made the device. The texture records belong to the room states, not
// to this object, so they have to be emptied here while their device pointer is still good.
TQuoRoomDX9::~TQuoRoomDX9() {
    ReleaseViewTextures(false);
    if (renderTarget) renderTarget->Release();
    if (readBackSurface) readBackSurface->Release();
    ReleaseBuffers();
    if (device) device->Release();
    if (factory) factory->Release();
}

// Sets each pointer to null after its release, because null is what tells BuildRoomGeometry to
// create a new buffer and DrawRoom and DrawBubble to draw nothing.
void TQuoRoomDX9::ReleaseBuffers() {
    if (roomBuffer) roomBuffer->Release();
    roomBuffer = nullptr;
    for (auto& buffer : bubbleBuffers) {
        if (buffer) buffer->Release();
        buffer = nullptr;
    }
}

// Without all, just the vertex buffers go, which the next geometry build replaces. With all, the
// textures and both surfaces go too, as a device reset requires; keepPictures then decides whether
// ReloadTextures still has pictures to remake the textures from.
void TQuoRoomDX9::ReleaseResources(bool all, bool keepPictures) {
    if (all) {
        ReleaseViewTextures(keepPictures);
        if (renderTarget) renderTarget->Release();
        if (readBackSurface) readBackSurface->Release();
        renderTarget = readBackSurface = nullptr;
    }
    ReleaseBuffers();
}

bool TQuoRoomDX9::CheckFormat(std::uint32_t usage, Dx9::ResourceType resource, Dx9::Format format) {
    return factory->CheckDeviceFormat(0, deviceType, displayFormat, usage, resource, format) == Dx9::kOk;
}

// Fills the member presentParameters rather than a local, since ResetDevice later reuses the
// values of the attempt that succeeded. The back buffer has the output size so that the automatic
// depth buffer, which takes its size from it, is as large as the render target it serves. On
// failure device is null again, ready for the next attempt.
bool TQuoRoomDX9::CreateDevice(std::uint32_t behaviour, int swapEffect) {
    presentParameters = Dx9::PresentParameters();
    presentParameters.backBufferWidth = std::uint32_t(outputWidth);
    presentParameters.backBufferHeight = std::uint32_t(outputHeight);
    presentParameters.backBufferFormat = Dx9::kFmtUnknown;
    presentParameters.backBufferCount = 1;
    presentParameters.swapEffect = swapEffect;
    presentParameters.deviceWindow = targetWindow;
    presentParameters.windowed = true;
    presentParameters.enableAutoDepthStencil = depthFlag;
    presentParameters.autoDepthStencilFormat = depthFormat;
    presentParameters.flags = Dx9::kPresentDiscardDepthStencil;
    if (factory->CreateDevice(0, deviceType, targetWindow, behaviour, &presentParameters, &device) !=
        Dx9::kOk) {
        device = nullptr;
        return false;
    }
    return device != nullptr;
}

// Needs a device and an output size of at least 1 x 1. The target is made without multisampling
// and not lockable, so its pixels can't be read directly; ReadBack copies them through a
// system-memory surface instead.
bool TQuoRoomDX9::MakeRenderTarget() {
    if (outputWidth < 1 || outputHeight < 1) return false;
    if (device->CreateRenderTarget(std::uint32_t(outputWidth), std::uint32_t(outputHeight),
                                   renderTargetFormat, 0, 0, false, &renderTarget, nullptr) != Dx9::kOk ||
        !renderTarget)
        return false;
    return device->SetRenderTarget(0, renderTarget) == Dx9::kOk;
}

// The order matters: the depth format must be known before the device is created, the device must
// exist before its target and states, and all of them must be ready before a room is selected,
// because the selection builds buffers and textures. A missing factory or device also leaves a
// message in failureText; the other failures just return false.
bool TQuoRoomDX9::Init(char mode) {
    if (!attachedView || !attachedView->scene || !engine) return false;
    ClearDeviceState();
    if (engine->CreateGlContext())
        factory = Dx9::TDx9Factory::Create(Dx9::kSdkVersion, engine->glContext, engine->glSurface);
    if (!factory) {
        failureText = kCreateFailureText;
        return false;
    }
    if (!ChooseFormats()) return false;
    if (!CreateAnyDevice()) {
        // A device that could not be made for its shaders says why.
        failureText = factory->LastFailure();
        return false;
    }
    if (!MakeRenderTarget() || !SetupPipeline()) return false;
    return StartRoomByMode(mode);
}

void TQuoRoomDX9::ClearDeviceState() {
    factory = nullptr;
    device = nullptr;
    roomBuffer = nullptr;
    bubbleBuffers.fill(nullptr);
    renderTarget = readBackSurface = nullptr;
    IdentityMatrix(projection);
    IdentityMatrix(viewMatrix);
    IdentityMatrix(worldMatrix);
    deviceLost = false;
}

bool TQuoRoomDX9::ChooseFormats() {
    Dx9::DisplayMode mode9;
    if (factory->GetAdapterDisplayMode(0, &mode9) != Dx9::kOk) return false;
    displayFormat = mode9.format;
    deviceType = Dx9::kDevHal;
    // The hardware device is kept if it can show a windowed 32-bit or 16-bit back buffer on the
    // current display format; otherwise the reference device is used. This comes before the format
    // searches below, as CheckFormat asks about the device type chosen here.
    if (factory->CheckDeviceType(0, Dx9::kDevHal, displayFormat, Dx9::kFmtX8R8G8B8, true) != Dx9::kOk &&
        factory->CheckDeviceType(0, Dx9::kDevHal, displayFormat, Dx9::kFmtX1R5G5B5, true) != Dx9::kOk)
        deviceType = Dx9::kDevRef;
    // The 16-bit format set before the loop is the fallback when no candidate passes, so this
    // search can't fail. The first candidate accepted wins, which makes the order of the list the
    // order of preference. The texture format below is found in the same way.
    renderTargetFormat = Dx9::kFmtX1R5G5B5;
    for (Dx9::Format f : {Dx9::kFmtX8R8G8B8, Dx9::kFmtX1R5G5B5, Dx9::kFmtR8G8B8})
        if (CheckFormat(0, Dx9::kRtSurface, f)) {
            renderTargetFormat = f;
            break;
        }
    textureFormat = Dx9::kFmtX1R5G5B5;
    for (Dx9::Format f :
         {Dx9::kFmtX8R8G8B8, Dx9::kFmtA8R8G8B8, Dx9::kFmtX1R5G5B5, Dx9::kFmtA4R4G4B4, Dx9::kFmtA1R5G5B5})
        if (CheckFormat(0, Dx9::kRtTexture, f)) {
            textureFormat = f;
            break;
        }
    ChooseDepthFormat();
    return true;
}

// Tries the 24-bit depth formats before the 16-bit and 32-bit ones. If none is accepted, depthFlag
// stays false and the renderer works without a depth buffer: CreateDevice asks for none,
// SetupPipeline turns the depth test off and ClearFrame leaves out the depth clear.
void TQuoRoomDX9::ChooseDepthFormat() {
    depthFormat = Dx9::kFmtUnknown;
    depthFlag = false;
    for (Dx9::Format f : {Dx9::kFmtD24X8, Dx9::kFmtD24S8, Dx9::kFmtD24FS8, Dx9::kFmtD24X4S4, Dx9::kFmtD16,
                          Dx9::kFmtD32, Dx9::kFmtD15S1, Dx9::kFmtD16Lockable, Dx9::kFmtD32FLockable})
        if (CheckFormat(Dx9::kUsageDepthStencil, Dx9::kRtSurface, f)) {
            depthFormat = f;
            depthFlag = true;
            break;
        }
}

// Hardware vertex processing before software, discarding swaps before
// copying ones; then all four again on the reference device.
bool TQuoRoomDX9::CreateAnyDevice() {
    const std::pair<std::uint32_t, int> attempts[4] = {{Dx9::kCreateHardwareVp, Dx9::kSwapDiscard},
                                                       {Dx9::kCreateHardwareVp, Dx9::kSwapCopy},
                                                       {Dx9::kCreateSoftwareVp, Dx9::kSwapDiscard},
                                                       {Dx9::kCreateSoftwareVp, Dx9::kSwapCopy}};
    bool made = false;
    for (int pass = 0; pass < 2 && !made; ++pass) {
        // The change of type stays in the member, because CreateDevice reads it from there and
        // later format checks must ask about the device really in use.
        if (pass == 1) deviceType = Dx9::kDevRef;
        for (const auto& [behaviour, swap] : attempts)
            if ((made = CreateDevice(behaviour, swap))) break;
    }
    return made;
}

// Sets the states that stay the same from frame to frame. It has to run again after each reset,
// since a Direct3D 9 reset puts all states back to their defaults.
bool TQuoRoomDX9::SetupPipeline() {
    // With culling off, faces show from both sides, so the winding of the room's and the bubbles'
    // triangles doesn't matter.
    device->SetRenderState(Dx9::kRsCullMode, Dx9::kCullNone);
    device->SetRenderState(Dx9::kRsLighting, 0);
    if (depthFlag) {
        device->SetRenderState(Dx9::kRsZEnable, 1);
        device->SetRenderState(Dx9::kRsZFunc, Dx9::kCmpLess);
    } else {
        device->SetRenderState(Dx9::kRsZEnable, 0);
    }
    device->SetTransform(Dx9::kTsWorld, worldMatrix);
    Dx9::Caps caps;
    device->GetDeviceCaps(&caps);
    // The smaller of the wanted resolution and the device's limit: 2048 on a device that takes
    // 1024 gives 1024.
    textureSize = int(std::min<std::uint32_t>(std::uint32_t(Resolution()), caps.maxTextureWidth));
    const int q = Quality();
    // Quality runs from point sampling without mipmaps (1 or less) to linear filtering throughout
    // (6 or more). In between, 2 and 4 magnify with point sampling, 3 and 5 with linear; 2 and 3
    // use no mipmaps, 4 and 5 pick the nearest level. Quality 4, for example, ends as point
    // magnification, linear minification and point mip selection.
    std::uint32_t mag = Dx9::kTexfLinear, min = Dx9::kTexfLinear, mip = Dx9::kTexfLinear;
    if (q <= 1)
        mag = Dx9::kTexfPoint, min = Dx9::kTexfPoint, mip = Dx9::kTexfNone;
    else if (q == 2)
        mag = Dx9::kTexfPoint, mip = Dx9::kTexfNone;
    else if (q == 3)
        mip = Dx9::kTexfNone;
    else if (q == 4)
        mag = Dx9::kTexfPoint, mip = Dx9::kTexfPoint;
    else if (q == 5)
        mip = Dx9::kTexfPoint;
    device->SetSamplerState(0, Dx9::kSampMagFilter, mag);
    device->SetSamplerState(0, Dx9::kSampMinFilter, min);
    device->SetSamplerState(0, Dx9::kSampMipFilter, mip);
    device->SetTextureStageState(0, Dx9::kTssColorArg1, Dx9::kTaTexture);
    device->SetTextureStageState(0, Dx9::kTssAlphaOp, Dx9::kTopDisable);
    device->SetSamplerState(0, Dx9::kSampAddressU, Dx9::kTaddressWrap);
    device->SetSamplerState(0, Dx9::kSampAddressV, Dx9::kTaddressWrap);
    if (device->SetFVF(Dx9::kFvfRoomVertex) != Dx9::kOk) return false;
    // Drops the vertex buffers, so whoever calls this must have the geometry built again before a
    // room can be drawn. ResetDevice does so through SelectRoom.
    ReleaseBuffers();
    return true;
}

// Restores a lost device, or applies a new size or window to a working one. Returns false while
// the device can't be reset yet; deviceLost then stays set, and BeginFrame tries again at the next
// frame.
bool TQuoRoomDX9::ResetDevice() {
    if (!device) return false;
    if (deviceLost) {
        const Dx9::HResult level = device->TestCooperativeLevel();
        if (level == Dx9::kOk) {
            deviceLost = false;
            // The device came back by itself and the room buffer is still there, so a full reset
            // isn't needed. Without a room buffer the code goes on to the reset, which rebuilds
            // everything.
            if (roomBuffer) return true;
        } else if (level != Dx9::kErrDeviceNotReset) {
            return false;
        }
    }
    // Direct3D 9 refuses a reset while render targets or other default-pool resources exist, so
    // they are released first. The pictures are kept, because ReloadTextures below remakes the
    // textures from them.
    ReleaseResources(true, true);
    presentParameters.backBufferWidth = std::uint32_t(outputWidth);
    presentParameters.backBufferHeight = std::uint32_t(outputHeight);
    presentParameters.deviceWindow = targetWindow;
    const Dx9::HResult reset = device->Reset(&presentParameters);
    if (reset == Dx9::kErrDeviceLost) {
        deviceLost = true;
        return false;
    }
    if (reset != Dx9::kOk) {
        failureText = kResetFailureText;
        deviceLost = false;
        return false;
    }
    deviceLost = false;
    if (!MakeRenderTarget()) return false;
    if (!SetupPipeline()) return false;
    ReloadTextures();
    // Rebuilds the current room without making a fresh selection, since SetupPipeline has just
    // dropped its vertex buffers.
    SelectRoom(currentRoom, false, true, false);
    return true;
}

// The read-back surface is dropped when the area changes and made again by the next ReadBack, so
// it can't keep an outdated size.
void TQuoRoomDX9::ApplyViewport(bool changed) {
    if (!changed || !device) return;
    if (readBackSurface) readBackSurface->Release();
    readBackSurface = nullptr;
    SetDeviceViewport();
}

void TQuoRoomDX9::SetDeviceViewport() {
    Dx9::Viewport vp{std::uint32_t(viewLeft),
                     std::uint32_t(viewTop),
                     std::uint32_t(viewWidth),
                     std::uint32_t(viewHeight),
                     0,
                     1};
    device->SetViewport(&vp);
}

void TQuoRoomDX9::ApplyProjection() {
    if (device) device->SetTransform(Dx9::kTsProjection, projection);
}

void TQuoRoomDX9::SetupView(bool force) {
    TQuoRoom::SetupView(force);
}

void TQuoRoomDX9::UpdateViewMatrix() {
    ViewMatrix(GetObserver(), viewMatrix);
    if (device) device->SetTransform(Dx9::kTsView, viewMatrix);
}

// Capped at 16384, which is also the answer when there is no device or its limit can't be read. A
// limit of 8192 gives 8192, one of 32768 gives 16384.
int TQuoRoomDX9::MaxTextureSize() const {
    if (!device) return 1 << 14;
    Dx9::Caps caps;
    if (device->GetDeviceCaps(&caps) != Dx9::kOk || caps.maxTextureWidth == 0) return 1 << 14;
    return int(std::min<std::uint32_t>(caps.maxTextureWidth, 1u << 14));
}

// --- geometry ---

bool TQuoRoomDX9::BuildRoomGeometry() {
    if (!device) return false;
    const int count = RoomGeometry::DxVertexCount(shape);
    // A buffer with the same vertex count is kept and just refilled; a different count needs a new
    // one, because a vertex buffer can't change its size.
    if (roomBuffer && count != vertexCount) {
        roomBuffer->Release();
        roomBuffer = nullptr;
    }
    vertexCount = count;
    primitiveCount = RoomGeometry::DxPrimitiveCount(shape);
    roomStrip = RoomGeometry::DxUsesStrips(shape);
    if (!roomBuffer &&
        device->CreateVertexBuffer(std::uint32_t(count) * kVertexStride, Dx9::kUsageWriteOnly,
                                   Dx9::kFvfRoomVertex, Dx9::kPoolManaged, &roomBuffer, nullptr) != Dx9::kOk)
        return false;
    void* data = nullptr;
    if (roomBuffer->Lock(0, 0, &data, 0) != Dx9::kOk) return false;
    RoomGeometry::BuildDxRoom(shape, static_cast<TRoomVertex*>(data));
    roomBuffer->Unlock();
    return true;
}

// Gives bubble i the buffer i, for at most 22 bubbles. The shape depends on the radius alone; the
// place and turn come from the world matrix in DrawBubble, so moving bubbles need no rebuild. If a
// buffer can't be made, the build stops there and the later entries stay null, which DrawBubble
// skips.
void TQuoRoomDX9::BuildBubbles() {
    for (auto& buffer : bubbleBuffers) {
        if (buffer) buffer->Release();
        buffer = nullptr;
    }
    if (!device) return;
    const std::vector<TBubble> bubbles = Bubbles();
    const int perBubble = RoomGeometry::BubbleVertexCount(shape);
    for (std::size_t i = 0; i < bubbles.size() && i < bubbleBuffers.size(); ++i) {
        if (device->CreateVertexBuffer(std::uint32_t(perBubble) * kVertexStride, Dx9::kUsageWriteOnly,
                                       Dx9::kFvfRoomVertex, Dx9::kPoolManaged, &bubbleBuffers[i],
                                       nullptr) != Dx9::kOk)
            return;
        void* data = nullptr;
        if (bubbleBuffers[i]->Lock(0, 0, &data, 0) != Dx9::kOk) return;
        RoomGeometry::BuildDxBubble(shape, bubbles[i].radius, static_cast<TRoomVertex*>(data));
        bubbleBuffers[i]->Unlock();
    }
}

// --- textures ---

bool TQuoRoomDX9::MakeSlotTexture(int slot, int size, int quality, char tiling) {
    if (!roomState) return false;
    auto& record = roomState->dxTextures[std::size_t(slot)];
    record = std::make_unique<TDxTex>();
    record->device = device;
    record->format = textureFormat;
    return record->Create(size, quality, tiling);
}

bool TQuoRoomDX9::SlotExists(int slot) const {
    return roomState && roomState->dxTextures[std::size_t(slot)] &&
           roomState->dxTextures[std::size_t(slot)]->HasTexture();
}

bool TQuoRoomDX9::SlotRecordExists(int slot) const {
    return roomState && roomState->dxTextures[std::size_t(slot)];
}

bool TQuoRoomDX9::SlotFilled(int slot) const {
    return SlotRecordExists(slot) && roomState->dxTextures[std::size_t(slot)]->filled;
}

// Unlike its neighbours this doesn't test roomState, so it must be called with one attached. An
// empty slot matches nothing.
bool TQuoRoomDX9::SlotMatches(int slot, int size, int quality, char tiling) const {
    const TDxTex* t = roomState->dxTextures[std::size_t(slot)].get();
    return t && t->edgeSize == size && t->quality == quality && t->tiling == tiling;
}

void TQuoRoomDX9::DropSlot(int slot) {
    if (roomState) roomState->dxTextures[std::size_t(slot)].reset();
}

// Exchanges the two records' owners; no texture data is copied.
void TQuoRoomDX9::SwapSlots() {
    std::swap(roomState->dxTextures[0], roomState->dxTextures[1]);
}

void TQuoRoomDX9::BuildSceneTextures(TScene* scene) {
    if (!scene || !scene->roomState) return;
    TRoomState& r = *scene->roomState;
    const auto readyForDevice = [this](TDxTex& record) {
        record.device = device;
        record.format = textureFormat;
    };
    if (!RemakeKeptTextures(r, r.dxTextures, ClampedTextureSize(), Quality(), TilingLetter(), readyForDevice))
        if (TScene* s = Scene()) s->roomShown = 0;
}

// --- drawing ---

bool TQuoRoomDX9::BeginFrame() {
    TScene* s = Scene();
    if (!device || !roomState || !s) return false;
    if (deviceLost) {
        if (!ResetDevice()) return false;
        // The reset has remade the textures, so the frame is marked as changed for the texture
        // refresh in ShowWallTexture, which clears the mark after a refill.
        s->frameChanged = 1;
    }
    return true;
}

void TQuoRoomDX9::ClearFrame() {
    device->SetRenderTarget(0, renderTarget);
    // Must follow SetRenderTarget, which in Direct3D 9 sets the viewport back to the whole target.
    // It must also come before Clear, which is confined to the viewport.
    SetDeviceViewport();
    device->SetTransform(Dx9::kTsProjection, projection);
    UpdateViewMatrix();
    // Depth is cleared to 1, the farthest value, so that with the less-than test the first surface
    // drawn at a pixel passes.
    device->Clear(0, nullptr, Dx9::kClearTarget | (depthFlag ? Dx9::kClearZBuffer : 0u), 0xFF000000u, 1.0f,
                  0);
    device->BeginScene();
}

void TQuoRoomDX9::ShowWallTexture() {
    if (PrepareTextureRefresh(true)) {
        BrvImgUt::TDibImg* quadrants[4];
        ShownQuadrants(quadrants);
        if (roomState->dxTextures[0]) roomState->dxTextures[0]->Fill(quadrants);
        Scene()->frameChanged = 0;
    }
    // The refill above goes to slot 0, but the walls may show another slot: wallTextureIndex
    // decides. With no record there, no texture is bound.
    const TDxTex* wall = roomState->dxTextures[std::size_t(roomState->wallTextureIndex)].get();
    device->SetTexture(0, wall ? wall->texture : nullptr);
}

void TQuoRoomDX9::DrawRoom() {
    if (!roomBuffer) return;
    device->SetStreamSource(0, roomBuffer, 0, kVertexStride);
    // All parts of the room share one buffer; each draw takes its own run of vertices from it.
    // Strips or fans was settled by BuildRoomGeometry for the same shape.
    for (const TDxStrip& draw : RoomGeometry::DxDraws(shape))
        device->DrawPrimitive(roomStrip ? Dx9::kPtTriangleStrip : Dx9::kPtTriangleFan,
                              std::uint32_t(draw.firstVertex), std::uint32_t(draw.primitiveCount));
}

void TQuoRoomDX9::ShowBubbleTexture(int slot) {
    device->SetTexture(0, roomState->dxTextures[std::size_t(slot)]->texture);
}

int TQuoRoomDX9::BubbleDrawCount(int bubbles) const {
    // Each bubble has a vertex buffer of its own here, and there are only 22
    // of them; the count is the room state's 16-bit copy, the one a script's
    // room block records, so a replayed room draws what was recorded. The
    // OpenGL back end keeps all bubbles in one array and draws them all.
    return std::min({int(roomState->settings.Int16(TRoomState::kItemCountMirror)), bubbles, kBubbleBuffers});
}

void TQuoRoomDX9::DrawBubble(int index, const TBubble& bubble, float angle) {
    Dx9::TDx9VertexBuffer* buffer = bubbleBuffers[std::size_t(index)];
    if (!buffer) return;
    float world[16];
    BubbleMatrix(bubble, angle, world);
    device->SetTransform(Dx9::kTsWorld, world);
    device->SetStreamSource(0, buffer, 0, kVertexStride);
    // A strip of n vertices makes n - 2 triangles, as each vertex after the second adds one: 100
    // vertices give 98.
    device->DrawPrimitive(Dx9::kPtTriangleStrip, 0,
                          std::uint32_t(RoomGeometry::BubbleVertexCount(shape) - 2));
}

// Puts back the identity world matrix that DrawBubble replaced. ClearFrame doesn't set it, so
// without this the next frame's room would be drawn turned and moved like the last bubble.
void TQuoRoomDX9::EndBubbles() {
    device->SetTransform(Dx9::kTsWorld, worldMatrix);
}

void TQuoRoomDX9::EndFrame() {
    device->EndScene();
}

void TQuoRoomDX9::ReadBack() {
    if (!renderTarget || !device) return;
    // Made on first use and kept for later frames. GetRenderTargetData needs a system-memory
    // surface of the same size and format as the target, hence the same values as in
    // MakeRenderTarget.
    if (!readBackSurface && (device->CreateOffscreenPlainSurface(
                                 std::uint32_t(outputWidth), std::uint32_t(outputHeight), renderTargetFormat,
                                 Dx9::kPoolSystemMem, &readBackSurface, nullptr) != Dx9::kOk ||
                             !readBackSurface))
        return;
    BrvImgUt::TDibImg* frame = OutputFrame();
    if (!frame) return;
    Dx9::SurfaceDc dc;
    if (device->GetRenderTargetData(renderTarget, readBackSurface) == Dx9::kOk &&
        readBackSurface->GetDC(&dc) == Dx9::kOk) {
        // Around a room on part of the output, the whole frame is border
        // first; the rendered views then go over it.
        if (subRectFlag) PaintBackground(*frame, 0, 0, outputWidth, outputHeight);
        BlitFromDc(*frame, viewLeft, viewTop, dc, viewLeft, viewTop, totalWidth, totalHeight);
        readBackSurface->ReleaseDC();
    }
    // One view is rendered, at the block's top left, and the others are mirrored from it. The map
    // and mask come last so that they work on the finished picture rather than being mirrored with
    // a single view.
    MirrorViews(*frame);
    ApplyMapAndMask(*frame);
}
