/*
 * Renders a room and its bubbles with OpenGL into an off-screen framebuffer in the engine's
 * context, then copies the pixels into the view's output frame. Init builds the context,
 * framebuffer and shader program through SetupPipeline, sets the default state and starts the
 * room. Room geometry has to exist before bubbles, because building the room drops both meshes. A
 * frame passes BeginFrame, clears, binds the wall texture, draws the room and then the bubbles,
 * which reuse the room's view matrix, and ReadBack fetches the result. The fixedFunction flag
 * splits the work: shaders draw from uploaded buffers, while the fallback draws from meshes kept
 * in memory.
 */
#include "rooms/TQuoRoomOGL.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TGlTex.h"
#include "engine/TRoomState.h"
#include "engine/TRowBands.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "platform/GlShaderProgram.h"
#include "rooms/RoomTextures.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Compatibility>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <cmath>
#include <cstring>

// DriverHasEntryPoints resolves each name in this list before the pipeline makes its first
// framebuffer or shader call. The list has to stay as long as kEntryPointCount, since a shorter
// one would leave null names at its end.
const char* const TQuoRoomOGL::kEntryPointNames[kEntryPointCount] = {"glGenRenderbuffers",
                                                                     "glBindRenderbuffer",
                                                                     "glRenderbufferStorage",
                                                                     "glDeleteRenderbuffers",
                                                                     "glGenFramebuffers",
                                                                     "glBindFramebuffer",
                                                                     "glCheckFramebufferStatus",
                                                                     "glFramebufferRenderbuffer",
                                                                     "glDeleteFramebuffers",
                                                                     "glGenBuffers",
                                                                     "glBindBuffer",
                                                                     "glBufferData",
                                                                     "glDeleteBuffers",
                                                                     "glVertexAttribPointer",
                                                                     "glBindVertexArray",
                                                                     "glDeleteVertexArrays",
                                                                     "glGenVertexArrays",
                                                                     "glEnableVertexAttribArray",
                                                                     "glBindAttribLocation",
                                                                     "glDisableVertexAttribArray",
                                                                     "glCreateShader",
                                                                     "glDeleteShader",
                                                                     "glShaderSource",
                                                                     "glCompileShader",
                                                                     "glGetShaderiv",
                                                                     "glCreateProgram",
                                                                     "glDeleteProgram",
                                                                     "glUseProgram",
                                                                     "glAttachShader",
                                                                     "glDetachShader",
                                                                     "glLinkProgram",
                                                                     "glGetProgramiv",
                                                                     "glGetShaderInfoLog",
                                                                     "glGetProgramInfoLog",
                                                                     "glGetUniformLocation",
                                                                     "glUniformMatrix4fv",
                                                                     "glDrawElementsBaseVertex"};

// Locations 0, 1 and 2 match the order in which UploadMesh fills its arrays, and BuildProgram
// looks up prjmtx and modmtx by name, so a change here needs the same change there. Colours arrive
// as three floats and get alpha 1 here, as WidenColors does for the fallback.
const char* const TQuoRoomOGL::kVertexShaderSource = "#version 330\n"
                                                     "layout(location=0) in vec3 pos;\n"
                                                     "layout(location=1) in vec2 tex;\n"
                                                     "layout(location=2) in vec3 col;\n"
                                                     "uniform mat4 prjmtx;\n"
                                                     "uniform mat4 modmtx;\n"
                                                     "out vec2 thetex;\n"
                                                     "out vec4 thecol;\n"
                                                     "void main()\n"
                                                     "{\n"
                                                     "  gl_Position = prjmtx * modmtx * vec4(pos, 1.0f);\n"
                                                     "  thetex = tex;\n"
                                                     "  thecol = vec4(col, 1.0f);\n"
                                                     "}\n";

// The sampler is never assigned, so it keeps its default value 0, which is the texture unit
// BindSlot selects. Texture times colour gives what GL_MODULATE gives in the fixed-function path.
const char* const TQuoRoomOGL::kFragmentShaderSource = "#version 330\n"
                                                       "in vec2 thetex;\n"
                                                       "in vec4 thecol;\n"
                                                       "out vec4 outcol;\n"
                                                       "uniform sampler2D texpix;\n"
                                                       "void main()\n"
                                                       "{\n"
                                                       "  outcol = texture(texpix, thetex) * thecol;\n"
                                                       "}\n";

