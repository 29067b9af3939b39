#pragma once
// The effect view: the engine's drawing surface for effects. It owns the
// current scene and two snapshots, the loaded picture, the source that
// rendering samples, the output frame, the planes an effect's cell is
// rendered into (plane 0 and its three mirrors), their zoomed copies and the
// mapping tables a shape's Build fills. An effect is started by BeginEffect,
// rendered by RenderEffect and composed into the frame by ComposeFrame;
// motion, rotation, zoom, quarter turns and colour steps re-render from the
// same tables.
#include "engine/FrameComposer.h"
#include "engine/MappingTables.h"
#include "engine/TEffMap.h"
#include "engine/TEffMask.h"
#include "engine/TEffMotion.h"
#include "engine/TEffSurface.h"
#include "engine/TScene.h"
#include "engine/TableRenderer.h"
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TOptBlock;
class TEffStr;
class TWindowLink;
namespace BrvImgUt {
class TImgIO;
}

class TEffView {
  public:
    static constexpr char kAllocFailureText[] = "Memory allocation problem.  Must terminate!";
    // A plane side beyond this many output (or picture) sides is refused:
    // no picture needs it, and its tables would not fit in memory.
    static constexpr int kMaxPlaneFactor = 4;
    static constexpr float kDegToRad = 0.017453292f;

    TEffView(std::int16_t id, TOptBlock* opts, BrvImgUt::TImgIO* imgIO, std::uint8_t flags);
    ~TEffView();
    TEffView(const TEffView&) = delete;
    TEffView& operator=(const TEffView&) = delete;

    // --- effect start (shape Builds) ---
    // Adopts record into the scene after the current index, makes it current
    // and prepares planes (and, when building, the mapping tables and a copy
    // of picture as the source) for a width x height cell. A null record only
    // clears the current record. A cell size that no picture could need is
    // refused: the record is adopted but no planes or tables are made, so
    // the Build stops at its checks and nothing renders. A failed allocation
    // of a sane size shows kAllocFailureText and ends the process.
    TEffStr* BeginEffect(TEffStr* record, BrvImgUt::TDibImg* picture, int width, int height, bool building,
                         std::uint8_t antialias);
    // Stores record at index of the history and makes it current; index < 0
    // shows the plain picture.
    void SetEffect(int index, TEffStr* record);
    // Shows the history as it stood before the record at index: the entry
    // before it becomes current (none when that entry is empty); before the
    // first entry the view shows the plain picture.
    void ShowHistoryBefore(int index);
    // Goes back to just before the stored record at index to build it again
    // in place: the view shows the history as it stood before the record,
    // and the record, still the history's, becomes the pending one. Null
    // (and nothing changed) when there is no record at index.
    TEffStr* ReopenEffect(int index);
    void UpdateClipRects();
    void ComputeOutputRect(int width, int height);
    // Fold a coordinate into the scene's sampling range.
    void ReflectX(float& x) const;
    void ReflectY(float& y) const;

    // --- rendering and composition ---
    void RenderEffect(int dx, int dy, BrvImgUt::TDibImg* target, std::uint8_t motionMode,
                      std::int16_t colorStep);
    void ComposeFrame(BrvImgUt::TDibImg* target);
    void SetRotation(std::int16_t angle);
    void SetZoom(bool zoom, float factor);
    void RotateQuarter();
    void FillBorders(bool mirror, bool cropped, int cropX, int cropY);

    // The stages other parts of the engine add to composition: the surface
    // warp, the map warp and the mask. Each forwards to its installed
    // handler and does nothing without one.
    void PasteEffect(BrvImgUt::TDibImg* target, int anchorX, int anchorY);
    void ResampleToOutput(BrvImgUt::TDibImg* src, BrvImgUt::TDibImg* target, bool sourceIsEffectRect,
                          bool outputIsEffectRect);
    void ApplyMask(BrvImgUt::TDibImg* output, bool inEffectRect);
    std::function<void(TEffView&, BrvImgUt::TDibImg*, int, int)> surfaceStage;
    std::function<void(TEffView&, BrvImgUt::TDibImg*, BrvImgUt::TDibImg*, bool, bool)> mapStage;
    std::function<void(TEffView&, BrvImgUt::TDibImg*, bool)> maskStage;
    // The view's own surface, map and mask stages, installed at construction.
    TEffSurface surface;
    TEffMap map;
    TEffMask mask;

    // --- masks and stencils (TEffMask) ---
    void SetMaskParams(std::int16_t background, std::int16_t shape, std::int32_t color, std::int16_t mode,
                       const std::string& stencilPath, std::uint8_t contrast, std::uint8_t invert,
                       std::uint8_t threshold, std::int16_t placement);
    void BuildMask(int width, int height, int rectW, int rectH, int rectX, int rectY);
    void SetMaskFromImage(BrvImgUt::TDibImg* image, std::int16_t code, bool adaptThreshold, bool record);

