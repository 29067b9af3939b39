#pragma once
// A small Direct3D 9 layer of our own over OpenGL: the factory, device,
// surfaces, textures and vertex buffers with the calls the rooms' Direct3D
// back end makes, drawing with the same context the OpenGL back end uses.
// Results, formats, states and flags carry the values of the Direct3D 9
// interface, so the back end's code reads as it would there. Only what the
// rooms need is here: the position | diffuse | texture-pair vertex format,
// strips and fans, one texture stage modulating the diffuse colour, a depth
// buffer, off-screen targets read back into system-memory surfaces.
//
// Conventions kept from Direct3D: row-vector matrices (v x world x view x
// projection), depth in [0, 1] clip space, viewports counted from the top
// left of the target, texture row 0 at v = 0, surfaces stored top-down.
#include <cstdint>
#include <string>
#include <vector>

class QOpenGLContext;
class QSurface;
class QOpenGLFunctions_3_3_Compatibility;

namespace Dx9 {

using HResult = std::int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kErrInvalidCall = -2005530516;    // D3DERR_INVALIDCALL
inline constexpr HResult kErrDeviceLost = -2005530520;     // D3DERR_DEVICELOST
inline constexpr HResult kErrDeviceNotReset = -2005530519; // D3DERR_DEVICENOTRESET
inline constexpr HResult kErrNotAvailable = -2005530518;   // D3DERR_NOTAVAILABLE
inline constexpr HResult kErrOutOfMemory = -2147024882;    // E_OUTOFMEMORY

enum Format : int {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtD16Lockable = 70,
    kFmtD32 = 71,
    kFmtD15S1 = 73,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD24X4S4 = 79,
    kFmtD16 = 80,
    kFmtD32FLockable = 82,
    kFmtD24FS8 = 83,
};
enum DevType : int { kDevHal = 1, kDevRef = 2 };
enum ResourceType : int { kRtSurface = 1, kRtTexture = 3 };
enum Usage : std::uint32_t { kUsageRenderTarget = 1, kUsageDepthStencil = 2, kUsageWriteOnly = 8 };
enum Pool : int { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2 };
enum Behaviour : std::uint32_t { kCreateSoftwareVp = 0x20, kCreateHardwareVp = 0x40 };
enum SwapEffect : int { kSwapDiscard = 1, kSwapCopy = 3 };
enum PresentFlag : std::uint32_t { kPresentDiscardDepthStencil = 2 };
enum ClearFlag : std::uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };
enum TransformState : int { kTsView = 2, kTsProjection = 3, kTsWorld = 256 };
enum RenderState : int { kRsZEnable = 7, kRsZFunc = 23, kRsCullMode = 22, kRsLighting = 137 };
enum Cull : std::uint32_t { kCullNone = 1 };
enum Cmp : std::uint32_t { kCmpLess = 2 };
enum SamplerState : int {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7
};
enum TexFilter : std::uint32_t { kTexfNone = 0, kTexfPoint = 1, kTexfLinear = 2 };
enum TexAddress : std::uint32_t { kTaddressWrap = 1 };
enum TextureStageState : int { kTssColorOp = 1, kTssColorArg1 = 2, kTssAlphaOp = 4 };
enum TextureArg : std::uint32_t { kTaTexture = 2 };
enum TextureOp : std::uint32_t { kTopDisable = 1 };
enum PrimitiveType : int { kPtTriangleStrip = 5, kPtTriangleFan = 6 };
// Position | diffuse | one texture pair: the one vertex format drawn here.
inline constexpr std::uint32_t kFvfRoomVertex = 0x002 | 0x040 | 0x100;
// A vertex of that format as Direct3D lays it out: position, diffuse colour
// (0xAARRGGBB, so blue, green, red, alpha in memory), texture pair.
struct RoomVertex {
    float x, y, z;
    std::uint32_t color;
    float u, v;
};
static_assert(sizeof(RoomVertex) == 24);
inline constexpr std::uint32_t kSdkVersion = 32;

struct DisplayMode {
    std::uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = kFmtUnknown;
};

struct PresentParameters {
    std::uint32_t backBufferWidth = 0, backBufferHeight = 0;
    Format backBufferFormat = kFmtUnknown;
    std::uint32_t backBufferCount = 0;
    int multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    int swapEffect = 0;
    void* deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = kFmtUnknown;
    std::uint32_t flags = 0;
    std::uint32_t fullScreenRefreshRate = 0;
    std::uint32_t presentationInterval = 0;
};

struct Caps {
    std::uint32_t maxTextureWidth = 0;
    std::uint32_t maxTextureHeight = 0;
};

struct Viewport {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

// What a surface's GetDC hands out: its pixels, 32-bit blue-green-red-x.
// bits is the top row and pitch the step from a row to the one below it,
// negative where the surface keeps its rows bottom first (a render
// target's data read back, in the order OpenGL hands it over).
struct SurfaceDc {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

class TDx9Device;
class TDx9Texture;

// Objects are made by the factory or device and released with Release.
class TDx9Surface {
  public:
    HResult GetDC(SurfaceDc* dc);
    HResult ReleaseDC();
    void Release();
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    friend class TDx9Device;
    friend class TDx9Texture;
    TDx9Surface() = default;
    ~TDx9Surface();
    TDx9Device* device_ = nullptr;
    int width_ = 0, height_ = 0;
    // Render target: a framebuffer with a colour and a depth renderbuffer.
    std::uint32_t framebuffer_ = 0, colorBuffer_ = 0, depthBuffer_ = 0;
    // System memory surface or a texture level: the pixels.
    std::vector<std::uint8_t> pixels_;
    TDx9Texture* texture_ = nullptr;
    int level_ = 0;
    bool bottomUp_ = false;
    bool dcOut_ = false;
};

class TDx9Texture {
  public:
    HResult GetSurfaceLevel(std::uint32_t level, TDx9Surface** surface);
    std::uint32_t GetLevelCount() const { return std::uint32_t(levels_.size()); }
    void Release();