namespace {

// The fixed-function pipeline reads four colour floats per vertex.
void WidenColors(TGlMesh& mesh) {
    // Two vertices with six colour floats become eight: 6 / 3 * 4 = 8. The i + 2 test drops an
    // incomplete triple at the end instead of reading past it.
    std::vector<float> wide;
    wide.reserve(mesh.colors.size() / 3 * 4);
    for (std::size_t i = 0; i + 2 < mesh.colors.size(); i += 3)
        wide.insert(wide.end(), {mesh.colors[i], mesh.colors[i + 1], mesh.colors[i + 2], 1.0f});
    // Run this once per built mesh: a second pass would regroup the four-float colours in threes
    // and shift them.
    mesh.colors.swap(wide);
}

} // namespace

TQuoRoomOGL::TQuoRoomOGL(QWidget* window, TEngine* engine, TEffView* view, TScrPlayer* player)
    : TQuoRoom(window, engine, view, player) {
    // The inherited projection starts as the identity too, so a draw before the first real
    // projection works with defined numbers.
    IdentityMatrix(identity);
    IdentityMatrix(modelView);
    std::copy(identity, identity + 16, projection);
}

TQuoRoomOGL::~TQuoRoomOGL() {
    // GL names can be deleted only while their context can be made current, so the engine's
    // context is released last.
    ReleaseResources(true, false);
    if (engine) engine->ReleaseGlContext();
}

// GL calls go to whichever context is current on the calling thread, so methods call this before
// touching GL instead of relying on an earlier call. It returns false without an engine, a context
// or a surface, and callers then skip their GL work.
bool TQuoRoomOGL::MakeCurrent() const {
    return engine && engine->glContext && engine->glSurface &&
           engine->glContext->makeCurrent(engine->glSurface);
}

int TQuoRoomOGL::MaxTextureSize() const {
    // 16384 stands in when no context can be asked, and again below when the driver reports no
    // positive size.
    if (!gl || !MakeCurrent()) return 1 << 14;
    GLint size = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size > 0 ? size : 1 << 14;
}

void TQuoRoomOGL::DeleteGeometry() {
    roomMesh.Clear();
    bubbleMesh.Clear();
    // The counts go with the meshes: a later build that fails must not
    // leave Render drawing what is no longer there.
    roomVertexCount = roomIndexCount = 0;
    verticesPerBubble = bubbleIndexCount = 0;
    const auto any = [](const std::array<std::uint32_t, 4>& names) {
        return std::any_of(names.begin(), names.end(), [](std::uint32_t n) { return n != 0; });
    };
    // Only names that were made are deleted, so a pipeline that never came
    // up calls nothing here.
    if (gl && MakeCurrent()) {
        // The four names of a set are made by one call and deleted by one call; glDeleteBuffers
        // ignores zeros among them.
        if (any(roomBuffers)) gl->glDeleteBuffers(4, roomBuffers.data());
        if (any(bubbleBuffers)) gl->glDeleteBuffers(4, bubbleBuffers.data());
        if (roomVertexArray) gl->glDeleteVertexArrays(1, &roomVertexArray);
        if (bubbleVertexArray) gl->glDeleteVertexArrays(1, &bubbleVertexArray);
    }
    // Zeroed names make a repeated call harmless: it finds nothing left to delete.
    roomBuffers.fill(0);
    bubbleBuffers.fill(0);
    roomVertexArray = bubbleVertexArray = 0;
}

