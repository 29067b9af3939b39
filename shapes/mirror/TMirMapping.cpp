/*
 * Computes which picture point each sample of a mirror cell shows, by reflecting the sample across
 * polygon lines until it lies in no polygon. Fill runs two passes: workers map rows in bands, one
 * sample at a time or over vector lanes, and then a single thread completes the pixels whose
 * chains failed. Such a pixel travels as a HeldPixel, whose lost bits name the samples still to be
 * taken from its neighbour. Cell rows count from the top and table rows from the bottom, so
 * entries are addressed by height - 1 - y.
 */
#include "shapes/mirror/TMirMapping.h"

#include "engine/IsaChoice.h"
#include "engine/MappingTables.h"
#include "engine/TRowBands.h"
#include "platform/CheckedMath.h"
#include "shapes/TTableEntries.h"
#include "shapes/mirror/TMirLanes.h"

#include "shapes/mirror/MirrorDistortion.inc"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Bands of the fill for each band TRowBands would make.
constexpr int kBandsPerBand = 4;

// The indices 0 .. n - 1 from the centre outward: c, c + 1, c - 1, c + 2 ...
std::vector<int> CentreOut(int n, int centre) {
    std::vector<int> order;
    order.reserve(std::size_t(std::max(n, 0)));
    // With n = 5 and centre 1 the order is 1, 2, 0, 3, 4: once one end is reached, the other side
    // goes on alone. The centre must lie in 0 .. n - 1, since it is pushed unchecked.
    for (int step = 0; int(order.size()) < n; ++step) {
        if (step == 0) {
            order.push_back(centre);
            continue;
        }
        if (centre + step < n) order.push_back(centre + step);
        if (centre - step >= 0) order.push_back(centre - step);
    }
    return order;
}

int StepToward(int from, int to) {
    return from < to ? 1 : (from > to ? -1 : 0);
}

bool Finite(TMirMapping::Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
} // namespace

TMirMapping::TMirMapping(const TMirPolyLines* lines, int count, int cellWidth, int cellHeight)
    : lines_(lines), count_(std::max(count, 0)), cellWidth_(float(cellWidth)),
      cellHeight_(float(cellHeight)) {}

namespace {
// The searches and the reflection run for every sample of every reflection:
// inlined into the chain they cost a fraction of the calls.
[[gnu::always_inline]] inline int FindPolygon(const TMirPolyLines* lines, int count, TMirMapping::Point p,
                                              bool strict) {
    // Where polygons overlap the lowest index wins, so their order in the array is part of the
    // result.
    for (int q = 0; q < count; ++q)
        if (lines[q].Contains(p.x, p.y, strict)) return q;
    return -1;
}
} // namespace

int TMirMapping::FirstPolygon(Point p) const {
    return FindPolygon(lines_, count_, p, true);
}

int TMirMapping::NextPolygon(Point p) const {
    return FindPolygon(lines_, count_, p, false);
}

bool TMirMapping::InsideCell(Point p) const {
    // The right and bottom edges are outside: in a cell 100 wide, 99.5 passes and 100 does not. A
    // NaN fails every comparison and is outside too.
    return p.x >= 0.0f && p.x < cellWidth_ && p.y >= 0.0f && p.y < cellHeight_;
}

namespace {
using ScalarDistortion = MirrorDistortionOf<MirrorScalarOps>;

[[gnu::always_inline]] inline TMirMapping::Point ReflectPoint(const TMirPolyLines& polygon,
                                                              TMirMapping::Point p, float scale) {
    float fx = 0.0f, fy = 0.0f;
    polygon.Foot(p.x, p.y, fx, fy);
    // The foot is the midpoint between a point and its image: p.x = 3 with fx = 5 gives 7.
    const TMirMapping::Point r{2.0f * fx - p.x, 2.0f * fy - p.y};
    // Plain mirrors leave here in float arithmetic; only distorted ones pay for the
    // double-precision path below.
    if (!polygon.distorted) return r;
    const ScalarDistortion::Line line{
        polygon.distorted,
        polygon.ripple,
        polygon.saw,
        polygon.wave,
        polygon.rippleWaveNumber,
        polygon.waveWaveNumber,
        polygon.waveAmplitude,
        // A line without teeth still divides by its width, which must not be 0.
        polygon.saw ? double(polygon.sawHalfWidth) : 1.0,
        polygon.sawToothHeight,
        polygon.directionCos,
        polygon.directionSin,
        polygon.normalCos,
        polygon.normalSin,
    };
    double x = 0.0, y = 0.0;
    ScalarDistortion::Reflect(line, fx, fy, r.x, r.y, scale, x, y);
    return {float(x), float(y)};
}
} // namespace