  private:
    friend class TDx9Device;
    friend class TDx9Surface;
    TDx9Texture() = default;
    ~TDx9Texture();
    // Hands level's pixels to the device; the first time makes its storage,
    // later times only replace the pixels.
    void Upload(int level, bool first = false);
    TDx9Device* device_ = nullptr;
    int size_ = 0;
    std::uint32_t name_ = 0;
    std::vector<std::vector<std::uint8_t>> levels_;
};

class TDx9VertexBuffer {
  public:
    HResult Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags);
    HResult Unlock();
    void Release();

  private:
    friend class TDx9Device;
    TDx9VertexBuffer() = default;
    ~TDx9VertexBuffer();
    TDx9Device* device_ = nullptr;
    std::vector<std::uint8_t> data_;
    std::uint32_t buffer_ = 0;
};

class TDx9Device {
  public:
    HResult TestCooperativeLevel();
    HResult Reset(PresentParameters* params);
    HResult GetDeviceCaps(Caps* caps);
    HResult CreateRenderTarget(std::uint32_t width, std::uint32_t height, Format format, int multiSample,
                               std::uint32_t quality, bool lockable, TDx9Surface** surface, void* shared);
    HResult SetRenderTarget(std::uint32_t index, TDx9Surface* surface);
    HResult CreateOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format, Pool pool,
                                        TDx9Surface** surface, void* shared);
    HResult GetRenderTargetData(TDx9Surface* target, TDx9Surface* destination);
    HResult CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                          std::uint32_t usage, Format format, Pool pool, TDx9Texture** texture, void* shared);
    HResult CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, Pool pool,
                               TDx9VertexBuffer** buffer, void* shared);
    HResult SetRenderState(RenderState state, std::uint32_t value);
    HResult SetSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value);
    HResult SetTextureStageState(std::uint32_t stage, TextureStageState state, std::uint32_t value);
    HResult SetTransform(TransformState state, const float* matrix);
    HResult SetFVF(std::uint32_t fvf);
    HResult SetViewport(const Viewport* viewport);
    HResult Clear(std::uint32_t count, const void* rects, std::uint32_t flags, std::uint32_t color, float z,
                  std::uint32_t stencil);
    HResult BeginScene();
    HResult EndScene();
    HResult SetTexture(std::uint32_t stage, TDx9Texture* texture);
    HResult SetStreamSource(std::uint32_t stream, TDx9VertexBuffer* buffer, std::uint32_t offset,
                            std::uint32_t stride);
    HResult DrawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount);
    void Release();

    // Makes the device's context current; false when it cannot be.
    bool MakeCurrent();
    QOpenGLFunctions_3_3_Compatibility* Gl() const { return gl_; }

  private:
    friend class TDx9Factory;
    friend class TDx9Surface;
    friend class TDx9Texture;
    friend class TDx9VertexBuffer;
    TDx9Device() = default;
    ~TDx9Device();
    // False with the failing step and its log in failure.
    bool BuildProgram(std::string& failure);
    void ApplySampler();
    QOpenGLContext* context_ = nullptr;
    QSurface* surface_ = nullptr;
    QOpenGLFunctions_3_3_Compatibility* gl_ = nullptr;
    PresentParameters params_;
    std::uint32_t program_ = 0, vertexArray_ = 0;
    int uWorld_ = -1, uView_ = -1, uProjection_ = -1, uTextured_ = -1;
    float world_[16] = {}, view_[16] = {}, projection_[16] = {};
    bool depthEnabled_ = false;
    std::uint32_t samplerStates_[8] = {};
    std::uint32_t fvf_ = 0;
    Viewport viewport_;
    TDx9Surface* renderTarget_ = nullptr;
    TDx9Texture* texture_ = nullptr;
    TDx9VertexBuffer* stream_ = nullptr;
    std::uint32_t streamOffset_ = 0, streamStride_ = 0;
};

class TDx9Factory {
  public:
    // The layer's entry: a factory drawing through context (which must be
    // usable with surface), or null when there is no usable context.
    static TDx9Factory* Create(std::uint32_t sdkVersion, QOpenGLContext* context, QSurface* surface);
    HResult GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* mode);
    HResult CheckDeviceType(std::uint32_t adapter, DevType type, Format display, Format backBuffer,
                            bool windowed);
    HResult CheckDeviceFormat(std::uint32_t adapter, DevType type, Format adapterFormat, std::uint32_t usage,
                              ResourceType resource, Format format);
    HResult CreateDevice(std::uint32_t adapter, DevType type, void* focusWindow, std::uint32_t behaviour,
                         PresentParameters* params, TDx9Device** device);
    void Release();
    // Why the last CreateDevice failed, when its shaders were the reason;
    // empty otherwise.
    const std::string& LastFailure() const { return lastFailure_; }

  private:
    TDx9Factory() = default;
    ~TDx9Factory() = default;
    QOpenGLContext* context_ = nullptr;
    QSurface* surface_ = nullptr;
    std::string lastFailure_;
};

} // namespace Dx9