// With all false only the geometry goes, which is how BuildRoomGeometry clears the way for a new
// room. With all true the textures, program, shaders and framebuffer go as well, provided the
// engine has its optBlock.
void TQuoRoomOGL::ReleaseResources(bool all, bool keepPictures) {
    const bool current = MakeCurrent();
    if (all && engine && engine->optBlock) {
        ReleaseViewTextures(keepPictures);
        if (gl && current) {
            if (program) gl->glDeleteProgram(program);
            if (vertexShader) gl->glDeleteShader(vertexShader);
            if (fragmentShader) gl->glDeleteShader(fragmentShader);
            // One name being set is enough to delete both, because glDeleteRenderbuffers ignores a
            // zero.
            if (colorRenderbuffer || depthRenderbuffer) {
                gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
                gl->glDeleteRenderbuffers(1, &colorRenderbuffer);
                gl->glDeleteRenderbuffers(1, &depthRenderbuffer);
            }
            if (engine->glFramebuffer) {
                // The framebuffer name is stored in the engine, not in this object, so it is
                // cleared there too, further down.
                gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
                GLuint fb = engine->glFramebuffer;
                gl->glDeleteFramebuffers(1, &fb);
            }
        }
        program = vertexShader = fragmentShader = 0;
        colorRenderbuffer = depthRenderbuffer = 0;
        engine->glFramebuffer = 0;
    }
    DeleteGeometry();
    geometryReady = false;
}

// Names are set to zero here without being deleted, so objects still held have to be released
// before Init runs again. Clearing fixedFunction gives the shaders a new try.
bool TQuoRoomOGL::Init(char mode) {
    program = vertexShader = fragmentShader = colorRenderbuffer = depthRenderbuffer = 0;
    roomBuffers.fill(0);
    bubbleBuffers.fill(0);
    roomVertexArray = bubbleVertexArray = 0;
    fixedFunction = framebufferFlag = geometryReady = roomSelected = false;
    if (engine) engine->glFramebuffer = 0;
    // The room is always drawn off screen, so no window is needed here.
    if (!attachedView || !attachedView->scene || !engine) return false;
    // A pipeline that fails halfway has already stored some names, and ReleaseResources deletes
    // those. The glContext test matters for an override of SetupPipeline that succeeds without a
    // context: InitGlState would fail there and is skipped.
    if (!SetupPipeline() || (engine->glContext && !InitGlState())) {
        ReleaseResources(true, false);
        return false;
    }
    return StartRoomByMode(mode);
}

// The order is fixed: the old program goes while its functions are still at hand, then come the
// context, its function table, the entry point check, the framebuffer and last the program. The
// engine must be set, as it is used without a test.
bool TQuoRoomOGL::SetupPipeline() {
    DeleteProgram();
    glWindow = nullptr;
    if (!engine->CreateGlContext()) return false;
    // Qt returns null when the context cannot offer the 3.3 compatibility functions, and the next
    // line turns that into a failure.
    gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(engine->glContext);
    if (!gl || !DriverHasEntryPoints()) return false;
    // A framebuffer attachment without width or height is never complete, so the output size has
    // to be known before this point.
    if (outputWidth < 1 || outputHeight < 1 || !MakeFramebuffer()) return false;
    // A fallback chosen earlier survives ResetDevice, because only Init clears the flag; no
    // program is built then.
    if (fixedFunction) return true;
    return BuildProgram();
}

void TQuoRoomOGL::DeleteProgram() {
    if (gl && MakeCurrent()) {
        if (program) gl->glDeleteProgram(program);
        if (vertexShader) gl->glDeleteShader(vertexShader);
        if (fragmentShader) gl->glDeleteShader(fragmentShader);
    }
    program = vertexShader = fragmentShader = 0;
    // Location -1 is what OpenGL silently ignores in uniform calls, so stale locations cannot
    // reach a later program.
    projectionLocation = modelViewLocation = -1;
}

bool TQuoRoomOGL::DriverHasEntryPoints() {
    // The room is always drawn into a framebuffer object with these
    // functions: a driver that lacks any of them cannot draw rooms, and
    // none of them is called.
    for (const char* name : kEntryPointNames)
        if (!ResolveEntryPoint(name)) {
            // The search stops at the first missing function, so failureText names one even when
            // several are absent.
            failureText = std::string("the OpenGL driver lacks ") + name;
            return false;
        }
    return true;
}

