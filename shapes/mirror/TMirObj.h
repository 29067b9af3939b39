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
#include "engine/TMirStr.h"
#include "platform/WinTypes.h"
#include "shapes/TFamilyShape.h"
#include "shapes/TShapeFrame.h"
#include "shapes/mirror/TMirDistortions.h"
#include "shapes/mirror/TMirMapping.h"
#include "shapes/mirror/TMirPolyLines.h"

#include <array>
#include <cstdint>
#include <span>

struct TMirPattern;

class TMirObj : public TFamilyShape<TMirStr> {
  public:
    static constexpr int kPolygons = 10;

    TMirObj(TEngine* engine, TEffView* view);
    ~TMirObj() override;

    // Layout, Randomize and Build are the base's; a mirror's overlay may
    // first close the open polygon.
    virtual void StartPolygon() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {}
    virtual void LayoutCustom() {}
    virtual void LoadPattern() {}
    virtual void AddVertex(int x, int y) {}

    // Closes the polygon that is still taking vertices: a polygon of fewer
    // than three distinct vertices is dropped.
    void ClosePolygon();
    using TFamilyShape::ResetPosition;
    // The line equations, edge sides and distortion constants of every
    // polygon from its vertices in cell pixels; repairs impossible
    // distortion values of the block in place.
    void PrepareMirrorLines();
    // The last step of a table-mode Build: the pattern is complete, and the
    // geometry is committed as for every family.
    void CommitBuild();
    // The distortions Randomize may draw (none until set).
    void SetDistortions(const TMirDistortions& settings) { distortions = settings; }

    const TPoint& Corner(int index) const { return corners[index]; }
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
    // The engine's centring request of the mirrors.
    static constexpr int kCentreRequest = 1;
    // Raised when too little of the box lies inside the output.
    bool OutsideTest(int left, int top, int right, int bottom) const;
    // The square box of the diamond and the right triangle: fitted to the
    // smaller side of the source area, centred on request, at least 10 wide,
    // the outside flag from the square. Returns the side.
    int LayoutSquare();
    void SetSquareCorners(int side);

    // --- randomising ---
    // Clears every polygon's distortions and, when the distortion settings
    // allow them, with probability 1 / oneIn draws one set for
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
    TShapeFrame BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                           int height, char latticeLetter);
    // A record not laid out yet turns about its pattern's centre point.
    void DefaultPivot();
    // PrepareMirrorLines, then a polygon without its clip flag tests only
    // its mirror line.
    void PrepareForMapping();
    // Runs the mirror mapping over the tables and commits the Build.
    void MapAndCommit(const TShapeFrame& frame, int cellWidth, int cellHeight, const TMirMapping::Cell& cell);

    // --- overlay ---
    // The closed outline through the first `count` corners, yellow.
    void DrawOutline(BrvImgUt::DibPainter& w, int count);
    // Every polygon's edges: the mirror line red, the others green.
    void DrawPolygons(BrvImgUt::DibPainter& w);
    // Closes an open polygon when asked, then scales the vertices.
    void PrepareOverlay(bool closeOpen);
    // The cell's ScaleVertices, used by the shared overlay steps.
    virtual void ScaleVertices() {}

    TMirDistortions distortions;
    TPoint corners[4];
    std::array<TMirPolyLines, kPolygons> lines{};

  private:
    void PrepareLines(int polygon);
    void PrepareMirrorLine(TMirPolyLines& l);
    void PrepareEdges(TMirPolyLines& l);
    void PrepareNormal(TMirPolyLines& l);
    void PrepareDistortions(int polygon, TMirPolyLines& l);
    void MovePolygonEntries(int from, int to);
};
