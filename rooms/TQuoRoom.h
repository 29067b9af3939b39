#pragma once
// The room renderer: draws a 3D room whose walls (and bubbles) carry the
// running effect, off screen, and reads the picture back into the effect
// view's output frame, which the saver window then paints as a flat frame.
// This base keeps what both back ends share: the room, its bounds and faces,
// the viewport and projection, the roaming camera, the bubbles' motion, the
// room keys and script events and the read-back's mirroring, map and mask.
// TQuoRoomDX9 draws through the Direct3D 9 layer, TQuoRoomOGL through
// OpenGL; both in the engine's OpenGL context.
//
// Positions are kept in the Direct3D frame (x right, y up, z away); the
// OpenGL back end stores z negated (its ZSign is -1), and every motion here
// works on the Direct3D values through Observer()/StoreObserver().
#include "rooms/RoomGeometry.h"
#include "rooms/TBubble.h"
#include "rooms/TRoomDef.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;
class TEngine;
class TEffView;
class TScene;
class TScrPlayer;
class TCfgRec;
class TRoomState;
namespace BrvImgUt {
class TDibImg;
}

class TQuoRoom {
  public:
    // Virtual-key codes of the room keys.
    enum Key : std::uint32_t {
        kKeyNum0 = 0x60,
        kKeyNum1 = 0x61,
        kKeyNum2 = 0x62,
        kKeyNum3 = 0x63,
        kKeyNum4 = 0x64,
        kKeyNum5 = 0x65,
        kKeyNum6 = 0x66,
        kKeyNum7 = 0x67,
        kKeyNum8 = 0x68,
        kKeyNum9 = 0x69,
        kKeyMultiply = 0x6A,
        kKeyAdd = 0x6B,
        kKeySubtract = 0x6D,
        kKeyDecimal = 0x6E,
        kKeyDivide = 0x6F,
        kKeyF7 = 0x76,
        kKeyF8 = 0x77,
    };
    static constexpr int kLastRoom = kRoomCount - 1;
    static constexpr int kMaxBubbles = 21;
    static constexpr int kBubbleBuffers = 22;

    // The observer in the Direct3D frame.
    struct Observer {
        std::int16_t room = 0, phase = 0;
        float x = 0, y = 0, z = 0, pitch = 0, heading = 0, roll = 0;
    };

    TQuoRoom(QWidget* window, TEngine* engine, TEffView* view, TScrPlayer* player);
    TQuoRoom(const TQuoRoom&) = delete;
    TQuoRoom& operator=(const TQuoRoom&) = delete;
    virtual ~TQuoRoom() = default;

    virtual void ReleaseResources(bool all, bool keepPictures) {}
    virtual bool Init(char mode) { return true; }
    virtual bool SetupPipeline() { return false; }
    virtual bool ResetDevice() { return true; }
    // Draws into window from now on; the device is reset for it.
    virtual bool SetWindow(QWidget* window);
    virtual bool SelectRoom(int room, bool fresh, bool rebuildOnly, bool fromScript);
    virtual void StartRoaming(int motion, bool newRoom, bool fromScript);
    virtual void SetupView(bool force);
    virtual void NextRoom();
    // Draws the room and reads it back into the view's frame; advance moves
    // the roaming camera one step first. One frame, in the same order on
    // both back ends: clear, wall texture, room, bubbles, read-back; the
    // back ends supply the steps.
    virtual void Render(bool advance);
    virtual void ReadBack() {}
    virtual bool Key(std::uint32_t virtualKey, int flag);
    virtual void ApplyScriptEvent(short code, int flag);
    // Remakes the textures of every view's scene and snapshots from their
    // kept pictures.
    void ReloadTextures();
    // Remakes one scene's textures of the back end's kind from its kept
    // pictures.
    virtual void BuildSceneTextures(TScene* scene) {}

    void AttachView(TEffView* view);
    void ChooseMotionFlags();
    // One roaming tick: the observer's motion, then the bubbles.
    void StepRoaming();
    void MoveBubbles();