bool TQuoRoomOGL::MakeFramebuffer() {
    // Always a framebuffer object: a window's back buffer is undefined where
    // the window is covered. Colour is RGBA8 (BGRA is no renderbuffer
    // format) with a 24-bit depth buffer.
    framebufferFlag = true;
    GLuint fb = 0;
    gl->glGenFramebuffers(1, &fb);
    // The names are stored before the completeness check, so that a failure below still lets
    // ReleaseResources find and delete them.
    engine->glFramebuffer = fb;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb);
    GLuint buffers[2] = {0, 0};
    gl->glGenRenderbuffers(2, buffers);
    colorRenderbuffer = buffers[0];
    depthRenderbuffer = buffers[1];
    // Both calls attach to the framebuffer bound above, so that binding has to stay in place until
    // they are done.
    AttachRenderbuffer(colorRenderbuffer, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    AttachRenderbuffer(depthRenderbuffer, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
    // Without a complete framebuffer there is nowhere to draw.
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // Draw and read buffer are part of the framebuffer's own state; both point at the single
    // colour attachment, which ReadBack later reads.
    gl->glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl->glReadBuffer(GL_COLOR_ATTACHMENT0);
    return true;
}

// Storage is allocated for the renderbuffer bound at that moment, hence the bind first. Its size
// is taken from the output size now, so another output size needs the framebuffer made again.
void TQuoRoomOGL::AttachRenderbuffer(std::uint32_t renderbuffer, std::uint32_t format,
                                     std::uint32_t attachment) {
    gl->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, format, outputWidth, outputHeight);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
}

bool TQuoRoomOGL::BuildProgram() {
    // A shader that does not compile leaves the fixed-function pipeline,
    // which draws the same room; the reason still reaches the user's line.
    vertexShader = GlShaderProgram::Compile(gl, GL_VERTEX_SHADER, VertexShaderSource(), failureText);
    // The fragment shader is tried only after the vertex shader compiled, so failureText keeps the
    // first reason.
    if (vertexShader)
        fragmentShader =
            GlShaderProgram::Compile(gl, GL_FRAGMENT_SHADER, FragmentShaderSource(), failureText);
    if (!vertexShader || !fragmentShader) {
        // This counts as success: SetupPipeline goes on with the fallback. A shader that did
        // compile stays held until DeleteProgram or ReleaseResources deletes it.
        fixedFunction = true;
        return true;
    }
    program = gl->glCreateProgram();
    gl->glAttachShader(program, vertexShader);
    gl->glAttachShader(program, fragmentShader);
    // Unlike a compile error, a link error fails the whole pipeline and does not switch to the
    // fallback.
    if (!GlShaderProgram::Link(gl, program, failureText)) return false;
    gl->glUseProgram(program);
    // Uniform locations exist only after a successful link and belong to this program, so they are
    // fetched anew each time one is built.
    projectionLocation = gl->glGetUniformLocation(program, "prjmtx");
    modelViewLocation = gl->glGetUniformLocation(program, "modmtx");
    return true;
}

const char* TQuoRoomOGL::VertexShaderSource() const {
    return kVertexShaderSource;
}

const char* TQuoRoomOGL::FragmentShaderSource() const {
    return kFragmentShaderSource;
}

QFunctionPointer TQuoRoomOGL::ResolveEntryPoint(const char* name) const {
    return engine->glContext->getProcAddress(name);
}

bool TQuoRoomOGL::InitGlState() {
    if (!gl || !MakeCurrent()) return false;
    gl->glClearColor(0, 0, 0, 0);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LESS);
    gl->glClearDepth(1);
    // Alignment 4 means that each uploaded row is taken to start at a multiple of four bytes: a
    // row of 5 three-byte pixels takes 16 bytes, not 15.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // This switch concerns the fixed-function pipeline; the fragment shader samples its texture
    // whether it is set or not.
    gl->glEnable(GL_TEXTURE_2D);
    if (Quality() > 2) gl->glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return true;
}

