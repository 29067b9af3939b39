/*
 * Gives the rooms a small Direct3D 9 style interface drawn through OpenGL. The factory checks the
 * context and makes devices; a device makes render targets, memory surfaces, textures and vertex
 * buffers, which may keep a plain pointer back to it and so have to be released first. Transforms,
 * sampler states, texture and stream are only stored when set, and DrawPrimitive hands them to
 * OpenGL together. Texels and vertices are written to memory and reach OpenGL in ReleaseDC and
 * Unlock; drawn frames come back through GetRenderTargetData. Release deletes its object at once,
 * without a reference count.
 */
#include "platform/Dx9Layer.h"

#include "platform/GlShaderProgram.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Compatibility>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurface>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace Dx9 {

namespace {

// The fixed-function stage the rooms use, as shaders: the position through
// world, view and projection in row-vector order (the matrices arrive as
// Direct3D stores them, which OpenGL reads transposed), Direct3D's [0, w]
// depth mapped onto OpenGL's [-w, w], and the texel modulated by the
// diffuse colour.
const char* const kVertexSource = "#version 330\n"
                                  "layout(location=0) in vec3 pos;\n"
                                  "layout(location=1) in vec4 diffuse;\n"
                                  "layout(location=2) in vec2 tex;\n"
                                  "uniform mat4 world;\n"
                                  "uniform mat4 view;\n"
                                  "uniform mat4 projection;\n"
                                  "out vec4 colour;\n"
                                  "out vec2 coord;\n"
                                  "void main()\n"
                                  "{\n"
                                  "  vec4 p = projection * view * world * vec4(pos, 1.0);\n"
                                  "  p.z = 2.0 * p.z - p.w;\n"
                                  "  gl_Position = p;\n"
                                  "  colour = diffuse;\n"
                                  "  coord = tex;\n"
                                  "}\n";
// Without a texture the texel is white, so the diffuse colour passes unchanged. The output alpha
// is fixed at 1.0. The sampler stage0 is not assigned here and keeps its GLSL default of 0, the
// GL_TEXTURE0 unit that DrawPrimitive selects.
const char* const kFragmentSource = "#version 330\n"
                                    "in vec4 colour;\n"
                                    "in vec2 coord;\n"
                                    "out vec4 outcol;\n"
                                    "uniform sampler2D stage0;\n"
                                    "uniform int textured;\n"
                                    "void main()\n"
                                    "{\n"
                                    "  vec4 texel = textured != 0 ? texture(stage0, coord) : vec4(1.0);\n"
                                    "  outcol = vec4(texel.rgb * colour.rgb, 1.0);\n"
                                    "}\n";

// Writes 16 floats. The ones sit on the diagonal in both row and column order, so the result needs
// no transposing.
void Identity(float* m) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// kFmtUnknown passes as well. Whichever is given, memory copies hold 4 bytes per pixel and the
// format itself is not kept.
bool ColorFormat(Format f) {
    return f == kFmtX8R8G8B8 || f == kFmtA8R8G8B8 || f == kFmtUnknown;
}

} // namespace

// --- factory ---

TDx9Factory* TDx9Factory::Create(std::uint32_t sdkVersion, QOpenGLContext* context, QSurface* surface) {
    if (sdkVersion != kSdkVersion || !context || !surface || !context->isValid()) return nullptr;
    // The context has to be current before its functions can be fetched. The fetch gives null when
    // the context cannot offer the 3.3 compatibility set, and then no factory is made.
    if (!context->makeCurrent(surface)) return nullptr;
    if (!QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(context)) return nullptr;
    auto* factory = new (std::nothrow) TDx9Factory;
    if (!factory) return nullptr;
    // Context and surface are borrowed: nothing here deletes them, and they must outlive the
    // factory and its devices.
    factory->context_ = context;
    factory->surface_ = surface;
    return factory;
}

void TDx9Factory::Release() {
    delete this;
}

