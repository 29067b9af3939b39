#include "shapes/mirror/TMirMapping.h"

#include "engine/MappingTables.h"
#include "engine/TRowBands.h"
#include "engine/TableRenderer.h"
#include "platform/CheckedMath.h"
#include "shapes/TTableEntries.h"
#include "shapes/mirror/TMirLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int kMaxSamples = 9;

// The indices 0 .. n - 1 from the centre outward: c, c + 1, c - 1, c + 2 ...
std::vector<int> CentreOut(int n, int centre) {
    std::vector<int> order;
    order.reserve(std::size_t(std::max(n, 0)));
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
    return p.x >= 0.0f && p.x < cellWidth_ && p.y >= 0.0f && p.y < cellHeight_;
}

namespace {
[[gnu::always_inline]] inline TMirMapping::Point ReflectPoint(const TMirPolyLines& polygon,
                                                              TMirMapping::Point p, float scale) {
    float fx = 0.0f, fy = 0.0f;
    polygon.Foot(p.x, p.y, fx, fy);
    TMirMapping::Point r{2.0f * fx - p.x, 2.0f * fy - p.y};
    if (!polygon.distorted) return r;

    const double ddx = double(fx) - double(r.x);
    const double ddy = double(fy) - double(r.y);
    double d = std::sqrt(ddx * ddx + ddy * ddy);
    if (polygon.ripple) {
        const double band = std::sin(polygon.rippleWaveNumber * d) + 0.1;
        d *= band * band;
    }
    d *= scale;
    if (polygon.saw && std::isfinite(d)) {
        const double half = polygon.sawHalfWidth;
        const int tooth = TruncToInt(d / half);
        double along = d - tooth * half;
        if (tooth % 2 != 0) along = half - along;
        double t = along / half * polygon.sawToothHeight;
        if (TruncToInt(d / (2.0 * half)) % 2 != 0) t = -t;
        fx = float(fx - polygon.directionCos * t);
        fy = float(fy + polygon.directionSin * t);
    }
    if (polygon.wave) {
        const double s = std::sin(polygon.waveWaveNumber * d);
        const double t = s * s * polygon.waveAmplitude;
        fx = float(fx - polygon.directionCos * t);
        fy = float(fy + polygon.directionSin * t);
    }
    return {float(fx + polygon.normalCos * d), float(fy - polygon.normalSin * d)};
}
} // namespace

TMirMapping::Point TMirMapping::Reflect(const TMirPolyLines& polygon, Point p, float scale) {
    return ReflectPoint(polygon, p, scale);
}

TMirMapping::Result TMirMapping::Map(Point start) const {
    Result result;
    Point p = start;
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
        scale = remaining >= lines_[next].scaleFreeCount ? lines_[next].scaleFactor : 1.0f;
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
    if (!pairs) return p;
    p.x += float(pairs[2 * index]) / 100.0f;
    p.y += float(pairs[2 * index + 1]) / 100.0f;
    return p;
}
} // namespace

bool TMirMapping::FillPixel(MappingTables& tables, const TTableEntries& entries, const FillFrame& frame,
                            int x, int y, bool deferFallBack) const {
    const int height = tables.Height();
    const int tableRow = height - 1 - y;
    const int neighbourRow = height - 1 - (y + StepToward(y, frame.centreY));
    const int neighbourCol = x + StepToward(x, frame.centreX);
    const bool centre = x == frame.centreX && y == frame.centreY;
    Point points[kMaxSamples];
    for (int k = 0; k < frame.samples; ++k) {
        Point start;
        if (frame.cell->Start(x, y, frame.offX[k], frame.offY[k], start) == StartKind::Fixed) {
            points[k] = {float(x), float(y)};
            continue;
        }
        const Result mapped = Map(start);
        if (!mapped.fallBack) {
            points[k] = mapped.point;
        } else if (centre) {
            points[k] = start;
        } else if (deferFallBack) {
            return false;
        } else {
            points[k] = StoredSample(tables, neighbourCol, neighbourRow, k);
        }
    }
    // The deferred pass reads back what it writes, so it does not stream.
    if (deferFallBack)
        entries.Put(x, tableRow, points);
    else
        entries.PutScalar(x, tableRow, points);
    return true;
}

bool TMirMapping::AnyDistorted() const {
    for (int q = 0; q < count_; ++q)
        if (lines_[q].distorted) return true;
    return false;
}

