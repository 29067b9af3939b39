/*
 * Draws a tile of four planes into the effect area of a frame, with pixel positions displaced by
 * the warp of the scene's surface. Paste fills a Job and takes one of three ways: compute without
 * a table, replay a matching table, or compute while filling one. Compute and Replay split the
 * rows into bands and run either vector lanes or the scalar loops. The table belongs to the area
 * size and surface index kept in the view, so the two must change together. The Job points at
 * Paste's local tile and must not outlast the call.
 */
#include "engine/TEffSurface.h"

#include "engine/ReplayLanes.h"
#include "engine/StageBuildLanes.h"
#include "engine/SurfaceWarps.inc"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TPixelSamples.h"
#include "engine/TRowBands.h"
#include "engine/TTileSampler.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <cmath>

using BrvImgUt::TDibImg;

namespace {

using ScalarWarps = SurfaceWarpsOf<ScalarOps>;
static_assert(TEffSurface::kSurfaceCount == kSurfaceCount);

// v mod period into 0 .. period; a position already inside skips the
// division, with the same result.
float WrapFloat(float v, float period) {
    // Infinities and NaN must be cleared before the call, because fmod returns NaN for them. With
    // a period of 64, 130 gives 2 and -10 gives -10 + 64 = 54.
    if (v >= 0.0f && v < period) return v;
    v = std::fmod(v, period);
    return v < 0.0f ? v + period : v;
}

} // namespace

// ---------------------------------------------------------------------------
// The warps

float TEffSurface::Angle(float u, float v) {
    return ScalarWarps::Angle(u, v);
}

TEffSurface::Constants TEffSurface::MakeConstants(int index, int width, int height) {
    Constants k;
    k.index = index;
    k.width = width;
    k.height = height;
    const float w = float(width), h = float(height);
    // The halves are taken as integers, so a width of 101 puts the centre at 50, not 50.5.
    k.halfW = float(width / 2);
    k.halfH = float(height / 2);
    // The two swirling surfaces turn round a centre moved down and right.
    if (index == 10 || index == 11) {
        // The shift comes from the width alone and is added to both axes, so the centre moves
        // along a diagonal whatever the area's shape.
        const float move = w / ((index == 10 ? 2.4f : 1.805f) * kSurfacePi);
        k.halfW += move;
        k.halfH += move;
    }
    float radius;
    // For an area of 800 x 600 the radius is 300 for surface 1, 400 for 13, 200 for 14, 1000 (the
    // full diagonal) for 15 and 16, and 500 (half of it) for the rest.
    switch (index) {
    case 1:
        radius = std::min(w, h) / 2.0f;
        break;
    case 13:
        radius = std::max(w, h) / 2.0f;
        break;
    case 14:
        radius = std::max(w, h) / 4.0f;
        break;
    case 15:
    case 16:
        radius = std::sqrt(w * w + h * h);
        break;
    default:
        radius = std::sqrt((w / 2.0f) * (w / 2.0f) + (h / 2.0f) * (h / 2.0f));
        break;
    }
    k.radius = std::max(1.0f, radius);
    k.radiusF = k.radius * (index == 1 ? 1.9f : (index == 13 || index == 14 ? 0.5f : 1.7f));
    // An index outside the table gets strength 0 and so zero amplitudes, without reading past the
    // end of kSurfaceKinds.
    const float strength = index >= 1 && index <= kSurfaceCount ? kSurfaceKinds[index].strength : 0.0f;
    // Amplitudes are relative to an area of 1024 x 768: one of 512 x 384 gets half the strength on
    // both axes.
    k.ampX = w / 1024.0f * strength;
    k.ampY = h / 768.0f * strength;
    return k;
}

void TEffSurface::Warp(const Constants& k, float px, float py, float& du, float& dv) {
    du = dv = 0.0f;
    // Turns the run-time index into a template argument, so the choice of warp is made once here
    // and not inside the formula.
    WithSurfaceIndex(k.index, [&]<int kIndex>() { ScalarWarps::WarpOf<kIndex>(k, px, py, du, dv); });
}

// ---------------------------------------------------------------------------
// Drawing

struct TEffSurface::Job {
    Constants k;
    const TTileSampler* tile = nullptr;
    TDibImg* frame = nullptr;
    int x0 = 0, y0 = 0; // the area in the frame
    // Tile column and row of the area's top-left pixel (before the warp).
    int baseU = 0, baseV = 0;
    MappingTables* tables = nullptr; // null: computed without keeping
    TPixelSamples::Settings samples;
    int computeLimit = 5;
    int replaySamples = 1;

    void SampleAt(int col, int row, float du, float dv, int out[3]) const;
};