HResult TDx9Factory::GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* mode) {
    if (adapter != 0 || !mode) return kErrInvalidCall;
    mode->format = kFmtX8R8G8B8;
    return kOk;
}

HResult TDx9Factory::CheckDeviceType(std::uint32_t adapter, DevType, Format display, Format backBuffer,
                                     bool) {
    if (adapter != 0) return kErrInvalidCall;
    return display == kFmtX8R8G8B8 && backBuffer == kFmtX8R8G8B8 ? kOk : kErrNotAvailable;
}

HResult TDx9Factory::CheckDeviceFormat(std::uint32_t adapter, DevType, Format, std::uint32_t usage,
                                       ResourceType resource, Format format) {
    if (adapter != 0) return kErrInvalidCall;
    // Depth usage is settled first: with this flag only the two depth formats pass, and only as
    // surfaces. Without it X8R8G8B8 is the one format accepted.
    if (usage & kUsageDepthStencil)
        return resource == kRtSurface && (format == kFmtD24X8 || format == kFmtD24S8) ? kOk
                                                                                      : kErrNotAvailable;
    if (resource == kRtSurface) return format == kFmtX8R8G8B8 ? kOk : kErrNotAvailable;
    if (resource == kRtTexture) return format == kFmtX8R8G8B8 ? kOk : kErrNotAvailable;
    return kErrNotAvailable;
}

HResult TDx9Factory::CreateDevice(std::uint32_t adapter, DevType, void*, std::uint32_t,
                                  PresentParameters* params, TDx9Device** device) {
    if (!device) return kErrInvalidCall;
    *device = nullptr;
    if (adapter != 0 || !params) return kErrInvalidCall;
    if (!context_->makeCurrent(surface_)) return kErrNotAvailable;
    auto* made = new (std::nothrow) TDx9Device;
    if (!made) return kErrOutOfMemory;
    made->context_ = context_;
    made->surface_ = surface_;
    made->gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(context_);
    // Kept because CreateRenderTarget later reads enableAutoDepthStencil from it.
    made->params_ = *params;
    Identity(made->world_);
    Identity(made->view_);
    Identity(made->projection_);
    // These are Direct3D 9's own starting filters; a caller that sets none gets unfiltered
    // sampling from the base level alone.
    made->samplerStates_[kSampMagFilter] = kTexfPoint;
    made->samplerStates_[kSampMinFilter] = kTexfPoint;
    made->samplerStates_[kSampMipFilter] = kTexfNone;
    if (!made->gl_ || !made->BuildProgram(lastFailure_)) {
        made->Release();
        return kErrNotAvailable;
    }
    *device = made;
    return kOk;
}

// --- device ---

bool TDx9Device::MakeCurrent() {
    if (!context_) return false;
    // Making the context current again resets the viewport on some drivers.
    if (QOpenGLContext::currentContext() == context_) return true;
    return context_->makeCurrent(surface_);
}

// Compiles both shaders, links them and looks up the uniforms. After a failed link program_ stays
// set, and the destructor deletes it when CreateDevice releases the device.
bool TDx9Device::BuildProgram(std::string& failure) {
    auto* f = gl_;
    const GLuint vs = GlShaderProgram::Compile(f, GL_VERTEX_SHADER, kVertexSource, failure);
    const GLuint fs = vs ? GlShaderProgram::Compile(f, GL_FRAGMENT_SHADER, kFragmentSource, failure) : 0;
    if (!vs || !fs) {
        if (vs) f->glDeleteShader(vs);
        return false;
    }
    program_ = f->glCreateProgram();
    f->glAttachShader(program_, vs);
    f->glAttachShader(program_, fs);
    const bool linked = GlShaderProgram::Link(f, program_, failure);
    // OpenGL only marks an attached shader for deletion and frees it with the program, so this may
    // come right after linking, whether or not that worked.
    f->glDeleteShader(vs);
    f->glDeleteShader(fs);
    if (!linked) return false;
    uWorld_ = f->glGetUniformLocation(program_, "world");
    uView_ = f->glGetUniformLocation(program_, "view");
    uProjection_ = f->glGetUniformLocation(program_, "projection");
    uTextured_ = f->glGetUniformLocation(program_, "textured");
    // One vertex array serves all draws: DrawPrimitive describes its three attributes anew each
    // time, since buffer and offset can change.
    f->glGenVertexArrays(1, &vertexArray_);
    return true;
}