bool TQuoRoomOGL::ResetDevice() {
    ReleaseResources(true, true);
    // The flag stays set when the pipeline cannot be rebuilt, and is cleared only once setup and
    // state have both succeeded.
    deviceLost = true;
    if (!SetupPipeline() || (engine->glContext && !InitGlState())) return false;
    deviceLost = false;
    // Textures and geometry were dropped above, so the textures are loaded again and currentRoom
    // is selected again in the new pipeline.
    ReloadTextures();
    SelectRoom(currentRoom, false, true, false);
    return true;
}

// With an output height of 600, a view height of 300 and RenderedViewTop() at 300, the lower edge
// is 600 - 300 - 300 = 0; with RenderedViewTop() at 0 it is 300.
void TQuoRoomOGL::SetViewportGl() {
    // OpenGL counts the viewport from the bottom, so the view is drawn at
    // the bottom left of the rendered area: with four views into the
    // bottom-left quadrant, which the read-back mirrors upwards and to the
    // right. One or two views fill the area's height and so stay within
    // what the border leaves open.
    gl->glViewport(viewLeft, outputHeight - RenderedViewTop() - viewHeight, viewWidth, viewHeight);
}

// The argument is ignored: the viewport is set on each call, whether it changed or not.
void TQuoRoomOGL::ApplyViewport(bool) {
    if (gl && MakeCurrent()) SetViewportGl();
}

// The room projection keeps depth in [0, w] as Direct3D clips it; OpenGL
// clips to [-w, w], which with w = z + 1 would draw what lies up to one
// unit behind the eye, blown up over the picture. Mapping the depth column
// to 2 z - w gives OpenGL the same near and far planes.
void TQuoRoomOGL::GlProjection(const float* dx, float* out) {
    std::copy(dx, dx + 16, out);
    // Only the four depth entries change. A point on the near plane with depth 0 and w 1 gets 2 *
    // 0 - 1 = -1, which is -w; one on the far plane with depth equal to w gets 2 w - w = w.
    for (int row = 0; row < 4; ++row)
        out[4 * row + 2] = 2 * dx[4 * row + 2] - dx[4 * row + 3];
}

void TQuoRoomOGL::ApplyProjection() {
    // The converted matrix is refreshed even when no context can be made current.
    GlProjection(projection, glProjection);
    if (!gl || !MakeCurrent()) return;
    if (fixedFunction) {
        // A program left in use would override the fixed-function matrices, so it is switched off
        // first.
        gl->glUseProgram(0);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadMatrixf(glProjection);
        // DrawMesh loads its matrix without choosing a mode, so the mode has to be left on the
        // model-view stack.
        gl->glMatrixMode(GL_MODELVIEW);
    } else if (program) {
        // glUniformMatrix4fv writes to the program in use, so the program is selected before the
        // matrix is sent.
        gl->glUseProgram(program);
        gl->glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glProjection);
    }
}

// --- geometry ---

void TQuoRoomOGL::UploadMesh(const TGlMesh& mesh, std::uint32_t& vertexArray,
                             std::array<std::uint32_t, 4>& buffers) {
    gl->glGenVertexArrays(1, &vertexArray);
    // From here on the vertex array records the attribute layout and the index buffer, so DrawMesh
    // needs to bind just this one name.
    gl->glBindVertexArray(vertexArray);
    gl->glGenBuffers(4, buffers.data());
    const std::vector<float>* arrays[3] = {&mesh.positions, &mesh.texCoords, &mesh.colors};
    // Floats per vertex for positions, texture coordinates and colours. Colours still have three,
    // since WidenColors runs only for the fallback, which never comes here.
    const int sizes[3] = {3, 2, 3};
    for (int i = 0; i < 3; ++i) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, buffers[std::size_t(i)]);
        gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(arrays[i]->size() * sizeof(float)), arrays[i]->data(),
                         GL_STATIC_DRAW);
        // The pointer call captures the buffer bound at that moment, so each array is bound and
        // described in the same pass of the loop.
        gl->glVertexAttribPointer(GLuint(i), sizes[i], GL_FLOAT, GL_FALSE, 0, nullptr);
        gl->glEnableVertexAttribArray(GLuint(i));
    }
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[3]);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)),
                     mesh.indices.data(), GL_STATIC_DRAW);
    // The vertex array is unbound while its index buffer is still bound. That binding belongs to
    // the vertex array, and clearing it earlier would leave the array without indices.
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool TQuoRoomOGL::BuildRoomGeometry() {
    // This drops the bubble mesh and buffers along with the room's, so BuildBubbles has to follow;
    // UploadMesh overwrites the names it is given without deleting them. It also clears
    // geometryReady, so a failure below keeps BeginFrame from drawing.
    ReleaseResources(false, false);
    if (!gl || !MakeCurrent()) return false;
    if (!RoomGeometry::BuildGlRoom(shape, roomMesh)) return false;
    // The counts are taken before the mesh is cleared on the shader path, as DrawRoom needs the
    // index count later.
    roomVertexCount = roomMesh.VertexCount();
    roomIndexCount = int(roomMesh.indices.size());
    // The fallback hands pointers into roomMesh to the driver at each draw, so the mesh must stay.
    // On the shader path the buffers hold the data and the copy in memory is freed.
    if (fixedFunction) {
        WidenColors(roomMesh);
    } else {
        UploadMesh(roomMesh, roomVertexArray, roomBuffers);
        roomMesh.Clear();
    }
    geometryReady = true;
    return true;
}