void TMirMapping::FillRowsOverLanes(const TTableEntries& entries, const FillFrame& frame, int width,
                                    int height, int first, int end, std::uint8_t* deferred) const {
    const TMirLanes::Context context{lines_, count_, cellWidth_, cellHeight_, kMaxReflections};
    const auto map =
        TableRenderer::Supported(TableRenderer::Isa::Avx2) ? &TMirLanes::MapAvx2 : &TMirLanes::MapSse2;
    constexpr int kPixels = 32;
    constexpr int kMany = kPixels * kMaxSamples;
    Point starts[kMany];
    bool fixed[kMany];
    float xs[kMany], ys[kMany], mappedX[kMany], mappedY[kMany];
    std::uint8_t lost[kMany];
    Point points[kMaxSamples];
    const int samples = frame.samples;
    for (int y = first; y < end; ++y) {
        const int tableRow = height - 1 - y;
        for (int left = 0; left < width; left += kPixels) {
            const int pixels = std::min(kPixels, width - left);
            // The starts of the pixels' samples; those that search go to the
            // lanes side by side.
            int searched = 0;
            for (int i = 0; i < pixels * samples; ++i) {
                const int x = left + i / samples, k = i % samples;
                fixed[i] =
                    frame.cell->Start(x, y, frame.offX[k], frame.offY[k], starts[i]) == StartKind::Fixed;
                if (fixed[i]) continue;
                xs[searched] = starts[i].x;
                ys[searched] = starts[i].y;
                ++searched;
            }
            map(context, xs, ys, searched, mappedX, mappedY, lost);
            int next = 0;
            for (int p = 0; p < pixels; ++p) {
                const int x = left + p;
                const bool centre = x == frame.centreX && y == frame.centreY;
                bool keep = true;
                for (int k = 0; k < samples; ++k) {
                    const int i = p * samples + k;
                    if (fixed[i]) {
                        points[k] = {float(x), float(y)};
                        continue;
                    }
                    const int m = next++;
                    if (!lost[m])
                        points[k] = {mappedX[m], mappedY[m]};
                    else if (centre)
                        points[k] = starts[i];
                    else
                        keep = false;
                }
                if (keep)
                    entries.Put(x, tableRow, points);
                else
                    deferred[std::size_t(y) * width + x] = 1;
            }
        }
    }
}

void TMirMapping::Fill(MappingTables& tables, const float* offX, const float* offY, int samples,
                       const Cell& cell, int threads, Way way) const {
    const int width = tables.Width();
    const int height = tables.Height();
    if (width < 1 || height < 1 || !tables.HasCoords()) return;
    const FillFrame frame{&cell,         offX,          offY, std::clamp(samples, 1, kMaxSamples),
                          Centre(width), Centre(height)};
    // Most pixels need nothing but their own samples: those are filled over
    // row bands side by side. A pixel with a sample that takes its
    // neighbour's result is left for the second pass, which visits the
    // pixels from the centre outward, as the whole fill once did, so the
    // neighbour toward the centre is always finished before it is read.
    std::vector<std::uint8_t> deferred(std::size_t(width) * std::size_t(height), 0);
    const TTableEntries entries(tables, frame.samples);
    // Distorted reflections take double-precision sines one at a time.
    const bool lanes = way == Way::Lanes && !AnyDistorted() &&
                       TableRenderer::Supported(TableRenderer::Isa::Sse2);
    TRowBands::Run(0, height, threads, std::int64_t(width) * height * frame.samples, [&](int first, int end) {
        if (lanes) {
            FillRowsOverLanes(entries, frame, width, height, first, end, deferred.data());
        } else {
            for (int y = first; y < end; ++y)
                for (int x = 0; x < width; ++x)
                    if (!FillPixel(tables, entries, frame, x, y, true))
                        deferred[std::size_t(y) * width + x] = 1;
        }
        TTableEntries::Finish();
    });
    if (std::find(deferred.begin(), deferred.end(), std::uint8_t(1)) == deferred.end()) return;
    const std::vector<int> columns = CentreOut(width, frame.centreX);
    const std::vector<int> rows = CentreOut(height, frame.centreY);
    for (const int y : rows)
        for (const int x : columns)
            if (deferred[std::size_t(y) * width + x]) FillPixel(tables, entries, frame, x, y, false);
}