TDx9Device::~TDx9Device() {
    // Names can be deleted only with their context current; otherwise they are left to go with the
    // context.
    if (gl_ && MakeCurrent()) {
        if (program_) gl_->glDeleteProgram(program_);
        if (vertexArray_) gl_->glDeleteVertexArrays(1, &vertexArray_);
    }
}

void TDx9Device::Release() {
    delete this;
}

HResult TDx9Device::TestCooperativeLevel() {
    return context_ && context_->isValid() ? kOk : kErrDeviceLost;
}

HResult TDx9Device::Reset(PresentParameters* params) {
    if (!params) return kErrInvalidCall;
    if (!context_ || !context_->isValid()) return kErrDeviceLost;
    params_ = *params;
    // The target is forgotten, so SetRenderTarget must come again before Clear or DrawPrimitive,
    // which refuse to work without one. Transforms, sampler states, texture and stream are kept.
    renderTarget_ = nullptr;
    return kOk;
}

HResult TDx9Device::GetDeviceCaps(Caps* caps) {
    if (!caps || !MakeCurrent()) return kErrInvalidCall;
    GLint size = 0;
    gl_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A negative size would wrap to a huge number in the unsigned field, so it counts as 0.
    caps->maxTextureWidth = caps->maxTextureHeight = std::uint32_t(std::max(size, 0));
    return kOk;
}

HResult TDx9Device::CreateRenderTarget(std::uint32_t width, std::uint32_t height, Format format, int,
                                       std::uint32_t, bool, TDx9Surface** surface, void*) {
    if (!surface) return kErrInvalidCall;
    *surface = nullptr;
    // The limit also keeps byte counts in range: 16384 x 16384 x 4 is 1073741824, which still fits
    // an int.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !ColorFormat(format))
        return kErrInvalidCall;
    if (!MakeCurrent()) return kErrDeviceLost;
    auto* made = new (std::nothrow) TDx9Surface;
    if (!made) return kErrOutOfMemory;
    made->device_ = this;
    made->width_ = int(width);
    made->height_ = int(height);
    auto* f = gl_;
    f->glGenFramebuffers(1, &made->framebuffer_);
    f->glBindFramebuffer(GL_FRAMEBUFFER, made->framebuffer_);
    f->glGenRenderbuffers(1, &made->colorBuffer_);
    f->glBindRenderbuffer(GL_RENDERBUFFER, made->colorBuffer_);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, made->colorBuffer_);
    // Decided once, from the parameters in force now. A target made without a depth buffer stays
    // without, so Clear and DrawPrimitive test depthBuffer_ before using depth.
    if (params_.enableAutoDepthStencil) {
        f->glGenRenderbuffers(1, &made->depthBuffer_);
        f->glBindRenderbuffer(GL_RENDERBUFFER, made->depthBuffer_);
        f->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width), GLsizei(height));
        f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                     made->depthBuffer_);
    }
    f->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The status is that of the bound framebuffer, so it is read before the binding goes back to
    // 0.
    const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        // The destructor deletes the framebuffer and the renderbuffers made so far.
        made->Release();
        return kErrNotAvailable;
    }
    *surface = made;
    return kOk;
}

HResult TDx9Device::SetRenderTarget(std::uint32_t index, TDx9Surface* surface) {
    if (index != 0 || !surface || !surface->framebuffer_ || !MakeCurrent()) return kErrInvalidCall;
    renderTarget_ = surface;
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, surface->framebuffer_);
    gl_->glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl_->glReadBuffer(GL_COLOR_ATTACHMENT0);
    // A new target resets the viewport to its full size, so SetViewport has to come after this
    // call to have an effect.
    viewport_ = Viewport{0, 0, std::uint32_t(surface->width_), std::uint32_t(surface->height_), 0, 1};
    gl_->glViewport(0, 0, surface->width_, surface->height_);
    return kOk;
}

