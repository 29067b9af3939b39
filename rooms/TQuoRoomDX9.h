#pragma once
// The room renderer on Direct3D 9 (our own layer over the engine's OpenGL
// context): an off-screen render target of the output size, the room from
// one vertex buffer in strips or fans, each bubble from its own buffer, and
// the picture read back through a system-memory surface into the view's
// output frame. The device is never presented.
#include "platform/Dx9Layer.h"
#include "rooms/TQuoRoom.h"

#include <array>
#include <string>

class TQuoRoomDX9 : public TQuoRoom {
  public:
    static constexpr char kCreateFailureText[] = "DXObj create failure!";
    static constexpr char kResetFailureText[] = "DirectX device could not be Reset";

    TQuoRoomDX9(QWidget* window, TEngine* engine, TEffView* view, TScrPlayer* player);
    ~TQuoRoomDX9() override;

    void ReleaseResources(bool all, bool keepPictures) override;
    bool Init(char mode) override;
    bool SetupPipeline() override;
    bool ResetDevice() override;
    void SetupView(bool force) override;
    void ReadBack() override;

    bool CheckFormat(std::uint32_t usage, Dx9::ResourceType resource, Dx9::Format format);
    bool CreateDevice(std::uint32_t behaviour, int swapEffect);
    void BuildSceneTextures(TScene* scene) override;

    int RoomVertexCount() const { return vertexCount; }
    int RoomPrimitiveCount() const { return primitiveCount; }
    bool RoomStrips() const { return roomStrip; }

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
    void UpdateViewMatrix() override;
    void ApplyViewport(bool changed) override;
    void ApplyProjection() override;
    bool BeginFrame() override;
    void ClearFrame() override;
    void ShowWallTexture() override;
    void DrawRoom() override;
    void ShowBubbleTexture(int slot) override;
    int BubbleDrawCount(int bubbles) const override;
    void DrawBubble(int index, const TBubble& bubble, float angle) override;
    void EndBubbles() override;
    void EndFrame() override;

  private:
    static constexpr std::uint32_t kVertexStride = sizeof(Dx9::RoomVertex);

    void ReleaseBuffers();
    // The steps of Init: no device, no buffers and plain matrices; the
    // display, render target, texture and depth formats and the device type
    // the adapter takes; a device of the first kind that can be made.
    void ClearDeviceState();
    bool ChooseFormats();
    void ChooseDepthFormat();
    bool CreateAnyDevice();
    bool MakeRenderTarget();
    void SetDeviceViewport();

    Dx9::TDx9Factory* factory = nullptr;
    Dx9::TDx9Device* device = nullptr;
    Dx9::DevType deviceType = Dx9::kDevHal;
    Dx9::Format displayFormat = Dx9::kFmtUnknown;
    Dx9::Format textureFormat = Dx9::kFmtX1R5G5B5;
    Dx9::Format renderTargetFormat = Dx9::kFmtX1R5G5B5;
    Dx9::PresentParameters presentParameters;
    Dx9::Format depthFormat = Dx9::kFmtUnknown;
    bool depthFlag = false;
    bool roomStrip = false;
    Dx9::TDx9Surface* renderTarget = nullptr;
    float viewMatrix[16] = {}, worldMatrix[16] = {};
    Dx9::TDx9VertexBuffer* roomBuffer = nullptr;
    int vertexCount = 0, primitiveCount = 0;
    std::array<Dx9::TDx9VertexBuffer*, kBubbleBuffers> bubbleBuffers{};
    Dx9::TDx9Surface* readBackSurface = nullptr;
};
