#pragma once
// The effect controller of the screensaver window: it holds the live shape
// of each family while an effect is started or rebuilt, the room renderer
// and the script player, and offers what every family shares: discarding
// the live effect, rendering the first frame after a Build, rebuilding or
// resuming a record of the scene history, and the masking actions.
//
// The family drivers (Start, Create...Shape, Build...) are members too, each
// family's in its driver file with the family's row of the family table
// (show/TEffFamily.h). Each family slot holds at most one shape, owned here
// and deleted through its base; the window reaches the live shape through
// LiveShape, Start, Build and the other calls over the rows.
#include "imagelib/TDibImg.h"
#include "rooms/TQuoRoom.h"
#include "shapes/funnel/TFunObj.h"
#include "shapes/kaleido/TQuoObj.h"
#include "shapes/mirror/TMirObj.h"
#include "shapes/mirror3d/TM3DObj.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QImage;
class QWidget;
class TEngine;
class TOptBlock;
class TEffView;
class TEffStr;
class TScrBlocks;
class TScrPlayer;
class TShapeObj;
struct TEffFamily;
enum class TEffLayout;
namespace BrvImgUt {
class DibPainter;
class TDibImg;
} // namespace BrvImgUt

// Deletes a script player where its type is complete.
struct TScrPlayerDeleter {
    void operator()(TScrPlayer* player) const;
};

class TEffCtl {
  public:
    // Family indices set by the shape factories.
    enum Family : std::int32_t {
        kNoFamily = -1,
        kKaleidoscope = 0,
        kMirror = 1,
        k3DMirror = 2,
        kFunnel = 3,
    };

    explicit TEffCtl(TEngine* engine);
    TEffCtl(const TEffCtl&) = delete;
    TEffCtl& operator=(const TEffCtl&) = delete;
    virtual ~TEffCtl();

    // Deletes the live shape of every family (each leaves its geometry as it
    // goes) and the current view's pending record when the view owns it.
    void DiscardEffect() { DiscardEffect(true); }
    // With all false a live mirror shape (a polygon being drawn) is kept,
    // and then nothing else is touched either.
    void DiscardEffect(bool all);
    // Renders and shows the first frame after a family's Build.
    void RenderFrame();
    // Rebuilds the record stored at index of the scene history once, in
    // place. antialias above 2 means the record's own level.
    void ReapplyEffect(int index, std::uint8_t antialias);
    // Makes a stored record (record null: the one at index) or a given
    // record the live effect again, through a copy of it.
    void ResumeEffect(int index, TEffStr* record, bool render, bool relayout);
    void ToggleMasking(bool recompose);
    // Rooms on or off: the first switch on makes the renderer of the
    // RoomOpts letter ('9' Direct3D, anything else OpenGL); a renderer that
    // cannot start is dropped and rooms stay off (noted once on stderr).
    void ToggleRooms();
    // Hands the current frame (without the mask when unmaskFirst) to the
    // mask builder.
    void SetMaskFromFrame(int action, bool unmaskFirst, bool record);
    // Deletes the room renderer; the engine's link to it goes with it.
    void DeleteRoomRenderer();
    // Resets the renderer's device for a new output size; a failure the user
    // must hear of is reported as ReportRoomMessage does.
    bool ResetRoomDevice();
    // Writes the renderer's pending failure message ("DirectX device could
    // not be Reset") as one line on standard error and clears it.
    void ReportRoomMessage();
    // Takes over the script player (null deletes the one held) and links it
    // into the engine and the room renderer.
    void SetScriptPlayer(std::unique_ptr<TScrPlayer, TScrPlayerDeleter> player);

    // --- the source picture ---
    // Sizes the view's frame to the output, lays the loaded picture into it
    // (copied, stretched, fitted, centred or panned, by the scene's and the
    // controller's options), fills the borders, makes the view's source a
    // copy of the frame, records the placement in the picture record and
    // recomposes a shown effect. A frame that cannot be made leaves the view
    // without one.
    void FitSourceImage();
    // Takes a picture of the desktop into the view's loaded picture, named
    // "Desktop Image". Waits kDesktopSettleTime first, always. When the
    // desktop cannot be grabbed the previous picture stays as it was.
    void CaptureDesktop();
    // The saver's own window needs this long to leave the screen before the
    // desktop under it is grabbed.
    static constexpr std::chrono::milliseconds kDesktopSettleTime{444};
    // Grabs the desktop; empty means the primary screen's.
    std::function<bool(QImage& desktop)> grabDesktop;
    // Waits the settle time before the grab; empty means sleeping here. The
    // saver waits off its window's thread, going on with its events; false
    // means the picture is no longer wanted (the saver closes) and nothing
    // is grabbed.
    std::function<bool(std::chrono::milliseconds)> waitToSettle;