HResult TDx9Device::CreateOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, Format format,
                                                Pool pool, TDx9Surface** surface, void*) {
    if (!surface) return kErrInvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !ColorFormat(format) ||
        pool != kPoolSystemMem)
        return kErrInvalidCall;
    auto* made = new (std::nothrow) TDx9Surface;
    if (!made) return kErrOutOfMemory;
    made->device_ = this;
    made->width_ = int(width);
    made->height_ = int(height);
    try {
        // The cast comes first so that the product is formed in size_t. A filled pixels_ also
        // marks a memory surface: GetRenderTargetData refuses a destination where it is empty.
        made->pixels_.assign(std::size_t(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        made->Release();
        return kErrOutOfMemory;
    }
    *surface = made;
    return kOk;
}

HResult TDx9Device::GetRenderTargetData(TDx9Surface* target, TDx9Surface* destination) {
    // glReadPixels does not know how much room there is, so the sizes must match exactly: a 1920 x
    // 1080 target writes 1920 x 1080 x 4 = 8294400 bytes into pixels_.
    if (!target || !destination || !target->framebuffer_ || destination->pixels_.empty() ||
        target->width_ != destination->width_ || target->height_ != destination->height_)
        return kErrInvalidCall;
    if (!MakeCurrent()) return kErrDeviceLost;
    const int w = target->width_, h = target->height_;
    gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer_);
    gl_->glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are width x 4 bytes, a multiple of 4 at any width, so no padding is added and the data
    // fills pixels_ exactly.
    gl_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Straight into the surface, bottom row first as OpenGL reads: its DC
    // then counts rows from the top with a negative pitch. Turning a
    // 3840 x 2160 frame over here cost a pass over 33 MB every room frame.
    gl_->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, destination->pixels_.data());
    destination->bottomUp_ = true;
    // Only the read binding was moved; it goes back to the target in use, or to 0 when none is
    // set.
    gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, renderTarget_ ? renderTarget_->framebuffer_ : 0);
    return kOk;
}

HResult TDx9Device::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                  std::uint32_t, Format format, Pool, TDx9Texture** texture, void*) {
    if (!texture) return kErrInvalidCall;
    *texture = nullptr;
    if (width == 0 || width != height || width > 16384 || !ColorFormat(format)) return kErrInvalidCall;
    // Counts the levels down to 1 x 1: for 256 the halvings 128, 64, 32, 16, 8, 4, 2, 1 give 9.
    // Asking for 0 levels, or for more than exist, gives the whole chain.
    std::uint32_t most = 1;
    for (std::uint32_t e = width; e > 1; e /= 2)
        ++most;
    if (levels == 0 || levels > most) levels = most;
    if (!MakeCurrent()) return kErrDeviceLost;
    auto* made = new (std::nothrow) TDx9Texture;
    if (!made) return kErrOutOfMemory;
    made->device_ = this;
    made->size_ = int(width);
    try {
        made->levels_.resize(levels);
        // Edges halve downward as OpenGL expects, so 5 gives 5, 2, 1. Upload and GetSurfaceLevel
        // repeat this halving and must agree with it, or they would reach past a level's pixels.
        std::uint32_t edge = width;
        for (auto& level : made->levels_) {
            level.assign(std::size_t(edge) * edge * 4, 0);
            edge = std::max<std::uint32_t>(1, edge / 2);
        }
    } catch (const std::bad_alloc&) {
        made->Release();
        return kErrOutOfMemory;
    }
    gl_->glGenTextures(1, &made->name_);
    gl_->glBindTexture(GL_TEXTURE_2D, made->name_);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // By default OpenGL expects the chain to run down to 1 x 1 and treats a shorter one as
    // incomplete under mipmap filters. With 3 levels the last is number 2.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // The first upload allocates each level's storage, which later uploads only overwrite.
    for (std::uint32_t i = 0; i < levels; ++i)
        made->Upload(int(i), true);
    gl_->glBindTexture(GL_TEXTURE_2D, 0);
    *texture = made;
    return kOk;
}