void TQuoRoomOGL::BuildBubbles() {
    // Set before the checks, so a room without bubbles, or with a failed bubble build, can still
    // be drawn.
    roomSelected = true;
    // Zero counts make BubblesReady report false if one of the steps below gives up.
    verticesPerBubble = bubbleIndexCount = 0;
    if (!gl || !MakeCurrent() || !roomState) return;
    std::vector<float> radii;
    // The radii follow the order of Bubbles(), and DrawBubble's index relies on that same order to
    // find a bubble's vertices.
    for (const TBubble& b : Bubbles())
        radii.push_back(b.radius);
    if (!RoomGeometry::BuildGlBubbles(shape, radii, bubbleMesh)) return;
    verticesPerBubble = RoomGeometry::BubbleVertexCount(shape);
    // The index list describes a single bubble and is reused for each one; only the base vertex
    // moves on by verticesPerBubble.
    bubbleIndexCount = int(bubbleMesh.indices.size());
    if (fixedFunction) {
        WidenColors(bubbleMesh);
    } else {
        UploadMesh(bubbleMesh, bubbleVertexArray, bubbleBuffers);
        bubbleMesh.Clear();
    }
}

// --- textures ---

bool TQuoRoomOGL::MakeSlotTexture(int slot, int size, int quality, char tiling) {
    // The context is made current before the old record is destroyed and the new texture is
    // created.
    if (!roomState || !MakeCurrent()) return false;
    auto& record = roomState->glTextures[std::size_t(slot)];
    // The new record stays in its slot even when Create fails, which is why SlotRecordExists and
    // SlotExists can give different answers.
    record = std::make_unique<TGlTex>();
    return record->Create(size, quality, tiling);
}

bool TQuoRoomOGL::SlotExists(int slot) const {
    return roomState && roomState->glTextures[std::size_t(slot)] &&
           roomState->glTextures[std::size_t(slot)]->HasTexture();
}

bool TQuoRoomOGL::SlotRecordExists(int slot) const {
    return roomState && roomState->glTextures[std::size_t(slot)];
}

bool TQuoRoomOGL::SlotFilled(int slot) const {
    return SlotRecordExists(slot) && roomState->glTextures[std::size_t(slot)]->filled;
}

// An empty slot never matches. Unlike its neighbours this method reads roomState without a test,
// so the caller has to make sure it is set.
bool TQuoRoomOGL::SlotMatches(int slot, int size, int quality, char tiling) const {
    const TGlTex* t = roomState->glTextures[std::size_t(slot)].get();
    return t && t->edgeSize == size && t->quality == quality && t->tiling == tiling;
}

void TQuoRoomOGL::DropSlot(int slot) {
    if (!roomState) return;
    MakeCurrent();
    // The record goes even if the context could not be made current.
    roomState->glTextures[std::size_t(slot)].reset();
}