void TEffSurface::Job::SampleAt(int col, int row, float du, float dv, int out[3]) const {
    const int tileWidth = tile->TileWidth(), tileHeight = tile->TileHeight();
    // A non-finite warp would come out of WrapFloat as NaN, and converting NaN to int is
    // undefined.
    if (!std::isfinite(du)) du = 0.0f;
    if (!std::isfinite(dv)) dv = 0.0f;
    // The pixel's own tile position is wrapped as an integer first, so a far
    // anchor loses no precision; the warp is wrapped as a float.
    float tx =
        WrapFloat(du + float(TTileSampler::Wrap(std::int64_t(baseU) + col, tileWidth)), float(tileWidth));
    float ty =
        WrapFloat(dv + float(TTileSampler::Wrap(std::int64_t(baseV) + row, tileHeight)), float(tileHeight));
    // A wrapped -epsilon rounds up to the tile width itself: keep it inside.
    const int ix = std::min(int(tx), tileWidth - 1), iy = std::min(int(ty), tileHeight - 1);
    // The fraction left after the whole tile pixel is passed on for blending: tx = 10.25 gives
    // pixel 10 and 0.25. When tx was rounded up to the width 64, it gives pixel 63 and 1.0.
    tile->Sample(ix, iy, tx - float(ix), ty - float(iy), out);
}

void TEffSurface::ComputeRows(const Job& job, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row) {
        // Table rows run bottom-up: with a height of 100, area row 0 is table row 99. Replay must
        // use the same flip.
        const int tableRow = job.k.height - 1 - row;
        for (int col = 0; col < job.k.width; ++col) {
            TPixelSamples pixel(job.tables, col, tableRow);
            pixel.Build(job.computeLimit, job.samples.threshold, [&](int s, int color[3]) {
                float du, dv;
                // The sub-sample offset goes into the warp alone, while SampleAt gets the whole
                // col and row. Replay knows just du and dv for a sample, and this lets it reach
                // the same tile position.
                Warp(job.k, float(col) + job.samples.offX[s], float(row) + job.samples.offY[s], du, dv);
                pixel.Keep(s, du, dv);
                job.SampleAt(col, row, du, dv, color);
            });
            pixel.Write(*job.frame, job.x0 + col, job.y0 + row, job.samples.reciprocals);
        }
    }
}

void TEffSurface::ReplayRows(const Job& job, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row) {
        const int tableRow = job.k.height - 1 - row;
        for (int col = 0; col < job.k.width; ++col) {
            TPixelSamples pixel;
            pixel.Replay(*job.tables, col, tableRow, job.replaySamples,
                         [&](float du, float dv, int color[3]) { job.SampleAt(col, row, du, dv, color); });
            pixel.Write(*job.frame, job.x0 + col, job.y0 + row, job.samples.reciprocals);
        }
    }
}

void TEffSurface::SampleOne(const void* job, int col, int row, float du, float dv, int out[3]) {
    static_cast<const Job*>(job)->SampleAt(col, row, du, dv, out);
}

// Has a side effect the callers depend on: it fills laneTile_ from this job's tile, which
// LaneContextOf then reads. The instruction set is tested first, so the scalar path skips the
// conversion.
bool TEffSurface::LanesFor(const Job& job) {
    return isa != IsaChoice::Isa::Scalar && IsaChoice::Supported(isa) &&
           laneTile_.FromTile(*job.tile, threads);
}

ReplayLanes::Context TEffSurface::LaneContextOf(const Job& job, const LaneImage& image) {
    ReplayLanes::Context c;
    c.mode = ReplayLanes::Mode::Surface;
    if (job.tables) {
        c.coords = job.tables->Coords();
        c.subA = job.tables->SubA();
        c.subB = job.tables->SubB();
    }
    c.tableWidth = job.k.width;
    c.tableFlip = job.k.height - 1;
    c.samples = job.replaySamples;
    c.reciprocals = job.samples.reciprocals;
    c.words = image.Words();
    c.stride = image.Stride();
    c.tileWidth = job.tile->TileWidth();
    c.tileHeight = job.tile->TileHeight();
    c.baseU = job.baseU;
    c.baseV = job.baseV;
    c.colBegin = 0;
    c.colEnd = job.k.width;
    c.outX = job.x0;
    c.outY = job.y0;
    c.target = job.frame->bits;
    c.targetStride = job.frame->stride;
    c.targetHeight = job.frame->height;
    // The lanes hand this pointer back to SampleOne, which casts it to a Job, so the job has to
    // stay alive until the rows are done.
    c.owner = &job;
    c.sampleOne = &SampleOne;
    return c;
}

void TEffSurface::Compute(const Job& job, std::int64_t pixels) {
    const int height = job.k.height;
    if (!LanesFor(job)) {
        TRowBands::Run(0, height, threads, pixels, [&job](int a, int b) { ComputeRows(job, a, b); });
        return;
    }
    StageBuildLanes::Context c =
        StageBuildLanes::ContextOf(LaneContextOf(job, laneTile_), job.tables, job.samples, job.computeLimit);
    // The surface constants are not among the arguments of ContextOf, so they are set here before
    // the bands start.
    c.surface = job.k;
    const auto rows =
        IsaChoice::IncludesAvx2(isa) ? &StageBuildLanes::SurfaceRowsAvx2 : &StageBuildLanes::SurfaceRowsSse2;
    TRowBands::Run(0, height, threads, pixels, [&](int a, int b) { rows(c, a, b); });
}