TMirMapping::Point TMirMapping::Reflect(const TMirPolyLines& polygon, Point p, float scale) {
    return ReflectPoint(polygon, p, scale);
}

TMirMapping::Result TMirMapping::Map(Point start) const {
    Result result;
    Point p = start;
    // The start is searched with strict set, the reflected points further down without it. A start
    // in no polygon is its own result, with no reflections counted.
    int polygon = FindPolygon(lines_, count_, p, true);
    if (polygon < 0) {
        result.point = p;
        return result;
    }
    int remaining = kMaxReflections;
    float scale = lines_[polygon].scaleFactor;
    for (;;) {
        const TMirPolyLines& mirror = lines_[polygon];
        const Point r = ReflectPoint(mirror, p, scale);
        // Counted before the checks, so a chain that fails still reports the reflection that ended
        // it.
        ++result.reflections;
        // A point that left the numbers behind has no place in the picture.
        if (!Finite(r) || (mirror.clipped && !InsideCell(r))) {
            result.fallBack = true;
            return result;
        }
        const int next = FindPolygon(lines_, count_, r, false);
        if (next < 0) {
            result.point = r;
            return result;
        }
        --remaining;
        // The first mirror uses its scale unconditionally; later ones use theirs only while enough
        // reflections remain. If kMaxReflections were 10 and scaleFreeCount 8, the second and
        // third reflections would be scaled, and the fourth would use 1.
        scale = remaining >= lines_[next].scaleFreeCount ? lines_[next].scaleFactor : 1.0f;
        // Reached only if the point is still in a polygon, so a chain that gets out on its very
        // last permitted reflection succeeds.
        if (remaining <= 0) {
            result.fallBack = true;
            return result;
        }
        p = r;
        polygon = next;
    }
}

namespace {
// Sample k of a finished pixel as the tables hold it.
TMirMapping::Point StoredSample(const MappingTables& tables, int col, int tableRow, int k) {
    // Sample 0 is stored as an absolute position, the others as offsets from it in hundredths.
    // Samples 1 to 4 are in SubA and 5 to 8 in SubB: sample 6 is pair 1 of SubB, and a stored 50
    // adds 0.5.
    const float* coord = tables.CoordAt(col, tableRow);
    TMirMapping::Point p{coord[0], coord[1]};
    if (k == 0) return p;
    const std::int16_t* pairs = nullptr;
    int index = k - 1;
    if (index < 4) {
        pairs = tables.SubA() ? tables.SubAAt(col, tableRow) : nullptr;
    } else {
        pairs = tables.SubB() ? tables.SubBAt(col, tableRow) : nullptr;
        index -= 4;
    }
    // Without the table for this sample, the pixel's main position serves instead.
    if (!pairs) return p;
    p.x += float(pairs[2 * index]) / 100.0f;
    p.y += float(pairs[2 * index + 1]) / 100.0f;
    return p;
}
} // namespace

bool TMirMapping::MapPixel(const FillFrame& frame, int x, int y, HeldPixel& pixel) const {
    // The centre pixel has no neighbour nearer the centre to borrow from, so its failed samples
    // fall back to their own starts. This gives the second pass a place to begin.
    const bool centre = x == frame.centreX && y == frame.centreY;
    pixel.x = x;
    pixel.y = y;
    pixel.lost = 0;
    for (int k = 0; k < frame.samples; ++k) {
        Point start;
        if (frame.cell->Start(x, y, frame.offX[k], frame.offY[k], start) == StartKind::Fixed) {
            // A fixed sample takes the whole-pixel position, without its sub-pixel offset.
            pixel.points[k] = {float(x), float(y)};
            continue;
        }
        const Result mapped = Map(start);
        if (!mapped.fallBack)
            pixel.points[k] = mapped.point;
        else if (centre)
            pixel.points[k] = start;
        else
            pixel.lost |= std::uint16_t(1u << k);
    }
    return pixel.lost == 0;
}

void TMirMapping::FinishPixel(MappingTables& tables, const TTableEntries& entries, const FillFrame& frame,
                              HeldPixel& pixel) {
    const int height = tables.Height();
    // The neighbour is one step nearer the centre on each axis, or none on an axis already level
    // with it. With height 100 and centre (50, 50), pixel (10, 20) reads column 11 of table row
    // 78, which is y = 21.
    const int neighbourRow = height - 1 - (pixel.y + StepToward(pixel.y, frame.centreY));
    const int neighbourCol = pixel.x + StepToward(pixel.x, frame.centreX);
    // Only lost samples are replaced; the pixel's own successful ones stay as they were mapped.
    for (int k = 0; k < frame.samples; ++k)
        if (pixel.lost & (1u << k)) pixel.points[k] = StoredSample(tables, neighbourCol, neighbourRow, k);
    // This pass reads back what it writes, so it does not stream.
    entries.PutScalar(pixel.x, height - 1 - pixel.y, pixel.points);
}

