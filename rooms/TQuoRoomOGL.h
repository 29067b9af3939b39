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
    void Render(bool advance) override;
    void ReadBack() override;

    bool InitGlState();
    void BuildSceneTextures(TScene* scene) override;
    // The room projection with its depth mapped to OpenGL's clip range.
    static void GlProjection(const float* direct3D, float* out);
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
    bool SpinInDegrees() const override { return true; }
    void NoteRoomSelected() override { roomSelected = true; }
    // OpenGL steps from the room it shows.
    int RoomToStepFrom() const override { return currentRoom; }
    // The driver's entry point of that name, null when it has none.
    virtual QFunctionPointer ResolveEntryPoint(const char* name) const;

  private:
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
    int roomVertexCount = 0, roomIndexCount = 0;
    std::uint32_t roomVertexArray = 0;
    std::array<std::uint32_t, 4> roomBuffers{};
    int verticesPerBubble = 0, bubbleIndexCount = 0;
    std::uint32_t bubbleVertexArray = 0;
    std::array<std::uint32_t, 4> bubbleBuffers{};
    // Client arrays of the fixed-function pipeline (colours widened to four
    // floats).
    TGlMesh roomMesh, bubbleMesh;
    float modelView[16] = {}, identity[16] = {}, product[16] = {}, glProjection[16] = {};
    std::array<void (*)(), kEntryPointCount> entryPoints{};
};