    // --- wander patterns (TEffMotion) ---
    void StartMotion(std::int32_t code, std::uint8_t mode);
    void StepMotion(BrvImgUt::TDibImg* target, std::int16_t colorStep);
    TEffMotion motion;

    // Colour cycling inside a render: given the record and the colour step,
    // sets the scene's channel offsets and returns the colorize method, or
    // -1 when no colour cycling applies to this render.
    std::function<int(TEffView&, TEffStr&, std::int16_t)> colorStage;
    // The colorize methods (0..4) on a channel value 0..255.
    std::function<int(int method, int value)> colorize;

    // --- the pending record: the one the next Build adopts ---
    // Owned by the view until BeginEffect adopts it.
    void SetPendingRecord(std::unique_ptr<TEffStr> record);
    // A record the scene history already owns, rebuilt in place.
    void BorrowPendingRecord(TEffStr* record);
    TEffStr* PendingRecord() const { return pendingRecord_; }
    // Forgets the pending record, deleting it when the view owns it.
    void ClearPendingRecord();

    // --- tables and bitmaps ---
    MappingTables& BaseTables() { return baseTables_; }
    const MappingTables* CurrentTables() const { return currentTables_; }
    bool RotatedTablesInUse() const { return currentTables_ == &rotatedTables_; }
    BrvImgUt::TDibImg* Plane(int i) const { return planes_[i].get(); }
    BrvImgUt::TDibImg* ZoomPlane(int i) const { return zoomPlanes_[i].get(); }
    BrvImgUt::TDibImg* ShownPlane(int i) const { return shownPlanes_[i]; }
    BrvImgUt::TDibImg* Source() const { return source_; }
    bool SourceOwned() const { return ownedSource_ != nullptr; }
    // The view's own copy of the placed picture (made when missing).
    BrvImgUt::TDibImg* OwnSource();
    // Samples `picture` directly, without owning it.
    void BorrowSource(BrvImgUt::TDibImg* picture);
    // The bitmap rendering samples: the loaded picture when the scene says
    // so, else the source.
    BrvImgUt::TDibImg* SampledPicture() const;

    // --- a display held while the view is rebuilt elsewhere ---
    // Makes display (a view of its own, outside the engine's list) show this
    // view's effect as it stands, for the time this view builds its next
    // one on another thread: display gets copies of the scene (with its
    // mask), the frame, the motion and the mask's last set image, shares the
    // source until this view writes a new one, and takes over the planes,
    // the tables and the surface and map caches, which this view makes anew
    // for its next effect. Until then a composition here only notes the
    // display state in the shown record.
    void LendDisplay(TEffView& display);
    // Whether the scene or a snapshot holds room textures, which only the
    // window's thread may copy or release.
    bool HoldsRoomTextures() const;
    // Takes back the planes, tables and caches display still holds when
    // this view built nothing since the loan, and the bitmaps it copied for
    // the next loan; ends the loan either way, leaving display without a
    // frame.
    void TakeBackDisplay(TEffView& display);

    // --- fields ---
    std::int16_t viewId = 0;
    std::uint8_t viewFlags = 0;
    TOptBlock* optBlock = nullptr;
    BrvImgUt::TImgIO* imgIO = nullptr;
    // The window, for the termination message; may be null (stderr then).
    TWindowLink* windowLink = nullptr;
    std::unique_ptr<TScene> scene;
    // The record being shown; owned by the scene history.
    TEffStr* currentRecord = nullptr;
    // The picture as loaded or captured, at its own size.
    std::unique_ptr<BrvImgUt::TDibImg> loadedPicture;
    // The output frame the window shows.
    std::unique_ptr<BrvImgUt::TDibImg> frame;
    std::unique_ptr<BrvImgUt::TDibImg> spareBitmap;
    // A copy of the frame kept to restore when an effect is taken away,
    // used while keepBackground is set and it has the output's size.
    std::unique_ptr<BrvImgUt::TDibImg> backgroundCopy;
    std::uint8_t keepBackground = 0;
    std::string degreeText = "\xC2\xB0";
    std::uint32_t tick = 0;
    // Set when a new source picture is placed; cleared when a Build adds a
    // record while the scene already has a current one.
    std::uint8_t freshPicture = 0;
    std::int32_t planeCount = 1;
    // Effect-area size the surface tables were built for.
    std::int32_t areaCache[2] = {0, 0};
    std::unique_ptr<TScene> snapshots[2];
    std::int16_t surfaceCacheIndex = -1;
    std::int16_t spareIndex = -1;
    // Surface and map tables are kept between frames.
    std::uint8_t cacheEnabled = 1;
    // Copy of the record's centre point code.
    std::uint8_t centrePoint = 0;
    // 0, 1 or 2: fewer samples for the next render only.
    std::uint8_t coarseLevel = 0;
    std::uint8_t coarseRender = 0;
    std::uint8_t spareByte = 0;
    std::int16_t zoomLowValue = 44;
    std::int16_t zoomHighValue = 100;
    std::int16_t spareValue = -1;