HResult TDx9Device::CreateVertexBuffer(std::uint32_t length, std::uint32_t, std::uint32_t fvf, Pool,
                                       TDx9VertexBuffer** buffer, void*) {
    if (!buffer) return kErrInvalidCall;
    *buffer = nullptr;
    // The upper limit is 268435456 bytes. The one layout accepted is the one DrawPrimitive
    // describes to OpenGL.
    if (length == 0 || fvf != kFvfRoomVertex || length > (1u << 28)) return kErrInvalidCall;
    if (!MakeCurrent()) return kErrDeviceLost;
    auto* made = new (std::nothrow) TDx9VertexBuffer;
    if (!made) return kErrOutOfMemory;
    made->device_ = this;
    try {
        made->data_.assign(length, 0);
    } catch (const std::bad_alloc&) {
        made->Release();
        return kErrOutOfMemory;
    }
    // This only reserves a name. The OpenGL buffer gets its storage in Unlock, so a buffer has to
    // be locked, filled and unlocked before it is drawn.
    gl_->glGenBuffers(1, &made->buffer_);
    *buffer = made;
    return kOk;
}

HResult TDx9Device::SetRenderState(RenderState state, std::uint32_t value) {
    // Other states are accepted and have no effect.
    if (state == kRsZEnable) depthEnabled_ = value != 0;
    // Culling stays off and the rooms are unlit: OpenGL's defaults here.
    return kOk;
}

HResult TDx9Device::SetSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) {
    // The state serves directly as an index into samplerStates_, so anything outside 0 to 7 is
    // refused before the write.
    if (sampler != 0 || int(state) < 0 || int(state) >= 8) return kErrInvalidCall;
    samplerStates_[state] = value;
    return kOk;
}

HResult TDx9Device::SetTextureStageState(std::uint32_t stage, TextureStageState, std::uint32_t) {
    // Stage 0 always modulates the texel by the diffuse colour.
    return stage == 0 ? kOk : kErrInvalidCall;
}

HResult TDx9Device::SetTransform(TransformState state, const float* matrix) {
    if (!matrix) return kErrInvalidCall;
    float* target = state == kTsWorld        ? world_
                    : state == kTsView       ? view_
                    : state == kTsProjection ? projection_
                                             : nullptr;
    if (!target) return kErrInvalidCall;
    // Copied as given, without transposing, so the caller may reuse its matrix at once; the shader
    // gets it at the next DrawPrimitive.
    std::memcpy(target, matrix, sizeof(float) * 16);
    return kOk;
}

HResult TDx9Device::SetFVF(std::uint32_t fvf) {
    if (fvf != kFvfRoomVertex) return kErrInvalidCall;
    fvf_ = fvf;
    return kOk;
}

HResult TDx9Device::SetViewport(const Viewport* viewport) {
    if (!viewport || !MakeCurrent()) return kErrInvalidCall;
    viewport_ = *viewport;
    // Direct3D counts the viewport's top from the top of the target.
    const int targetHeight = renderTarget_ ? renderTarget_->height_ : int(viewport->y + viewport->height);
    // In a target 1080 high, a viewport at y 100 with height 200 starts 1080 - 100 - 200 = 780
    // above the bottom, where OpenGL counts from. Without a target the height taken is y + height,
    // which gives 0.
    gl_->glViewport(GLint(viewport->x), GLint(targetHeight - int(viewport->y) - int(viewport->height)),
                    GLsizei(viewport->width), GLsizei(viewport->height));
    return kOk;
}

