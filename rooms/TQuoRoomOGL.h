#pragma once
// The room renderer on OpenGL: a framebuffer object of the output size in
// the engine's context, the room and bubbles drawn with the 3.3 shaders (or
// the fixed-function pipeline when the driver lacks an entry point or a
// shader does not compile), read back with glReadPixels into the view's
// output frame.
#include "rooms/TQuoRoom.h"

#include <QFunctionPointer>

#include <array>

class QOpenGLFunctions_3_3_Compatibility;

class TQuoRoomOGL : public TQuoRoom {
  public:
    static constexpr int kEntryPointCount = 37;
    static const char* const kEntryPointNames[kEntryPointCount];
    static const char* const kVertexShaderSource;
    static const char* const kFragmentShaderSource;

    TQuoRoomOGL(QWidget* window, TEngine* engine, TEffView* view, TScrPlayer* player);
    ~TQuoRoomOGL() override;

    void ReleaseResources(bool all, bool keepPictures) override;
    bool Init(char mode) override;
    bool SetupPipeline() override;
    bool ResetDevice() override;
    void ReadBack() override;

    bool InitGlState();
    void BuildSceneTextures(TScene* scene) override;
    // The room projection with its depth mapped to OpenGL's clip range.
    static void GlProjection(const float* direct3D, float* out);
    // Four-byte blue-green-red rows (the read-back's, memory row order)
    // into the picture's three-byte rows, over row bands (threads as
    // TRowBands: 1 one loop, 0 by the worker setting).
    static void PackRows(const std::uint8_t* bgra, BrvImgUt::TDibImg& frame, int threads);
    // out = a x b for column-major arrays.
    static void MulMatrix(const float* a, const float* b, float* out);

    bool FixedFunction() const { return fixedFunction; }
    bool UsesFramebuffer() const { return framebufferFlag; }
    int RoomVertexCount() const { return roomVertexCount; }
    int RoomIndexCount() const { return roomIndexCount; }

  protected:
    bool MakeSlotTexture(int slot, int size, int quality, char tiling) override;
    bool SlotExists(int slot) const override;
    bool SlotRecordExists(int slot) const override;
    bool SlotFilled(int slot) const override;
    bool SlotMatches(int slot, int size, int quality, char tiling) const override;
    void DropSlot(int slot) override;
    void SwapSlots() override;
    int MaxTextureSize() const override;
    bool BuildRoomGeometry() override;
    void BuildBubbles() override;
    void ApplyViewport(bool changed) override;
    void ApplyProjection() override;
    float ZSign() const override { return -1.0f; }
    bool ViewsFromBottom() const override { return true; }
    bool SpinInDegrees() const override { return true; }
    void NoteRoomSelected() override { roomSelected = true; }
    // OpenGL steps from the room it shows.
    int RoomToStepFrom() const override { return currentRoom; }
    bool BeginFrame() override;
    void ClearFrame() override;
    void ShowWallTexture() override;
    void DrawRoom() override;
    bool BubblesReady() const override;
    void ShowBubbleTexture(int slot) override;
    void DrawBubble(int index, const TBubble& bubble, float angle) override;
    void EndFrame() override;
    // The driver's entry point of that name, null when it has none.
    virtual QFunctionPointer ResolveEntryPoint(const char* name) const;
    virtual const char* VertexShaderSource() const;
    virtual const char* FragmentShaderSource() const;

  private:
    // The steps of SetupPipeline.
    void DeleteProgram();
    bool DriverHasEntryPoints();
    bool MakeFramebuffer();
    void AttachRenderbuffer(std::uint32_t renderbuffer, std::uint32_t format, std::uint32_t attachment);
    bool BuildProgram();
    bool MakeCurrent() const;
    void DeleteGeometry();
    // Uploads a mesh into a vertex array with four buffers (shader path).
    void UploadMesh(const TGlMesh& mesh, std::uint32_t& vertexArray, std::array<std::uint32_t, 4>& buffers);
    void DrawMesh(const TGlMesh& mesh, std::uint32_t vertexArray, int indexCount, int baseVertex,
                  const float* modelView);
    void BindSlot(int slot, bool fillWhenDirty);
    void SetViewportGl();

    QOpenGLFunctions_3_3_Compatibility* gl = nullptr;
    QWidget* glWindow = nullptr;
    bool fixedFunction = false;
    bool framebufferFlag = false;
    bool geometryReady = false;
    bool roomSelected = false;
    std::uint32_t colorRenderbuffer = 0, depthRenderbuffer = 0;
    std::uint32_t vertexShader = 0, fragmentShader = 0, program = 0;
    // The program's uniforms, looked up once when it is linked.
    int projectionLocation = -1, modelViewLocation = -1;
    int roomVertexCount = 0, roomIndexCount = 0;
    std::uint32_t roomVertexArray = 0;
    std::array<std::uint32_t, 4> roomBuffers{};
    int verticesPerBubble = 0, bubbleIndexCount = 0;
    std::uint32_t bubbleVertexArray = 0;
    std::array<std::uint32_t, 4> bubbleBuffers{};
    // Client arrays of the fixed-function pipeline (colours widened to four
    // floats).
    TGlMesh roomMesh, bubbleMesh;
    // The read-back's four-byte rows, kept from frame to frame.
    std::vector<std::uint8_t> readRows;
    float modelView[16] = {}, identity[16] = {}, product[16] = {}, glProjection[16] = {};
};