void TQuoRoomOGL::SwapSlots() {
    // Only the owning pointers change places; no pixels are copied. It needs roomState to be set.
    std::swap(roomState->glTextures[0], roomState->glTextures[1]);
}

void TQuoRoomOGL::BuildSceneTextures(TScene* scene) {
    if (!scene || !scene->roomState || !MakeCurrent()) return;
    TRoomState& r = *scene->roomState;
    // A false result resets roomShown on the scene that Scene() returns, which need not be the one
    // passed in.
    if (!RemakeKeptTextures(r, r.glTextures, ClampedTextureSize(), Quality(), TilingLetter(), [](TGlTex&) {}))
        if (TScene* s = Scene()) s->roomShown = 0;
}

void TQuoRoomOGL::BindSlot(int slot, bool fillWhenDirty) {
    TScene* s = Scene();
    TGlTex* t = roomState->glTextures[std::size_t(slot)].get();
    // An empty slot leaves the previous texture bound, and the next draw uses that one.
    if (!t) return;
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, t->textureName);
    if (fillWhenDirty && s && s->frameChanged && slot == 0) {
        // The flag is cleared with the first fill, so a wall and several bubbles that share slot 0
        // upload a changed frame once. Other slots are bound as they are.
        s->frameChanged = 0;
        BrvImgUt::TDibImg* quadrants[4];
        ShownQuadrants(quadrants);
        t->Fill(quadrants);
    }
}

// --- drawing ---

void TQuoRoomOGL::MulMatrix(const float* a, const float* b, float* out) {
    // The result is collected in a local array, so out may be the same array as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + j] * b[4 * i + k];
            // Entry 4 * i + j is column i, row j. Two shifts along x by 1 and 2 have a[12] = 1 and
            // b[12] = 2, and give r[12] = 1 * 2 + 1 * 1 = 3.
            r[4 * i + j] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

void TQuoRoomOGL::DrawMesh(const TGlMesh& mesh, std::uint32_t vertexArray, int indexCount, int baseVertex,
                           const float* matrix) {
    if (fixedFunction) {
        gl->glLoadMatrixf(matrix);
        const std::size_t v = std::size_t(baseVertex);
        // The start of each array is moved instead of passing a base vertex: vertex 10 begins at
        // float 30 for positions, 20 for texture coordinates and 40 for the widened colours.
        gl->glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data() + 3 * v);
        gl->glTexCoordPointer(2, GL_FLOAT, 0, mesh.texCoords.data() + 2 * v);
        gl->glColorPointer(4, GL_FLOAT, 0, mesh.colors.data() + 4 * v);
        gl->glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, mesh.indices.data());
        return;
    }
    // This relies on DrawRoom having put the program in use earlier in the frame.
    gl->glUniformMatrix4fv(modelViewLocation, 1, GL_FALSE, matrix);
    gl->glBindVertexArray(vertexArray);
    if (baseVertex == 0)
        gl->glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
    else
        gl->glDrawElementsBaseVertex(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr, baseVertex);
    gl->glBindVertexArray(0);
}

// The drawing methods that follow use gl, roomState and the engine without testing them, so this
// check has to pass before they are called.
bool TQuoRoomOGL::BeginFrame() {
    return geometryReady && roomSelected && roomState && gl && MakeCurrent() && Scene();
}

void TQuoRoomOGL::ClearFrame() {
    gl->glBindFramebuffer(GL_FRAMEBUFFER, engine->glFramebuffer);
    SetViewportGl();
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LESS);
    // glClear honours the depth mask: with writing off, the old depths would survive and hide
    // parts of the new frame.
    gl->glDepthMask(GL_TRUE);
    gl->glDisable(GL_CULL_FACE);
    gl->glClearColor(0, 0, 0, 0);
    // Clearing ignores the viewport, so the whole framebuffer is emptied, not just the area of the
    // view.
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void TQuoRoomOGL::ShowWallTexture() {
    PrepareTextureRefresh(false);
    // The wall's slot number is read after PrepareTextureRefresh has run, and only slot 0 asks for
    // a refill.
    BindSlot(roomState->wallTextureIndex, roomState->wallTextureIndex == 0);
}