    // Headings in radians, [0, 2pi), of the direction from point 1 to 2.
    static float HeadingToDx(float x1, float z1, float x2, float z2);
    static float HeadingToGl(float x1, float z1, float x2, float z2);
    // The room projection: row-vector convention, row after row.
    static void ProjectionMatrix(float fieldOfView, int viewWidth, int viewHeight, float nearPlane,
                                 float farPlane, float* out);
    // The view matrix of an observer (Direct3D frame, row-vector order).
    static void ViewMatrix(const Observer& observer, float* out);
    static void IdentityMatrix(float* out);
    // A bubble's world matrix: turned by angle (radians) about the vertical
    // axis, then moved to its centre.
    static void BubbleMatrix(const TBubble& bubble, float angle, float* out);

    Observer GetObserver() const;
    void StoreObserver(const Observer& observer);
    std::vector<TBubble> Bubbles() const;
    void StoreBubbles(const std::vector<TBubble>& bubbles);
    TRoomState* RoomState() const { return roomState; }
    const TRoomShape& Shape() const { return shape; }
    int CurrentRoom() const { return currentRoom; }

    QWidget* targetWindow = nullptr;
    TEngine* engine = nullptr;
    TEffView* attachedView = nullptr;
    TRoomState* roomState = nullptr;
    TScrPlayer* scrPlayer = nullptr;
    TCfgRec* cfgRec = nullptr;
    bool subRectFlag = false;
    bool deviceLost = false;
    bool rotations = false;
    bool observerMotion = false, bubblesMotion = false, bubblesSpin = false;
    int textureSize = 512;
    int outputWidth = 0, outputHeight = 0;
    // Per-view width and height, total width and height, left and top.
    int viewWidth = 0, viewHeight = 0, totalWidth = 0, totalHeight = 0, viewLeft = 0, viewTop = 0;
    int currentRoom = 0;
    int viewCount = 1;
    // The rendered area as last stored.
    int areaWidth = -1, areaHeight = -1;
    int rings = 24, segments = 48;
    int turnLimit = 12;
    int turnCounter = 0, pivotCounter = 0, pivotLength = 0;
    float verticalDirection = 1, turnDirection = 1;
    float excursionSpeed = 0, excursionLimit = 0;
    float nearPlane = 0.1f, farPlane = 222.0f;
    float motionStep = 0.1f, rotationStep = 1.0f;
    float projection[16] = {};
    TRoomShape shape;
    // The message of the last failure the user must see ("DXObj create
    // failure!", a device that could not be reset, a driver that lacks what
    // the rooms draw with); empty when none. Whoever shows it clears it.
    std::string failureText;

