#pragma once
// The mirror mapping every mirror cell runs: for each sample of each cell
// pixel, the first polygon that contains it reflects it across its mirror
// line (stretched, rippled, sawn or waved when the polygon is distorted), and
// the reflection repeats while the point lands in another polygon. A chain
// that leaves the cell through a clipped polygon, or is still inside a
// polygon after kMaxReflections reflections, takes the finished result of the
// pixel's neighbour toward the centre; pixels are visited from the centre
// outward so that neighbour is always done.
#include "shapes/TSamplePoint.h"
#include "shapes/mirror/TMirPolyLines.h"

#include <cstdint>
#include <vector>

class MappingTables;
class TTableEntries;

class TMirMapping {
  public:
    static constexpr int kMaxReflections = 22;

    using Point = TSamplePoint;
    struct Result {
        Point point;
        // Reflections made.
        int reflections = 0;
        // The chain gave no usable point: the neighbour's result stands in.
        bool fallBack = false;
    };

    // How a cell treats a sample before the search: the sample starts from
    // `start`, or (Fixed) takes the pixel's own position with no search.
    enum class StartKind { Search, Fixed };
    class Cell {
      public:
        virtual ~Cell() = default;
        virtual StartKind Start(int x, int y, float dx, float dy, Point& start) const = 0;
    };

    // lines: `count` prepared polygons; reflections by clipped polygons must
    // stay inside 0 <= x < cellWidth, 0 <= y < cellHeight.
    TMirMapping(const TMirPolyLines* lines, int count, int cellWidth, int cellHeight);

    // The chain of reflections from one sample position.
    Result Map(Point start) const;
    // The first polygon containing p (points on a lone mirror line excluded),
    // or -1.
    int FirstPolygon(Point p) const;
    // The first polygon containing p by the side tests alone, or -1.
    int NextPolygon(Point p) const;
    // p reflected across the polygon's mirror line, with its distortions
    // and the given scale factor.
    static Point Reflect(const TMirPolyLines& polygon, Point p, float scale);

    // How Fill maps the samples: over lanes (Lanes), or one by one through
    // Map (OneByOne); the tables are the same.
    enum class Way { Lanes, OneByOne };

    // Fills every entry of the tables (their width and height are the cell's
    // columns and rows) with `samples` samples a pixel at (offX[k], offY[k]),
    // over row bands (threads as TRowBands: 1 one loop, 0 by the setting).
    // The tables are the same whatever the bands.
    void Fill(MappingTables& tables, const float* offX, const float* offY, int samples, const Cell& cell,
              int threads = 0, Way way = Way::Lanes) const;
    // Whether some polygon is distorted.
    bool AnyDistorted() const;

    // The centre column (row) of n: n / 2 - 1 for even n, (n - 1) / 2 for odd.
    static int Centre(int n) { return n % 2 == 0 ? n / 2 - 1 : (n - 1) / 2; }

  private:
    struct FillFrame {
        const Cell* cell;
        const float* offX;
        const float* offY;
        int samples;
        int centreX, centreY;
    };
    static constexpr int kMaxSamples = 9;
    // A pixel whose samples were mapped, `lost` marking those (bit k for
    // sample k) that take the neighbour's finished result.
    struct HeldPixel {
        int x = 0, y = 0;
        std::uint16_t lost = 0;
        Point points[kMaxSamples];
    };
    bool InsideCell(Point p) const;
    // Maps the samples of pixel (x, y); true when none is lost.
    bool MapPixel(const FillFrame& frame, int x, int y, HeldPixel& pixel) const;
    // The first pass over rows first .. end - 1: every pixel with all its
    // samples goes into the tables, the others into held (row by row, each
    // row by column). The chains run one by one or over lanes.
    void FillRowsOneByOne(const TTableEntries& entries, const FillFrame& frame, int width, int height,
                          int first, int end, std::vector<HeldPixel>& held) const;
    void FillRowsOverLanes(const TTableEntries& entries, const FillFrame& frame, int width, int height,
                           int first, int end, std::vector<HeldPixel>& held) const;
    // The second pass: the held pixels of every band from the centre
    // outward, each lost sample from the neighbour toward the centre.
    static void FinishHeldPixels(MappingTables& tables, const TTableEntries& entries, const FillFrame& frame,
                                 std::vector<std::vector<HeldPixel>>& bands);
    static void FinishPixel(MappingTables& tables, const TTableEntries& entries, const FillFrame& frame,
                            HeldPixel& pixel);

    const TMirPolyLines* lines_;
    int count_;
    float cellWidth_;
    float cellHeight_;
};