bool TMirMapping::AnyDistorted() const {
    for (int q = 0; q < count_; ++q)
        if (lines_[q].distorted) return true;
    return false;
}

void TMirMapping::FillRowsOneByOne(const TTableEntries& entries, const FillFrame& frame, int width,
                                   int height, int first, int end, std::vector<HeldPixel>& held) const {
    // Reused for every pixel: MapPixel resets the position and the lost bits, and push_back
    // copies. The point of a lost sample is stale until FinishPixel overwrites it.
    HeldPixel pixel;
    for (int y = first; y < end; ++y)
        for (int x = 0; x < width; ++x) {
            if (MapPixel(frame, x, y, pixel))
                entries.Put(x, height - 1 - y, pixel.points);
            else
                held.push_back(pixel);
        }
}

void TMirMapping::FillRowsOverLanes(const TTableEntries& entries, const FillFrame& frame, int width,
                                    int height, int first, int end, std::vector<HeldPixel>& held) const {
    const TMirLanes::Context context{lines_,      count_,          cellWidth_,
                                     cellHeight_, kMaxReflections, AnyDistorted()};
    // The widest supported instruction set is taken, tested from the top down. The choice affects
    // speed alone, as the lanes give the same points.
    const auto map = IsaChoice::Supported(IsaChoice::Isa::Avx512) ? &TMirLanes::MapAvx512
                     : IsaChoice::Supported(IsaChoice::Isa::Avx2) ? &TMirLanes::MapAvx2
                                                                  : &TMirLanes::MapSse2;
    // A batch is 32 pixels with all their samples, which bounds the stack arrays. A row of 100
    // pixels takes batches of 32, 32, 32 and 4.
    constexpr int kPixels = 32;
    constexpr int kMany = kPixels * kMaxSamples;
    Point starts[kMany];
    bool fixed[kMany];
    float xs[kMany], ys[kMany], mappedX[kMany], mappedY[kMany];
    std::uint8_t lost[kMany];
    HeldPixel pixel;
    const int samples = frame.samples;
    for (int y = first; y < end; ++y) {
        const int tableRow = height - 1 - y;
        for (int left = 0; left < width; left += kPixels) {
            const int pixels = std::min(kPixels, width - left);
            // The starts of the pixels' samples; those that search go to the
            // lanes side by side.
            int searched = 0;
            // Two indices run here: i counts every sample, while searched counts only those sent
            // to the lanes, packed without gaps. If samples 0 and 2 search and sample 1 is fixed,
            // they take lane inputs 0 and 1.
            for (int p = 0, i = 0; p < pixels; ++p)
                for (int k = 0; k < samples; ++k, ++i) {
                    fixed[i] = frame.cell->Start(left + p, y, frame.offX[k], frame.offY[k], starts[i]) ==
                               StartKind::Fixed;
                    if (fixed[i]) continue;
                    xs[searched] = starts[i].x;
                    ys[searched] = starts[i].y;
                    ++searched;
                }
            map(context, xs, ys, searched, mappedX, mappedY, lost);
            // Walks the packed results in the order they were packed. It must advance for exactly
            // the samples that are not fixed, or every later point in the batch would go to the
            // wrong sample.
            int next = 0;
            for (int p = 0; p < pixels; ++p) {
                const int x = left + p;
                const bool centre = x == frame.centreX && y == frame.centreY;
                pixel.x = x;
                pixel.y = y;
                pixel.lost = 0;
                for (int k = 0; k < samples; ++k) {
                    // Rebuilds the unpacked index, under which fixed and starts were stored.
                    const int i = p * samples + k;
                    if (fixed[i]) {
                        pixel.points[k] = {float(x), float(y)};
                        continue;
                    }
                    const int m = next++;
                    if (!lost[m])
                        pixel.points[k] = {mappedX[m], mappedY[m]};
                    else if (centre)
                        pixel.points[k] = starts[i];
                    else
                        pixel.lost |= std::uint16_t(1u << k);
                }
                if (pixel.lost == 0)
                    entries.Put(x, tableRow, pixel.points);
                else
                    held.push_back(pixel);
            }
        }
    }
}