    // A picture reduced ahead of its placement: what FitSourceImage
    // stretches it to in a fitted or stretched placement. Made where the
    // picture is read, off the window's thread, it serves every placement
    // of that picture at that size (each effect that clears the frame lays
    // the picture again) in place of the reduction.
    struct ReducedPicture {
        // Whether this was made from other as it is now.
        bool Of(const BrvImgUt::TDibImg& other) const;
        const BrvImgUt::TDibImg* picture = nullptr;
        const std::uint8_t* bits = nullptr;
        int width = 0, height = 0;
        BrvImgUt::TDibImg reduced;
    };
    // picture reduced for an output of frameWidth x frameHeight with the
    // present placement options, fit the scene's fit flag it will have;
    // null when that placement does not reduce it. Reads only the options:
    // callable on a worker while they stand.
    std::unique_ptr<ReducedPicture> ReducePicture(const BrvImgUt::TDibImg& picture, int frameWidth,
                                                  int frameHeight, bool fit) const;
    // The one for the loaded picture, set by whoever loads it; a capture of
    // the desktop drops it.
    std::unique_ptr<ReducedPicture> reducedPicture;

    // The size a picture is laid out at and described by: the size stored
    // in its file, also when its reader decoded it at a reduced level (a
    // JPEG-2000 level down, a JPEG at a fraction of its size, to spare the
    // read's cost), so that it shows as large as its full-size read would.
    struct PictureSize {
        int width = 0, height = 0;
    };
    static PictureSize StoredSize(const BrvImgUt::TDibImg& picture);
    // A picture read at a reduced level whose stored size fits in a frame of
    // frameWidth x frameHeight is laid at that size as it is, so it is
    // scaled up to it here, where the picture is read (off the window's
    // thread); a larger one is fitted, from the picture as it was read.
    // The picture stays as it was when memory fails.
    static void RestoreStoredSize(std::unique_ptr<BrvImgUt::TDibImg>& picture, int frameWidth,
                                  int frameHeight);

    // --- any family, through the family table ---
    // Starts an effect of the family with code (randomised, or laid out
    // as the code's start); a family that does not exist starts nothing.
    void Start(Family family, std::int16_t code, bool randomize = true);
    // Builds the live shape with its first frame; false when there is none.
    bool Build();
    // The live shape of whichever family has one, or null.
    TShapeObj* LiveShape() const;
    // The live shape's guide; false when there is no live shape.
    bool DrawLiveOverlay(BrvImgUt::DibPainter& painter) const;
    // Plays a stored record (the library's): it becomes the pending record,
    // its family's shape is laid out as stored and built. A record no family
    // takes is not left pending.
    void PlayRecord(std::unique_ptr<TEffStr> record);
    // Plays the effect block of a script step with event code: the record
    // the blocks make, laid out and built. Codes of no family's effect
    // blocks play nothing.
    void PlayScriptEffect(const TScrBlocks& blocks, std::int16_t code);

    // The families' rows, each defined in its driver file.
    static const TEffFamily kKaleidoscopeFamily;
    static const TEffFamily kMirrorFamily;
    static const TEffFamily k3DMirrorFamily;
    static const TEffFamily kFunnelFamily;

    // --- family drivers ---
    // The factories make the family's shape for a code into its slot (any
    // other code leaves the slot as it was) and set the family index; they
    // are virtual so a window without a family can stand in its own shapes.
    virtual void CreateKaleidoscopeShape(std::int16_t code);
    virtual void CreateMirrorShape(char kind, std::int16_t code);
    virtual void Create3DMirrorShape(std::int16_t code);
    virtual void CreateFunnelShape(std::int16_t code);
    void StartKaleidoscope(std::int16_t code, bool randomize);
    void StartMirror(std::int16_t code, bool randomize);
    void Start3DMirror(std::int16_t code, bool randomize);
    void StartFunnel(std::int16_t code, bool randomize);
    // Build, render the first frame, delete the shape, forget the pending
    // record (which the scene history now owns).
    void BuildKaleidoscope();
    void BuildMirror();
    void Build3DMirror();
    void BuildFunnel();

    // --- fields ---
    TEngine* engine = nullptr;
    TOptBlock* optBlock = nullptr;
    // The options block's owner window; the controller reaches it only
    // through refreshOwner.
    QWidget* ownerWindow = nullptr;
    // Invalidates the owner window; with synchronous set it also repaints
    // at once. Set by the window; empty means nothing to refresh.
    std::function<void(bool synchronous)> refreshOwner;
    // Runs a family's Build with its first frame where the window wants it:
    // on a worker while the window shows a held display of the effect
    // before (the window keeps painting meanwhile, and touches neither this
    // controller's view nor its shapes until the work returns), else at
    // once. Returns false when the work was stopped before its end (the
    // window closes, or the user asked for another effect). Empty runs the
    // work at once.
    std::function<bool(const std::function<void()>& work)> runAside;
    // As runAside, on a thread of the window's priority, for work that
    // leaves threads behind which the window waits on later: loading the
    // rooms' OpenGL driver starts the driver's rendering threads, and they
    // keep the priority of the thread that loaded it. Empty: runAside.
    std::function<bool(const std::function<void()>& work)> runAsideAtWindowPriority;