  private:
    // Puts record at index of the history, taking ownership from wherever
    // the view knows it lives. Returns the record now stored (null for none).
    TEffStr* AdoptRecord(int index, TEffStr* record);
    bool PlaneSizeSane(std::int64_t width, std::int64_t height, const BrvImgUt::TDibImg* picture) const;
    void DropPlanes();
    bool MakePlanes(int width, int height);
    void FailAllocation();
    // Steps of BeginEffect.
    // The record joins the history after the current one and is returned
    // as stored (null for none).
    TEffStr* JoinHistory(TEffStr* record, bool building);
    // The tables of the previous effect go.
    void FreeTables();
    // Plane and tile sizes for a width x height cell; false, with no planes
    // and all sizes 0, when no picture could need such a cell.
    bool SizePlanes(const TEffStr& record, const BrvImgUt::TDibImg* picture, int width, int height,
                    bool building);
    void ClearChannelOffsets();
    // Building: the mapping tables and the view's own copy of picture;
    // rendering directly: picture itself is sampled. False when something
    // the effect needs could not be made.
    bool PrepareTablesAndSource(BrvImgUt::TDibImg* picture, bool building, std::uint8_t antialias,
                                bool planesMade);
    // The source area never reaches past the picture.
    void FitSourceAreaToPicture();
    void UnzoomSizes();
    // A new Build starts unturned, with the scene's placement and the
    // record's own rotation and zoom.
    void StartBuildPlacement(TEffStr& record);
    // Steps of RenderEffect.
    // How the planes mirror plane 0; a split record needs all four planes.
    TableRenderer::MirrorLayout MirrorLayoutOf(const TEffStr& record) const;
    void ApplyMotion(TEffStr& record, int dx, int dy, std::uint8_t motionMode);
    int SampleCount() const;
    const std::uint8_t* PrepareColor(TEffStr& record, std::int16_t colorStep);
    // Plane 0 and its mirrors through the current tables; false when nothing
    // was drawn.
    bool RenderPlanes(const TEffStr& record, const BrvImgUt::TDibImg& sampled, int samples,
                      const std::uint8_t* channelMap, TableRenderer::MirrorLayout layout);
    void StretchZoomPlanes();
    // The record and the scene note the new render.
    void MarkRendered(TEffStr& record);
    // Steps of ComposeFrame.
    void ComposeSinglePlane(BrvImgUt::TDibImg& target, TEffStr& record);
    void ComposePlanes(BrvImgUt::TDibImg& target, TEffStr& record);
    void CopySourceInto(BrvImgUt::TDibImg& target);
    // Steps of ComposePlanes.
    // The effect area limited to the frame (x0, x1, y0, y1 of t) and the
    // frame point the lattice is centred on; outside the area the frame gets
    // the background.
    void PlaceEffectArea(BrvImgUt::TDibImg& target, FrameComposer::Tiling& t, int& centreX, int& centreY);
    // Plane and tile sizes of t and the anchor of the lattice, relative to
    // (x0, y0).
    void AnchorLattice(const TEffStr& record, int centreX, int centreY, FrameComposer::Tiling& t) const;
    // The planes into the effect area: through the surface, through the
    // map, or tiled flat.
    void DrawLattice(BrvImgUt::TDibImg& target, TEffStr& record, const FrameComposer::Tiling& t);
    void ResetZoom();

    // Swaps what an effect is drawn with (planes, tables, caches) with other.
    void SwapDrawing(TEffView& other);

    std::unique_ptr<TEffStr> pendingOwned_;
    TEffStr* pendingRecord_ = nullptr;
    // Shared only with a held display (LendDisplay).
    std::shared_ptr<BrvImgUt::TDibImg> ownedSource_;
    // The bitmaps a held display gave back, kept for the next loan: a
    // frame-sized bitmap made anew at every change of the show costs more
    // in first touches of fresh memory than its copy does.
    struct LoanSpares {
        std::unique_ptr<BrvImgUt::TDibImg> frame;
        std::unique_ptr<BrvImgUt::TDibImg> lastSetImage;
        std::unique_ptr<BrvImgUt::TDibImg> loadedPicture;
        std::shared_ptr<BrvImgUt::TDibImg> source;
    } loanSpares_;
    // The planes of the shown effect are lent to a held display.
    bool displayLent_ = false;
    BrvImgUt::TDibImg* source_ = nullptr;
    std::unique_ptr<BrvImgUt::TDibImg> planes_[4];
    std::unique_ptr<BrvImgUt::TDibImg> zoomPlanes_[4];
    BrvImgUt::TDibImg* shownPlanes_[4] = {nullptr, nullptr, nullptr, nullptr};
    MappingTables baseTables_;
    MappingTables rotatedTables_;
    const MappingTables* currentTables_ = nullptr;
    // Blue, green, red maps of one render's colour cycling.
    std::uint8_t channelMap_[3 * 256] = {};
};