  protected:
    TScene* Scene() const;
    // The start room of Init by its mode ('r' next room, 'c' none, else the
    // start room or the kept room); the result of the selection.
    bool StartRoomByMode(char mode);
    // RoomOpts fields.
    std::uint8_t RoomOptByte(int offset) const;
    std::int32_t RoomOptInt(int offset) const;
    float FieldOfView() const;
    int Resolution() const;
    int Quality() const;
    char TilingLetter() const;
    // The resolution, limited to what the device takes.
    int ClampedTextureSize() const;
    // Bumps the room state's first change counter and the scene's.
    void BumpCounters();
    // The shared steps of a view set-up: the rendered area and per-view
    // sizes (true when they changed), the projection and the speeds.
    bool ComputeViewport(bool force);
    // The views the room state asks for: 1 to 4 (3 draws two, as 2 does);
    // any other count draws one.
    int StateViewCount() const;
    // The view's output frame when it has the output size, else null.
    BrvImgUt::TDibImg* OutputFrame() const;
    // Mirrors the rendered view into the rest of the views' block: from the
    // top-left view where the viewport counts from the top (Direct3D), from
    // the bottom-left one where it counts from the bottom (OpenGL).
    void MirrorViews(BrvImgUt::TDibImg& frame);
    // The output outside the views' block, when the area is the scene's
    // output sub-rectangle: up to four strips around it.
    void PaintBorder(BrvImgUt::TDibImg& frame);
    // Where the back end's API puts the viewport's origin: at the bottom of
    // the rendered area (OpenGL) rather than at its top.
    virtual bool ViewsFromBottom() const { return false; }
    // Top rows on the picture of the rendered view and of the block of all
    // views. Views from the bottom sit at the area's bottom, so an odd row
    // left over by four views is the area's top one instead of its bottom.
    int RenderedViewTop() const;
    int ViewsBlockTop() const;
    // The rectangle (left, top, right, bottom) painted as border: the
    // background picture where the scene shows one, else its colour.
    void PaintBackground(BrvImgUt::TDibImg& frame, int left, int top, int right, int bottom);
    // The map warp and the mask of the flat show over the read-back frame.
    void ApplyMapAndMask(BrvImgUt::TDibImg& frame);
    // The four quadrant pictures the room's textures show: the view's shown
    // planes, or its planes where none is shown.
    void ShownQuadrants(BrvImgUt::TDibImg* quadrants[4]) const;
    // Releases the textures of every view's scene and snapshots; without
    // keepPictures the scenes no longer show a room.
    void ReleaseViewTextures(bool keepPictures);
    // The decisions of a texture refresh up to the fill: true when slot 0
    // must be refilled from the frame. dxRules refills an unfilled slot too.
    bool PrepareTextureRefresh(bool dxRules);
    // New bubbles for a fresh selection; false when their array cannot be
    // had.
    bool CreateBubbles();
    // A fresh texture record of the back end's kind in slot, created with the
    // size, quality and tiling; false when the texture could not be made.
    virtual bool MakeSlotTexture(int slot, int size, int quality, char tiling) { return false; }
    // A record of the back end's kind in the slot with a live texture.
    virtual bool SlotExists(int slot) const { return false; }
    virtual bool SlotRecordExists(int slot) const { return false; }
    virtual bool SlotFilled(int slot) const { return false; }
    virtual bool SlotMatches(int slot, int size, int quality, char tiling) const { return true; }
    virtual void DropSlot(int slot) {}
    virtual void SwapSlots() {}
    virtual int MaxTextureSize() const { return 1 << 14; }
    virtual bool BuildRoomGeometry() { return false; }
    virtual void BuildBubbles() {}
    virtual void UpdateViewMatrix() {}
    virtual void ApplyViewport(bool changed) {}
    virtual void ApplyProjection() {}
    // The steps of a frame (see Render). BeginFrame is false when there is
    // nothing to draw with yet, and the frame ends there.
    virtual bool BeginFrame() { return false; }
    virtual void ClearFrame() {}
    // The refresh of the walls' texture from the effect frame, and its bind.
    virtual void ShowWallTexture() {}
    virtual void DrawRoom() {}
    virtual bool BubblesReady() const { return true; }
    virtual void ShowBubbleTexture(int slot) {}
    // How many of the room state's bubbles are drawn.
    virtual int BubbleDrawCount(int bubbles) const { return bubbles; }
    // Draws one bubble turned by angle (radians) about the vertical axis.
    virtual void DrawBubble(int index, const TBubble& bubble, float angle) {}
    virtual void EndBubbles() {}
    virtual void EndFrame() {}
    // +1 in the Direct3D frame, -1 where z is mirrored (OpenGL).
    virtual float ZSign() const { return 1.0f; }
    virtual bool SpinInDegrees() const { return false; }
    virtual bool SetsRoomSelected() const { return false; }
    virtual void NoteRoomSelected() {}
    // The room NextRoom steps from: the one recorded at the last fresh
    // selection.
    virtual int RoomToStepFrom() const;

  private:
    void DrawBubbles();
    void LoadRoomSettings();
    void LoadRoomRow();
    void StartMotionOfCode(bool newRoom);
    // Loads the recorded room of the script's room block; false when the
    // recorded bubbles cannot be had, which ends the event.
    bool LoadScriptRoom();
};