    std::unique_ptr<TQuoObj> quoShape;
    std::unique_ptr<TMirObj> mirShape;
    std::unique_ptr<TM3DObj> m3dShape;
    std::unique_ptr<TFunObj> funShape;
    // Owned while rooms are on.
    std::unique_ptr<TQuoRoom> roomRenderer;
    std::unique_ptr<TScrPlayer, TScrPlayerDeleter> scrPlayer;
    // The frame last placed or shown (a copy of the view's frame pointer,
    // not owned); null while the view has no frame.
    BrvImgUt::TDibImg* frameLink = nullptr;
    // The frame must be made and the picture placed again: set when the
    // frame is made anew or resized while a picture is loaded, cleared once
    // the picture has been placed.
    std::uint8_t needsFit = 0;
    // Placement options of the picture: centred in the frame, or stretched
    // over all of it.
    std::uint8_t centreOption = 1;
    std::uint8_t stretchOption = 0;
    // A picture change goes back to the plain picture first; revertNow is
    // set while such a change runs.
    std::uint8_t backgroundRevert = 0;
    std::uint8_t revertNow = 0;
    // Suppresses the refresh after a family Start; cleared by every render.
    std::uint8_t doNotRefresh = 0;
    // Refresh after renders; while set the factories also record the code
    // and title of the new effect.
    std::uint8_t refresh = 1;
    // Set while a stored record is rebuilt: its frame is not a new render.
    std::uint8_t reApplied = 0;
    // Fill the frame outside the picture with mirror images.
    std::uint8_t mirrorBorders = 0;
    std::int32_t familyIndex = kNoFamily;
    std::int32_t spareValue = 0;

  protected:
    TEffView* View() const;
    void RefreshOwner(bool synchronous);
    // Records the new effect's code and title while the refresh flag is set.
    void NoteEffectCode(std::int16_t code);

  private:
    // Steps of RenderFrame: the first frame drawn into the view's frame
    // (false when the view has no record to draw), then shown.
    bool DrawFirstFrame(TEffView& view);
    void ShowFirstFrame(TEffView& view);
    // A family's Build and its first frame, through runAside; with rooms
    // on, the room is drawn around that frame there too. A build that was
    // stopped leaves no effect behind: the plain picture stands.
    void BuildAndShow(TEffView& view, const std::function<void()>& build);
    // work through runAside with the rooms' OpenGL context: the context is
    // made here (the driver it needs loaded aside first, at the window's
    // priority: runAsideAtWindowPriority), goes with the work
    // to its thread and comes back after it. False when the work was
    // stopped.
    bool RunAsideWithGl(const std::function<void()>& work);
    // Steps of FitSourceImage.
    bool MakeFrame(TEffView& view, int width, int height);
    // The picture stretched into the frame's rectangle, from the reduced
    // picture when it was made for it.
    void StretchPicture(BrvImgUt::TDibImg& frame, int x, int y, int width, int height,
                        const BrvImgUt::TDibImg& picture);
    void PlaceActualSize(TEffView& view, int& cropX, int& cropY, int& overhangX, int& overhangY);
    // The part of the picture from (cropX, cropY) counted in its stored
    // size, at actual size into the frame's source rectangle: copied, or
    // scaled from a picture read at a reduced level.
    static void CopyActualSize(BrvImgUt::TDibImg& frame, const TScene& scene,
                               const BrvImgUt::TDibImg& picture, int cropX, int cropY);
    void CopyFrameToSource(TEffView& view);
    void RecordPlacement(TEffView& view, int overhangX, int overhangY);
    // The Build of a stored record with a fresh shape of its family, when
    // one can be made.
    void RebuildWithShape(TEffStr& record, std::uint8_t antialias);
    // The row of the family whose shape is live, or null.
    const TEffFamily* LiveFamily() const;
    // Makes the family's shape for a record; false for other families or
    // when no shape could be made.
    bool CreateShapeFor(const TEffStr& record);
    // Lays out the live shape for record, as how says.
    void LayOutLive(const TEffStr& record, TEffLayout how);
    // The family table's layouts: the shape's own, and the mirror's, which
    // reloads a pattern or keeps the record's polygons.
    void LayOutShape(const TEffStr& record, TEffLayout how);
    void LayOutMirror(const TEffStr& record, TEffLayout how);
    // Deletes the live shapes; the pending record stays.
    void DropShapes();
    // The step of PlayScriptEffect that puts the script's record in place:
    // the view's pending record, its quarter turns and how its geometry is
    // taken.
    void PendScriptRecord(TEffView& view, std::unique_ptr<TEffStr> record, std::int16_t quarterTurns,
                          bool keepGeometry);
};