void TQuoRoomOGL::DrawRoom() {
    // The view matrix stays in modelView, where DrawBubble picks it up, so the room has to be
    // drawn before the bubbles of the same frame.
    ViewMatrix(GetObserver(), modelView);
    GlProjection(projection, glProjection);
    SetViewportGl();
    if (fixedFunction) {
        gl->glUseProgram(0);
        gl->glEnable(GL_TEXTURE_2D);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadMatrixf(glProjection);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // These arrays stay enabled for the bubbles too; EndFrame switches them off.
        gl->glEnableClientState(GL_VERTEX_ARRAY);
        gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl->glEnableClientState(GL_COLOR_ARRAY);
    } else {
        gl->glUseProgram(program);
        gl->glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glProjection);
    }
    DrawMesh(roomMesh, roomVertexArray, roomIndexCount, 0, modelView);
}

bool TQuoRoomOGL::BubblesReady() const {
    return bubbleIndexCount > 0;
}

void TQuoRoomOGL::ShowBubbleTexture(int slot) {
    BindSlot(slot, slot == 0);
}

void TQuoRoomOGL::DrawBubble(int index, const TBubble& bubble, float angle) {
    // The bubble's z is the Direct3D z: the stored z negated.
    float matrix[16];
    BubbleMatrix(bubble, angle, matrix);
    // The bubble's own matrix acts first and the view second; swapping the factors would turn and
    // move the bubble in the wrong space.
    MulMatrix(modelView, matrix, product);
    // With 100 vertices per bubble, the bubble at index 2 starts at vertex 200.
    DrawMesh(bubbleMesh, bubbleVertexArray, bubbleIndexCount, index * verticesPerBubble, product);
}

void TQuoRoomOGL::EndFrame() {
    if (fixedFunction) {
        gl->glDisableClientState(GL_VERTEX_ARRAY);
        gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl->glDisableClientState(GL_COLOR_ARRAY);
    }
    // Flushing hands the commands to the driver without waiting; the wait happens in glReadPixels.
    gl->glFlush();
}

void TQuoRoomOGL::PackRows(const std::uint8_t* bgra, BrvImgUt::TDibImg& frame, int threads) {
    const int width = frame.width;
    TRowBands::Run(0, frame.height, threads, std::int64_t(width) * frame.height, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            // Source rows are packed without gaps, width * 4 bytes apart, while MemRow gives the
            // start of the target row. Pixel 2 goes from bytes 8 to 10 to bytes 6 to 8. Each band
            // writes its own rows, so the workers need no lock.
            const std::uint8_t* from = bgra + std::size_t(r) * std::size_t(width) * 4;
            std::uint8_t* to = frame.MemRow(r);
            for (int x = 0; x < width; ++x, from += 4, to += 3) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
        }
    });
}

void TQuoRoomOGL::ReadBack() {
    BrvImgUt::TDibImg* frame = OutputFrame();
    if (!frame || !gl || !MakeCurrent()) return;
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, engine->glFramebuffer);
    gl->glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl->glViewport(0, 0, outputWidth, outputHeight);
    // Four-byte pixels fill aligned rows exactly, so no padding appears at any width and PackRows
    // can step by width * 4.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Bottom row first, as the picture keeps its rows. The driver hands
    // four bytes a pixel over without converting (three-byte reads go
    // through its slow path, on this thread); the workers drop the fourth.
    readRows.resize(std::size_t(outputWidth) * std::size_t(outputHeight) * 4);
    gl->glReadPixels(0, 0, outputWidth, outputHeight, GL_BGRA, GL_UNSIGNED_BYTE, readRows.data());
    // PackRows takes its row length from the frame, so the frame has to be as large as the
    // rendered output or the rows would slip.
    PackRows(readRows.data(), *frame, 0);
    MirrorViews(*frame);
    PaintBorder(*frame);
    ApplyMapAndMask(*frame);
    // The viewport was widened to the full output for the read, so the view's own area is put
    // back.
    SetViewportGl();
}