void TMirMapping::FinishHeldPixels(MappingTables& tables, const TTableEntries& entries,
                                   const FillFrame& frame, std::vector<std::vector<HeldPixel>>& bands) {
    // Each band holds its rows' pixels row by row, each row by column.
    const int height = tables.Height();
    // These pointers reach into the band vectors, which must not grow or move while they are in
    // use.
    std::vector<HeldPixel*> rowBegin(std::size_t(height), nullptr);
    std::vector<std::size_t> rowCount(std::size_t(height), 0);
    for (std::vector<HeldPixel>& band : bands)
        for (HeldPixel& h : band) {
            const std::size_t y = std::size_t(h.y);
            // A row is filled by one band, so its held pixels lie next to each other and the first
            // one met is the row's start. The order in which bands arrived does not matter.
            if (!rowBegin[y]) rowBegin[y] = &h;
            ++rowCount[y];
        }
    const int centre = frame.centreX;
    // Rows nearer the centre come first, so the neighbour's row is complete when a row is reached.
    // In the centre row itself the neighbour shares the row, and the column order below does that
    // work.
    for (const int y : CentreOut(height, frame.centreY)) {
        // The row's pixels in the order c, c + 1, c - 1, c + 2 ... of the
        // fill from the centre outward.
        HeldPixel* row = rowBegin[std::size_t(y)];
        const std::size_t count = rowCount[std::size_t(y)];
        if (count == 0) continue;
        // Splits the row at its first pixel at or beyond the centre column; right then moves up
        // from there and left moves down.
        std::size_t right = std::size_t(
            std::lower_bound(row, row + count, centre, [](const HeldPixel& h, int x) { return h.x < x; }) -
            row);
        std::size_t left = right;
        while (right < count || left > 0) {
            // The nearer pixel goes first and a tie goes right: around centre 50, column 53
            // precedes 47, but 47 precedes 54. When one side runs out, the other is taken to its
            // end.
            const bool takeRight =
                right < count && (left == 0 || row[right].x - centre <= centre - row[left - 1].x);
            FinishPixel(tables, entries, frame, takeRight ? row[right++] : row[--left]);
        }
    }
}

void TMirMapping::Fill(MappingTables& tables, const float* offX, const float* offY, int samples,
                       const Cell& cell, int threads, Way way) const {
    const int width = tables.Width();
    const int height = tables.Height();
    // Without cells or a coordinate table there is nothing to write, and the tables stay
    // untouched.
    if (width < 1 || height < 1 || !tables.HasCoords()) return;
    // The clamp keeps the sample count within the fixed arrays of HeldPixel and of the lane
    // batches.
    const FillFrame frame{&cell,         offX,          offY, std::clamp(samples, 1, kMaxSamples),
                          Centre(width), Centre(height)};
    // Most pixels need nothing but their own samples: those are filled over
    // row bands side by side. A pixel with a sample that takes its
    // neighbour's result is held, with the samples it has, for the second
    // pass, which visits the held pixels from the centre outward, as the
    // whole fill once did, so the neighbour toward the centre is always
    // finished before it is read.
    const TTableEntries entries(tables, frame.samples);
    const bool lanes = way == Way::Lanes && IsaChoice::Supported(IsaChoice::Isa::Sse2);
    std::mutex heldLock;
    std::vector<std::vector<HeldPixel>> heldBands;
    // Chains are much longer in some rows than in others: narrower bands
    // keep every worker busy to the end.
    const std::int64_t work = std::int64_t(width) * height * frame.samples;
    const int usual = TRowBands::BandCount(height, threads, work);
    // Only the automatic choice, threads == 0, is widened: 8 usual bands become 32. An explicit
    // count is passed on as given, and work small enough for one band stays in one.
    const int bands = threads == 0 && usual > 1 ? usual * kBandsPerBand : threads;
    TRowBands::Run(0, height, bands, work, [&](int first, int end) {
        // Each band gathers its held pixels privately and takes the lock once at the end, so
        // workers do not contend for it per pixel.
        std::vector<HeldPixel> held;
        if (lanes)
            FillRowsOverLanes(entries, frame, width, height, first, end, held);
        else
            FillRowsOneByOne(entries, frame, width, height, first, end, held);
        // Called on the worker that made the writes, and before the early return, because the
        // second pass may read entries from a band that held nothing.
        TTableEntries::Finish();
        if (held.empty()) return;
        const std::lock_guard<std::mutex> guard(heldLock);
        heldBands.push_back(std::move(held));
    });
    // Must wait until all bands are done, since a held pixel's neighbour may lie in another band.
    FinishHeldPixels(tables, entries, frame, heldBands);
}
