#pragma once
// The mirror shape: up to ten convex polygons laid over a cell, each a
// mirror whose first edge is the mirror line. A cell pixel inside a polygon
// shows the picture reflected across that line, optionally stretched and
// rippled, and reflections repeat while the point lands in another polygon.
//
// A shape is made by the controller's factory for the view's pending
// record, laid out from its pattern (LoadPattern) or its own polygons
// (LayoutCustom), built once into the view's mapping tables and deleted
// through this base; on deletion it leaves its block as the starting
// geometry of the next mirror. The base's virtual operations do nothing; the
// cells (rectangle, diamond, right triangle, equilateral triangle) fill them
// in with the helpers below.
#include "platform/WinTypes.h"
#include "shapes/kaleido/TShapeSteps.h"
#include "shapes/mirror/TMirMapping.h"
#include "shapes/mirror/TMirPolyLines.h"

#include <array>
#include <cstdint>
#include <span>

class TEngine;
class TEffView;
class TMirStr;
class TCfgRec;
class MappingTables;
struct TMirPattern;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TMirObj : protected TShapeSteps {
  public:
    static constexpr int kPolygons = 10;

    TMirObj(TEngine* engine, TEffView* view);
    TMirObj(const TMirObj&) = delete;
    TMirObj& operator=(const TMirObj&) = delete;
    virtual ~TMirObj();

    virtual void Layout() {}
    virtual void StartPolygon() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {}
    virtual void LayoutCustom() {}
    virtual void LoadPattern() {}
    virtual void AddVertex(int x, int y) {}
    // Only table mode is provided: nothing in the program renders a mirror
    // directly, so tableMode false does nothing.
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

    // Closes the polygon that is still taking vertices: a polygon of fewer
    // than three distinct vertices is dropped.
    void ClosePolygon();
    // Position := origin, offset := (0, 0).
    void ResetPosition();
    // The line equations, edge sides and distortion constants of every
    // polygon from its vertices in cell pixels; repairs impossible
    // distortion values of the block in place.
    void PrepareMirrorLines();
    // The last step of a table-mode Build: the block takes the live geometry
    // and, for an ordinary effect, becomes the next mirror's start.
    void CommitBuild();

    TMirStr* Record() const { return record; }
    bool Temporary() const { return temporary; }
    bool Outside() const { return outside; }
    const TPoint& Corner(int index) const { return corners[index]; }
    const TPoint& NoticePoint() const { return noticePoint; }
    const TMirPolyLines& Lines(int polygon) const { return lines[polygon]; }

  protected:
    // --- polygons ---
    // StartPolygon of every cell; the rectangle keeps the pattern-complete
    // flag, the others clear it.
    void BeginPolygon(bool keepComplete);
    // AddVertex of every cell: the vertex's normalised values are its cell
    // position divided by normWidth and normHeight.
    void AppendVertex(int x, int y, float normWidth, float normHeight);
    // Loads the rows of the record's pattern code from `rows` for a box of
    // width x height (LoadPattern after the cell's LayoutCustom).
    void LoadPatternRows(std::span<const TMirPattern> rows, float width, float height);
    // Turns the normalised vertices into cell positions and screen points
    // for a box of width x height; with a clipped polygon the box grows by
    // 2 * enlarge and moves by -enlarge so clipped polygons reach past it.
    void ScaleVerticesBox(float width, float height, int enlarge);
    bool AnyClipped() const;
    // Drops stored polygons that could not have been made here: point
    // counts out of range, an unclosed outline, vertices that are not
    // finite or absurdly far outside the box. Keeps the block's
    // per-polygon entries with their polygons.
    void KeepSoundPolygons();

    // --- layout ---
    // On the record's first layout: sets the built flag and reports whether
    // the box is to be fitted to the source area (which raises the centring
    // request). Returns true on the first layout.
    bool BeginLayout(bool& fit);
    // On the first layout, when the engine asks for it, centres a box of
    // width x height in the output.
    void CentreIfRequested(int width, int height);
    // Raised when too little of the box lies inside the output.
    bool OutsideTest(int left, int top, int right, int bottom) const;
    // The current scene's source area; FitWidth and FitHeight less the
    // 2-pixel margin.
    int SourceWidth() const;
    int SourceHeight() const;
    int FitWidth() const { return SourceWidth() - 2; }
    int FitHeight() const { return SourceHeight() - 2; }
    // The square box of the diamond and the right triangle: fitted to the
    // smaller side of the source area, centred on request, at least 10 wide,
    // the outside flag from the square. Returns the side.
    int LayoutSquare();
    void SetSquareCorners(int side);
    int OutputWidth() const;
    int OutputHeight() const;

    // --- randomising ---
    // Clears every polygon's distortions and, when the configuration asks
    // for random distortions, with probability 1 / oneIn draws one set for
    // polygon 0 (scale percent scaleBase + Random(scaleSpan)) and copies it
    // to the others.
    void RandomizeDistortions(int oneIn, int scaleBase, int scaleSpan);
    // Randomize of the cells with a square side: a random square from the
    // engine, distortions with probability 1 / oneIn (scale 77 to 92
    // percent), then the cell's LayoutCustom.
    void RandomizeSquareBox(int oneIn);

    // --- build ---
    // The lattice letter into the scene, the view's BeginEffect for a
    // width x height cell and the checks that end a Build early.
    Frame BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width, int height,
                     char latticeLetter);
    // A record not laid out yet turns about its pattern's centre point.
    void DefaultPivot();
    // PrepareMirrorLines, then a polygon without its clip flag tests only
    // its mirror line.
    void PrepareForMapping();
    // Runs the mirror mapping over the tables and commits the Build.
    void MapAndCommit(const Frame& frame, int cellWidth, int cellHeight, const TMirMapping::Cell& cell);

    // --- overlay ---
    // The closed outline through the first `count` corners, yellow.
    void DrawOutline(BrvImgUt::DibPainter& w, int count);
    // Every polygon's edges: the mirror line red, the others green.
    void DrawPolygons(BrvImgUt::DibPainter& w);
    void DrawOutsideNotice(BrvImgUt::DibPainter& w);
    // Closes an open polygon when asked, then scales the vertices.
    void PrepareOverlay(bool closeOpen);
    // The cell's ScaleVertices, used by the shared overlay steps.
    virtual void ScaleVertices() {}

    TEngine* engine = nullptr;
    TEffView* view = nullptr;
    TMirStr* record = nullptr;
    TCfgRec* cfgRec = nullptr;
    bool temporary = false;
    bool outside = false;
    TPoint noticePoint;
    TPoint corners[4];
    std::array<TMirPolyLines, kPolygons> lines{};

  private:
    void SaveGeometry(std::uint8_t fitFlag);
    void PrepareLines(int polygon);
    void PrepareMirrorLine(TMirPolyLines& l);
    void PrepareEdges(TMirPolyLines& l);
    void PrepareNormal(TMirPolyLines& l);
    void PrepareDistortions(int polygon, TMirPolyLines& l);
    void MovePolygonEntries(int from, int to);
};