HResult TDx9Device::Clear(std::uint32_t, const void*, std::uint32_t flags, std::uint32_t color, float z,
                          std::uint32_t) {
    if (!renderTarget_ || !MakeCurrent()) return kErrInvalidCall;
    auto* f = gl_;
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
        // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF336699 gives
        // red 0.2, green 0.4, blue 0.6 and alpha 1.0.
        f->glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                        (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & kClearZBuffer) && renderTarget_->depthBuffer_) {
        // glClear obeys the depth mask, so with depth writing off the buffer would keep its old
        // values.
        f->glDepthMask(GL_TRUE);
        f->glClearDepth(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // Direct3D clears the viewport's rectangle only.
    const int targetHeight = renderTarget_->height_;
    // glClear ignores the viewport but obeys the scissor box, so the rectangle is passed that way.
    // The test goes off again so that the box does not clip later drawing.
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(GLint(viewport_.x), GLint(targetHeight - int(viewport_.y) - int(viewport_.height)),
                 GLsizei(viewport_.width), GLsizei(viewport_.height));
    f->glClear(mask);
    f->glDisable(GL_SCISSOR_TEST);
    return kOk;
}

HResult TDx9Device::BeginScene() {
    return MakeCurrent() ? kOk : kErrInvalidCall;
}

HResult TDx9Device::EndScene() {
    // Sends the queued commands on without waiting for them to finish.
    if (gl_) gl_->glFlush();
    return kOk;
}

HResult TDx9Device::SetTexture(std::uint32_t stage, TDx9Texture* texture) {
    if (stage != 0) return kErrInvalidCall;
    // Not owned. Null is allowed and makes later draws use the diffuse colour alone; a texture
    // being destroyed clears this pointer itself.
    texture_ = texture;
    return kOk;
}

HResult TDx9Device::SetStreamSource(std::uint32_t stream, TDx9VertexBuffer* buffer, std::uint32_t offset,
                                    std::uint32_t stride) {
    if (stream != 0) return kErrInvalidCall;
    // Buffer, offset and stride are checked only in DrawPrimitive, where the range of vertices is
    // known.
    stream_ = buffer;
    streamOffset_ = offset;
    streamStride_ = stride;
    return kOk;
}

// Expects the texture to be bound already. OpenGL keeps these settings in the texture object, so
// they are written again for each textured draw.
void TDx9Device::ApplySampler() {
    auto* f = gl_;
    const std::uint32_t mag = samplerStates_[kSampMagFilter], min = samplerStates_[kSampMinFilter],
                        mip = samplerStates_[kSampMipFilter];
    GLint minFilter = min == kTexfLinear ? GL_LINEAR : GL_NEAREST;
    // Linear minifying with a point mip filter becomes GL_LINEAR_MIPMAP_NEAREST: linear within a
    // level, from the nearest level. With neither mip filter set, only the base level is sampled.
    if (mip == kTexfPoint)
        minFilter = min == kTexfLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == kTexfLinear)
        minFilter = min == kTexfLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag == kTexfLinear ? GL_LINEAR : GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

HResult TDx9Device::DrawPrimitive(PrimitiveType type, std::uint32_t startVertex,
                                  std::uint32_t primitiveCount) {
    // The attribute pointers below step by sizeof(RoomVertex), so a stream with another stride is
    // refused rather than misread.
    if (!stream_ || !renderTarget_ || fvf_ != kFvfRoomVertex || streamStride_ != sizeof(RoomVertex) ||
        primitiveCount == 0)
        return kErrInvalidCall;
    // A strip or fan has two vertices more than triangles: 2 triangles take 4. In 64 bits the sum
    // cannot wrap, even for the largest primitiveCount.
    const std::uint64_t vertices = std::uint64_t(primitiveCount) + 2;
    // Measured against data_, whose full length Unlock uploads. From vertex 4 with 2 triangles, (4
    // + 4) x stride bytes past the offset must lie inside, or OpenGL would read beyond the buffer.
    if (streamOffset_ + (std::uint64_t(startVertex) + vertices) * streamStride_ > stream_->data_.size())
        return kErrInvalidCall;
    if (type != kPtTriangleStrip && type != kPtTriangleFan) return kErrInvalidCall;
    if (!MakeCurrent()) return kErrDeviceLost;
    auto* f = gl_;
    // Bound again because creating another target leaves framebuffer 0 bound.
    f->glBindFramebuffer(GL_FRAMEBUFFER, renderTarget_->framebuffer_);
    f->glViewport(GLint(viewport_.x),
                  GLint(renderTarget_->height_ - int(viewport_.y) - int(viewport_.height)),
                  GLsizei(viewport_.width), GLsizei(viewport_.height));
    f->glUseProgram(program_);
    // GL_FALSE keeps the element order: a Direct3D translation sits in elements 12 to 14, just
    // where OpenGL's column order looks for it.
    f->glUniformMatrix4fv(uWorld_, 1, GL_FALSE, world_);
    f->glUniformMatrix4fv(uView_, 1, GL_FALSE, view_);
    f->glUniformMatrix4fv(uProjection_, 1, GL_FALSE, projection_);
    f->glActiveTexture(GL_TEXTURE0);
    if (texture_ && texture_->name_) {
        f->glBindTexture(GL_TEXTURE_2D, texture_->name_);
        ApplySampler();
        f->glUniform1i(uTextured_, 1);
    } else {
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glUniform1i(uTextured_, 0);
    }
    // With GL_LESS a fragment at equal depth loses to the one drawn before it. Switching the test
    // off also stops depth writes, so such draws leave the depth buffer as it was.
    if (depthEnabled_ && renderTarget_->depthBuffer_) {
        f->glEnable(GL_DEPTH_TEST);
        f->glDepthFunc(GL_LESS);
        f->glDepthMask(GL_TRUE);
    } else {
        f->glDisable(GL_DEPTH_TEST);
    }
    f->glDisable(GL_CULL_FACE);
    f->glBindVertexArray(vertexArray_);
    f->glBindBuffer(GL_ARRAY_BUFFER, stream_->buffer_);
    // While a buffer is bound to GL_ARRAY_BUFFER the pointer arguments are byte offsets into it,
    // so this value is never dereferenced.
    const auto base = reinterpret_cast<const char*>(std::uintptr_t(streamOffset_));
    f->glEnableVertexAttribArray(0);
    constexpr GLsizei stride = sizeof(RoomVertex);
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(RoomVertex, x));
    f->glEnableVertexAttribArray(1);
    // The diffuse colour's bytes are blue, green, red, alpha, as GL_BGRA
    // reads them.
    f->glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                             base + offsetof(RoomVertex, color));
    f->glEnableVertexAttribArray(2);
    f->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(RoomVertex, u));
    f->glDrawArrays(type == kPtTriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN, GLint(startVertex),
                    GLsizei(vertices));
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glUseProgram(0);
    return kOk;
}