void TEffSurface::Replay(const Job& job, std::int64_t pixels) {
    const int height = job.k.height;
    if (!LanesFor(job)) {
        TRowBands::Run(0, height, threads, pixels, [&job](int a, int b) { ReplayRows(job, a, b); });
        return;
    }
    const ReplayLanes::Context c = LaneContextOf(job, laneTile_);
    const auto rows = IsaChoice::IncludesAvx2(isa) ? &ReplayLanes::RowsAvx2 : &ReplayLanes::RowsSse2;
    TRowBands::Run(0, height, threads, pixels, [&](int a, int b) { rows(c, a, b); });
}

// The size and index kept in the view stay as they are. Paste also asks HasCoords, so a freed
// table is rebuilt even when those still match.
void TEffSurface::Discard() {
    tables_.Free();
}

void TEffSurface::Paste(TEffView& view, TDibImg* frame, int anchorX, int anchorY) {
    if (!frame || !frame->bits) return;
    TScene& s = *view.scene;
    const TDibImg* const planes[4] = {view.ShownPlane(0), view.ShownPlane(1), view.ShownPlane(2),
                                      view.ShownPlane(3)};
    const TTileSampler tile(planes, s.zoomedPlaneWidth, s.zoomedPlaneHeight);
    if (!tile.Valid()) return;
    if (view.optBlock) s.surfaceAntialias = view.optBlock->qexOpts[QexOptsLayout::kSurfaceAntialias];

    // The effect area, limited to the frame.
    const int width = std::clamp(s.areaWidth, 0, frame->width);
    const int height = std::clamp(s.areaHeight, 0, frame->height);
    if (width < 4 || height < 4) return;
    Job job;
    // An area running past the far edge is moved back: a width of 300 at 600 in a frame of 800
    // starts at 500.
    job.x0 = width >= frame->width ? 0 : std::clamp(s.areaX, 0, frame->width - width);
    job.y0 = height >= frame->height ? 0 : std::clamp(s.areaY, 0, frame->height - height);
    job.k = MakeConstants(s.surfaceIndex, width, height);
    job.tile = &tile;
    job.frame = frame;
    // The subtraction is done in 64 bits so that a far anchor cannot overflow. With x0 = 100,
    // anchor 130 and a tile 64 wide, -30 wraps to column 34.
    job.baseU = TTileSampler::Wrap(std::int64_t(job.x0) - anchorX, tile.TileWidth());
    job.baseV = TTileSampler::Wrap(std::int64_t(job.y0) - anchorY, tile.TileHeight());
    job.samples = TPixelSamples::SettingsOf(view.optBlock);
    const int level = s.surfaceAntialias;
    job.computeLimit = level > 1 ? 9 : 5;
    const std::int64_t pixels = std::int64_t(width) * height;

    if (!view.cacheEnabled) {
        Compute(job, pixels);
    } else {
        // A table with the second sub-sample table still serves a lower antialias level, but one
        // without it does not serve a level above 1.
        const bool valid = tables_.HasCoords() && view.areaCache[0] == width && view.areaCache[1] == height &&
                           view.surfaceCacheIndex == s.surfaceIndex && !(level > 1 && !tables_.SubB());
        if (valid) {
            const int coarse = view.coarseLevel;
            // Level 2 replays 9 samples at coarse 0, 5 at coarse 1 and 1 at coarse 2; level 1
            // replays 5, then 1. Five are possible with either table size, since at least one
            // sub-sample table is allocated.
            job.replaySamples =
                (tables_.SubB() && coarse == 0 && level > 1) ? 9 : (level - coarse > 0 ? 5 : 1);
            job.tables = &tables_;
            Replay(job, pixels);
        } else {
            // The memory held for an area of the same size is written over: a
            // new surface of the same area takes no fresh pages.
            view.areaCache[0] = view.areaCache[1] = 0;
            // The key is cleared before allocating, so that a failure cannot leave an old key
            // matching a table that is gone or half written.
            view.surfaceCacheIndex = -1;
            // Without the warp table nothing is drawn this frame; the next
            // frame tries again. The second table only adds samples.
            const bool made =
                (level > 1 && tables_.Allocate(width, height, 2)) || tables_.Allocate(width, height, 1);
            if (!made) return;
            view.areaCache[0] = width;
            view.areaCache[1] = height;
            view.surfaceCacheIndex = s.surfaceIndex;
            job.tables = &tables_;
            ++builds_;
            // With job.tables set, this one pass both fills the table and draws the frame.
            Compute(job, pixels);
        }
    }
    ++s.changeCounter;
    if (view.currentRecord) view.currentRecord->changeStamp = s.changeCounter;
}