// --- surfaces ---

TDx9Surface::~TDx9Surface() {
    // GetSurfaceLevel gives its surfaces no device and no OpenGL names, so they have nothing to
    // let go of.
    if (!device_) return;
    // The device lets go of the surface whether or not its names can be
    // deleted: its next draw or clear must not reach a freed target.
    if (device_->renderTarget_ == this) device_->renderTarget_ = nullptr;
    if ((framebuffer_ || colorBuffer_ || depthBuffer_) && device_->MakeCurrent()) {
        auto* f = device_->Gl();
        if (framebuffer_) f->glDeleteFramebuffers(1, &framebuffer_);
        if (colorBuffer_) f->glDeleteRenderbuffers(1, &colorBuffer_);
        if (depthBuffer_) f->glDeleteRenderbuffers(1, &depthBuffer_);
    }
}

void TDx9Surface::Release() {
    delete this;
}

HResult TDx9Surface::GetDC(SurfaceDc* dc) {
    // One DC at a time: a second GetDC fails until ReleaseDC.
    if (!dc || dcOut_) return kErrInvalidCall;
    // A level surface has no pixels of its own and points into its texture, which therefore has to
    // outlive it.
    std::vector<std::uint8_t>* pixels = texture_ ? &texture_->levels_[std::size_t(level_)] : &pixels_;
    if (pixels->empty()) return kErrInvalidCall;
    dc->width = width_;
    dc->height = height_;
    dc->pitch = width_ * 4;
    dc->bits = pixels->data();
    // For 1920 x 1080 the pitch is 7680: bits moves on by 1079 x 7680 = 8286720 bytes to the last
    // row in memory, the top of the picture, and a pitch of -7680 walks back from there.
    if (bottomUp_) {
        dc->bits += std::ptrdiff_t(height_ - 1) * dc->pitch;
        dc->pitch = -dc->pitch;
    }
    dcOut_ = true;
    return kOk;
}

HResult TDx9Surface::ReleaseDC() {
    if (!dcOut_) return kErrInvalidCall;
    dcOut_ = false;
    // A texture level drawn through its DC goes to the device at once.
    if (texture_) texture_->Upload(level_);
    return kOk;
}

// --- textures ---

TDx9Texture::~TDx9Texture() {
    if (!device_) return;
    // The device must not bind a name that is about to be deleted; its draws go untextured until
    // the next SetTexture.
    if (device_->texture_ == this) device_->texture_ = nullptr;
    if (name_ && device_->MakeCurrent()) device_->Gl()->glDeleteTextures(1, &name_);
}

void TDx9Texture::Release() {
    delete this;
}

void TDx9Texture::Upload(int level, bool first) {
    if (!device_ || !name_ || !device_->MakeCurrent()) return;
    auto* f = device_->Gl();
    // Finds the edge of this level as CreateTexture did: 256 at level 3 gives 32.
    int edge = size_;
    for (int i = 0; i < level; ++i)
        edge = std::max(1, edge / 2);
    f->glBindTexture(GL_TEXTURE_2D, name_);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The top row comes first, so v = 0 samples the top as in Direct3D.
    const void* pixels = levels_[std::size_t(level)].data();
    if (first)
        f->glTexImage2D(GL_TEXTURE_2D, level, GL_RGB8, edge, edge, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    else
        f->glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, edge, edge, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

HResult TDx9Texture::GetSurfaceLevel(std::uint32_t level, TDx9Surface** surface) {
    if (!surface) return kErrInvalidCall;
    *surface = nullptr;
    if (level >= levels_.size()) return kErrInvalidCall;
    auto* made = new (std::nothrow) TDx9Surface;
    if (!made) return kErrOutOfMemory;
    int edge = size_;
    for (std::uint32_t i = 0; i < level; ++i)
        edge = std::max(1, edge / 2);
    // The new surface is only a view of one level, and each call makes another, which the caller
    // must release.
    made->width_ = made->height_ = edge;
    made->texture_ = this;
    made->level_ = int(level);
    *surface = made;
    return kOk;
}

// --- vertex buffers ---

TDx9VertexBuffer::~TDx9VertexBuffer() {
    if (!device_) return;
    // DrawPrimitive then refuses to draw until another stream is set.
    if (device_->stream_ == this) device_->stream_ = nullptr;
    if (buffer_ && device_->MakeCurrent()) device_->Gl()->glDeleteBuffers(1, &buffer_);
}

void TDx9VertexBuffer::Release() {
    delete this;
}

HResult TDx9VertexBuffer::Lock(std::uint32_t offset, std::uint32_t, void** data, std::uint32_t) {
    // The requested size is not used: the caller gets everything from offset on and must stay
    // inside the buffer. An offset equal to the length is refused, as nothing is left there.
    if (!data || offset >= data_.size()) return kErrInvalidCall;
    *data = data_.data() + offset;
    return kOk;
}

HResult TDx9VertexBuffer::Unlock() {
    if (!device_ || !device_->MakeCurrent()) return kErrDeviceLost;
    auto* f = device_->Gl();
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    // The whole buffer goes up, however little of it was changed; until this call the writes exist
    // only in data_.
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return kOk;
}

} // namespace Dx9
